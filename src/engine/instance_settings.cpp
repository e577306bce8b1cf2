// What the engine hands its settings from the frame side: the last frame's
// view descriptors, for the operations that convert points, drag or save,
// and the frame size the configuration file's ellipse is found for.
#include "engine/fish_eye_instance.h"
#include "gpu/opencl_backend.h"

bool FishEyeInstance::GetOpenCLEnabled() const { return openclBackend->enabled; }

FrameGeometry FishEyeInstance::LastFrameGeometry() const {
  FrameGeometry frame;
  for (int v = 0; v < kViewCount; ++v) {
    frame.source[v] = plan.views[v].source;
    frame.view[v] = plan.views[v].view;
  }
  return frame;
}

void FishEyeInstance::RefreshNavigationLimits() {
  if (settings_.NavigationLimitsDue()) settings_.ComputeNavigationLimits(LastFrameGeometry());
}

void FishEyeInstance::AutoDetectEllipse(const FrameDesc* frame) {
  if (settings_.ConfigFileLoaded()) {
    // The configuration file's ellipse is in fractions of this frame: view
    // 1's source takes its size at once, as the conversions and a save
    // read it. Its tables address a frame of the old size: they go now,
    // since the frame's setup no longer sees the size change.
    SourceDesc& source = plan.views[0].source;
    if (source.frameWidth != frame->width || source.frameHeight != frame->height) DropViewTables(0);
    source.frameWidth = source.width = frame->width;
    source.frameHeight = source.height = frame->height;
  }
  settings_.AutoDetectEllipse(frame);
}
