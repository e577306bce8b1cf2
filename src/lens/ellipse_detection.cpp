/*
 * Turns the lens finder's circle, measured in frame pixels, into an ellipse in fractions of the
 * frame, and offers a cheap contrast test on a sparse grid of samples. The two are independent:
 * neither detection function calls the content test.
 */
#include "lens/ellipse_detection.h"

#include <algorithm>
#include <vector>

#include "lens/lens_finder.h"

EllipseDetection DetectLensEllipse(const FrameDesc& frame) {
  EllipseDetection result;
  LensFinding finding;
  if (!FindLens(frame, &finding)) return result;
  result.sampled = true;
  // Set before the found test, so a refused circle still reports its confidence.
  result.confidence = finding.confidence;
  if (!finding.found) return result;
  result.found = true;
  const float w = static_cast<float>(frame.width);
  const float h = static_cast<float>(frame.height);
  const float radius = static_cast<float>(finding.circle.radius);
  // One radius gives two fractions because the sides differ: 540 pixels in a 1920 x 1080 frame
  // become 0.28125 and 0.5.
  result.ellipse = CalibrationEllipse{static_cast<float>(finding.circle.centerX) / w,
                                      static_cast<float>(finding.circle.centerY) / h, radius / w, radius / h, 0.0f};
  return result;
}

void DetectEllipse(const FrameDesc* frame, CalibrationEllipse* out) { *out = DetectLensEllipse(*frame).ellipse; }

bool FrameHasContent(const FrameDesc& frame) {
  if (frame.width <= 0 || frame.height <= 0 || frame.plane0 == nullptr) return false;
  const LumaSource luma(frame);
  // A 64 x 64 grid (fewer where the frame is smaller); the 2nd and 98th
  // percentiles, so that a few stray pixels do not count as content.
  const int nx = std::min(64, frame.width), ny = std::min(64, frame.height);
  std::vector<uint32_t> values;
  values.reserve(static_cast<size_t>(nx) * ny);
  for (int j = 0; j < ny; ++j) {
    // Middle of grid cell j; 64 cells over 640 rows give 5, 15, up to 635. The 64-bit product
    // avoids overflow.
    const int y = static_cast<int>((static_cast<int64_t>(2 * j + 1) * frame.height) / (2 * ny));
    for (int i = 0; i < nx; ++i) {
      const int x = static_cast<int>((static_cast<int64_t>(2 * i + 1) * frame.width) / (2 * nx));
      values.push_back(luma.Sum3(x, y));
    }
  }
  const size_t low = values.size() / 50, high = values.size() - 1 - values.size() / 50;
  std::nth_element(values.begin(), values.begin() + low, values.end());
  // Copied now, since the next nth_element reorders the values.
  const uint32_t lowValue = values[low];
  std::nth_element(values.begin(), values.begin() + high, values.end());
  // Sum3 is three times a sample's level, so the spread must exceed 12 levels.
  return values[high] > lowValue + 3u * 12u;
}
