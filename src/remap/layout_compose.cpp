#include "remap/layout_compose.h"

#include <algorithm>
#include <cstring>

#include "remap/remap_loops.h"
#include "geometry/image_desc.h"

namespace {

// The tiles of a band whose rows cross the source rows: its arcs do so at
// nearly every step, and tiles 32 entries wide and 64 rows tall measured
// faster in whole frames than the narrower ones that suit a single view.
constexpr TileShape kBandTile{32, 64};

// Luma (or packed pixels) of `count` view pixels through `table`.
void CopyThroughTable(const RemapLoops& loops, const SourcePlanes& source, const int32_t* table, uint8_t* out,
                      int64_t count) {
  if (count <= 0) return;
  if (source.packed) {
    loops.nearestPacked(source.luma, source.lumaBytes, table, out, count, source.bytesPerPixel);
  } else {
    loops.nearest(source.luma, source.lumaBytes, table, out, count);
  }
}

// Copies the spliced entries of a band's rows (the own table from column
// s, the other table from column x + otherShift, past column b the other
// table's last column) into walk, in the order in which ForEachTile with
// tiles of `shape` visits them.
void SpliceInWalkOrder(const int32_t* own, const int32_t* other, int64_t width, int64_t rows, int64_t s, int64_t a,
                       int64_t b, int64_t otherShift, TileShape shape, int32_t* walk) {
  ForEachTile(width, rows, shape.width, shape.height, [&](int64_t y, int64_t x0, int64_t x1) {
    const int32_t* ownRow = own + y * width;
    const int32_t* otherRow = other + y * width;
    const int64_t e0 = std::min(x1, a);
    if (e0 > x0) walk = std::copy(ownRow + s + x0, ownRow + s + e0, walk);
    const int64_t s1 = std::max(x0, a);
    const int64_t e1 = std::min(x1, b);
    if (e1 > s1) walk = std::copy(otherRow + s1 + otherShift, otherRow + e1 + otherShift, walk);
    const int64_t s2 = std::max(x0, b);
    if (x1 > s2) walk = std::fill_n(walk, x1 - s2, otherRow[width - 1]);
  });
}

} // namespace

void ClearImage(uint8_t* pixels, int32_t formatClass, int32_t bytesPerPixel, int64_t width, int64_t height) {
  if (formatClass == FormatClassPacked) {
    std::memset(pixels, 0, static_cast<size_t>(width * height * bytesPerPixel));
    return;
  }
  std::memset(pixels, 0, static_cast<size_t>(width * height));
  std::memset(pixels + width * height, 128, static_cast<size_t>(2 * ChromaSamples(width, height)));
}

void ComposeQuadView(const uint8_t* view, int32_t viewWidth, int32_t viewHeight, int v, const OutputFrame& frame) {
  const int64_t fw = frame.width;
  const int64_t fh = frame.height;
  const int64_t vw = viewWidth;
  const int64_t vh = viewHeight;
  if (vw < 1 || vh < 1 || 2 * vw > fw || 2 * vh > fh) return;
  const int64_t xo = (v & 1) ? vw : 0;
  const int64_t yo = v >= 2 ? vh : 0;

  if (frame.formatClass == FormatClassPacked) {
    const int64_t bpp = frame.bytesPerPixel;
    for (int64_t y = 0; y < vh; ++y) {
      std::memcpy(frame.pixels + ((yo + y) * fw + xo) * bpp, view + y * vw * bpp, static_cast<size_t>(vw * bpp));
    }
    return;
  }

  for (int64_t y = 0; y < vh; ++y) {
    std::memcpy(frame.pixels + (yo + y) * fw + xo, view + y * vw, static_cast<size_t>(vw));
  }
  const int64_t cw = HalfUp(fw);
  const int64_t vcw = HalfUp(vw);
  uint8_t* chroma = frame.pixels + fw * fh;
  const uint8_t* viewChroma = view + vw * vh;
  const int64_t cells = vw / 2;
  for (int64_t y = 1; y < vh; y += 2) {
    const int64_t row = (yo + y) >> 1;
    const int64_t viewRow = y >> 1;
    for (int64_t k = 0; k < cells; ++k) {
      const int64_t cell = (xo + 2 * k + 1) >> 1;
      if (frame.formatClass == FormatClassNV12) {
        uint8_t* pair = chroma + row * 2 * cw + 2 * cell;
        const uint8_t* from = viewChroma + viewRow * 2 * vcw + 2 * k;
        pair[0] = from[0];
        pair[1] = from[1];
      } else {
        uint8_t* u = chroma;
        uint8_t* vPlane = chroma + cw * HalfUp(fh);
        const uint8_t* viewU = viewChroma;
        const uint8_t* viewV = viewChroma + vcw * HalfUp(vh);
        u[row * cw + cell] = viewU[viewRow * vcw + k];
        vPlane[row * cw + cell] = viewV[viewRow * vcw + k];
      }
    }
  }
}

void ComposeDualBand(const uint8_t* view, int v, const OutputFrame& frame) {
  const int64_t w = frame.width;
  const int64_t h = frame.height;
  const int64_t hh = h >> 1;
  const int64_t yo = v == 0 ? 0 : hh;
  if (frame.formatClass == FormatClassPacked) {
    const int64_t rowBytes = w * frame.bytesPerPixel;
    for (int64_t y = 0; y < hh; ++y) {
      std::memcpy(frame.pixels + (yo + y) * rowBytes, view + y * rowBytes, static_cast<size_t>(rowBytes));
    }
    return;
  }
  for (int64_t y = 0; y < hh; ++y) std::memcpy(frame.pixels + (yo + y) * w, view + y * w, static_cast<size_t>(w));
  const int64_t cw = HalfUp(w);
  const int64_t planeBytes = cw * HalfUp(h);
  uint8_t* chroma = frame.pixels + w * h;
  const uint8_t* viewChroma = view + w * h;
  for (int64_t y = 1; y < hh; y += 2) {
    const int64_t row = (yo + y) >> 1;
    const int64_t viewRow = y >> 1;
    if (frame.formatClass == FormatClassNV12) {
      std::memcpy(chroma + row * 2 * cw, viewChroma + viewRow * 2 * cw, static_cast<size_t>(2 * cw));
    } else {
      std::memcpy(chroma + row * cw, viewChroma + viewRow * cw, static_cast<size_t>(cw));
      std::memcpy(chroma + planeBytes + row * cw, viewChroma + planeBytes + viewRow * cw, static_cast<size_t>(cw));
    }
  }
}

ViewPlacement DualBandPlacement(const OutputFrame& frame, int v) {
  ViewPlacement p = ContiguousPlacement(frame.pixels, frame.formatClass, frame.bytesPerPixel, frame.width, frame.height);
  if (v == 0) return p;
  const int64_t hh = frame.height >> 1;
  p.luma += hh * p.lumaStride;
  if (frame.formatClass == FormatClassPacked) return p;
  p.chromaU += (hh / 2) * p.chromaStride;
  p.chromaV += (hh / 2) * p.chromaStride;
  return p;
}

namespace {

// A YUV band from its walk arrays: the spliced entries tile after tile, as
// SpliceInWalkOrder lays them out, each tile in one call.
void RenderDualBandFromWalk(const SourcePlanes& source, const DualBandTables& tables, int64_t w, int64_t hh,
                            int64_t s, int64_t a, int64_t b, TileShape shape, const ViewPlacement& out) {
  const RemapLoops& loops = ActiveRemapLoops();
  const int64_t cw = HalfUp(w);
  const int64_t cs = s >> 1;
  const int64_t rows = HalfUp(hh);
  const int64_t ca = std::max<int64_t>(0, cw - cs - 1);
  const int64_t cb = std::min<int64_t>(cw, std::max<int64_t>(ca, 2 * cw - cs - 2));
  TileShape cshape = ChooseTileShape(tables.ownUV, cw, rows, source.chromaStride);
  if (cshape.width < cw) cshape = kBandTile;
  if (tables.fillWalk) {
    SpliceInWalkOrder(tables.ownY, tables.otherY, w, hh, s, a, b, s + 4 - w, shape, tables.walkY);
    SpliceInWalkOrder(tables.ownUV, tables.otherUV, cw, rows, cs, ca, cb, cs + 2 - cw, cshape, tables.walkUV);
  }
  const int32_t* entries = tables.walkY;
  ForEachTileBlock(w, hh, shape.width, shape.height, [&](int64_t y0, int64_t y1, int64_t x0, int64_t x1) {
    loops.nearestBlock(source.luma, source.lumaBytes, entries, x1 - x0, out.luma + y0 * out.lumaStride + x0,
                       out.lumaStride, x1 - x0, y1 - y0);
    entries += (x1 - x0) * (y1 - y0);
  });
  entries = tables.walkUV;
  ForEachTileBlock(cw, rows, cshape.width, cshape.height, [&](int64_t c0, int64_t c1, int64_t x0, int64_t x1) {
    const int64_t at = c0 * out.chromaStride + x0 * out.chromaStep;
    loops.chromaBlock(source.chromaU, source.chromaV, source.chromaBytes, entries, x1 - x0, out.chromaU + at,
                      out.chromaV + at, out.chromaStride, out.chromaStep, x1 - x0, c1 - c0);
    entries += (x1 - x0) * (c1 - c0);
  });
}

} // namespace

void RenderDualBand(const SourcePlanes& source, const DualBandTables& tables, int32_t width, int32_t height,
                    int32_t shift, const ViewPlacement& out) {
  const int64_t w = width;
  const int64_t h = height;
  const int64_t s = shift;
  const int64_t hh = h >> 1;
  const int64_t bpp = source.packed ? source.bytesPerPixel : 1;
  if (w < 1) return;
  const RemapLoops& loops = ActiveRemapLoops();

  // Columns [0, a) come from the own table from column s on; the rest from
  // the other table from column 2 on. Columns past the other table's last
  // column repeat it, so that no entry of the next row is taken.
  const int64_t a = std::max<int64_t>(0, w - s - 2);
  const int64_t b = std::min<int64_t>(w, std::max<int64_t>(a, 2 * w - s - 4));
  // A band's rows trace arcs around the lens centre, so unless they run
  // along the source rows it is walked in tiles, which keep the source
  // lines of an arc's stretch in the cache.
  TileShape shape = ChooseTileShape(tables.ownY, w, hh, source.lumaStride);
  if (shape.width < w) shape = kBandTile;
  if (!source.packed && tables.walkY != nullptr && tables.walkUV != nullptr) {
    RenderDualBandFromWalk(source, tables, w, hh, s, a, b, shape, out);
    return;
  }
  ForEachTile(w, hh, shape.width, shape.height, [&](int64_t y, int64_t x0, int64_t x1) {
    const int32_t* own = tables.ownY + y * w;
    const int32_t* other = tables.otherY + y * w;
    uint8_t* row = out.luma + y * out.lumaStride;
    // The next tile's piece of this row, from either table.
    const int64_t next = std::min(x1 + shape.width, w);
    PrefetchTableEntries(own + s + x1, std::min(next, a) - x1);
    PrefetchTableEntries(other + (std::max(x1, a) - w + s + 4), std::min(next, b) - std::max(x1, a));
    const int64_t e0 = std::min(x1, a);
    if (e0 > x0) CopyThroughTable(loops, source, own + s + x0, row + x0 * bpp, e0 - x0);
    const int64_t s1 = std::max(x0, a);
    const int64_t e1 = std::min(x1, b);
    if (e1 > s1) CopyThroughTable(loops, source, other + (s1 - w + s + 4), row + s1 * bpp, e1 - s1);
    for (int64_t x = std::max(x0, b); x < x1; ++x) CopyThroughTable(loops, source, other + (w - 1), row + x * bpp, 1);
  });
  if (source.packed) return;

  auto remapChroma = [&](const int32_t* table, uint8_t* u, uint8_t* v, int step, int64_t count) {
    loops.chroma(source.chromaU, source.chromaV, source.chromaBytes, table, u, v, step, count);
  };
  const int64_t cw = HalfUp(w);
  const int64_t cs = s >> 1;
  const int64_t rows = HalfUp(hh);
  const int64_t ca = std::max<int64_t>(0, cw - cs - 1);
  const int64_t cb = std::min<int64_t>(cw, std::max<int64_t>(ca, 2 * cw - cs - 2));
  const int step = out.chromaStep;
  TileShape cshape = ChooseTileShape(tables.ownUV, cw, rows, source.chromaStride);
  if (cshape.width < cw) cshape = kBandTile;
  ForEachTile(cw, rows, cshape.width, cshape.height, [&](int64_t c, int64_t x0, int64_t x1) {
    const int32_t* own = tables.ownUV + c * cw;
    const int32_t* other = tables.otherUV + c * cw;
    uint8_t* u = out.chromaU + c * out.chromaStride;
    uint8_t* vOut = out.chromaV + c * out.chromaStride;
    const int64_t next = std::min(x1 + cshape.width, cw);
    PrefetchTableEntries(own + cs + x1, std::min(next, ca) - x1);
    PrefetchTableEntries(other + (std::max(x1, ca) - cw + cs + 2), std::min(next, cb) - std::max(x1, ca));
    const int64_t e0 = std::min(x1, ca);
    if (e0 > x0) remapChroma(own + cs + x0, u + x0 * step, vOut + x0 * step, step, e0 - x0);
    const int64_t s1 = std::max(x0, ca);
    const int64_t e1 = std::min(x1, cb);
    if (e1 > s1) remapChroma(other + (s1 - cw + cs + 2), u + s1 * step, vOut + s1 * step, step, e1 - s1);
    for (int64_t j = std::max(x0, cb); j < x1; ++j) remapChroma(other + (cw - 1), u + j * step, vOut + j * step, step, 1);
  });
}
