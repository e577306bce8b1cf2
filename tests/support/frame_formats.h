// Sizes of frames by ColorFormat and the synthetic picture format of each,
// for host-style and internal tests alike (only the public header).
// Header only.
#ifndef ORU_TESTS_SUPPORT_FRAME_FORMATS_H
#define ORU_TESTS_SUPPORT_FRAME_FORMATS_H

#include <cstddef>

#include "OruFishEye.h"
#include "support/synthetic_fisheye.h"

inline int BytesPerPixel(ColorFormat format) {
  return format == ColorFormatPacked24 ? 3 : format == ColorFormatPacked32 ? 4 : 1;
}

inline bool IsPacked(ColorFormat format) { return format == ColorFormatPacked24 || format == ColorFormatPacked32; }

inline size_t FrameSize(int w, int h, ColorFormat format) {
  if (IsPacked(format)) return static_cast<size_t>(w) * h * BytesPerPixel(format);
  return static_cast<size_t>(w) * h + 2 * static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2);
}

inline SyntheticFormat SyntheticOf(ColorFormat format) {
  switch (format) {
    case ColorFormatNV12:
      return SyntheticFormat::NV12;
    case ColorFormatPacked24:
      return SyntheticFormat::Packed24;
    case ColorFormatPacked32:
      return SyntheticFormat::Packed32;
    default:
      return SyntheticFormat::YUV420;
  }
}

#endif
