// The per-view pass: reuse the view's remap table when it still fits,
// otherwise (re)allocate it, aim the view, rebuild its transform chain and
// table, and copy the pixels through it, on the frame's backend.
#include <new>

#include "platform/log_message.h"
#include "platform/log_texts.h"
#include "engine/fish_eye_instance.h"
#include "remap/table_storage.h"
#include "geometry/coordinate_conversion.h"
#include "gpu/opencl_backend.h"
#include "platform/process_clock.h"

namespace {

constexpr uint32_t kRefineRestMilliseconds = 200;

} // namespace

int32_t FishEyeInstance::Now() const { return settings_.Now(); }

bool FishEyeInstance::EnsureViewTables(int v, int64_t entries, int64_t chromaEntries) {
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
  plan.views[v].tableOnGpu = false;
  plan.views[v].tablesValid = false;
  return true;
}

void FishEyeInstance::EnsureTransformChain(int v) {
  if (mappers[v].Valid() && plan.views[v].tablesValid) return;
  ResolveMapper(v);
}

void FishEyeInstance::ResolveMapper(int v) {
  ViewPlan& view = plan.views[v];
  mappers[v].Reset(&view.source, &view.view, &plan.ellipse, &plan.ellipseAngle);
}

bool FishEyeInstance::BuildViewTable(Backend& backend, int v, int skip) {
  ++tableBuilds[v];
  const bool built = backend.BuildTable(plan, v, mappers[v], remap[v], skip);
  // A table built on the device lives there only.
  plan.views[v].tableOnGpu = built && backend.OnDevice();
  return built;
}

bool FishEyeInstance::ViewTableReusable(const Backend& backend, int v) const {
  const ViewPlan& view = plan.views[v];
  const RemapTable& table = remap[v];
  // A table built on the device is not on the processor: only the device
  // may reuse it. A bilinear frame reads the luma entries a nearest one
  // released (the dual layout keeps its tables across quality levels).
  return table.Y != nullptr && table.pixelCount == int64_t{view.view.width} * view.view.height && view.tablesValid &&
         (backend.OnDevice() || (!view.tableOnGpu && !(processor.ViewCache(v).lumaReleased && plan.bilinear)));
}

ViewResult FishEyeInstance::ProduceView(Backend& backend, int v) {
  ViewPlan& view = plan.views[v];
  const int64_t w = view.view.width;
  const int64_t h = view.view.height;
  const int64_t n = w * h;
  RemapTable& table = remap[v];

  if (ViewTableReusable(backend, v)) {
    if (plan.quality == 0 && refineState[v] == RefineCoarse &&
        static_cast<uint32_t>(Now()) - static_cast<uint32_t>(lastPassTime[v]) > kRefineRestMilliseconds) {
      refineState[v] = RefineRefined;
      if (!BuildViewTable(backend, v, 1)) return ViewResult::Failed;
    }
    return backend.RenderView(plan, v, table);
  }

  // A table that cannot be allocated leaves the view as it is.
  if (!EnsureViewTables(v, n, ChromaSamples(w, h))) return ViewResult::Blank;
  ApplyViewDirection(plan.angles, v, &view.source, &view.view);
  EnsureTransformChain(v);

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
  backendSwitched = false;
  lastPassTime[v] = Now();
  return result;
}
