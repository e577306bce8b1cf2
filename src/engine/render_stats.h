// RenderStats: what the frame road did, for tests and diagnostics: the
// table builds of each view since the engine was made, the backend that
// produced the last frame, and each view's key in it.
#ifndef ORU_ENGINE_RENDER_STATS_H
#define ORU_ENGINE_RENDER_STATS_H

#include <cstdint>

#include "remap/frame_plan.h"
#include "remap/view_key.h"

struct RenderStats {
  int32_t tableBuilds[kViewCount] = {0, 0, 0, 0};
  FrameBackendKind lastBackend = FrameBackendKind::None;
  int viewCount = 0;         // views of the last frame's layout
  ViewKey keys[kViewCount];  // of the views below viewCount
};

#endif
