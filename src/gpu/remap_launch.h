// The launch of a remap kernel (nearest, bilinear, chroma): one item per
// view pixel or chroma cell, over the two-dimensional grid of the view, in
// tiles of items. A processor device runs a tile's items one after the
// other on one thread, so tiles of a few rows keep the source reads of a
// slanted view (whose rows cross the source rows) close together; a GPU
// takes them as work-groups of the same shape.
#ifndef ORU_GPU_REMAP_LAUNCH_H
#define ORU_GPU_REMAP_LAUNCH_H

#include <cstddef>

class ViewMapper;

struct RemapLaunch {
  size_t global[2];
  size_t local[2];
  bool tiled; // false: the runtime chooses the work-groups (local is unused)
};

// The largest tile side.
constexpr size_t kRemapTileSide = 32;

// The launch over width x height items (both at least 1) on a device that
// takes work-groups of up to maxGroupItems items (0 when unknown). A tile
// side divides its grid side, as OpenCL 1.x requires; a grid whose sides
// have no divisor giving a tile of at least kRemapTileSide items, or a
// device that takes fewer than kRemapTileSide x kRemapTileSide / 4 items
// per group, is launched untiled.
RemapLaunch RemapLaunchFor(size_t width, size_t height, size_t maxGroupItems);

// True when the rows of the width x height view run across the source rows
// (more than about 27 degrees off them at the view's middle row): only
// then do tiles pay; a view whose rows follow the source rows reads its
// source and its table best row after row. False where the middle row
// does not map.
bool ViewRowsCrossSourceRows(const ViewMapper& mapper, int width, int height);

#endif
