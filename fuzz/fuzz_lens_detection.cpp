// Lens detection on a frame of any size and format whose bytes are the
// input; the circle it reports must be finite.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "lens/ellipse_detection.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const int32_t width = 1 + static_cast<int32_t>(in.Below(3000));
  const int32_t height = 1 + static_cast<int32_t>(in.Below(3000));
  const int32_t format = static_cast<int32_t>(in.Below(4));
  const size_t cw = static_cast<size_t>(width + 1) / 2, ch = static_cast<size_t>(height + 1) / 2;
  const size_t pixels = static_cast<size_t>(width) * height;
  const size_t bytes = format == ColorFormatPacked24   ? pixels * 3
                       : format == ColorFormatPacked32 ? pixels * 4
                                                       : pixels + 2 * cw * ch;
  if (bytes > (1u << 20)) return 0; // wide frames (reduced by 8) stay, in fewer rows
  // The frame repeats the rest of the input (or is all zero).
  std::vector<uint8_t> frame(bytes, 0);
  const size_t n = in.left();
  for (size_t i = 0; n > 0 && i < bytes; ++i) frame[i] = in.rest()[i % n];
  const FrameDesc desc{width, height, format, frame.data(), nullptr};
  CalibrationEllipse e{};
  DetectEllipse(&desc, &e);
  const float v[5] = {e.centerX, e.centerY, e.horizontalRadius, e.verticalRadius, e.rotateAngle};
  for (float x : v) {
    if (!std::isfinite(x)) std::abort();
  }
  return 0;
}
