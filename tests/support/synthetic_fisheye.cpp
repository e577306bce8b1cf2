/*
 * Builds frames backwards: each output sample's position becomes an angle from the lens axis, then
 * a unit direction, and the scene function gives that direction's colour. MakeFisheyeFrame walks
 * the positions and lays out the bytes, calling SampleFisheye for each one. Packed pixels take all
 * three bytes from one sample, while the planar formats sample luma and chroma in separate passes.
 */
#include "support/synthetic_fisheye.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Tests both sides of a multiple: with step 15 and width 0.6, 14.5 leaves r = 14.5 and matches
// because 15 - 14.5 = 0.5.
bool NearMultiple(double degrees, double step, double width) {
  double r = std::fmod(std::fabs(degrees), step);
  return r < width || step - r < width;
}

} // namespace

SceneColour GridScene(double x, double y, double z) {
  double longitude = std::atan2(x, z) * 180.0 / kPi;
  // Rounding can push y just past 1, where asin would return NaN, hence the clamp.
  double latitude = std::asin(std::fmax(-1.0, std::fmin(1.0, y))) * 180.0 / kPi;
  SceneColour c{170, 128, 128};
  if (NearMultiple(longitude, 15.0, 0.6) || NearMultiple(latitude, 15.0, 0.6)) c.y = 40;
  c.u = x > 0 ? 200 : 60;
  c.v = y < 0 ? 200 : 60;
  return c;
}

SceneColour SampleFisheye(const FisheyeLens& lens, double px, double py, const SceneFunction& scene) {
  double dx = px - lens.centerX;
  double dy = py - lens.centerY;
  double r = std::sqrt(dx * dx + dy * dy);
  if (r > lens.radius) return SceneColour{10, 128, 128};
  // Halfway out (r = 110 of 220) with a 180 degree lens, theta is 45 degrees.
  double theta = lens.angleAtRadius ? lens.angleAtRadius(r / lens.radius)
                                    : r / lens.radius * (lens.fovDeg / 2.0) * kPi / 180.0;
  double phi = std::atan2(dy, dx);
  double s = std::sin(theta);
  return scene(s * std::cos(phi), s * std::sin(phi), std::cos(theta));
}

std::vector<uint8_t> MakeFisheyeFrame(const FisheyeLens& lens, SyntheticFormat format, const SceneFunction& scene) {
  int w = lens.width;
  int h = lens.height;
  // Rounded up so an odd last column keeps its chroma: width 5 gives 3 cells.
  int cw = (w + 1) / 2;
  int ch = (h + 1) / 2;
  if (format == SyntheticFormat::Packed24 || format == SyntheticFormat::Packed32) {
    int bytes = format == SyntheticFormat::Packed24 ? 3 : 4;
    std::vector<uint8_t> frame(static_cast<size_t>(w) * h * bytes);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        SceneColour c = SampleFisheye(lens, x, y, scene);
        uint8_t* p = &frame[(static_cast<size_t>(y) * w + x) * bytes];
        p[0] = c.y;
        p[1] = c.u;
        p[2] = c.v;
        if (bytes == 4) p[3] = 255;
      }
    }
    return frame;
  }
  std::vector<uint8_t> frame(static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * ch);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) frame[static_cast<size_t>(y) * w + x] = SampleFisheye(lens, x, y, scene).y;
  }
  uint8_t* chroma = frame.data() + static_cast<size_t>(w) * h;
  for (int cy = 0; cy < ch; ++cy) {
    for (int cx = 0; cx < cw; ++cx) {
      SceneColour c = SampleFisheye(lens, 2 * cx + 0.5, 2 * cy + 0.5, scene);
      size_t i = static_cast<size_t>(cy) * cw + cx;
      if (format == SyntheticFormat::NV12) {
        chroma[2 * i] = c.u;
        chroma[2 * i + 1] = c.v;
      } else {
        chroma[i] = c.u;
        // The V plane starts right after the cw * ch bytes of U.
        chroma[static_cast<size_t>(cw) * ch + i] = c.v;
      }
    }
  }
  return frame;
}
