#include "geometry/remap_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Chroma offset of the source position (ix, iy): planar 4:2:0 offsets are
// the same in the U and V planes; NV12 offsets address the U byte of the pair.
int32_t ChromaOffset(const ImageDesc& source, int32_t ix, int32_t iy) {
  // NV12 chroma rows hold ceil(w/2) U,V pairs: one byte more than w when w is odd.
  if (source.formatClass == FormatClassNV12) return (iy >> 1) * (2 * ((source.frameWidth + 1) / 2)) + (ix & ~1);
  return (iy >> 1) * ((source.frameWidth + 1) / 2) + (ix >> 1);
}

} // namespace

// Tables hold one entry per view pixel, so their row pitch is the view width
// whatever the view's byte stride (packed views have 3 or 4 bytes per pixel).
void BuildRemapTable(const ImageDesc& source, const ImageDesc& view, const TransformStage& mapper, int32_t* Y,
                     int32_t* Y_x, int32_t* Y_y, int32_t* UV, int skippedFactor) {
  int top = 0;
  int bottom = view.height;
  int left = 0;
  int right = view.width;
  if (view.regionBottom != 0 || view.regionRight != 0) {
    top = view.regionTop;
    bottom = view.regionBottom;
    left = view.regionLeft;
    right = view.regionRight;
  }
  const bool packed = source.formatClass == FormatClassPacked;
  if (source.formatClass != FormatClassPlanar && source.formatClass != FormatClassNV12 && !packed) return;

  const int w = view.width;
  const int h = view.height;
  if (w <= 0 || h <= 0) return;
  const int cw = (w + 1) / 2;
  const int64_t pixelCount = static_cast<int64_t>(w) * h;
  const int64_t uvCount = static_cast<int64_t>(cw) * ((h + 1) / 2);
  const float cx = static_cast<float>(w) * 0.5f - 0.5f;
  const float cy = static_cast<float>(h) * 0.5f - 0.5f;
  const float ox = static_cast<float>(source.frameWidth) * 0.5f - 0.5f;
  const float oy = static_cast<float>(source.frameHeight) * 0.5f - 0.5f;
  const float srcWidth = static_cast<float>(source.frameWidth);
  const float srcHeight = static_cast<float>(source.frameHeight);
  const int bytesPerPixel = packed ? source.bitsPerPixel / 8 : 1;
  const int s = skippedFactor;
  const int pitch = w;

  std::memset(Y, 0, sizeof(int32_t) * static_cast<size_t>(pixelCount));
  std::memset(Y_x, 0, sizeof(int32_t) * static_cast<size_t>(pixelCount));
  std::memset(Y_y, 0, sizeof(int32_t) * static_cast<size_t>(pixelCount));
  if (!packed) std::memset(UV, 0, sizeof(int32_t) * static_cast<size_t>(uvCount));
  if (mapper.function == nullptr || s < 1) return;

  // A region wider than the view would spill into the next table row.
  left = std::max(left, 0);
  right = std::min(right, w);

  auto writeUV = [&](int64_t u, int32_t offset) {
    if (u >= 0 && u < uvCount) UV[u] = offset;
  };

  int64_t rowBase = 0;
  int64_t uvRowBase = 0;
  for (int y = top; y < bottom; y += s) {
    for (int x = left; x < right; x += s) {
      float px = 0.0f;
      float py = 0.0f;
      int ok = mapper.function(static_cast<float>(x) - cx, static_cast<float>(y) - cy, &px, &py, mapper.param);
      px += ox;
      py += oy;
      if (ok == 0 || !(px >= 0.0f && px < srcWidth && py >= 0.0f && py < srcHeight)) continue;

      const int32_t ix = static_cast<int32_t>(px);
      const int32_t iy = static_cast<int32_t>(py);
      const int32_t lumaOffset = source.stride * iy + ix * bytesPerPixel;
      const int32_t fx = static_cast<int32_t>(px * 1024.0f);
      const int32_t fy = static_cast<int32_t>(py * 1024.0f);

      for (int r = 0; r < s && y + r < bottom; ++r) {
        for (int c = 0; c < s && x + c < right; ++c) {
          const int64_t idx = rowBase + x + static_cast<int64_t>(r) * pitch + c;
          if (idx >= 0 && idx < pixelCount) {
            Y[idx] = lumaOffset;
            Y_x[idx] = fx;
            Y_y[idx] = fy;
          }
        }
      }
      if (packed) continue;

      const int32_t co = ChromaOffset(source, ix, iy);
      const int64_t u = uvRowBase + (x >> 1);
      const bool xOdd = (x & 1) != 0;
      const bool yOdd = (y & 1) != 0;
      switch (s) {
      case 1:
        if (xOdd && yOdd) writeUV(u, co);
        break;
      case 2:
        writeUV(u, co);
        break;
      case 3: {
        const bool right1 = xOdd && x + 1 < right;
        writeUV(u, co);
        if (right1) writeUV(u + 1, co);
        if (yOdd && y + 1 < bottom) {
          writeUV(u + cw, co);
          if (right1) writeUV(u + cw + 1, co);
        }
        break;
      }
      case 4: {
        // The block's second chroma column exists only inside the chroma
        // row; past it the index would wrap onto the next row's first cell.
        const bool right1 = (x >> 1) + 1 < cw;
        writeUV(u, co);
        if (right1) writeUV(u + 1, co);
        writeUV(u + cw, co);
        if (right1) writeUV(u + cw + 1, co);
        break;
      }
      default:
        break;
      }
    }
    switch (s) {
    case 1: uvRowBase += (y & 1) ? cw : 0; break;
    case 2: uvRowBase += cw; break;
    case 3: uvRowBase += (y & 1) ? 2 * cw : cw; break;
    case 4: uvRowBase += 2 * cw; break;
    default: break;
    }
    rowBase += static_cast<int64_t>(pitch) * s;
  }
}
