// The quad layout: four views at half width and half height, each written
// where the plan places it (PlaceViews): straight into its quadrant, or
// into its own view buffer and then copied into the frame, or into the
// frame by a backend that places the views there itself.
#include <cstring>

#include "engine/view_pass.h"
#include "remap/layout_compose.h"
#include "remap/source_planes.h"
#include "remap/view_placement.h"

namespace {

// The quad frame with each view written into the quadrant the plan places
// it in.
bool RenderQuadInPlace(const FramePlan& plan, Backend& backend, ViewPass& pass) {
  const ImageDesc& d0 = plan.views[0].view;
  const int32_t bytesPerPixel = BytesPerPixelOf(d0);
  const bool packed = d0.formatClass == FormatClassPacked;
  for (int v = 0; v < kViewCount; ++v) {
    const ViewPlacement& quadrant = plan.views[v].placement;
    if (!plan.views[v].placed) return true; // a frame without a destination
    const ViewResult result = pass.ProduceView(backend, v);
    if (result == ViewResult::Failed) return false;
    if (result != ViewResult::Written) {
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

} // namespace

bool QuadLayoutWritesWholeFrame(const FramePlan& plan) { return plan.views[0].target == ViewTarget::Quadrant; }

bool RenderQuadLayout(FramePlan& plan, Backend& backend, ViewPass& pass) {
  const ImageDesc& d0 = plan.views[0].view;
  if (QuadLayoutWritesWholeFrame(plan)) return RenderQuadInPlace(plan, backend, pass);
  const int32_t bytesPerPixel = BytesPerPixelOf(d0);
  const int64_t viewBytes = ImageBytes(d0.formatClass, bytesPerPixel, d0.width, d0.height);

  // A view placed in a view buffer is rendered into it, cleared (a buffer
  // that could not be allocated leaves its view out); a backend writing
  // into the frame fills the quarters of views that were not rendered.
  const bool inFrame = plan.views[0].target == ViewTarget::Frame;
  // A frame below 2 pixels in either direction leaves its views without a
  // pixel: a backend writing into the frame gets no view (the device has
  // no buffer of 0 bytes), and
  // fills the whole frame as the quarters of views not rendered.
  const bool emptyViews = d0.width <= 0 || d0.height <= 0;
  bool rendered[kViewCount] = {false, false, false, false};
  for (int v = 0; v < kViewCount; ++v) {
    if (inFrame && emptyViews) continue;
    ViewPlan& view = plan.views[v];
    if (!inFrame) {
      uint8_t* const buffer = pass.ViewBuffer(v, viewBytes);
      if (buffer == nullptr) continue;
      ClearImage(buffer, d0.formatClass, bytesPerPixel, d0.width, d0.height);
      plan.writesCleared = true;
      view.placed = true;
      view.placement = ContiguousPlacement(buffer, d0.formatClass, bytesPerPixel, d0.width, d0.height);
    }
    const ViewResult result = pass.ProduceView(backend, v);
    if (result == ViewResult::Failed) return false;
    rendered[v] = result == ViewResult::Written;
  }
  return backend.ComposeQuad(plan, rendered);
}
