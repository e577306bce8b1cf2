// Fisheye frames of a known lens circle, rendered the way cameras deliver
// them, and frames without any lens: the fixtures of the lens detection's
// accuracy and refusal tests and of its report in bench/.
//
// A lens frame is an equidistant lens (distance from the circle's centre
// proportional to the angle from the lens axis) looking at a procedural
// scene, its rim anti-aliased over about a pixel, on a black surround.
// Optional: a vignette darkening the outer fifth of the circle by up to a
// given share at the rim, Gaussian sensor noise (the same on the
// surround), and a JPEG round trip at a given quality. Coordinates are
// pixels with pixel centres on whole numbers.
#ifndef ORU_TESTS_SUPPORT_LENS_RENDER_H
#define ORU_TESTS_SUPPORT_LENS_RENDER_H

#include <cstdint>
#include <string>
#include <vector>

enum class LensScene {
  Street,    // sky, a skyline of lit and dark buildings, a textured ground; lens looking at the horizon
  Dark,      // the street at night: luma about a fifth, a few bright windows
  BrightSky, // lens looking up: a bright, nearly saturated sky fills the rim
  Canopy,    // lens looking up through leaves: dark branches reach the rim, sky between them
};

struct LensRender {
  int width = 1920;
  int height = 1080;
  double centerX = 960.0;
  double centerY = 540.0;
  double radius = 500.0;
  double fovDeg = 185.0;
  LensScene scene = LensScene::Street;
  double vignette = 0.0; // share of brightness lost at the rim (0 to 1)
  double noise = 0.0;    // standard deviation of the added noise, luma levels
  int jpegQuality = 0;   // 0: no compression
  uint8_t surround = 0;
  uint32_t seed = 1;
};

// The luma plane (width x height bytes).
std::vector<uint8_t> RenderLensLuma(const LensRender& render);

enum class NoLensFrame {
  Black,       // all 0
  Uniform,     // all mid grey
  Noise,       // independent uniform random samples
  Rectilinear, // an ordinary camera's view of the street scene, filling the frame
  ColourBars,  // the luma of vertical colour bars above a black and white strip
  CircleChart, // a circle with a grid in it on a grey grid (a monitor test chart)
  DarkNoise,   // uniform random samples between 0 and 60
  NightStreet, // the ordinary camera's view of the street at night: dark corners, bright windows
  Checkerboard, // black and white squares, black corners
  WhiteSquare, // a large white square on black
};

std::vector<uint8_t> RenderNoLensLuma(NoLensFrame kind, int width, int height, uint32_t seed = 1);

// A planar YUV 4:2:0 frame around a luma plane (chroma neutral).
std::vector<uint8_t> LumaToYuv420(const std::vector<uint8_t>& luma, int width, int height);

// A JPEG round trip of a grey picture at the given quality (1 to 100).
std::vector<uint8_t> JpegRoundTrip(const std::vector<uint8_t>& grey, int width, int height, int quality);

// The luma (Y) plane of a JPEG file; false when it cannot be read.
bool ReadJpegLuma(const std::string& fileName, std::vector<uint8_t>* luma, int* width, int* height);

#endif
