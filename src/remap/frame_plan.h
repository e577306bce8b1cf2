// FramePlan: what frame setup decides for one frame, as a plain record that
// the layouts and the backends read. One ViewPlan per view slot: the
// source and view descriptions, the projection, the table's skip factor,
// the key of everything its table depends on, and where the processor
// writes the view.
#ifndef ORU_REMAP_FRAME_PLAN_H
#define ORU_REMAP_FRAME_PLAN_H

#include <cstdint>

#include "geometry/image_desc.h"
#include "geometry/projection_stages.h"
#include "geometry/view_angles.h"
#include "remap/view_key.h"
#include "remap/view_placement.h"

constexpr int kViewCount = 4;

// Which backend produced a frame (None: no frame yet, or one that was
// refused before any backend ran).
enum class FrameBackendKind { None, Processor, Device };

// What the frame's backend can do, said once when it is chosen: the
// layouts read this, never which backend they run on.
struct BackendCapabilities {
  FrameBackendKind kind = FrameBackendKind::Processor;
  // It writes each view wherever a placement puts it (a quadrant of the
  // destination, the host's strided rows, a view buffer); otherwise it
  // writes each view into the frame at its own place and composes there.
  bool writesPlacements = true;
  // It turns the dual panorama by building its tables for the rotation;
  // otherwise it shifts columns over the half-turn tables it keeps (and
  // exchanges them across 180 degrees).
  bool turnsDualByRoll = false;
};

// Where a layout has a view written.
enum class ViewTarget {
  Frame,      // the frame at view.plane0: one view filling it, or a backend
              // that places the layout's views in the frame itself
  ViewBuffer, // the view's own buffer, combined into the frame afterwards
  Quadrant,   // its quadrant of the frame (or of the host's rows)
  Band,       // its half of the frame (a dual band written in place)
};

// How the views of a layout come together in the frame.
enum class ViewCombine {
  None,       // each view is written where it belongs
  QuadCopy,   // the quad views are copied into their quarters (ComposeQuad)
  DualSplice, // the two half-turn tables make the panorama (SpliceDual)
};

struct ViewPlan {
  SourceDesc source; // the fisheye frame, with the view's direction
  ImageDesc view;   // the view's part of the output; plane0 is where it is written
  int32_t projection = 0; // the view's projection (ProjectionRectilinear..ProjectionPanini)
  int skip = 1;           // skip factor of a table built in this frame
  // Everything the view's table depends on in this frame: a backend reads
  // its table again while the key it was built for is equal.
  ViewKey key;
  // Where the layout has the view written (PlaceViews). Its rows lie at
  // `placement` when `placed` (otherwise contiguous at view.plane0); a
  // view buffer is placed once the layout has it.
  ViewTarget target = ViewTarget::Frame;
  bool placed = false;
  ViewPlacement placement;
};

struct FramePlan {
  int32_t layout = 0;  // LayoutMode
  int32_t mount = 0;   // MountMode
  int32_t quality = 0; // quality level 0..5, read once for the frame
  bool bilinear = false; // luma sampled bilinearly (quality 5)
  BackendCapabilities backend; // of the backend that runs the frame
  ViewCombine combine = ViewCombine::None; // how the views make the frame (PlaceViews)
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
  ViewPlan views[kViewCount];
};

#endif
