/*
 * Locates a frame's luma and chroma planes from its format, and lets a scoped object blacken the
 * first pixel so that lookups at offset 0 read black. That object writes into the source frame
 * itself until its destructor puts the bytes back.
 */
#include "engine/source_planes.h"

int32_t BytesPerPixelOf(const ImageDesc& desc) {
  if (desc.formatClass != FormatClassPacked) return 1;
  return desc.bitsPerPixel == 24 ? 3 : 4;
}

SourcePlanes SourcePlanesOf(const ImageDesc& source) {
  SourcePlanes planes;
  planes.luma = source.plane0;
  planes.bytesPerPixel = BytesPerPixelOf(source);
  planes.packed = source.formatClass == FormatClassPacked;
  if (planes.packed) return planes;
  const int64_t lumaBytes = static_cast<int64_t>(source.frameWidth) * source.frameHeight;
  // Without a plane1 the chroma starts right after frameWidth * frameHeight luma bytes.
  uint8_t* chroma = source.plane1 != nullptr ? source.plane1 : source.plane0 + lumaBytes;
  planes.chromaU = chroma;
  if (source.formatClass == FormatClassNV12) {
    planes.chromaV = chroma + 1;
  } else {
    // Odd sizes round up: a 5 x 3 frame has 3 * 2 = 6 bytes of U before V.
    const int64_t chromaPlane =
        static_cast<int64_t>((source.frameWidth + 1) / 2) * ((source.frameHeight + 1) / 2);
    planes.chromaV = chroma + chromaPlane;
  }
  return planes;
}

OutsidePixelSentinel::OutsidePixelSentinel(const SourcePlanes& planes) {
  if (planes.packed) {
    for (int c = 0; c < planes.bytesPerPixel && c < kMaxSaved; ++c) Replace(planes.luma + c, 0);
    return;
  }
  Replace(planes.chromaU, 128);
  Replace(planes.chromaV, 128);
  Replace(planes.luma, 0);
}

OutsidePixelSentinel::~OutsidePixelSentinel() {
  // Restored in reverse order, so that overlapping planes get their own
  // bytes back.
  for (int i = count_ - 1; i >= 0; --i) *where_[i] = saved_[i];
}

void OutsidePixelSentinel::Replace(uint8_t* where, uint8_t value) {
  // An address replaced twice gets two entries, the older one holding the original byte.
  where_[count_] = where;
  saved_[count_] = *where;
  ++count_;
  *where = value;
}
