// The quad layout: four views at half width and half height, each rendered
// into its own view buffer and copied into its quadrant.
#include "engine/fish_eye_instance.h"
#include "engine/layout_compose.h"
#include "engine/source_planes.h"

void FishEyeInstance::QuardModeImageProcess() {
  ImageDesc& d0 = *views[0].dst;
  uint8_t* const destination = d0.plane0;
  const int32_t viewWidth = d0.width;
  const int32_t viewHeight = d0.height;
  const int32_t bytesPerPixel = BytesPerPixelOf(d0);
  const int64_t viewBytes = ImageBytes(d0.formatClass, bytesPerPixel, viewWidth, viewHeight);
  const OutputFrame frame{destination, d0.frameWidth, d0.frameHeight, d0.formatClass, bytesPerPixel};

  // Renders view v into its cleared view buffer; false when the buffer
  // could not be allocated.
  auto produce = [&](int v) {
    if (!EnsureViewBuffer(v, viewBytes)) return false;
    ClearImage(viewBuffer[v], d0.formatClass, bytesPerPixel, viewWidth, viewHeight);
    views[v].dst->plane0 = viewBuffer[v];
    ProcessView(v);
    views[v].dst->plane0 = destination;
    return true;
  };

  const bool gpuAtStart = openCLEnabled;
  bool ready[kViewCount];
  bool onGpu[kViewCount];
  for (int v = 0; v < kViewCount; ++v) {
    ready[v] = produce(v);
    onGpu[v] = openCLEnabled;
  }
  if (openCLEnabled && d0.formatClass != FormatClassPacked) {
    openCLEnabled = MergeQuadViewsByGPU();
    if (openCLEnabled) return;
    for (int v = 0; v < kViewCount; ++v) onGpu[v] = true;
  }
  // Views that went to the GPU before it failed exist only on the device.
  if (gpuAtStart && !openCLEnabled) {
    for (int v = 0; v < kViewCount; ++v) {
      if (!onGpu[v]) continue;
      views[v].tablesValid = false;
      ready[v] = produce(v);
    }
  }

  // Frame setup clears only the start of the frame; where the quadrants
  // leave pixels or chroma cells uncovered, the whole frame is cleared.
  const bool covered = d0.formatClass == FormatClassPacked
                           ? (frame.width % 2 == 0 && frame.height % 2 == 0)
                           : (frame.width % 4 == 0 && frame.height % 4 == 0);
  bool allReady = true;
  for (bool r : ready) allReady = allReady && r;
  if (!covered || !allReady) ClearImage(destination, frame.formatClass, bytesPerPixel, frame.width, frame.height);
  for (int v = 0; v < kViewCount; ++v) {
    if (ready[v]) ComposeQuadView(viewBuffer[v], viewWidth, viewHeight, v, frame);
  }
}
