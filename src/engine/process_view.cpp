// The per-view pass: reuse the view's remap table when it still fits,
// otherwise (re)allocate it, aim the view, rebuild its transform chain and
// table, and copy the pixels through it, on the frame's backend.
#include <new>

#include "platform/log_message.h"
#include "platform/log_texts.h"
#include "engine/fish_eye_instance.h"
#include "remap/table_storage.h"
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
  // New arrays hold no table the processor built.
  processor.Forget(v);
  return true;
}

void FishEyeInstance::ResolveMapper(int v) {
  ViewPlan& view = plan.views[v];
  mappers[v].Reset(&view.source, &view.view, &plan.ellipse, &plan.ellipseAngle);
}

bool FishEyeInstance::BuildViewTable(Backend& backend, int v, int skip) {
  ++tableBuilds[v];
  const bool built = backend.BuildTable(plan, v, mappers[v], remap[v], skip);
  if (built) backend.NoteBuilt(v, plan.views[v].key, skip);
  return built;
}

bool FishEyeInstance::ViewTableReusable(const Backend& backend, int v) const {
  const ImageDesc& view = plan.views[v].view;
  return backend.TableFits(plan, v, remap[v], int64_t{view.width} * view.height);
}

ViewResult FishEyeInstance::ProduceView(Backend& backend, int v) {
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
