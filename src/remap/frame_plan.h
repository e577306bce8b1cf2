// FramePlan: what frame setup decides for one frame, as a plain record that
// the layouts and the backends read. One ViewPlan per view slot: the
// source and view descriptions, the view mapper resolved from them, the
// projection, the table's skip factor, whether the view's table still fits,
// and where the processor writes the view.
#ifndef ORU_REMAP_FRAME_PLAN_H
#define ORU_REMAP_FRAME_PLAN_H

#include <cstdint>

#include "geometry/image_desc.h"
#include "geometry/view_angles.h"
#include "geometry/view_mapper.h"
#include "remap/remap_loops.h"
#include "remap/view_placement.h"

constexpr int kViewCount = 4;

struct ViewPlan {
  ImageDesc source; // the fisheye frame, with the view's direction
  ImageDesc view;   // the view's part of the output; plane0 is where it is written
  ViewMapper mapper; // resolved from source and view (and the frame's ellipse)
  int32_t projection = 0; // the view's projection (ProjectionRectilinear..ProjectionPanini)
  int skip = 1;           // skip factor of a table built in this frame
  bool tablesValid = false; // the table built earlier still fits the view
  bool tableOnGpu = false; // the view's table lives on the device only
  // Where the processor writes the view (null: contiguous at view.plane0),
  // and whether its last remap wrote it.
  const ViewPlacement* placement = nullptr;
  bool rendered = false;
  // The walks the processor chose for the table built last (ChooseTileShape
  // on its luma and chroma entries), kept until the table is rebuilt, and
  // the frames (up to 3) it has walked that table in.
  bool walkChosen = false;
  TileShape lumaWalk{1, 1};
  TileShape chromaWalk{1, 1};
  int walkFrames = 0;
  // The table built last holds one luma entry per 4 x 4 pixel block and
  // one chroma entry per 2 x 2 cell block (skip 4 over a whole view whose
  // sides are multiples of 4): a nearest frame reads one entry a block.
  bool tableBlocks4 = false;
  // The luma walk reads a compact copy (CompactWalk) of the table, made in
  // its second frame, rather than the table or a walk-order copy.
  bool lumaCompact = false;
  // The same for the chroma walk (made from the chroma entries).
  bool chromaCompact = false;
  // The table's luma entries (Y) or chroma entries (UV) were released
  // (ReleaseTableEntries) once the copies its frames read were made: they
  // read as 0 until the table is built again. A frame that would read
  // released luma entries (a bilinear one) needs the table rebuilt.
  bool lumaReleased = false;
  bool chromaReleased = false;
  // Dual bands on the processor: the tables and shift band v was last
  // rendered from, and the frames in a row (up to 3) it has been rendered
  // from them. From the second such frame on, the band reads its spliced
  // entries from a walk-order copy in its view's walk arrays, laid out in
  // the tiles bandWalk (luma, chroma) chosen when the copy was made.
  const int32_t* bandOwn = nullptr;
  const int32_t* bandOther = nullptr;
  int64_t bandShift = -1;
  int64_t bandWidth = 0;
  int64_t bandHeight = 0;
  int bandFrames = 0;
  TileShape bandWalk[2] = {{1, 1}, {1, 1}};
};

struct FramePlan {
  int32_t layout = 0;  // LayoutMode
  int32_t mount = 0;   // MountMode
  int32_t quality = 0; // quality level 0..5, read once for the frame
  bool bilinear = false; // luma sampled bilinearly (quality 5)
  int viewCount = 1;     // views of the layout
  ViewAngles angles;     // the applied angles of the views (dual: pan[0] turns the panorama)
  EllipsePixels ellipse; // the lens ellipse in pixels of this frame's source
  float ellipseAngle = 0.0f;
  bool dstBufferChanged = false; // the host's destination moved since the last frame
  // The destination's black luma and neutral chroma, not yet written: the
  // layout clears them before any view is produced, unless the frame is one
  // view that the processor rewrites whole from its kept table.
  uint8_t* clearAt = nullptr;
  int64_t clearLumaBytes = 0;
  int64_t clearChromaBytes = 0;
  // Where the views are written was cleared in this frame (the destination,
  // or the quad's view buffers): those lines are in the cache, and the
  // views store through it rather than streaming past it.
  bool writesCleared = false;
  // The host's destination rows, when a quad frame on the processor writes
  // its quadrants there directly (null: the frame at views[0].view.plane0).
  const ViewPlacement* output = nullptr;
  ViewPlan views[kViewCount];
};

#endif
