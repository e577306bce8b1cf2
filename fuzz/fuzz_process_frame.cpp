// ProcessFrame on the processor path with frames of random sizes and
// formats, and the interface calls between frames a host may make, with
// any values. Buffers are exactly as large as their frames, so that
// AddressSanitizer sees any access outside them; the source must come back
// unchanged. Each frame goes again through PropertyProcessPlanes with its
// planes apart, in buffers as large as their rows span, with padded rows
// (from the frame's seed, so the inputs keep their meaning): the source
// and the destination's padding must come back unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/oru_fisheye_core.h"
#include "engine/fish_eye_instance.h"
#include "gpu/opencl_backend.h"
#include "fuzz_input.h"

namespace {

// Rounds each chroma side up, so odd sizes keep their last column and row: 5 x 3 planar gives 15
// luma bytes plus 2 * 3 * 2 chroma bytes, 27 in all. Every buffer that Frame hands over is sized
// from this.
size_t Bytes(int32_t w, int32_t h, int32_t format) {
  const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
  if (format == ColorFormatPacked24) return pixels * 3;
  if (format == ColorFormatPacked32) return pixels * 4;
  return pixels + 2 * (static_cast<size_t>(w + 1) / 2) * (static_cast<size_t>(h + 1) / 2);
}

// One plane of a frame with padded rows, in a buffer of exactly its span.
struct Plane {
  // The last row carries no padding: rows of 10 bytes, 3 rows and a pad of 2 give 34 bytes with a
  // stride of 12. rows must be at least 1, because rows - 1 is unsigned.
  std::vector<uint8_t> bytes;
  int32_t stride = 0;
  Plane(size_t rowBytes, size_t rows, int32_t pad, uint8_t fill)
      : bytes(rowBytes * rows + static_cast<size_t>(pad) * (rows - 1), fill),
        stride(static_cast<int32_t>(rowBytes) + pad) {}
};

// Builds both frames plane by plane, sends them through the property and aborts on any broken
// promise. All padding derives from seed and nothing is read from the fuzzer's input, so adding
// this call does not shift the meaning of later bytes.
void PlanesFrame(OruFishEyeCore& core, int32_t sw, int32_t sh, int32_t sf, int32_t dw, int32_t dh, int32_t df,
                 uint8_t seed) {
  auto planesOf = [](int32_t w, int32_t h, int32_t f, uint8_t pads, uint8_t fill, std::vector<Plane>* planes) {
    const size_t cw = static_cast<size_t>(w + 1) / 2, ch = static_cast<size_t>(h + 1) / 2;
    const size_t bpp = f == ColorFormatPacked24 ? 3 : f == ColorFormatPacked32 ? 4 : 1;
    planes->emplace_back(static_cast<size_t>(w) * bpp, static_cast<size_t>(h), pads % 7, fill);
    if (f == ColorFormatYUV420) {
      planes->emplace_back(cw, ch, (pads / 7) % 5, fill);
      // Bit 0x40 makes the third plane's stride 3 larger than the second's, so code that assumes
      // one chroma stride is caught. With pads 100 the paddings are 2, 4 and 7.
      planes->emplace_back(cw, ch, (pads & 0x40) != 0 ? (pads / 7) % 5 + 3 : (pads / 7) % 5, fill);
    } else if (f == ColorFormatNV12) {
      planes->emplace_back(2 * cw, ch, (pads / 7) % 5, fill);
    }
    // Filled only after all planes exist. The pointers lead into the vectors of the caller, which
    // must neither be resized nor destroyed before the call has returned.
    OruPlanes record{w, h, f, 0, {nullptr, nullptr, nullptr}, {0, 0, 0}};
    for (size_t p = 0; p < planes->size(); ++p) {
      record.data[p] = (*planes)[p].bytes.data();
      record.stride[p] = (*planes)[p].stride;
    }
    return record;
  };
  std::vector<Plane> source, destination;
  source.reserve(3);
  destination.reserve(3);
  OruPlanesFrame frame{};
  frame.header.size = sizeof frame;
  frame.source = planesOf(sw, sh, sf, seed, static_cast<uint8_t>(seed * 3), &source);
  // The shift gives the destination paddings of its own, independent of the source's. 0xA5 marks
  // bytes that nobody has written yet.
  frame.destination = planesOf(dw, dh, df, static_cast<uint8_t>(seed >> 1), 0xA5, &destination);
  for (Plane& plane : source) {
    for (size_t i = 0; i < plane.bytes.size(); ++i) plane.bytes[i] = static_cast<uint8_t>(seed + i * 11 + i / 5);
  }
  // Copied after the pattern is in place and with the padding included, so a write between the
  // source's rows is noticed too.
  std::vector<std::vector<uint8_t>> sourceBefore;
  for (const Plane& plane : source) sourceBefore.push_back(plane.bytes);
  const int32_t id = PropertyProcessPlanes;
  core.SetProperty(&id, &frame);
  // The record starts zeroed, so a result still at 0 means the property was never answered, and
  // that aborts as well.
  if (frame.header.result != 1 && frame.header.result != -1) std::abort();
  for (size_t p = 0; p < source.size(); ++p) {
    if (source[p].bytes != sourceBefore[p]) std::abort();
  }
  // Between the destination's rows nothing is written.
  for (size_t p = 0; p < destination.size(); ++p) {
    const Plane& plane = destination[p];
    const size_t stride = static_cast<size_t>(plane.stride);
    // Recovers the shape from the buffer's size, as Plane does not keep it: 34 bytes at stride 12
    // give (34 + 11) / 12 = 3 rows, and 34 - 24 = 10 bytes per row.
    const size_t rows = (plane.bytes.size() + stride - 1) / stride;
    const size_t rowBytes = plane.bytes.size() - stride * (rows - 1);
    // Stops before the last row, which has no padding behind it.
    for (size_t y = 0; y + 1 < rows; ++y) {
      for (size_t x = rowBytes; x < stride; ++x) {
        if (plane.bytes[y * stride + x] != 0xA5) std::abort();
      }
    }
    // A refused request must leave the pixels untouched too, not just the padding.
    if (frame.header.result == -1 && plane.bytes != std::vector<uint8_t>(plane.bytes.size(), 0xA5)) std::abort();
  }
}

// Reads 26 bytes in a fixed order: six numbers of four bytes, then the chroma flag and the seed.
// Changing the order or count gives saved inputs another meaning.
void Frame(OruFishEyeCore& core, FuzzInput& in) {
  const int32_t sw = 1 + static_cast<int32_t>(in.Below(96));
  const int32_t sh = 1 + static_cast<int32_t>(in.Below(96));
  const int32_t sf = static_cast<int32_t>(in.Below(4));
  const uint32_t dw = 1 + in.Below(96);
  const uint32_t dh = 1 + in.Below(96);
  const int32_t df = static_cast<int32_t>(in.Below(4));
  // The byte is read before the format is looked at, so packed formats consume it too. When set,
  // chroma gets a separate buffer: a 5 x 3 frame splits into 15 and 12 bytes.
  const bool ownChroma = (in.Byte() & 1) != 0 && (sf == ColorFormatYUV420 || sf == ColorFormatNV12);
  const uint8_t seed = in.Byte();
  const size_t lumaBytes = ownChroma ? static_cast<size_t>(sw) * sh : Bytes(sw, sh, sf);
  std::vector<uint8_t> luma(lumaBytes), chroma(ownChroma ? Bytes(sw, sh, sf) - lumaBytes : 0);
  for (size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<uint8_t>(seed + i * 7 + i / 13);
  for (size_t i = 0; i < chroma.size(); ++i) chroma[i] = static_cast<uint8_t>(seed ^ (i * 5));
  const std::vector<uint8_t> lumaBefore = luma, chromaBefore = chroma;
  std::vector<uint8_t> out(Bytes(static_cast<int32_t>(dw), static_cast<int32_t>(dh), df));
  const FrameDesc src{sw, sh, sf, luma.data(), ownChroma ? chroma.data() : nullptr};
  core.ProcessFrame(&src, dw, dh, static_cast<ColorFormat>(df), out.data(), 0);
  if (luma != lumaBefore || chroma != chromaBefore) std::abort();
  PlanesFrame(core, sw, sh, sf, static_cast<int32_t>(dw), static_cast<int32_t>(dh), df, seed);
}

// Sizes of any value with a one-byte buffer: only requests the size check
// refuses may reach ProcessFrame.
void AbsurdFrame(OruFishEyeCore& core, FuzzInput& in) {
  // A braced list evaluates its reads from left to right, so the bytes map to width, height and
  // format in that order.
  const FrameDesc probe{in.I32(), in.I32(), in.I32(), nullptr, nullptr};
  const uint32_t dw = in.U32(), dh = in.U32();
  const int32_t df = in.I32();
  uint8_t byte = 0;
  FrameDesc src = probe;
  src.plane0 = &byte;
  // An acceptable request would need more than the single byte offered here, so it is dropped.
  // What remains must be answered with -1.
  if (IsValidFrameRequest(&src, dw, dh, df, &byte)) return;
  if (core.ProcessFrame(&src, dw, dh, static_cast<ColorFormat>(df), &byte, 0) != -1) std::abort();
}

} // namespace

// Runs the input as a script against one core: each step takes four bytes for a view and four for
// an action, then the action's arguments. Settings carry over from step to step, so a frame meets
// whatever the earlier calls left behind.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzFolder folder;
  FuzzInput in(data, size);
  OruFishEyeCore core;
  core.CreateInstance();
  core.RequestOpenCL(false);
  core.Instance()->DeviceBackend().openCLProbe = [] { return false; };
  int frames = 0;
  // Input that ends inside a step reads on as zeros. With four bytes left, the action becomes 0
  // and a 1 x 1 frame is made.
  for (int step = 0; step < 32 && !in.empty(); ++step) {
    // 0 to 5, so one value lies beyond the four views of the quad layout.
    const int32_t view = static_cast<int32_t>(in.Below(6));
    // 0 to 15 have their own case; 16 falls to the default, which restarts the engine.
    switch (in.Below(17)) {
      case 0:
        // Bounds the cost of one input: from the seventh frame on, the step consumes only its view
        // and action.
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
        // Float() passes on any bit pattern, so NaN and infinities arrive here, in MoveView and in
        // SetCalibrationEllipse.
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
        int32_t* fields = &options.reserved1;
        // Treats reserved1 and the 22 fields after it as one run of int32_t. The 23 has to agree
        // with the layout of OruFEOption, here and in the next case.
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
        // The probe was set on the previous instance's backend, so the new one needs it again;
        // Instance() is tested first in case creation left none.
        if (core.Instance() != nullptr) core.Instance()->DeviceBackend().openCLProbe = [] { return false; };
        break;
    }
  }
  return 0;
}
