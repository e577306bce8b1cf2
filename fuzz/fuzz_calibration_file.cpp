// A calibration file of any content, loaded into an engine; then a frame
// with whatever ellipse it gave.
#include <cstdint>
#include <vector>

#include "core/oru_fisheye_core.h"
#include "engine/fish_eye_instance.h"
#include "gpu/opencl_backend.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzFolder folder;
  FuzzFolder::Write("input.txt", data, size);
  OruFishEyeCore core;
  core.CreateInstance();
  core.RequestOpenCL(false);
  core.Instance()->DeviceBackend().openCLProbe = [] { return false; };
  core.LoadCalibrationFile("input.txt");
  std::vector<uint8_t> source(32 * 24 * 3 / 2, 90), out(24 * 16 * 3 / 2);
  const FrameDesc frame{32, 24, ColorFormatYUV420, source.data(), nullptr};
  core.ProcessFrame(&frame, 24, 16, ColorFormatYUV420, out.data(), 0);
  return 0;
}
