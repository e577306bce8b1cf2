/*
 * Turns an image descriptor into plane pointers, strides and readable byte counts. A packed frame
 * returns early with its chroma fields at their defaults, so check packed before using them.
 */
#include "remap/source_planes.h"

int32_t BytesPerPixelOf(const ImageDesc& desc) {
  return BytesPerPixel(desc.formatClass, desc.bitsPerPixel);
}

SourcePlanes SourcePlanesOf(const ImageDesc& source) {
  SourcePlanes planes;
  planes.luma = source.plane0;
  planes.bytesPerPixel = BytesPerPixelOf(source);
  planes.packed = source.formatClass == FormatClassPacked;
  if (source.frameHeight > 0 && source.frameWidth > 0) {
    // The last row counts only its pixels: stride 8, width 6, height 4 at one byte gives 8 * 3 + 6
    // = 30.
    planes.lumaBytes = static_cast<int64_t>(source.stride) * (source.frameHeight - 1) +
                       static_cast<int64_t>(source.frameWidth) * planes.bytesPerPixel;
  }
  planes.lumaStride = source.stride;
  if (planes.packed) return planes;
  planes.chromaStride = (source.formatClass == FormatClassNV12 ? 2 : 1) * HalfUp(source.frameWidth);
  const int64_t lumaBytes = static_cast<int64_t>(source.frameWidth) * source.frameHeight;
  const uint8_t* chroma = source.plane1 != nullptr ? source.plane1 : source.plane0 + lumaBytes;
  planes.chromaU = chroma;
  if (source.formatClass == FormatClassNV12) {
    planes.chromaV = chroma + 1;
    // N pairs fill 2N bytes and chromaV starts at the second, so 2N - 1 is the bound that holds
    // from both pointers.
    planes.chromaBytes = 2 * ChromaSamples(source.frameWidth, source.frameHeight) - 1;
  } else {
    const int64_t chromaPlane = ChromaSamples(source.frameWidth, source.frameHeight);
    planes.chromaV = chroma + chromaPlane;
    planes.chromaBytes = chromaPlane;
  }
  return planes;
}
