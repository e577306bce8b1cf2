// The two steps that prepare a frame before any pixel moves: the options
// the host edited are put in force, and the frame's plan is made
// (PlanFrame) and takes the place of the last one.
#include <cmath>
#include <cstring>

#include "config/view_options.h"
#include "formats/frame_planes.h"
#include "engine/fish_eye_instance.h"
#include "engine/plan_frame.h"
#include "geometry/saturating_cast.h"
#include "gpu/opencl_backend.h"

void FishEyeInstance::ApplyPendingOptions(int32_t srcWidth, int32_t srcHeight) {
  // The settings put the host's edits in force and say what they changed.
  // Which tables stay valid is the views' keys' business; a new layout
  // frees the memory of the views it had.
  const SettingsChanges changed = settings_.ApplyPendingOptions(srcWidth, srcHeight);
  if (!changed.optionsApplied || !changed.layout) return;
  const int32_t layout = settings_.AppliedOptions().layoutMode;
  for (int v = 0; v < ViewCountOf(layout); ++v) {
    FreeViewBuffer(v);
    DropViewTables(v);
  }
}

void FishEyeInstance::SetupFrame(const FrameDesc* src, uint32_t dstWidth, uint32_t dstHeight, ColorFormat dstFormat,
                                 uint8_t* dstBuffer) {
  SetupFrame(ContiguousPlanes(src->width, src->height, src->format, src->plane0, src->plane1), dstWidth, dstHeight,
             dstFormat, dstBuffer);
}

void FishEyeInstance::SetupFrame(const OruPlanes& src, uint32_t dstWidth, uint32_t dstHeight, ColorFormat dstFormat,
                                 uint8_t* dstBuffer) {
  FramePlan next = PlanFrame(settings_.SettingsForFrame(), src, FrameDestination{dstWidth, dstHeight, dstFormat, dstBuffer},
                             backend->Capabilities());
  for (int v = 0; v < next.viewCount; ++v) {
    const ImageDesc& before = plan.views[v].source;
    const ImageDesc& s = next.views[v].source;
    // Table offsets address the frame they were built for, and a table is
    // laid out for its view's shape: the arrays (and the device's buffers,
    // which are sized for the source) of a view whose source or shape
    // changed are freed.
    if (before.frameWidth != s.frameWidth || before.frameHeight != s.frameHeight || before.stride != s.stride ||
        before.chromaStride != s.chromaStride || before.formatClass != s.formatClass) {
      DropViewTables(v);
    }
    const ImageDesc& d = next.views[v].view;
    if ((plan.views[v].view.width != d.width || plan.views[v].view.height != d.height) && remap[v].Y != nullptr) {
      DropViewTables(v);
    }
  }
  uint8_t* const lastDestination = plan.views[next.viewCount - 1].view.plane0;
  next.dstBufferChanged = lastDestination != nullptr && lastDestination != dstBuffer;
  // The views the layout leaves out keep their last descriptors (the
  // conversions read every view's).
  for (int v = next.viewCount; v < kViewCount; ++v) next.views[v] = plan.views[v];
  plan = next;
  settings_.NoteFrameProjection(plan.views[0].view.projection); // for GetProjectionType, which takes no lock
  openclBackend->BeginFrame();
}
