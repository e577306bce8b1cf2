#include "remap/source_planes.h"

int32_t BytesPerPixelOf(const ImageDesc& desc) {
  if (desc.formatClass != FormatClassPacked) return 1;
  return desc.bitsPerPixel == 24 ? 3 : 4;
}

namespace {

int64_t ChromaCells(const ImageDesc& source) {
  return static_cast<int64_t>((source.frameWidth + 1) / 2) * ((source.frameHeight + 1) / 2);
}

} // namespace

SourcePlanes SourcePlanesOf(const ImageDesc& source) {
  SourcePlanes planes;
  planes.luma = source.plane0;
  planes.bytesPerPixel = BytesPerPixelOf(source);
  planes.packed = source.formatClass == FormatClassPacked;
  if (source.frameHeight > 0 && source.frameWidth > 0) {
    planes.lumaBytes = static_cast<int64_t>(source.stride) * (source.frameHeight - 1) +
                       static_cast<int64_t>(source.frameWidth) * planes.bytesPerPixel;
  }
  if (planes.packed) return planes;
  const int64_t lumaBytes = static_cast<int64_t>(source.frameWidth) * source.frameHeight;
  const uint8_t* chroma = source.plane1 != nullptr ? source.plane1 : source.plane0 + lumaBytes;
  planes.chromaU = chroma;
  if (source.formatClass == FormatClassNV12) {
    planes.chromaV = chroma + 1;
    planes.chromaBytes = 2 * ChromaCells(source) - 1;
  } else {
    const int64_t chromaPlane =
        static_cast<int64_t>((source.frameWidth + 1) / 2) * ((source.frameHeight + 1) / 2);
    planes.chromaV = chroma + chromaPlane;
    planes.chromaBytes = chromaPlane;
  }
  return planes;
}
