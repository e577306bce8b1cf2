// The frame road's steps, in the order a frame takes them: the frame's
// backend decided (the first frame's choice from the configuration file or
// the host with the OpenCL backend's probe and set-up, the host's switches
// and device changes, the format pairs the kernels do not produce), the
// layout on that backend (a single view written straight into the
// destination, or the compositions of engine/layout_quad.cpp and
// engine/layout_dual.cpp), each view's pass (its table reused while the
// backend built it for the view's key, otherwise aimed and built, then the
// view rendered), and what the frame leaves for the settings (the last
// frame's views, the navigation limits). A step that fails on the device
// was reported there (OpenCL is off until the next frame's enable step);
// the frame is then produced again on the processor. The plan itself is
// made in engine/frame_setup.cpp.
#include "engine/frame_renderer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/log_message.h"
#include "platform/log_texts.h"
#include "platform/process_clock.h"
#include "engine/plan_frame.h"
#include "formats/frame_planes.h"
#include "remap/layout_compose.h"
#include "remap/table_storage.h"
#include "gpu/device_label.h"
#include "gpu/opencl_backend.h"
#include "gpu/opencl_probe.h"

FrameRenderer::FrameRenderer(EngineSettings& settings, std::unique_ptr<Backend> device)
    : settings_(settings), openclBackend(new OpenCLBackend()), injectedDevice_(std::move(device)) {
  device_ = injectedDevice_ != nullptr ? injectedDevice_.get() : static_cast<Backend*>(openclBackend.get());
  for (int v = 0; v < kViewCount; ++v) mappers[v].Clear();
}

FrameRenderer::~FrameRenderer() {
  for (int v = 0; v < kViewCount; ++v) {
    FreeViewBuffer(v);
    FreeViewTables(v);
  }
  openclBackend.reset(); // tears the device down
}

// --- the frame's backend ---
void FrameRenderer::ConfigureFirstFrame(bool* request) {
  // The configuration file, when present, chooses in place of the host.
  bool wanted = *request;
  const bool fromFile = settings_.ConfigFileLoaded();
  if (fromFile) {
    wanted = settings_.ConfigFileSettings().openCLEnable;
    settings_.ApplyConfigQualityLevel();
  }
  OpenCLBackend& device = *openclBackend;
  device.enabled = wanted;
  // Every first frame that wants OpenCL asks the probe again, whatever an
  // earlier engine of this process learnt.
  if (device.enabled) {
    if (device.openCLProbe()) {
      g_openCLProbeResult.store(kProbePassed);
      device.SetUp();
    } else {
      g_openCLProbeResult.store(kProbeFailed);
      device.enabled = false;
    }
  }
  // The configured device: selected here, set up anew by the enable step of
  // this same frame (deviceChanged).
  if (device.enabled && fromFile) {
    const int32_t index = settings_.ConfigFileSettings().deviceIndex;
    if (index >= 0 && index < device.GetDeviceAmount()) {
      char label[kDeviceLabelSize];
      std::memset(label, 0, sizeof(label));
      device.GetDeviceName(index, label);
      device.SetCurrentDevice(label);
    }
  }
  LogMessage(LogLevel::Info, device.enabled ? LogText::kOpenCLEnabled : LogText::kOpenCLDisabled);
  LogMessage(LogLevel::Debug, LogText::kDefaultQualityLevel, static_cast<int>(settings_.GetQualityLevel()));
  *request = device.enabled;
}

// A switch or a new device leaves each backend's tables with it: the
// processor's stay valid for their keys, the device's are released.
void FrameRenderer::SetOpenCLEnabled(bool* request) {
  OpenCLBackend& device = *openclBackend;
  if (*request != device.enabled) {
    if (*request) {
      if (device.SetUp()) {
        LogMessage(LogLevel::Info, LogText::kOpenCLEnabled);
      } else {
        LogMessage(LogLevel::Warning, LogText::kEnableOpenCLFailed);
        LogMessage(LogLevel::Info, LogText::kOpenCLDisabled);
      }
    } else {
      device.TearDownGpu();
      device.enabled = false;
      LogMessage(LogLevel::Info, LogText::kOpenCLDisabled);
    }
    *request = device.enabled;
    return;
  }
  // A newly selected device: everything is set up anew on it. A failed
  // set-up leaves the request set, so the next frame tries again.
  if (*request && device.enabled && device.deviceChanged) {
    device.TearDownGpu();
    device.SetUp();
    device.deviceChanged = false;
  }
}

void FrameRenderer::SwitchOpenCL(bool* request) {
  // The GPU path is set up only where the probe says OpenCL works: a
  // driver that hangs or crashes takes the probe down, not the host.
  if (*request && !ProbeAllowsOpenCL()) *request = false;
  SetOpenCLEnabled(request);
}

void FrameRenderer::ChooseFrameBackend(bool* openCLRequest, int32_t srcFormat, int32_t dstFormat) {
  // A frame that wants OpenCL before any probe ran in the process runs it.
  if (*openCLRequest && g_openCLProbeResult.load() == kProbeNotRun) *openCLRequest = ProbeAllowsOpenCL();
  SetOpenCLEnabled(openCLRequest);
  // The kernels read and write chroma in the source's layout and know no
  // packed pixels: any other pair of formats is produced on the processor,
  // for this frame only, with the device kept set up.
  const bool deviceFormats = (srcFormat == ColorFormatYUV420 || srcFormat == ColorFormatNV12) && srcFormat == dstFormat;
  const bool onProcessor = openclBackend->enabled && !deviceFormats;
  // Such a frame frees what the device holds for the views.
  if (onProcessor && openclBackend->HoldsViewBuffers()) {
    openclBackend->WaitForGpu();
    for (int v = 0; v < kViewCount; ++v) openclBackend->ReleaseViewGpuBuffers(v);
  }
  backend = openclBackend->enabled && !onProcessor ? device_ : &processor;
}

// --- one frame ---
namespace {

// A coarse table of level 0 is refined once its view has rested this long.
constexpr uint32_t kRefineRestMilliseconds = 200;

// The remap copies source pixels as they are: a packed source needs a
// packed destination of the same pixel size, and a YUV source a YUV one.
bool FormatsCompatible(const ImageDesc& source, const ImageDesc& destination) {
  const bool sourcePacked = source.formatClass == FormatClassPacked;
  const bool destinationPacked = destination.formatClass == FormatClassPacked;
  if (sourcePacked != destinationPacked) return false;
  return !sourcePacked || source.bitsPerPixel == destination.bitsPerPixel;
}

} // namespace

uint8_t* FrameRenderer::ViewBuffer(int v, int64_t bytes) {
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

bool FrameRenderer::ProcessFrame(const OruPlanes& src, uint32_t dstWidth, uint32_t dstHeight, ColorFormat dstFormat,
                                   uint8_t* dstBuffer, bool* openCLRequest, const ViewPlacement* direct) {
  ChooseFrameBackend(openCLRequest, src.format, dstFormat);
  ApplyPendingOptions(src.width, src.height);
  SetupFrame(src, dstWidth, dstHeight, dstFormat, dstBuffer);
  const bool wroteDirect = ProcessLayout(direct);
  // Only a device that is on can hold buffers over the host's frame (every
  // way of switching it off releases them).
  if (openclBackend->enabled) openclBackend->EndFrame();
  RefreshNavigationLimits();
  return wroteDirect;
}

bool FrameRenderer::ProcessLayout(const ViewPlacement* direct) {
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

RenderStats FrameRenderer::Stats() const {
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
  stats.destinationMoved = plan.dstBufferChanged;
  for (int v = 0; v < plan.viewCount; ++v) stats.viewFovDeg[v] = plan.views[v].view.fovDeg;
  for (int v = 0; v < kViewCount; ++v) {
    stats.processorWalks[v] = processor.ViewCache(v);
    const RemapTable& t = remap[v];
    stats.arrays[v] = RenderStats::HeldArrays{t.Y_x, t.Y_y, t.UV, t.walkY, t.walkUV};
  }
  return stats;
}

void FrameRenderer::ClearDestination(const ViewPlacement* direct) {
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

bool FrameRenderer::RunLayout(Backend& frameBackend) {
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

// --- the per-view pass ---
int32_t FrameRenderer::Now() const { return settings_.Now(); }

bool FrameRenderer::EnsureViewTables(int v, int64_t entries, int64_t chromaEntries) {
  RemapTable& table = remap[v];
  if (table.pixelCount != entries) {
    DropViewTables(v);
  }
  if (table.Y != nullptr) return true;
  try {
    if (entries > maxTableEntries || chromaEntries > maxTableEntries) throw std::bad_alloc();
    AllocateRemapTable(&table, entries, chromaEntries);
  } catch (const std::bad_alloc& failure) {
    FreeViewTables(v);
    table.pixelCount = 0;
    LogMessage(LogLevel::Error, LogText::kViewMemoryFailed, failure.what());
    return false;
  }
  table.pixelCount = static_cast<int32_t>(entries);
  // New arrays hold no table the processor built.
  processor.Forget(v);
  return true;
}

void FrameRenderer::ResolveMapper(int v) {
  ViewPlan& view = plan.views[v];
  mappers[v].Reset(&view.source, &view.view, &plan.ellipse, &plan.ellipseAngle);
}

bool FrameRenderer::BuildViewTable(Backend& backend, int v, int skip) {
  ++tableBuilds[v];
  const bool built = backend.BuildTable(plan, v, mappers[v], remap[v], skip);
  if (built) backend.NoteBuilt(v, plan.views[v].key, skip);
  return built;
}

bool FrameRenderer::ViewTableReusable(const Backend& backend, int v) const {
  const ImageDesc& view = plan.views[v].view;
  return backend.TableFits(plan, v, remap[v], int64_t{view.width} * view.height);
}

ViewResult FrameRenderer::ProduceView(Backend& backend, int v) {
  ViewPlan& view = plan.views[v];
  const int64_t w = view.view.width;
  const int64_t h = view.view.height;
  const int64_t n = w * h;
  RemapTable& table = remap[v];

  if (ViewTableReusable(backend, v)) {
    // A coarse table of level 0 (built while the view moved) is built at
    // full density once the view has rested.
    if (plan.quality == 0 && backend.Built(v).skip == 4 &&
        static_cast<uint32_t>(Now()) - static_cast<uint32_t>(lastPassTime[v]) > kRefineRestMilliseconds) {
      refineState[v] = RefineRefined;
      if (!BuildViewTable(backend, v, 1)) return ViewResult::Failed;
    }
    return backend.RenderView(plan, v, table);
  }

  // A table that cannot be allocated leaves the view as it is.
  if (!EnsureViewTables(v, n, ChromaSamples(w, h))) return ViewResult::Blank;
  ResolveMapper(v);

  int skip = view.skip;
  if (plan.quality == 0) {
    if (refineState[v] == RefineNotBuilt) {
      refineState[v] = RefineFirstFull;
      skip = 1;
    } else {
      refineState[v] = RefineCoarse;
      skip = 4;
    }
  }
  if (plan.layout == LayoutDualPerimeter && plan.mount == MountWall) skip = 1;
  if (!BuildViewTable(backend, v, skip)) return ViewResult::Failed;
  const ViewResult result = backend.RenderView(plan, v, table);
  if (result == ViewResult::Failed) return result;
  lastPassTime[v] = Now();
  return result;
}

// --- storage of the views ---
void FrameRenderer::FreeViewTables(int v) {
  FreeRemapTable(&remap[v]);
}

void FrameRenderer::DropViewTables(int v) {
  FreeViewTables(v);
  if (openclBackend->enabled) openclBackend->ReleaseViewGpuBuffers(v);
}

void FrameRenderer::FreeViewBuffer(int v) {
  delete[] viewBuffer[v];
  viewBuffer[v] = nullptr;
  viewBufferSize[v] = 0;
}

// --- what the frame leaves for the settings ---
bool FrameRenderer::GetOpenCLEnabled() const { return openclBackend->enabled; }

FrameGeometry FrameRenderer::LastFrameGeometry() const {
  FrameGeometry frame;
  for (int v = 0; v < kViewCount; ++v) {
    frame.source[v] = plan.views[v].source;
    frame.view[v] = plan.views[v].view;
  }
  return frame;
}

void FrameRenderer::RefreshNavigationLimits() {
  if (settings_.NavigationLimitsDue()) settings_.ComputeNavigationLimits(LastFrameGeometry());
}

void FrameRenderer::AutoDetectEllipse(const FrameDesc* frame) {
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
