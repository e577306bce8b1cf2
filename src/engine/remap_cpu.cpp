#include "engine/fish_eye_instance.h"
#include "remap/remap_loops.h"
#include "remap/source_planes.h"
#include "remap/view_placement.h"

// Copies view v's pixels through its table: luma (or packed pixels) rows
// of width entries, then, for YUV views, the chroma in the destination's
// layout (planar U and V, or NV12 pairs). The rows go where the view's
// placement says: contiguous at the view's plane0 unless a layout placed
// the view inside the output frame.
void FishEyeInstance::ApplyRemapCpu(ViewSlot* slot, int v) {
  const ImageDesc& source = *slot->src;
  const ImageDesc& view = *slot->dst;
  const RemapTable& table = remap[v];
  const int64_t w = view.width;
  const int64_t h = view.height;
  const int64_t n = w * h;
  viewRendered[v] = false;
  if (table.Y == nullptr || table.UV == nullptr || view.plane0 == nullptr || table.pixelCount < n) return;

  const RemapLoops& loops = ActiveRemapLoops();
  const SourcePlanes planes = SourcePlanesOf(source);
  const ViewPlacement out = viewPlacement[v] != nullptr
                                ? *viewPlacement[v]
                                : ContiguousPlacement(view.plane0, view.formatClass, planes.bytesPerPixel, w, h);
  const bool bilinear = qualityLevel == 5;
  viewRendered[v] = true;

  if (planes.packed) {
    const int bpp = planes.bytesPerPixel;
    BilinearSource sample{planes.luma, source.frameWidth, source.frameHeight, source.stride, bpp};
    for (int64_t y = 0; y < h; ++y) {
      uint8_t* row = out.luma + y * out.lumaStride;
      if (bilinear) {
        loops.bilinear(sample, table.Y + y * w, table.Y_x + y * w, table.Y_y + y * w, row, w);
      } else {
        loops.nearestPacked(planes.luma, planes.lumaBytes, table.Y + y * w, row, w, bpp);
      }
    }
    return;
  }

  const int64_t cw = HalfUp(w);
  const int64_t ch = HalfUp(h);
  // In the walk that suits the view: row order for rows along the source
  // rows (the tables stream), tiles for slanted views.
  const TileShape chromaTiles = ChooseTileShape(table.UV, cw, ch, planes.chromaStride);
  ForEachTile(cw, ch, chromaTiles.width, chromaTiles.height, [&](int64_t y, int64_t x0, int64_t x1) {
    const int64_t at = y * out.chromaStride + x0 * out.chromaStep;
    loops.chroma(planes.chromaU, planes.chromaV, planes.chromaBytes, table.UV + y * cw + x0, out.chromaU + at,
                 out.chromaV + at, out.chromaStep, x1 - x0);
  });

  if (bilinear) {
    BilinearSource sample{planes.luma, source.frameWidth, source.frameHeight, source.stride, 1};
    for (int64_t y = 0; y < h; ++y) {
      loops.bilinear(sample, table.Y + y * w, table.Y_x + y * w, table.Y_y + y * w, out.luma + y * out.lumaStride,
                     w);
    }
    return;
  }
  const TileShape lumaTiles = ChooseTileShape(table.Y, w, h, planes.lumaStride);
  if (out.lumaStride == w && lumaTiles.width >= w) {
    loops.nearest(planes.luma, planes.lumaBytes, table.Y, out.luma, n);
    return;
  }
  ForEachTile(w, h, lumaTiles.width, lumaTiles.height, [&](int64_t y, int64_t x0, int64_t x1) {
    loops.nearest(planes.luma, planes.lumaBytes, table.Y + y * w + x0, out.luma + y * out.lumaStride + x0, x1 - x0);
  });
}
