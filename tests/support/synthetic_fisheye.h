// A synthetic fisheye picture with known content, for picture tests.
//
// An equidistant circular lens (radius proportional to the angle from the
// lens axis), or one of another model, looks at a scene painted on the sphere around the camera. In
// camera coordinates the lens axis is +z, picture x is +x (right) and
// picture y is +y (down). The scene:
//   - luma 170 with dark grid lines (luma 40) every 15 degrees of longitude
//     (atan2(x, z), great circles through the +-y poles) and of latitude
//     (asin(y));
//   - chroma that tells the sides apart: U is high (200) where x > 0 (right
//     of the axis) and low (60) where x < 0; V is high (200) where y < 0
//     (above the axis) and low (60) where y > 0;
//   - outside the lens circle: luma 10, chroma 128.
#ifndef ORU_TESTS_SUPPORT_SYNTHETIC_FISHEYE_H
#define ORU_TESTS_SUPPORT_SYNTHETIC_FISHEYE_H

#include <cstdint>
#include <functional>
#include <vector>

struct FisheyeLens {
  int width = 640;
  int height = 480;
  double centerX = 320.0; // pixels
  double centerY = 240.0;
  double radius = 220.0;  // pixels at fovDeg / 2 from the axis
  double fovDeg = 180.0;
  // Another lens than the equidistant one: the angle from the axis in
  // radians at relative radius r/radius (0 to 1); fovDeg is then unused.
  std::function<double(double)> angleAtRadius;
};

// A 128 x 96 fisheye whose lens circle of radius 44 is centred: small
// frames for the OpenCL and format tests.
inline FisheyeLens SmallLens() {
  FisheyeLens lens;
  lens.width = 128;
  lens.height = 96;
  lens.centerX = 64;
  lens.centerY = 48;
  lens.radius = 44;
  return lens;
}

struct SceneColour {
  uint8_t y, u, v;
};

// Colour of the scene in direction (x, y, z) (unit vector, camera coordinates).
using SceneFunction = std::function<SceneColour(double x, double y, double z)>;

SceneColour GridScene(double x, double y, double z);

// The colour the lens sees at picture position (px, py) (pixel centres on
// whole numbers), or the surround outside the circle.
SceneColour SampleFisheye(const FisheyeLens& lens, double px, double py, const SceneFunction& scene = GridScene);

enum class SyntheticFormat { YUV420, NV12, Packed24, Packed32 };

// A whole frame: planar (Y, U, V), NV12 (Y, UV pairs) or packed pixels
// (bytes Y, U, V, and 255 as the fourth byte of 32-bit pixels). Chroma is
// sampled at the centre of each 2 x 2 block.
std::vector<uint8_t> MakeFisheyeFrame(const FisheyeLens& lens, SyntheticFormat format,
                                      const SceneFunction& scene = GridScene);

#endif
