// RenderStats: what the frame road did, for tests and diagnostics: the
// table builds of each view since the engine was made, the backend that
// produced the last frame, each view's key in it, and what each view holds
// now (its table arrays, which backend has a table built for it, the
// refinement stage of quality level 0, its view buffer).
#ifndef ORU_ENGINE_RENDER_STATS_H
#define ORU_ENGINE_RENDER_STATS_H

#include <cstdint>

#include "remap/frame_plan.h"
#include "remap/processor_backend.h"
#include "remap/view_key.h"

// Quality level 0 builds a view's first table at full density, later ones
// coarse while the view moves, and refines a coarse table once the view has
// rested.
enum RefineState : int32_t {
  RefineNotBuilt,  // no table built yet: the next is full
  RefineFirstFull, // the first table, full density
  RefineCoarse,    // a coarse table, refined after a rest
  RefineRefined,   // the coarse table rebuilt at full density
};

// What one view holds between frames.
struct ViewHoldings {
  const int32_t* lumaTable = nullptr; // the host-side luma array (its identity: reused in place or not)
  int tableArrays = 0;                // of the four host-side arrays, how many are allocated
  int32_t tableEntries = 0;           // entries the arrays were sized for (0 without arrays)
  bool processorTable = false;        // the processor has a table built for a key
  bool deviceTable = false;           // the device backend has one
  int processorSkip = 1;              // the skip factor of the processor's table
  bool mapperResolved = false;        // its transform chain is resolved for the table built last
  RefineState refine = RefineNotBuilt;
  int32_t lastPassTime = 0;           // when the view's table was last built and rendered (ms)
  int32_t viewBufferBytes = 0;        // 0 without a view buffer
};

struct RenderStats {
  int32_t tableBuilds[kViewCount] = {0, 0, 0, 0};
  FrameBackendKind lastBackend = FrameBackendKind::None;
  int viewCount = 0;         // views of the last frame's layout
  ViewKey keys[kViewCount];  // of the views below viewCount
  ViewHoldings views[kViewCount];
  // The rotation of the processor's last dual frame (the order its two
  // tables lie in).
  int32_t dualRotation = 180;
  // The last frame's setup found the host's destination moved.
  bool destinationMoved = false;
  // Each view of the last frame's plan: its field of view, and how the
  // processor walks its table now (walk order, compact copies, released
  // entries). The host-side arrays beside the luma one, for tests that
  // look at what of them is resident.
  float viewFovDeg[kViewCount] = {0, 0, 0, 0};
  ProcessorViewCache processorWalks[kViewCount];
  struct HeldArrays {
    const int32_t* Y_x = nullptr;
    const int32_t* Y_y = nullptr;
    const int32_t* UV = nullptr;
    const int32_t* walkY = nullptr;
    const int32_t* walkUV = nullptr;
  } arrays[kViewCount];
};

#endif
