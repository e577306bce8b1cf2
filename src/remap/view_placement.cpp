/*
 * Computes the addresses and strides at which a view's rows are written. ContiguousPlacement lays
 * out a whole image without padding; QuadrantPlacement starts from that layout for the full frame
 * and moves its pointers to one quarter, while QuadrantOf does the same from strides the caller
 * supplies.
 */
#include "remap/view_placement.h"

#include "geometry/image_desc.h"

namespace {


} // namespace

ViewPlacement ContiguousPlacement(uint8_t* pixels, int32_t formatClass, int64_t bytesPerPixel, int64_t width,
                                  int64_t height) {
  ViewPlacement p;
  p.luma = pixels;
  if (formatClass == FormatClassPacked) {
    // Packed formats have no chroma rows, so both chroma pointers stay null.
    p.lumaStride = width * bytesPerPixel;
    return p;
  }
  p.lumaStride = width;
  uint8_t* chroma = pixels + width * height;
  const int64_t cw = HalfUp(width);
  if (formatClass == FormatClassNV12) {
    p.chromaU = chroma;
    p.chromaV = chroma + 1;
    p.chromaStride = 2 * cw;
    p.chromaStep = 2;
  } else {
    p.chromaU = chroma;
    // The V plane follows a U plane of cw x HalfUp(height) bytes; chromaStep keeps its default of
    // 1.
    p.chromaV = chroma + cw * HalfUp(height);
    p.chromaStride = cw;
  }
  return p;
}

ViewPlacement QuadrantPlacement(uint8_t* frame, int32_t formatClass, int64_t bytesPerPixel, int64_t frameWidth,
                                int64_t frameHeight, int64_t viewWidth, int64_t viewHeight, int v) {
  // Bit 0 of v picks the right column and v >= 2 the lower row.
  const int64_t xo = (v & 1) ? viewWidth : 0;
  const int64_t yo = v >= 2 ? viewHeight : 0;
  ViewPlacement p = ContiguousPlacement(frame, formatClass, bytesPerPixel, frameWidth, frameHeight);
  const int64_t bpp = formatClass == FormatClassPacked ? bytesPerPixel : 1;
  p.luma += (yo * frameWidth + xo) * bpp;
  if (formatClass == FormatClassPacked) return p;
  // Halving assumes an even view size. For an 8x4 NV12 view in a 16x8 frame, v = 3 gives 2 * 16 +
  // 4 * 2 = 40 bytes.
  const int64_t chromaOffset = (yo / 2) * p.chromaStride + (xo / 2) * p.chromaStep;
  p.chromaU += chromaOffset;
  p.chromaV += chromaOffset;
  return p;
}

ViewPlacement QuadrantOf(const ViewPlacement& frame, int32_t formatClass, int64_t bytesPerPixel, int64_t viewWidth,
                         int64_t viewHeight, int v) {
  const int64_t xo = (v & 1) ? viewWidth : 0;
  const int64_t yo = v >= 2 ? viewHeight : 0;
  ViewPlacement p = frame;
  const int64_t bpp = formatClass == FormatClassPacked ? bytesPerPixel : 1;
  // Steps by the frame's own stride, so padded rows work too.
  p.luma += yo * frame.lumaStride + xo * bpp;
  if (formatClass == FormatClassPacked) return p;
  const int64_t chromaOffset = (yo / 2) * frame.chromaStride + (xo / 2) * frame.chromaStep;
  p.chromaU += chromaOffset;
  p.chromaV += chromaOffset;
  return p;
}
