// The quad layout: four views at half width and half height. A backend
// that writes placements (the processor) writes each view straight into its
// quadrant when the quadrants tile the whole frame, otherwise into its own
// view buffer, and puts them into the frame; any other (the device) writes
// each straight into its quarter of the frame.
#include <cstring>

#include "engine/view_pass.h"
#include "remap/layout_compose.h"
#include "remap/source_planes.h"
#include "remap/view_placement.h"

namespace {

// Every pixel and chroma cell of the frame belongs to one quadrant.
bool QuadrantsTileFrame(const ImageDesc& d0) {
  const bool packed = d0.formatClass == FormatClassPacked;
  const bool tiled = packed ? (d0.frameWidth % 2 == 0 && d0.frameHeight % 2 == 0)
                            : (d0.frameWidth % 4 == 0 && d0.frameHeight % 4 == 0);
  return tiled && d0.width >= 1 && d0.height >= 1 && 2 * d0.width == d0.frameWidth &&
         2 * d0.height == d0.frameHeight;
}

// The quad frame with each view written into its quadrant.
bool RenderQuadInPlace(FramePlan& plan, Backend& backend, ViewPass& pass) {
  const ImageDesc& d0 = plan.views[0].view;
  const int32_t bytesPerPixel = BytesPerPixelOf(d0);
  const bool packed = d0.formatClass == FormatClassPacked;
  uint8_t* const destination = d0.plane0;
  for (int v = 0; v < kViewCount; ++v) {
    ViewPlan& view = plan.views[v];
    const ViewPlacement quadrant =
        plan.toHostRows
            ? QuadrantOf(plan.hostRows, d0.formatClass, bytesPerPixel, d0.width, d0.height, v)
            : QuadrantPlacement(destination, d0.formatClass, bytesPerPixel, d0.frameWidth, d0.frameHeight, d0.width,
                                d0.height, v);
    view.placed = true;
    view.placement = quadrant;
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

bool QuadLayoutWritesWholeFrame(const FramePlan& plan) {
  return plan.backend.writesPlacements && QuadrantsTileFrame(plan.views[0].view);
}

bool RenderQuadLayout(FramePlan& plan, Backend& backend, ViewPass& pass) {
  const ImageDesc& d0 = plan.views[0].view;
  if (QuadLayoutWritesWholeFrame(plan)) return RenderQuadInPlace(plan, backend, pass);
  const int32_t bytesPerPixel = BytesPerPixelOf(d0);
  const int64_t viewBytes = ImageBytes(d0.formatClass, bytesPerPixel, d0.width, d0.height);

  // A backend that writes placements renders each view into its cleared
  // view buffer (a buffer that could not be allocated leaves its view
  // out); any other writes into the frame, and fills the quarters of views
  // that were not rendered.
  const bool inFrame = !plan.backend.writesPlacements;
  // A frame below 2 pixels in either direction leaves its views without a
  // pixel: a backend writing into the frame gets no view (the device has
  // no buffer of 0 bytes), and
  // fills the whole frame as the quarters of views not rendered.
  const bool emptyViews = d0.width <= 0 || d0.height <= 0;
  uint8_t* buffers[kViewCount] = {nullptr, nullptr, nullptr, nullptr};
  bool rendered[kViewCount] = {false, false, false, false};
  for (int v = 0; v < kViewCount; ++v) {
    uint8_t* buffer = nullptr;
    if (inFrame && emptyViews) continue;
    if (!inFrame) {
      buffer = pass.ViewBuffer(v, viewBytes);
      if (buffer == nullptr) continue;
      ClearImage(buffer, d0.formatClass, bytesPerPixel, d0.width, d0.height);
      plan.writesCleared = true;
      // The view goes into its buffer; the plan keeps the frame's destination.
      plan.views[v].placed = true;
      plan.views[v].placement = ContiguousPlacement(buffer, d0.formatClass, bytesPerPixel, d0.width, d0.height);
    }
    const ViewResult result = pass.ProduceView(backend, v);
    if (result == ViewResult::Failed) return false;
    rendered[v] = result == ViewResult::Written;
    buffers[v] = buffer;
  }
  return backend.ComposeQuad(plan, buffers, rendered);
}
