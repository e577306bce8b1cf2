/*
 * Turns a source descriptor into plane pointers, strides and readable byte counts without reading
 * a pixel. Packed frames stop after the luma fields; others go on to chroma, filling in absent
 * pointers and strides.
 */
#include "remap/source_planes.h"

int32_t BytesPerPixelOf(const ImageDesc& desc) {
  return BytesPerPixel(desc.formatClass, desc.bitsPerPixel);
}

SourcePlanes SourcePlanesOf(const SourceDesc& source) {
  SourcePlanes planes;
  planes.luma = source.plane0;
  planes.bytesPerPixel = BytesPerPixelOf(source);
  planes.packed = source.formatClass == FormatClassPacked;
  if (source.frameHeight > 0 && source.frameWidth > 0) {
    // The last row counts only its pixels: 6x4 at one byte each with stride 8 gives 8 * 3 + 6 =
    // 30.
    planes.lumaBytes = static_cast<int64_t>(source.stride) * (source.frameHeight - 1) +
                       static_cast<int64_t>(source.frameWidth) * planes.bytesPerPixel;
  }
  planes.lumaStride = source.stride;
  // Packed frames keep null chroma pointers and zero chroma sizes.
  if (planes.packed) return planes;
  const bool pairs = source.formatClass == FormatClassNV12;
  const int64_t chromaRow = (pairs ? 2 : 1) * HalfUp(source.frameWidth);
  const int64_t chromaRows = HalfUp(source.frameHeight);
  planes.chromaStride = source.chromaStride > 0 ? source.chromaStride : chromaRow;
  const int64_t lumaBytes = static_cast<int64_t>(source.frameWidth) * source.frameHeight;
  const uint8_t* chroma = source.plane1 != nullptr ? source.plane1 : source.plane0 + lumaBytes;
  planes.chromaU = chroma;
  // The last chroma row holds chromaRow bytes, whatever the stride; the V
  // bytes of NV12 pairs start one byte on.
  planes.chromaBytes = chromaRows > 0 ? planes.chromaStride * (chromaRows - 1) + chromaRow - (pairs ? 1 : 0) : 0;
  if (pairs) {
    planes.chromaV = chroma + 1;
  } else {
    // Without plane2, V starts after all U rows, each a full chromaStride long.
    planes.chromaV = source.plane2 != nullptr ? source.plane2 : chroma + planes.chromaStride * chromaRows;
  }
  return planes;
}
