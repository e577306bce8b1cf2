// ProcessFrame on the processor path with frames of random sizes and
// formats, and the interface calls between frames a host may make, with
// any values. Buffers are exactly as large as their frames, so that
// AddressSanitizer sees any access outside them; the source must come back
// unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/oru_fisheye_core.h"
#include "engine/fish_eye_instance.h"
#include "gpu/opencl_backend.h"
#include "fuzz_input.h"

namespace {

// The factors are widened to size_t before they are multiplied, and odd sizes round the chroma up:
// a 5 x 3 planar or NV12 frame has 15 luma bytes and 2 * 3 * 2 = 12 chroma bytes, 27 in all.
size_t Bytes(int32_t w, int32_t h, int32_t format) {
  const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
  if (format == ColorFormatPacked24) return pixels * 3;
  if (format == ColorFormatPacked32) return pixels * 4;
  return pixels + 2 * (static_cast<size_t>(w + 1) / 2) * (static_cast<size_t>(h + 1) / 2);
}

// Sizes run from 1 to 96, so odd and one-pixel frames come up while a run stays short. The result
// of ProcessFrame is ignored because a pair of formats may be refused; what counts as a failure is
// a changed source or a bad access.
void Frame(OruFishEyeCore& core, FuzzInput& in) {
  const int32_t sw = 1 + static_cast<int32_t>(in.Below(96));
  const int32_t sh = 1 + static_cast<int32_t>(in.Below(96));
  const int32_t sf = static_cast<int32_t>(in.Below(4));
  const uint32_t dw = 1 + in.Below(96);
  const uint32_t dh = 1 + in.Below(96);
  const int32_t df = static_cast<int32_t>(in.Below(4));
  // The byte is drawn before the format is tested, so every format consumes the same amount of
  // input. Packed formats have no chroma to split off.
  const bool ownChroma = (in.Byte() & 1) != 0 && (sf == ColorFormatYUV420 || sf == ColorFormatNV12);
  const uint8_t seed = in.Byte();
  // With split chroma, plane0 holds luma alone: a 5 x 3 frame gets 15 bytes here and the other 12
  // go to the chroma buffer.
  const size_t lumaBytes = ownChroma ? static_cast<size_t>(sw) * sh : Bytes(sw, sh, sf);
  std::vector<uint8_t> luma(lumaBytes), chroma(ownChroma ? Bytes(sw, sh, sf) - lumaBytes : 0);
  // One seed byte yields the whole picture, wrapping at 256: seed 10 gives 10 + 91 + 1 = 102 at
  // index 13.
  for (size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<uint8_t>(seed + i * 7 + i / 13);
  for (size_t i = 0; i < chroma.size(); ++i) chroma[i] = static_cast<uint8_t>(seed ^ (i * 5));
  const std::vector<uint8_t> lumaBefore = luma, chromaBefore = chroma;
  std::vector<uint8_t> out(Bytes(static_cast<int32_t>(dw), static_cast<int32_t>(dh), df));
  const FrameDesc src{sw, sh, sf, luma.data(), ownChroma ? chroma.data() : nullptr};
  core.ProcessFrame(&src, dw, dh, static_cast<ColorFormat>(df), out.data(), 0);
  if (luma != lumaBefore || chroma != chromaBefore) std::abort();
}

// Sizes of any value with a one-byte buffer: only requests the size check
// refuses may reach ProcessFrame.
void AbsurdFrame(OruFishEyeCore& core, FuzzInput& in) {
  // Braced initialisers are evaluated from left to right, so width, height and format are read in
  // that order.
  const FrameDesc probe{in.I32(), in.I32(), in.I32(), nullptr, nullptr};
  const uint32_t dw = in.U32(), dh = in.U32();
  const int32_t df = in.I32();
  uint8_t byte = 0;
  FrameDesc src = probe;
  src.plane0 = &byte;
  // A request that passes the check would need real frame buffers behind the single byte, so it is
  // dropped here.
  if (IsValidFrameRequest(&src, dw, dh, df, &byte)) return;
  if (core.ProcessFrame(&src, dw, dh, static_cast<ColorFormat>(df), &byte, 0) != -1) std::abort();
}

} // namespace

// The folder lasts for the whole process, while the core is new for every input, so engine
// settings do not carry over. CreateInstance has to come before the probe is replaced, because the
// probe is reached through Instance().
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzFolder folder;
  FuzzInput in(data, size);
  OruFishEyeCore core;
  core.CreateInstance();
  core.RequestOpenCL(false);
  core.Instance()->opencl->openCLProbe = [] { return false; };
  int frames = 0;
  for (int step = 0; step < 32 && !in.empty(); ++step) {
    // Each Below takes four bytes, so a step uses up to eight before its own arguments.
    const int32_t view = static_cast<int32_t>(in.Below(6));
    // Values 0 to 15 have their own case; 16 goes to default, which recreates the engine.
    switch (in.Below(17)) {
      case 0:
        // From the seventh request on, no frame is made and no input is read for it, which bounds
        // the time of one run.
        if (++frames <= 6) Frame(core, in);
        break;
      case 1:
        AbsurdFrame(core, in);
        break;
      case 2:
        core.SetLayoutMode(in.U32() % 4);
        break;
      case 3:
        core.SetMountMode(in.U32() % 4);
        break;
      case 4:
        core.SetQualityLevel(in.U32() % 7);
        break;
      case 5:
        // Float reinterprets raw bits, so NaN and infinities reach the setters too.
        core.SetViewAngles(in.Float(), in.Float(), in.Float(), view);
        break;
      case 6:
        core.MoveView(in.Float(), in.Float(), in.Float(), view);
        break;
      case 7:
        core.DragView(in.I32(), in.I32(), in.I32(), in.I32(), view);
        break;
      case 8:
        core.SetProjectionType(static_cast<int32_t>(in.Below(7)));
        break;
      case 9:
        core.SetFisheyeFov(in.I32());
        break;
      case 10:
        core.SetCalibrationEllipse(in.Float(), in.Float(), in.Float(), in.Float(), in.Float());
        break;
      case 11:
        core.SetNavigationLimits(in.U32(), in.U32(), in.U32());
        break;
      case 12:
        core.LookAtFisheyePoint(in.I32(), in.I32(), view);
        break;
      case 13: {
        int32_t fx = 0, fy = 0;
        core.ViewToFisheye(in.I32(), in.I32(), &fx, &fy, view);
        break;
      }
      case 14: {
        OruFEOption options;
        // The record is filled as an array, which relies on 23 consecutive 32-bit fields from
        // reserved1 on; the count here and in the next case must follow the struct.
        int32_t* fields = &options.reserved1;
        for (int k = 0; k < 23; ++k) fields[k] = in.I32();
        core.SetViewOptions(&options);
        break;
      }
      case 15: {
        // The host writes its record in place, field by position.
        OruFEOption* options = core.GetViewOptions();
        (&options->reserved1)[in.Below(23)] = in.I32();
        break;
      }
      default:
        core.ReleaseInstance();
        core.CreateInstance();
        // The probe is reached through the instance, so it is replaced again after each
        // recreation.
        if (core.Instance() != nullptr) core.Instance()->opencl->openCLProbe = [] { return false; };
        break;
    }
  }
  return 0;
}
