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

// The tiles write part of a destination line a row (streaming needs whole
// lines), so the bands store through the cache; the walks fetch the lines
// of the tiles ahead for writing.
constexpr RemapStores kBandStores = RemapStores::Cached;

// The tiles of a band copied row by row through its two tables (a turn's
// frames, and every frame of packed pixels). WebAssembly has no prefetch
// instruction, so there the fetches of the next tile's table pieces are
// dropped and 64-row tiles read each table in more streams than the
// processor follows: every tile row waits on memory. Tiles of 128 x 16
// measured two to three times faster there (1920 x 1080 dual frames).
TileShape RowCopyTiles(TileShape shape, int64_t width) {
#ifdef __EMSCRIPTEN__
  constexpr TileShape kWasmBandRowTile{128, 16};
  if (shape.width < width) return kWasmBandRowTile;
#endif
  (void)width;
  return shape;
}

// Luma (or packed pixels) of `count` view pixels through `table`.
void CopyThroughTable(const RemapLoops& loops, const SourcePlanes& source, const int32_t* table, uint8_t* out,
                      int64_t count) {
  if (count <= 0) return;
  if (source.packed) {
    loops.nearestPacked(source.luma, source.lumaBytes, table, out, count, source.bytesPerPixel);
  } else {
    loops.nearest(source.luma, source.lumaBytes, table, out, count, kBandStores);
  }
}

// How the rows of one plane of a band are spliced: columns [0, a) come
// from the own table from column s on, columns [a, b) from the other table
// from column x + otherShift (column `keep` on), and columns past the other
// table's last column repeat it, so that no entry of the next row is
// taken. `keep` is 2 for luma and 1 for chroma cells. shape: the walk.
struct BandSplice {
  int64_t width;
  int64_t rows;
  int64_t s;
  int64_t a;
  int64_t b;
  int64_t otherShift;
  TileShape shape;
};

// A band's rows trace arcs around the lens centre, so unless they run
// along the source rows it is walked in tiles, which keep the source lines
// of an arc's stretch in the cache.
// The tiles are chosen from the own table unless `tiles` gives them.
BandSplice BandSpliceOf(const int32_t* own, int64_t width, int64_t rows, int64_t s, int64_t keep,
                        int64_t sourceStride, const TileShape* tiles = nullptr) {
  const int64_t a = std::max<int64_t>(0, width - s - keep);
  const int64_t b = std::min<int64_t>(width, std::max<int64_t>(a, 2 * width - s - 2 * keep));
  TileShape shape = tiles != nullptr ? *tiles : ChooseTileShape(own, width, rows, sourceStride);
  if (tiles == nullptr && shape.width < width) shape = kBandTile;
  return BandSplice{width, rows, s, a, b, s + 2 * keep - width, shape};
}

// Copies the spliced entries of a band's rows into walk, in the order in
// which ForEachTile with the splice's tiles visits them.
void SpliceInWalkOrder(const int32_t* own, const int32_t* other, const BandSplice& p, int32_t* walk) {
  ForEachTile(p.width, p.rows, p.shape.width, p.shape.height, [&](int64_t y, int64_t x0, int64_t x1) {
    const int32_t* ownRow = own + y * p.width;
    const int32_t* otherRow = other + y * p.width;
    const int64_t e0 = std::min(x1, p.a);
    if (e0 > x0) walk = std::copy(ownRow + p.s + x0, ownRow + p.s + e0, walk);
    const int64_t s1 = std::max(x0, p.a);
    const int64_t e1 = std::min(x1, p.b);
    if (e1 > s1) walk = std::copy(otherRow + s1 + p.otherShift, otherRow + e1 + p.otherShift, walk);
    const int64_t s2 = std::max(x0, p.b);
    if (x1 > s2) walk = std::fill_n(walk, x1 - s2, otherRow[p.width - 1]);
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
void RenderDualBandFromWalk(const SourcePlanes& source, const DualBandTables& tables, const BandSplice& luma,
                            const BandSplice& chroma, const ViewPlacement& out) {
  const RemapLoops& loops = ActiveRemapLoops();
  if (tables.fillWalk) {
    SpliceInWalkOrder(tables.ownY, tables.otherY, luma, tables.walkY);
    SpliceInWalkOrder(tables.ownUV, tables.otherUV, chroma, tables.walkUV);
  }
  const int32_t* entries = tables.walkY;
  const int32_t* const lumaEnd = tables.walkY + luma.width * luma.rows;
  ForEachTileBlock(luma.width, luma.rows, luma.shape.width, luma.shape.height,
                   [&](int64_t y0, int64_t y1, int64_t x0, int64_t x1) {
                     NearestTileFromCopy(loops, source.luma, source.lumaBytes, entries, lumaEnd,
                                         out.luma + y0 * out.lumaStride + x0, out.lumaStride, x1 - x0, y1 - y0);
                     entries += (x1 - x0) * (y1 - y0);
                   });
  entries = tables.walkUV;
  const int32_t* const chromaEnd = tables.walkUV + chroma.width * chroma.rows;
  ForEachTileBlock(chroma.width, chroma.rows, chroma.shape.width, chroma.shape.height,
                   [&](int64_t c0, int64_t c1, int64_t x0, int64_t x1) {
                     const int64_t at = c0 * out.chromaStride + x0 * out.chromaStep;
                     // The destination lines of the tile two tiles along, for writing, and
                     // the U and V bytes of three entries of each of its rows (as the luma
                     // tiles fetch theirs), if it lies before the copy's end.
                     const int64_t count = x1 - x0;
                     const int64_t ahead = at + 2 * count * out.chromaStep;
                     const int32_t* later = entries + 2 * count * (c1 - c0);
                     for (int64_t r = 0; r < c1 - c0; ++r) {
                       PrefetchForWrite(out.chromaU + ahead + r * out.chromaStride);
                       if (out.chromaStep == 1) PrefetchForWrite(out.chromaV + ahead + r * out.chromaStride);
                       const int32_t* row = later + r * count;
                       if (chromaEnd - row < count) continue;
                       for (const int32_t e : {row[0], row[count / 2], row[count - 1]}) {
                         __builtin_prefetch(source.chromaU + e);
                         __builtin_prefetch(source.chromaV + e);
                       }
                     }
                     loops.chromaBlock(source.chromaU, source.chromaV, source.chromaBytes, entries, x1 - x0,
                                       out.chromaU + at, out.chromaV + at, out.chromaStride, out.chromaStep,
                                       x1 - x0, c1 - c0, kBandStores);
                     entries += (x1 - x0) * (c1 - c0);
                   });
}

} // namespace

void RenderDualBand(const SourcePlanes& source, const DualBandTables& tables, int32_t width, int32_t height,
                    int32_t shift, const ViewPlacement& out) {
  const int64_t w = width;
  const int64_t hh = height >> 1;
  const int64_t bpp = source.packed ? source.bytesPerPixel : 1;
  if (w < 1) return;
  const RemapLoops& loops = ActiveRemapLoops();

  const bool fromWalk = !source.packed && tables.walkY != nullptr && tables.walkUV != nullptr;
  // A kept walk copy was laid out in the tiles chosen when it was filled.
  const bool keptTiles = fromWalk && !tables.fillWalk && tables.walkTiles != nullptr;
  const BandSplice luma =
      BandSpliceOf(tables.ownY, w, hh, shift, 2, source.lumaStride, keptTiles ? &tables.walkTiles[0] : nullptr);
  const BandSplice chroma = source.packed ? BandSplice{}
                                          : BandSpliceOf(tables.ownUV, HalfUp(w), HalfUp(hh), shift >> 1, 1,
                                                         source.chromaStride,
                                                         keptTiles ? &tables.walkTiles[1] : nullptr);
  if (fromWalk) {
    if (tables.fillWalk && tables.walkTiles != nullptr) {
      tables.walkTiles[0] = luma.shape;
      tables.walkTiles[1] = chroma.shape;
    }
    RenderDualBandFromWalk(source, tables, luma, chroma, out);
    return;
  }
  const int64_t s = luma.s, a = luma.a, b = luma.b;
  const TileShape shape = RowCopyTiles(luma.shape, w);
  ForEachTile(w, hh, shape.width, shape.height, [&](int64_t y, int64_t x0, int64_t x1) {
    const int32_t* own = tables.ownY + y * w;
    const int32_t* other = tables.otherY + y * w;
    uint8_t* row = out.luma + y * out.lumaStride;
    // The next tile's piece of this row, from either table.
    const int64_t next = std::min(x1 + shape.width, w);
    PrefetchTableEntries(own + s + x1, std::min(next, a) - x1);
    PrefetchTableEntries(other + std::max(x1, a) + luma.otherShift, std::min(next, b) - std::max(x1, a));
    const int64_t e0 = std::min(x1, a);
    if (e0 > x0) CopyThroughTable(loops, source, own + s + x0, row + x0 * bpp, e0 - x0);
    const int64_t s1 = std::max(x0, a);
    const int64_t e1 = std::min(x1, b);
    if (e1 > s1) CopyThroughTable(loops, source, other + s1 + luma.otherShift, row + s1 * bpp, e1 - s1);
    for (int64_t x = std::max(x0, b); x < x1; ++x) CopyThroughTable(loops, source, other + (w - 1), row + x * bpp, 1);
  });
  if (source.packed) return;

  auto remapChroma = [&](const int32_t* table, uint8_t* u, uint8_t* v, int step, int64_t count) {
    loops.chroma(source.chromaU, source.chromaV, source.chromaBytes, table, u, v, step, count, kBandStores);
  };
  const int64_t cw = chroma.width, cs = chroma.s, ca = chroma.a, cb = chroma.b;
  const int step = out.chromaStep;
  const TileShape cshape = RowCopyTiles(chroma.shape, chroma.width);
  ForEachTile(cw, chroma.rows, cshape.width, cshape.height, [&](int64_t c, int64_t x0, int64_t x1) {
    const int32_t* own = tables.ownUV + c * cw;
    const int32_t* other = tables.otherUV + c * cw;
    uint8_t* u = out.chromaU + c * out.chromaStride;
    uint8_t* vOut = out.chromaV + c * out.chromaStride;
    const int64_t next = std::min(x1 + cshape.width, cw);
    PrefetchTableEntries(own + cs + x1, std::min(next, ca) - x1);
    PrefetchTableEntries(other + std::max(x1, ca) + chroma.otherShift, std::min(next, cb) - std::max(x1, ca));
    const int64_t e0 = std::min(x1, ca);
    if (e0 > x0) remapChroma(own + cs + x0, u + x0 * step, vOut + x0 * step, step, e0 - x0);
    const int64_t s1 = std::max(x0, ca);
    const int64_t e1 = std::min(x1, cb);
    if (e1 > s1) remapChroma(other + s1 + chroma.otherShift, u + s1 * step, vOut + s1 * step, step, e1 - s1);
    for (int64_t j = std::max(x0, cb); j < x1; ++j) remapChroma(other + (cw - 1), u + j * step, vOut + j * step, step, 1);
  });
}

namespace {

// Every pixel and chroma cell of the frame belongs to one quadrant.
bool QuadrantsTileFrame(const ImageDesc& d0) {
  const bool packed = d0.formatClass == FormatClassPacked;
  const bool tiled = packed ? (d0.frameWidth % 2 == 0 && d0.frameHeight % 2 == 0)
                            : (d0.frameWidth % 4 == 0 && d0.frameHeight % 4 == 0);
  return tiled && d0.width >= 1 && d0.height >= 1 && 2 * d0.width == d0.frameWidth &&
         2 * d0.height == d0.frameHeight;
}

// The two bands fill the frame's halves, the lower half's chroma rows
// starting on a chroma row of the frame.
bool BandsInFrame(const ImageDesc& d0) {
  return d0.width == d0.frameWidth && d0.height == d0.frameHeight &&
         (d0.formatClass == FormatClassPacked || d0.height % 4 == 0);
}

} // namespace

void PlaceViews(FramePlan& plan) {
  const ImageDesc& d0 = plan.views[0].view;
  const int32_t bytesPerPixel = BytesPerPixelOf(d0);
  const bool placements = plan.backend.writesPlacements;
  ViewTarget target = ViewTarget::Frame;
  plan.combine = ViewCombine::None;
  if (plan.layout == LayoutQuad) {
    const bool tiled = placements && QuadrantsTileFrame(d0);
    plan.combine = tiled ? ViewCombine::None : ViewCombine::QuadCopy;
    target = tiled ? ViewTarget::Quadrant : placements ? ViewTarget::ViewBuffer : ViewTarget::Frame;
  } else if (plan.layout == LayoutDualPerimeter && (plan.mount == MountCeiling || plan.mount == MountFloor)) {
    plan.combine = ViewCombine::DualSplice;
    target = !placements ? ViewTarget::Frame : BandsInFrame(d0) ? ViewTarget::Band : ViewTarget::ViewBuffer;
  }
  const OutputFrame frame{d0.plane0, d0.frameWidth, d0.frameHeight, d0.formatClass, bytesPerPixel};
  for (int v = 0; v < plan.viewCount; ++v) {
    ViewPlan& view = plan.views[v];
    view.target = target;
    // A frame without a destination has no places in it.
    view.placed = d0.plane0 != nullptr && (target == ViewTarget::Quadrant || target == ViewTarget::Band);
    if (!view.placed) {
      view.placement = ViewPlacement{};
      continue;
    }
    view.placement = target == ViewTarget::Quadrant
                         ? QuadrantPlacement(d0.plane0, d0.formatClass, bytesPerPixel, d0.frameWidth, d0.frameHeight,
                                             d0.width, d0.height, v)
                                                     : DualBandPlacement(frame, v);
  }
}

void PlaceInHostRows(FramePlan& plan, const ViewPlacement& rows) {
  const ImageDesc& d0 = plan.views[0].view;
  for (int v = 0; v < plan.viewCount; ++v) {
    ViewPlan& view = plan.views[v];
    if (view.target == ViewTarget::Quadrant) {
      view.placed = true;
      view.placement = QuadrantOf(rows, d0.formatClass, BytesPerPixelOf(d0), d0.width, d0.height, v);
    } else if (v == 0 && view.target == ViewTarget::Frame && plan.combine == ViewCombine::None) {
      view.placed = true;
      view.placement = rows;
    }
  }
}
