#include "remap/processor_backend.h"

#include <algorithm>

#include "remap/layout_compose.h"
#include "remap/remap_kernels.h"
#include "remap/remap_loops.h"
#include "remap/source_planes.h"
#include "remap/table_storage.h"
#include "remap/view_placement.h"

// The positions only for bilinear frames: a nearest remap never reads
// them, and a change of quality level rebuilds a single or quad view's
// tables. The dual layout's tables are kept across levels (they are
// always built at full density), so they keep their positions.
bool ProcessorBackend::BuildTable(const FramePlan& plan, int v, ViewMapper& mapper, RemapTable& table, int skip) {
  const ViewPlan& view = plan.views[v];
  ProcessorViewCache& cache = views_[v];
  cache.walk = WalkStage::Unchosen;
  cache.lumaReleased = false;
  cache.chromaReleased = false;
  const bool positions = plan.bilinear || plan.layout == LayoutDualPerimeter;
  // A full-density build maps whole rows.
  if (skip == 1) mapper.PrepareWholeRows();
  const ImageDesc& d = view.view;
  const bool whole = (d.regionBottom == 0 && d.regionRight == 0) ||
                     (d.regionTop == 0 && d.regionLeft == 0 && d.regionBottom >= d.height && d.regionRight >= d.width);
  cache.tableBlocks4 = skip == 4 && whole && d.width > 0 && d.height > 0 && d.width % 4 == 0 && d.height % 4 == 0;
  BuildRemapTable(view.source, view.view, mapper, table.Y, positions ? table.Y_x : nullptr,
                  positions ? table.Y_y : nullptr, table.UV, skip);
  return true;
}

ViewResult ProcessorBackend::RenderView(const FramePlan& plan, int v, const RemapTable& table) {
  return ApplyRemapCpu(plan.views[v], table, views_[v], plan.bilinear, StoresOfFrame(plan)) ? ViewResult::Written
                                                                                             : ViewResult::Blank;
}

RemapStores StoresOfFrame(const FramePlan& plan) {
  const ImageDesc& view = plan.views[0].view;
  return plan.writesCleared ? RemapStores::Cached : StoresForFrame(int64_t{view.frameWidth} * view.frameHeight);
}

namespace {

// Where the tiles of a walk read their entries, tile after tile: from the
// walk-order copy (a tile's entries in a row, one stream) when there is
// one, in one call a tile, else from the table (one stream per tile row),
// a row at a time, each row's piece of the next tile fetched just before
// (a whole tile's fetches issued at once held up its loads).
struct TileEntries {
  const int32_t* table;
  int64_t width;
  int64_t tileWidth;
  const int32_t* copy;

  // Calls block(entries, pitch, y, rows) for the tile [x0, x1) x [y0, y1):
  // rows of entries pitch apart, from row y on.
  template <typename Block>
  void Walk(int64_t y0, int64_t y1, int64_t x0, int64_t x1, Block block) {
    if (copy != nullptr) {
      block(copy, x1 - x0, y0, y1 - y0);
      copy += (x1 - x0) * (y1 - y0);
      return;
    }
    for (int64_t y = y0; y < y1; ++y) {
      PrefetchTableEntries(table + y * width + x1, std::min(tileWidth, width - x1));
      block(table + y * width + x0, width, y, 1);
    }
  }
};

} // namespace

// Copies the view's pixels through its table: luma (or packed pixels) rows
// of width entries, then, for YUV views, the chroma in the destination's
// layout (planar U and V, or NV12 pairs). The rows go where the view's
// placement says: contiguous at the view's plane0 unless a layout placed
// the view inside the output frame.
bool ApplyRemapCpu(const ViewPlan& plan, const RemapTable& table, ProcessorViewCache& cache, bool bilinear,
                   RemapStores stores) {
  const SourceDesc& source = plan.source;
  const ImageDesc& view = plan.view;
  const int64_t w = view.width;
  const int64_t h = view.height;
  const int64_t n = w * h;
  if (table.Y == nullptr || table.UV == nullptr || view.plane0 == nullptr || table.pixelCount < n) return false;

  const RemapLoops& loops = ActiveRemapLoops();
  const SourcePlanes planes = SourcePlanesOf(source);
  const ViewPlacement out =
      plan.placed ? plan.placement : ContiguousPlacement(view.plane0, view.formatClass, planes.bytesPerPixel, w, h);

  if (planes.packed) {
    const int bpp = planes.bytesPerPixel;
    BilinearSource sample{planes.luma, source.frameWidth, source.frameHeight, source.stride, bpp};
    for (int64_t y = 0; y < h; ++y) {
      uint8_t* row = out.luma + y * out.lumaStride;
      if (bilinear) {
        // Each row prefetches the source lines of the row kBilinearPrefetchRows below it, as luma rows do.
        const int32_t* ahead = y + kBilinearPrefetchRows < h ? table.Y + (y + kBilinearPrefetchRows) * w : nullptr;
        loops.bilinear(sample, table.Y + y * w, table.Y_x + y * w, table.Y_y + y * w, row, w, ahead);
      } else {
        if (y + kBilinearPrefetchRows < h) {
          PrefetchSourceOfEntries(planes.luma, table.Y + (y + kBilinearPrefetchRows) * w, w);
        }
        loops.nearestPacked(planes.luma, planes.lumaBytes, table.Y + y * w, row, w, bpp);
      }
    }
    return true;
  }

  const int64_t cw = HalfUp(w);
  const int64_t ch = HalfUp(h);
  // A coarse table (one entry a block): each block's one source byte,
  // written over the block. A sixteenth of the entries and of the source
  // reads of the walks below, the same bytes.
  // From the table's second frame on, the frames read a copy of the
  // blocks' entries alone (a sixteenth of the luma table, a quarter of the
  // chroma's), made in that frame, and the table's entries are released.
  if (cache.tableBlocks4 && !bilinear) {
    if (cache.walk == WalkStage::Unchosen) {
      cache.lumaWalk = TileShape{w, 1};
      cache.chromaWalk = TileShape{cw, 1};
      cache.lumaCompact = false;
      cache.chromaCompact = false;
    }
    cache.walk = NextWalkStage(cache.walk);
    const bool copies = table.walkY != nullptr && table.walkUV != nullptr;
    if (cache.walk == WalkStage::Copying && copies && !cache.lumaReleased && !cache.chromaReleased) {
      CopyBlockEntries(table.Y, 4 * w, 4, w / 4, h / 4, table.walkY);
      CopyBlockEntries(table.UV, 2 * cw, 2, cw / 2, ch / 2, table.walkUV);
      ReleaseTableEntries(table.Y, n);
      ReleaseTableEntries(table.UV, cw * ch);
      cache.lumaReleased = cache.chromaReleased = true;
    }
    const bool fromCopies = cache.lumaReleased && cache.chromaReleased;
    const BlockEntries luma = fromCopies ? BlockEntries{table.walkY, w / 4, 1} : BlockEntries{table.Y, 4 * w, 4};
    const BlockEntries chroma =
        fromCopies ? BlockEntries{table.walkUV, cw / 2, 1} : BlockEntries{table.UV, 2 * cw, 2};
    RemapLumaBlocks4(planes.luma, luma, w, h, out.luma, out.lumaStride);
    RemapChromaBlocks2(planes.chromaU, planes.chromaV, chroma, cw, ch, out.chromaU, out.chromaV, out.chromaStride,
                       out.chromaStep);
    return true;
  }
  // In the walk that suits the view: row order for rows along the source
  // rows (the tables stream), tiles for slanted views; chosen once a table.
  if (cache.walk == WalkStage::Unchosen) {
    cache.lumaWalk = ChooseTileShape(table.Y, w, h, planes.lumaStride);
    cache.chromaWalk = ChooseTileShape(table.UV, cw, ch, planes.chromaStride);
    cache.lumaCompact = false;
    cache.chromaCompact = false;
  }
  // A tile walk reads the table in as many streams as a tile has rows. From
  // the table's second frame on (a view that stays), it reads a copy of the
  // entries in walk order instead, made in that frame: one stream.
  cache.walk = NextWalkStage(cache.walk);
  const bool walkCopies = cache.walk == WalkStage::Copying;
  const bool walkKept = walkCopies || cache.walk == WalkStage::Kept;
  // A table's first frame walks it in the view's tiles too: the table the
  // builder has just written is still largely in the cache, and a slanted
  // view's rows cross so many source lines that rows lost more on the
  // source than tiles lose on the table (a new oblique view and a view
  // step at quality 0 each took about 0.4 ms longer in rows).

  // Each tile in one call. From the table's second frame on, the chroma
  // walk too reads a compact copy where every piece has one, else (tiles)
  // a walk-order copy; the table's entries are then released.
  const TileShape chromaTiles = cache.chromaWalk;
  if (walkCopies && table.walkUV != nullptr) {
    cache.chromaCompact = CopyInCompactWalkOrder(table.UV, cw, ch, chromaTiles, table.walkUV, cw * ch);
    if (!cache.chromaCompact && chromaTiles.width < cw) CopyInWalkOrder(table.UV, cw, ch, chromaTiles, table.walkUV);
    if (cache.chromaCompact || chromaTiles.width < cw) {
      ReleaseTableEntries(table.UV, cw * ch);
      cache.chromaReleased = true;
    }
  }
  if (walkKept && cache.chromaCompact) {
    ForEachCompactRun(cw, ch, chromaTiles, CompactWalkIn(table.walkUV, cw, ch, chromaTiles),
                      [&](const int32_t* bases, const uint16_t* offsets, int64_t x0, int64_t y0, int64_t count,
                          int64_t rows, bool sideBySide) {
                        const int64_t at = y0 * out.chromaStride + x0 * out.chromaStep;
                        loops.chromaCompact(planes.chromaU, planes.chromaV, planes.chromaBytes, bases, offsets,
                                            out.chromaU + at, out.chromaV + at,
                                            sideBySide ? count * out.chromaStep : out.chromaStride, out.chromaStep,
                                            count, rows, stores);
                      });
  } else {
    const bool chromaFromCopy = chromaTiles.width < cw && table.walkUV != nullptr && walkKept;
    TileEntries chromaEntries{table.UV, cw, chromaTiles.width, chromaFromCopy ? table.walkUV : nullptr};
    ForEachTileBlock(cw, ch, chromaTiles.width, chromaTiles.height,
                     [&](int64_t y0, int64_t y1, int64_t x0, int64_t x1) {
                       chromaEntries.Walk(y0, y1, x0, x1, [&](const int32_t* entries, int64_t pitch, int64_t y,
                                                              int64_t rows) {
                         const int64_t at = y * out.chromaStride + x0 * out.chromaStep;
                         loops.chromaBlock(planes.chromaU, planes.chromaV, planes.chromaBytes, entries, pitch,
                                           out.chromaU + at, out.chromaV + at, out.chromaStride, out.chromaStep,
                                           x1 - x0, rows, stores);
                       });
                     });
  }

  if (bilinear) {
    // Row order (the three tables stream); each row prefetches the source
    // lines of the row kBilinearPrefetchRows below it. A view whose rows
    // run down the source's columns (walked in tall tiles when nearest)
    // reads its samples with gathers.
    const auto rowLoop = cache.lumaWalk.height > cache.lumaWalk.width ? loops.bilinearGathered : loops.bilinear;
    BilinearSource sample{planes.luma, source.frameWidth, source.frameHeight, source.stride, 1};
    for (int64_t y = 0; y < h; ++y) {
      const int32_t* ahead = y + kBilinearPrefetchRows < h ? table.Y + (y + kBilinearPrefetchRows) * w : nullptr;
      rowLoop(sample, table.Y + y * w, table.Y_x + y * w, table.Y_y + y * w, out.luma + y * out.lumaStride, w,
              ahead);
    }
    FinishStreamedStores();
    return true;
  }
  const TileShape lumaTiles = cache.lumaWalk;
  // From the table's second frame on, the walk reads a compact copy of the
  // entries, made in that frame, where every piece has one: half the bytes
  // of the table, in one stream.
  if (walkCopies && table.walkY != nullptr) {
    cache.lumaCompact = CopyInCompactWalkOrder(table.Y, w, h, lumaTiles, table.walkY, table.pixelCount);
    // A nearest frame reads the compact copy alone from here on.
    if (cache.lumaCompact) {
      ReleaseTableEntries(table.Y, n);
      cache.lumaReleased = true;
    }
  }
  if (walkKept && cache.lumaCompact) {
    ForEachCompactRun(w, h, lumaTiles, CompactWalkIn(table.walkY, w, h, lumaTiles),
                      [&](const int32_t* bases, const uint16_t* offsets, int64_t x0, int64_t y0, int64_t count,
                          int64_t rows, bool sideBySide) {
                        loops.nearestCompact(planes.luma, planes.lumaBytes, bases, offsets,
                                             out.luma + y0 * out.lumaStride + x0, sideBySide ? count : out.lumaStride,
                                             count, rows, stores);
                      });
    FinishStreamedStores();
    return true;
  }
  if (out.lumaStride == w && lumaTiles.width >= w) {
    loops.nearest(planes.luma, planes.lumaBytes, table.Y, out.luma, n, stores);
    FinishStreamedStores();
    return true;
  }
  const bool lumaFromCopy = lumaTiles.width < w && table.walkY != nullptr && walkKept;
  if (lumaFromCopy && walkCopies) CopyInWalkOrder(table.Y, w, h, lumaTiles, table.walkY);
  TileEntries lumaEntries{table.Y, w, lumaTiles.width, lumaFromCopy ? table.walkY : nullptr};
  ForEachTileBlock(w, h, lumaTiles.width, lumaTiles.height, [&](int64_t y0, int64_t y1, int64_t x0, int64_t x1) {
    lumaEntries.Walk(y0, y1, x0, x1, [&](const int32_t* entries, int64_t pitch, int64_t y, int64_t rows) {
      loops.nearestBlock(planes.luma, planes.lumaBytes, entries, pitch, out.luma + y * out.lumaStride + x0,
                         out.lumaStride, x1 - x0, rows, stores);
    });
  });
  FinishStreamedStores();
  return true;
}

bool ProcessorBackend::ComposeQuad(const FramePlan& plan, const bool[kViewCount]) {
  const ImageDesc& d0 = plan.views[0].view;
  const uint8_t* buffers[kViewCount];
  for (int v = 0; v < kViewCount; ++v) buffers[v] = plan.views[v].placed ? plan.views[v].placement.luma : nullptr;
  const int32_t bytesPerPixel = BytesPerPixelOf(d0);
  const OutputFrame frame{d0.plane0, d0.frameWidth, d0.frameHeight, d0.formatClass, bytesPerPixel};
  // Frame setup clears only the start of the frame; where the quadrants
  // leave pixels or chroma cells uncovered, the whole frame is cleared.
  const bool covered = d0.formatClass == FormatClassPacked ? (frame.width % 2 == 0 && frame.height % 2 == 0)
                                                           : (frame.width % 4 == 0 && frame.height % 4 == 0);
  bool allReady = true;
  for (int v = 0; v < kViewCount; ++v) allReady = allReady && buffers[v] != nullptr;
  if (!covered || !allReady) ClearImage(frame.pixels, frame.formatClass, bytesPerPixel, frame.width, frame.height);
  for (int v = 0; v < kViewCount; ++v) {
    if (buffers[v] != nullptr) ComposeQuadView(buffers[v], d0.width, d0.height, v, frame);
  }
  return true;
}

// Each view's table covers half a turn: the band of view v is its own table
// shifted by the rotation's columns, continued by the other view's.
bool ProcessorBackend::SpliceDual(const FramePlan& plan, RemapTable* tables, bool built, int32_t shift) {
  const ImageDesc& d0 = plan.views[0].view;
  uint8_t* const destination = d0.plane0;
  const int64_t w = d0.width;
  const int64_t h = d0.height;
  const int32_t bytesPerPixel = BytesPerPixelOf(d0);
  const bool packed = d0.formatClass == FormatClassPacked;
  const SourcePlanes planes = SourcePlanesOf(plan.views[0].source);
  const OutputFrame frame{destination, d0.frameWidth, d0.frameHeight, d0.formatClass, bytesPerPixel};
  bool banded[2] = {false, false};
  for (int v = 0; v < 2; ++v) {
    banded[v] = plan.views[v].placed && tables[v].Y != nullptr && tables[1 - v].Y != nullptr;
  }

  // The bands are written where the plan places them: straight into the
  // two halves of the frame, or into the view buffers and copied. The
  // frame comes as the host left it: unless the two bands cover it whole,
  // it is cleared first.
  const bool inPlace = plan.views[0].target == ViewTarget::Band;
  const bool covered = banded[0] && banded[1] && (packed ? h % 2 == 0 : inPlace);
  if (!covered) ClearImage(destination, frame.formatClass, bytesPerPixel, frame.width, frame.height);
  for (int v = 0; v < 2; ++v) {
    if (!banded[v]) continue;
    DualBandTables band{tables[v].Y, tables[1 - v].Y, tables[v].UV, tables[1 - v].UV};
    // A band that stays (same tables, same shift) reads a walk-order copy
    // of its spliced entries from its second frame on, made in that frame.
    ProcessorViewCache& view = views_[v];
    const bool same = !built && view.bandOwn == band.ownY && view.bandOther == band.otherY &&
                      view.bandShift == shift && view.bandWidth == w && view.bandHeight == h;
    view.band = same ? NextWalkStage(view.band) : WalkStage::First;
    view.bandOwn = band.ownY;
    view.bandOther = band.otherY;
    view.bandShift = shift;
    view.bandWidth = w;
    view.bandHeight = h;
    if (!packed && view.band != WalkStage::First) {
      band.walkY = tables[v].walkY;
      band.walkUV = tables[v].walkUV;
      band.fillWalk = view.band == WalkStage::Copying;
      band.walkTiles = view.bandWalk;
    }
    RenderDualBand(planes, band, static_cast<int32_t>(w), static_cast<int32_t>(h), shift, plan.views[v].placement);
  }
  if (inPlace) return true;
  for (int v = 0; v < 2; ++v) {
    if (banded[v]) ComposeDualBand(plan.views[v].placement.luma, v, frame);
  }
  return true;
}
