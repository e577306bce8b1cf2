#include "gpu/device_placement.h"

#include "formats/image_format.h"

DevicePlacement OwnOutputsPlacement(const ImageDesc& out) {
  const bool nv12 = out.formatClass == FormatClassNV12;
  const int64_t cw = HalfUp(out.width);
  const int64_t ch = HalfUp(out.height);
  DevicePlacement p;
  p.lumaStride = out.width;
  p.chromaV = static_cast<int32_t>(nv12 ? 1 : cw * ch);
  p.chromaStride = static_cast<int32_t>(nv12 ? 2 * cw : cw);
  p.chromaColumns = static_cast<size_t>(cw);
  p.chromaRows = static_cast<size_t>(ch);
  return p;
}

DevicePlacement QuadQuarterPlacement(const ImageDesc& out, int v) {
  // The luma at column (v & 1) w, row (v >> 1) h. Of the view's
  // ceil(w/2) x ceil(h/2) chroma cells the first w >> 1 columns and h >> 1
  // rows go to frame chroma column (v & 1) ceil(w/2) and row
  // (v >> 1) ceil(h/2), as the processor composes the quad frame: when half
  // the frame is odd, the frame cells between the quarters get no view's
  // chroma, and nothing lands past a row or the plane.
  const bool nv12 = out.formatClass == FormatClassNV12;
  const int64_t W = out.frameWidth;
  const int64_t H = out.frameHeight;
  const int64_t w = W >> 1;
  const int64_t h = H >> 1;
  const int64_t CW = HalfUp(W);
  const int64_t column = (v & 1) * HalfUp(w);
  const int64_t row = (v >> 1) * HalfUp(h);
  const int64_t chromaStride = nv12 ? 2 * CW : CW;
  const int64_t chromaU = W * H + row * chromaStride + (nv12 ? 2 * column : column);
  DevicePlacement p;
  p.inFrame = true;
  p.lumaOffset = static_cast<int32_t>((v >> 1) * h * W + (v & 1) * w);
  p.lumaStride = static_cast<int32_t>(W);
  p.chromaU = static_cast<int32_t>(chromaU);
  p.chromaV = static_cast<int32_t>(chromaU + (nv12 ? 1 : CW * HalfUp(H)));
  p.chromaStride = static_cast<int32_t>(chromaStride);
  p.chromaColumns = static_cast<size_t>(w >> 1);
  p.chromaRows = static_cast<size_t>(h >> 1);
  return p;
}
