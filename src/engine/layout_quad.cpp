// The quad layout: four views at half width and half height. On the
// processor, when the quadrants tile the whole frame, each view is written
// straight into its quadrant; otherwise (and on the GPU) each is rendered
// into its own view buffer and copied into its quadrant.
#include <cstring>

#include "engine/fish_eye_instance.h"
#include "remap/layout_compose.h"
#include "remap/source_planes.h"
#include "remap/view_placement.h"

bool FishEyeInstance::RenderQuadInPlace() {
  ImageDesc& d0 = *views[0].dst;
  const int32_t bytesPerPixel = BytesPerPixelOf(d0);
  const bool packed = d0.formatClass == FormatClassPacked;
  // Every pixel and chroma cell of the frame belongs to one quadrant.
  const bool tiled = packed ? (d0.frameWidth % 2 == 0 && d0.frameHeight % 2 == 0)
                            : (d0.frameWidth % 4 == 0 && d0.frameHeight % 4 == 0);
  if (openCLEnabled || !tiled || d0.width < 1 || d0.height < 1 || 2 * d0.width != d0.frameWidth ||
      2 * d0.height != d0.frameHeight) {
    return false;
  }
  uint8_t* const destination = d0.plane0;
  for (int v = 0; v < kViewCount; ++v) {
    const ViewPlacement quadrant = QuadrantPlacement(destination, d0.formatClass, bytesPerPixel, d0.frameWidth,
                                                     d0.frameHeight, d0.width, d0.height, v);
    viewPlacement[v] = &quadrant;
    views[v].dst->plane0 = destination;
    viewRendered[v] = false;
    ProcessView(v);
    viewPlacement[v] = nullptr;
    if (!viewRendered[v]) {
      // A view without a table shows black, as a cleared view buffer would.
      const int64_t rowBytes = static_cast<int64_t>(d0.width) * bytesPerPixel;
      for (int64_t y = 0; y < d0.height; ++y) std::memset(quadrant.luma + y * quadrant.lumaStride, 0, rowBytes);
      if (!packed) {
        const int64_t cells = (d0.width + 1) / 2;
        for (int64_t y = 0; y < (d0.height + 1) / 2; ++y) {
          for (int64_t k = 0; k < cells; ++k) {
            quadrant.chromaU[y * quadrant.chromaStride + k * quadrant.chromaStep] = 128;
            quadrant.chromaV[y * quadrant.chromaStride + k * quadrant.chromaStep] = 128;
          }
        }
      }
    }
  }
  return true;
}

void FishEyeInstance::QuardModeImageProcess() {
  if (RenderQuadInPlace()) return;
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
