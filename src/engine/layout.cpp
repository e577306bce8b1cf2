// One frame's road (ProcessFrame), and the output frame by the applied
// layout on the frame's backend: a single view written straight into the
// destination, or the compositions of the quad and dual-perimeter layouts
// (engine/layout_quad.cpp, engine/layout_dual.cpp). A step that fails on
// the device was reported there (OpenCL is off until the next frame's
// enable step); the frame is then produced again on the processor.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/log_message.h"
#include "platform/log_texts.h"
#include "engine/fish_eye_instance.h"
#include "engine/plan_frame.h"
#include "formats/frame_planes.h"
#include "gpu/opencl_backend.h"
#include "remap/layout_compose.h"

namespace {

// The remap copies source pixels as they are: a packed source needs a
// packed destination of the same pixel size, and a YUV source a YUV one.
bool FormatsCompatible(const ImageDesc& source, const ImageDesc& destination) {
  const bool sourcePacked = source.formatClass == FormatClassPacked;
  const bool destinationPacked = destination.formatClass == FormatClassPacked;
  if (sourcePacked != destinationPacked) return false;
  return !sourcePacked || source.bitsPerPixel == destination.bitsPerPixel;
}

} // namespace

uint8_t* FishEyeInstance::ViewBuffer(int v, int64_t bytes) {
  if (viewBuffer[v] != nullptr && viewBufferSize[v] == bytes) return viewBuffer[v];
  FreeViewBuffer(v);
  try {
    viewBuffer[v] = new uint8_t[static_cast<size_t>(bytes)];
  } catch (const std::bad_alloc& failure) {
    LogMessage(LogLevel::Error, LogText::kViewMemoryFailed, failure.what());
    return nullptr;
  }
  viewBufferSize[v] = static_cast<int32_t>(bytes);
  return viewBuffer[v];
}

void FishEyeInstance::ProcessFrame(const FrameDesc* src, uint32_t dstWidth, uint32_t dstHeight, ColorFormat dstFormat,
                                   uint8_t* dstBuffer, bool* openCLRequest) {
  ProcessFrame(ContiguousPlanes(src->width, src->height, src->format, src->plane0, src->plane1), dstWidth, dstHeight,
               dstFormat, dstBuffer, openCLRequest);
}

bool FishEyeInstance::ProcessFrame(const OruPlanes& src, uint32_t dstWidth, uint32_t dstHeight, ColorFormat dstFormat,
                                   uint8_t* dstBuffer, bool* openCLRequest, const ViewPlacement* direct) {
  ChooseFrameBackend(openCLRequest, src.format, dstFormat);
  ApplyPendingOptions(src.width, src.height);
  SetupFrame(src, dstWidth, dstHeight, dstFormat, dstBuffer);
  const bool wroteDirect = ProcessLayout(direct);
  openclBackend->EndFrame();
  RefreshNavigationLimits();
  return wroteDirect;
}

bool FishEyeInstance::ProcessLayout(const ViewPlacement* direct) {
  // The core refuses these pairs before any setup; nothing is written.
  if (!FormatsCompatible(plan.views[0].source, plan.views[0].view)) {
    lastBackend = FrameBackendKind::None;
    return false;
  }
  RefineState refineBefore[kViewCount];
  std::copy(refineState, refineState + kViewCount, refineBefore);
  // One view with its table kept, on the processor, writes every byte of
  // the destination, and so do the layouts that black out what their views
  // leave: the clearing would only be overwritten.
  const bool oneView = plan.layout == LayoutSingle || (plan.layout == LayoutDualPerimeter && plan.mount == MountWall);
  const bool rewritten =
      (oneView && plan.backend.writesPlacements && ViewTableReusable(*backend, 0) && remap[0].UV != nullptr) ||
      (plan.layout == LayoutQuad && QuadLayoutWritesWholeFrame(plan)) ||
      (plan.layout == LayoutDualPerimeter && !oneView && DualLayoutWritesWholeFrame(plan));
  // One view, or quadrants that tile the frame, on the processor write
  // their rows wherever the placement puts them: a host's destination with
  // strides of its own takes them directly.
  const bool quadDirect = plan.layout == LayoutQuad && QuadLayoutWritesWholeFrame(plan);
  const bool toDirect = direct != nullptr && plan.backend.writesPlacements && (oneView || quadDirect);
  if (toDirect) PlaceInHostRows(plan, *direct);
  if (!rewritten) ClearDestination(toDirect ? direct : nullptr);
  const bool done = RunLayout(*backend);
  lastBackend = plan.backend.kind;
  if (done) return toDirect;

  // The device failed: the frame again on the processor, as if it had run
  // there from its start, with the processor's own tables for the views'
  // keys (the dual panorama's without its angles: the processor turns it).
  backend = &processor;
  plan.backend = processor.Capabilities();
  PlaceViews(plan);
  std::copy(refineBefore, refineBefore + kViewCount, refineState);
  for (int v = 0; v < plan.viewCount; ++v) {
    plan.views[v].key = ViewKeyOf(plan, v, !plan.backend.turnsDualByRoll);
  }
  ClearDestination();
  RunLayout(processor);
  lastBackend = FrameBackendKind::Processor;
  return false;
}

RenderStats FishEyeInstance::Stats() const {
  RenderStats stats;
  std::copy(tableBuilds, tableBuilds + kViewCount, stats.tableBuilds);
  stats.lastBackend = lastBackend;
  stats.viewCount = plan.viewCount;
  for (int v = 0; v < plan.viewCount; ++v) stats.keys[v] = plan.views[v].key;
  for (int v = 0; v < kViewCount; ++v) {
    ViewHoldings& held = stats.views[v];
    const RemapTable& t = remap[v];
    held.lumaTable = t.Y;
    held.tableArrays = (t.Y != nullptr) + (t.Y_x != nullptr) + (t.Y_y != nullptr) + (t.UV != nullptr);
    held.tableEntries = held.tableArrays > 0 ? t.pixelCount : 0;
    held.processorTable = processor.Built(v).built;
    held.deviceTable = device_->Built(v).built;
    held.processorSkip = processor.Built(v).skip;
    held.mapperResolved = mappers[v].Valid();
    held.refine = refineState[v];
    held.lastPassTime = lastPassTime[v];
    held.viewBufferBytes = viewBuffer[v] != nullptr ? viewBufferSize[v] : 0;
  }
  stats.dualRotation = lastDualRotation;
  return stats;
}

void FishEyeInstance::ClearDestination(const ViewPlacement* direct) {
  if (plan.clearAt == nullptr) return;
  if (direct != nullptr) {
    // The rows of the whole frame, each plane through its stride.
    const ImageDesc& d = plan.views[0].view;
    const auto chromaRow = static_cast<size_t>(HalfUp(d.frameWidth) * direct->chromaStep);
    for (int64_t y = 0; y < d.frameHeight; ++y) {
      std::memset(direct->luma + y * direct->lumaStride, 0, static_cast<size_t>(d.frameWidth));
    }
    for (int64_t y = 0; y < HalfUp(d.frameHeight); ++y) {
      std::memset(direct->chromaU + y * direct->chromaStride, 128, chromaRow);
      if (direct->chromaStep == 1) std::memset(direct->chromaV + y * direct->chromaStride, 128, chromaRow);
    }
  } else {
    std::memset(plan.clearAt, 0, static_cast<size_t>(plan.clearLumaBytes));
    std::memset(plan.clearAt + plan.clearLumaBytes, 128, static_cast<size_t>(plan.clearChromaBytes));
  }
  plan.clearAt = nullptr;
  plan.writesCleared = true;
}

bool FishEyeInstance::RunLayout(Backend& frameBackend) {
  switch (plan.layout) {
    case LayoutSingle:
      return ProduceView(frameBackend, 0) != ViewResult::Failed;
    case LayoutQuad:
      return RenderQuadLayout(plan, frameBackend, *this);
    case LayoutDualPerimeter:
      if (plan.mount == MountWall) return ProduceView(frameBackend, 0) != ViewResult::Failed;
      if (plan.mount == MountCeiling || plan.mount == MountFloor) {
        return RenderDualLayout(plan, remap, frameBackend, *this, &lastDualRotation);
      }
      return true;
    default:
      return true;
  }
}
