// "OruFishEye.ini" of any content in the current folder: an engine is
// created with it and makes two frames (the first applies its values and
// looks for the ellipse in it).
#include <cstdint>
#include <vector>

#include "core/oru_fisheye_core.h"
#include "engine/fish_eye_instance.h"
#include "gpu/opencl_backend.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzFolder folder;
  FuzzFolder::Write("OruFishEye.ini", data, size);
  OruFishEyeCore core;
  if (core.CreateInstance() != 0) return 0;
  core.Instance()->DeviceBackend().openCLProbe = [] { return false; };
  core.RequestOpenCL(false);
  std::vector<uint8_t> source(40 * 30 * 3 / 2, 120), out(32 * 24 * 3 / 2);
  const FrameDesc frame{40, 30, ColorFormatNV12, source.data(), nullptr};
  for (int k = 0; k < 2; ++k) core.ProcessFrame(&frame, 32, 24, ColorFormatNV12, out.data(), 0);
  return 0;
}
