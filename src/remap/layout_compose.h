// The copies that compose views into the output frame, and the band of the
// dual-perimeter layout that joins the tables of its two views. Free
// functions on plain buffers, so that each can be checked on its own.
#ifndef ORU_REMAP_LAYOUT_COMPOSE_H
#define ORU_REMAP_LAYOUT_COMPOSE_H

#include <cstdint>

#include "formats/image_format.h"
#include "remap/frame_plan.h"
#include "remap/remap_loops.h"
#include "remap/source_planes.h"
#include "remap/view_placement.h"

// The whole output frame: YUV luma then chroma (planar U, V planes or NV12
// pairs, chroma rows of 2 x ceil(width/2) bytes), or packed pixels.
struct OutputFrame {
  uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t formatClass = FormatClassPlanar;
  int32_t bytesPerPixel = 1; // packed: 3 or 4
};

// Black luma and neutral chroma; zero bytes for packed frames.
void ClearImage(uint8_t* pixels, int32_t formatClass, int32_t bytesPerPixel, int64_t width, int64_t height);

// Copies quad view v (0 top left, 1 top right, 2 bottom left, 3 bottom
// right) of viewWidth x viewHeight pixels, in the frame's format, into its
// quadrant. YUV chroma is copied from the odd rows of the view, one cell
// per two view columns.
void ComposeQuadView(const uint8_t* view, int32_t viewWidth, int32_t viewHeight, int v, const OutputFrame& frame);

// Copies the band of dual view v (the first height >> 1 rows of a view as
// large as the frame) into the upper (v = 0) or lower (v = 1) half.
void ComposeDualBand(const uint8_t* view, int v, const OutputFrame& frame);

// Fills the band of a dual view (height >> 1 rows of width pixels, and
// its chroma rows) at `out` from its own table shifted left by `shift`
// columns, continued by the other view's table. With walk arrays (YUV
// bands; width * (height >> 1) luma and as many chroma entries as the
// band has cells), the band reads its spliced entries from them in walk
// order, one stream, copied there first when fillWalk is set; the caller
// sets it whenever the tables or the shift have changed since the copy.
// walkTiles (luma, then chroma) keeps the tiles of the copy: written when
// it is filled, read instead of choosing them again while it stays.
struct DualBandTables {
  const int32_t* ownY;
  const int32_t* otherY;
  const int32_t* ownUV;
  const int32_t* otherUV;
  int32_t* walkY = nullptr;
  int32_t* walkUV = nullptr;
  bool fillWalk = false;
  TileShape* walkTiles = nullptr;
};
void RenderDualBand(const SourcePlanes& source, const DualBandTables& tables, int32_t width, int32_t height,
                    int32_t shift, const ViewPlacement& out);

// The upper (v = 0) or lower (v = 1) half of the frame as the place of a
// dual band; the lower half's chroma rows start at the frame's chroma row
// height / 4 (frames whose height is a multiple of 4).
ViewPlacement DualBandPlacement(const OutputFrame& frame, int v);

// Decides, from the layout, the mount, the views' sizes and what the
// frame's backend writes, where each view of the plan goes and how the
// views are combined, and places those whose place is in the frame (the
// quadrants and the dual bands written in place). A backend that writes
// placements gets the quadrants when they tile the frame (its own view
// buffers and a quad copy otherwise), and the dual bands in the frame's
// halves when the lower half's chroma rows start on a chroma row of the
// frame (its view buffers otherwise); any other backend writes the
// layout's views into the frame itself.
void PlaceViews(FramePlan& plan);

// Moves the views that PlaceViews put in the frame (the one view of a
// layout without a combination, the quadrants) into the host's rows of the whole frame, whose planes lie
// with strides of their own.
void PlaceInHostRows(FramePlan& plan, const ViewPlacement& rows);

#endif
