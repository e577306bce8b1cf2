#include "geometry/remap_table.h"

#include "geometry/remap_table_rows.h"
#include "hwy/cache_control.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Bytes from one source chroma row to the next: the source's own chroma
// stride, or packed rows (NV12 rows hold ceil(w/2) U,V pairs: one byte more
// than w when w is odd).
int32_t ChromaRowBytes(const SourceDesc& source) {
  if (source.chromaStride > 0) return source.chromaStride;
  return static_cast<int32_t>((source.formatClass == FormatClassNV12 ? 2 : 1) * HalfUp(source.frameWidth));
}

// Chroma offset of the source position (ix, iy): planar 4:2:0 offsets are
// the same in the U and V planes; NV12 offsets address the U byte of the pair.
int32_t ChromaOffset(const SourceDesc& source, int32_t ix, int32_t iy) {
  if (source.formatClass == FormatClassNV12) return (iy >> 1) * ChromaRowBytes(source) + (ix & ~1);
  return (iy >> 1) * ChromaRowBytes(source) + (ix >> 1);
}

// What both builders share: the view's region and sizes, the source
// geometry, and the chroma cells each computed point fills.
struct TableGeometry {
  int top = 0, bottom = 0, left = 0, right = 0;
  int w = 0, h = 0, cw = 0;
  int64_t pixelCount = 0, uvCount = 0;
  float ox = 0.0f, oy = 0.0f, srcWidth = 0.0f, srcHeight = 0.0f;
  int bytesPerPixel = 1;
  bool packed = false;

  // False when the format is unknown (nothing is written) or the view empty.
  bool Set(const SourceDesc& source, const ImageDesc& view) {
    top = 0;
    bottom = view.height;
    left = 0;
    right = view.width;
    if (view.regionBottom != 0 || view.regionRight != 0) {
      top = view.regionTop;
      bottom = view.regionBottom;
      left = view.regionLeft;
      right = view.regionRight;
    }
    packed = source.formatClass == FormatClassPacked;
    if (source.formatClass != FormatClassPlanar && source.formatClass != FormatClassNV12 && !packed) return false;
    w = view.width;
    h = view.height;
    if (w <= 0 || h <= 0) return false;
    cw = (w + 1) / 2;
    pixelCount = static_cast<int64_t>(w) * h;
    uvCount = static_cast<int64_t>(cw) * ((h + 1) / 2);
    ox = static_cast<float>(source.frameWidth) * 0.5f - 0.5f;
    oy = static_cast<float>(source.frameHeight) * 0.5f - 0.5f;
    srcWidth = static_cast<float>(source.frameWidth);
    srcHeight = static_cast<float>(source.frameHeight);
    bytesPerPixel = packed ? source.bitsPerPixel / 8 : 1;
    return true;
  }

  // A region wider than the view would spill into the next table row.
  void ClipColumns() {
    left = std::max(left, 0);
    right = std::min(right, w);
  }

  void WriteUV(int32_t* UV, int64_t u, int32_t offset) const {
    if (u >= 0 && u < uvCount) UV[u] = offset;
  }

  // The chroma cells of the point computed at (x, y) with skip s.
  void WriteChroma(int32_t* UV, int64_t uvRowBase, int x, int y, int s, int32_t co) const {
    const int64_t u = uvRowBase + (x >> 1);
    const bool xOdd = (x & 1) != 0;
    const bool yOdd = (y & 1) != 0;
    switch (s) {
    case 1:
      if (xOdd && yOdd) WriteUV(UV, u, co);
      break;
    case 2:
      WriteUV(UV, u, co);
      break;
    case 3: {
      const bool right1 = xOdd && x + 1 < right;
      WriteUV(UV, u, co);
      if (right1) WriteUV(UV, u + 1, co);
      if (yOdd && y + 1 < bottom) {
        WriteUV(UV, u + cw, co);
        if (right1) WriteUV(UV, u + cw + 1, co);
      }
      break;
    }
    case 4: {
      // The block's second chroma column exists only inside the chroma
      // row; past it the index would wrap onto the next row's first cell.
      const bool right1 = (x >> 1) + 1 < cw;
      WriteUV(UV, u, co);
      if (right1) WriteUV(UV, u + 1, co);
      WriteUV(UV, u + cw, co);
      if (right1) WriteUV(UV, u + cw + 1, co);
      break;
    }
    default:
      break;
    }
  }

  static int64_t NextChromaRow(int64_t uvRowBase, int y, int s, int cw) {
    switch (s) {
    case 1: return uvRowBase + ((y & 1) ? cw : 0);
    case 2: return uvRowBase + cw;
    case 3: return uvRowBase + ((y & 1) ? 2 * cw : cw);
    case 4: return uvRowBase + 2 * cw;
    default: return uvRowBase;
    }
  }
};

// The first row of skip blocks of S entries for the points whose block
// ends at or before column `last`, one fixed-size store per array and
// point (no positions when rowX and rowYy are null); returns the number of
// points filled.
template <int S>
int FillWholeBlocks(const int32_t* luma, const int32_t* fx, const int32_t* fy, int n, int left, int last,
                    int32_t* rowY, int32_t* rowX, int32_t* rowYy) {
  int i = 0;
  for (; i < n && left + (i + 1) * S <= last; ++i) {
    const int x = left + i * S;
    int32_t l[S], a[S], b[S];
    for (int c = 0; c < S; ++c) {
      l[c] = luma[i];
      a[c] = fx[i];
      b[c] = fy[i];
    }
    std::memcpy(rowY + x, l, sizeof l);
    if (rowX == nullptr) continue;
    std::memcpy(rowX + x, a, sizeof a);
    std::memcpy(rowYy + x, b, sizeof b);
  }
  return i;
}

} // namespace

// Tables hold one entry per view pixel, so their row pitch is the view width
// whatever the view's byte stride (packed views have 3 or 4 bytes per pixel).
void BuildRemapTableReference(const SourceDesc& source, const ImageDesc& view, const TransformStage& mapper,
                              int32_t* Y, int32_t* Y_x, int32_t* Y_y, int32_t* UV, int skippedFactor) {
  TableGeometry g;
  if (!g.Set(source, view)) return;
  const float cx = static_cast<float>(g.w) * 0.5f - 0.5f;
  const float cy = static_cast<float>(g.h) * 0.5f - 0.5f;
  const int s = skippedFactor;
  const int pitch = g.w;

  std::memset(Y, 0, sizeof(int32_t) * static_cast<size_t>(g.pixelCount));
  std::memset(Y_x, 0, sizeof(int32_t) * static_cast<size_t>(g.pixelCount));
  std::memset(Y_y, 0, sizeof(int32_t) * static_cast<size_t>(g.pixelCount));
  if (!g.packed) std::memset(UV, 0, sizeof(int32_t) * static_cast<size_t>(g.uvCount));
  if (mapper.function == nullptr || s < 1) return;
  g.ClipColumns();

  int64_t rowBase = 0;
  int64_t uvRowBase = 0;
  for (int y = g.top; y < g.bottom; y += s) {
    for (int x = g.left; x < g.right; x += s) {
      float px = 0.0f;
      float py = 0.0f;
      int ok = mapper.function(static_cast<float>(x) - cx, static_cast<float>(y) - cy, &px, &py, mapper.param);
      px += g.ox;
      py += g.oy;
      if (ok == 0 || !(px >= 0.0f && px < g.srcWidth && py >= 0.0f && py < g.srcHeight)) continue;

      const int32_t ix = static_cast<int32_t>(px);
      const int32_t iy = static_cast<int32_t>(py);
      const int32_t lumaOffset = source.stride * iy + ix * g.bytesPerPixel;
      const int32_t fx = static_cast<int32_t>(px * 1024.0f);
      const int32_t fy = static_cast<int32_t>(py * 1024.0f);

      for (int r = 0; r < s && y + r < g.bottom; ++r) {
        for (int c = 0; c < s && x + c < g.right; ++c) {
          const int64_t idx = rowBase + x + static_cast<int64_t>(r) * pitch + c;
          if (idx >= 0 && idx < g.pixelCount) {
            Y[idx] = lumaOffset;
            Y_x[idx] = fx;
            Y_y[idx] = fy;
          }
        }
      }
      if (!g.packed) g.WriteChroma(UV, uvRowBase, x, y, s, ChromaOffset(source, ix, iy));
    }
    uvRowBase = TableGeometry::NextChromaRow(uvRowBase, y, s, g.cw);
    rowBase += static_cast<int64_t>(pitch) * s;
  }
}

// One computed row at a time: the mapper maps the row, the row's entries
// (zero where a point has no image) are stored block row by block row. When
// the blocks cover the whole table, the luma arrays are written once and
// never cleared first.
void BuildRemapTable(const SourceDesc& source, const ImageDesc& view, const ViewMapper& mapper, int32_t* Y,
                     int32_t* Y_x, int32_t* Y_y, int32_t* UV, int skippedFactor) {
  TableGeometry g;
  if (!g.Set(source, view)) return;
  const int s = skippedFactor;
  const int pitch = g.w;
  const bool valid = mapper.Valid() && s >= 1;
  const bool covered = valid && g.top == 0 && g.bottom >= g.h && g.left <= 0 && g.right >= g.w;
  const bool positions = Y_x != nullptr && Y_y != nullptr;
  if (!covered) {
    std::memset(Y, 0, sizeof(int32_t) * static_cast<size_t>(g.pixelCount));
    if (positions) {
      std::memset(Y_x, 0, sizeof(int32_t) * static_cast<size_t>(g.pixelCount));
      std::memset(Y_y, 0, sizeof(int32_t) * static_cast<size_t>(g.pixelCount));
    }
  }
  // Skips 1 and 4 over a whole view whose sides the skip divides (1: even
  // sides) write every chroma cell, 0 for points without an image: the
  // chroma table needs no clearing first.
  const bool chromaCovered = covered && !g.packed &&
                             ((s == 1 && g.w % 2 == 0 && g.h % 2 == 0) || (s == 4 && g.w % 4 == 0 && g.h % 4 == 0));
  if (!g.packed && !chromaCovered) std::memset(UV, 0, sizeof(int32_t) * static_cast<size_t>(g.uvCount));
  if (!valid) return;
  g.ClipColumns();
  if (g.right <= g.left) return;

  const int points = (g.right - g.left + s - 1) / s;
  std::vector<float> px(static_cast<size_t>(points)), py(static_cast<size_t>(points));
  std::vector<uint8_t> ok(static_cast<size_t>(points));
  std::vector<int32_t> luma(static_cast<size_t>(points)), fx(static_cast<size_t>(points)),
      fy(static_cast<size_t>(points)), chroma(static_cast<size_t>(points));

  TableEntryParams params;
  params.originX = g.ox;
  params.originY = g.oy;
  params.srcWidth = g.srcWidth;
  params.srcHeight = g.srcHeight;
  params.stride = source.stride;
  params.bytesPerPixel = g.bytesPerPixel;
  params.chromaPairs = source.formatClass == FormatClassNV12 ? 1 : 0;
  params.chromaRow = ChromaRowBytes(source);
  const RemapTableRowLoops& rowLoops = ActiveRemapTableRowLoops();

  int64_t rowBase = 0;
  int64_t uvRowBase = 0;
  for (int y = g.top; y < g.bottom; y += s) {
    const int n = mapper.MapRow(y, g.left, g.right, s, px.data(), py.data(), ok.data());
    // With skip 1 a row that lies wholly in the table takes its entries in
    // place; otherwise they are copied from the row buffers below.
    const bool inPlace = s == 1 && rowBase + g.right <= g.pixelCount && n == g.right - g.left;
    // Without positions the row loop computes none.
    if (inPlace) {
      rowLoops.entries(px.data(), py.data(), ok.data(), n, params, Y + rowBase + g.left,
                       positions ? Y_x + rowBase + g.left : nullptr, positions ? Y_y + rowBase + g.left : nullptr,
                       chroma.data());
    } else {
      rowLoops.entries(px.data(), py.data(), ok.data(), n, params, luma.data(), positions ? fx.data() : nullptr,
                       positions ? fy.data() : nullptr, chroma.data());
    }

    // The block's first row from the points, the other rows copies of it.
    const int32_t* firstY = nullptr;
    const int32_t* firstX = nullptr;
    const int32_t* firstYy = nullptr;
    int firstRow = inPlace ? 1 : 0;
    if (s == 4) {
      // Whole blocks of rows inside the table at once, then the last
      // block's columns where the row ends inside a block.
      const int rows = std::min(4, g.bottom - y);
      if (rowBase + static_cast<int64_t>(rows - 1) * pitch + g.right <= g.pixelCount) {
        const int whole = std::min(n, (g.right - g.left) / 4);
        rowLoops.fillBlocks4(luma.data(), fx.data(), fy.data(), whole, rows, pitch, Y + rowBase + g.left,
                             positions ? Y_x + rowBase + g.left : nullptr,
                             positions ? Y_y + rowBase + g.left : nullptr);
        for (int r = 0; r < rows; ++r) {
          const int64_t start = rowBase + static_cast<int64_t>(r) * pitch;
          for (int i = whole; i < n; ++i) {
            const int x = g.left + 4 * i;
            for (int c = x; c < std::min(x + 4, g.right); ++c) {
              Y[start + c] = luma[i];
              if (!positions) continue;
              Y_x[start + c] = fx[i];
              Y_y[start + c] = fy[i];
            }
          }
        }
        firstRow = s;
      }
    }
    for (int r = firstRow; r < s && y + r < g.bottom; ++r) {
      const int64_t start = rowBase + static_cast<int64_t>(r) * pitch;
      // Entries past the table's end are not written.
      const int64_t end = std::min<int64_t>(start + g.right, g.pixelCount);
      if (end <= start + g.left) break;
      int32_t* rowY = Y + start;
      // Without positions the blocks' positions go to the row buffers,
      // which hold the same values already.
      int32_t* rowX = positions ? Y_x + start : nullptr;
      int32_t* rowYy = positions ? Y_y + start : nullptr;
      const int last = static_cast<int>(end - start);
      const size_t bytes = sizeof(int32_t) * static_cast<size_t>(last - g.left);
      if (s == 1 || firstY != nullptr) {
        std::memcpy(rowY + g.left, s == 1 ? luma.data() : firstY, bytes);
        if (positions) {
          std::memcpy(rowX + g.left, s == 1 ? fx.data() : firstX, bytes);
          std::memcpy(rowYy + g.left, s == 1 ? fy.data() : firstYy, bytes);
        }
        continue;
      }
      int i = 0;
      switch (s) {
      case 2: i = FillWholeBlocks<2>(luma.data(), fx.data(), fy.data(), n, g.left, last, rowY, rowX, rowYy); break;
      case 3: i = FillWholeBlocks<3>(luma.data(), fx.data(), fy.data(), n, g.left, last, rowY, rowX, rowYy); break;
      case 4: i = FillWholeBlocks<4>(luma.data(), fx.data(), fy.data(), n, g.left, last, rowY, rowX, rowYy); break;
      default: break;
      }
      for (; i < n; ++i) {
        const int x = g.left + i * s;
        const int stop = std::min(x + s, last);
        for (int c = x; c < stop; ++c) {
          rowY[c] = luma[i];
          if (!positions) continue;
          rowX[c] = fx[i];
          rowYy[c] = fy[i];
        }
      }
      firstY = rowY + g.left;
      firstX = positions ? rowX + g.left : nullptr;
      firstYy = positions ? rowYy + g.left : nullptr;
    }
    if (!g.packed && s == 1) {
      // Skip 1: the points at odd columns of odd rows give the chroma cells;
      // over a whole view (g.left is 0, the row of cells lies in the table)
      // every one of them, in one plain loop.
      if ((y & 1) != 0 && chromaCovered && uvRowBase + n / 2 <= g.uvCount) {
        int32_t* cells = UV + uvRowBase;
        const int32_t* odd = chroma.data() + 1;
        for (int k = 0; k < n / 2; ++k) cells[k] = odd[2 * k];
      } else if ((y & 1) != 0) {
        for (int i = (g.left & 1) == 0 ? 1 : 0; i < n; i += 2) {
          if (ok[i] != 0 || chromaCovered) g.WriteUV(UV, uvRowBase + ((g.left + i) >> 1), chroma[i]);
        }
      }
    } else if (!g.packed && s == 4) {
      // Skip 4: each point fills a 2 x 2 block of chroma cells; blocks
      // inside the chroma table without tests.
      for (int i = 0; i < n; ++i) {
        if (ok[i] == 0 && !chromaCovered) continue;
        const int x = g.left + 4 * i;
        const int64_t u = uvRowBase + (x >> 1);
        if ((x >> 1) + 1 < g.cw && u + g.cw + 1 < g.uvCount) {
          UV[u] = UV[u + 1] = UV[u + g.cw] = UV[u + g.cw + 1] = chroma[i];
        } else {
          g.WriteChroma(UV, uvRowBase, x, y, s, chroma[i]);
        }
      }
    } else if (!g.packed) {
      for (int i = 0; i < n; ++i) {
        if (ok[i] != 0) g.WriteChroma(UV, uvRowBase, g.left + i * s, y, s, chroma[i]);
      }
    }
    uvRowBase = TableGeometry::NextChromaRow(uvRowBase, y, s, g.cw);
    rowBase += static_cast<int64_t>(pitch) * s;
  }
  // The position arrays may have been written past the cache.
  hwy::FlushStream();
}
