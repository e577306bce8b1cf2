// The per-view pass: reuse the view's remap table when it still fits,
// otherwise (re)allocate it, aim the view, rebuild its transform chain and
// table, and copy the pixels through it, on the GPU while that path is on
// and on the processor otherwise.
#include <new>

#include "platform/log_message.h"
#include "platform/log_texts.h"
#include "config/view_options.h"
#include "engine/fish_eye_instance.h"
#include "remap/table_storage.h"
#include "geometry/coordinate_conversion.h"
#include "platform/process_clock.h"

namespace {

constexpr uint32_t kRefineRestMilliseconds = 200;

int SkipFactorForLevel(int32_t level) {
  switch (level) {
    case 1:
      return 4;
    case 2:
      return 3;
    case 3:
      return 2;
    default:
      return 1;
  }
}

} // namespace

int32_t FishEyeInstance::Now() const { return clock != nullptr ? clock() : MillisecondsSinceProcessStart(); }

bool FishEyeInstance::EnsureViewTables(int v, int64_t entries, int64_t chromaEntries) {
  RemapTable& table = remap[v];
  if (table.pixelCount != entries) {
    FreeViewTables(v);
    tablesOnGpu[v] = false;
    if (openCLEnabled) ReleaseViewGpuBuffers(v);
  }
  if (table.Y != nullptr) return true;
  try {
    if (entries > maxTableEntries || chromaEntries > maxTableEntries) throw std::bad_alloc();
    AllocateRemapTable(&table, entries, chromaEntries);
  } catch (const std::bad_alloc& failure) {
    FreeViewTables(v);
    table.pixelCount = 0;
    LogMessage(LogText::kViewMemoryFailed, failure.what());
    return false;
  }
  table.pixelCount = static_cast<int32_t>(entries);
  tablesOnGpu[v] = false;
  views[v].tablesValid = false;
  return true;
}

void FishEyeInstance::EnsureTransformChain(int v) {
  if (viewMapper[v].Valid() && views[v].tablesValid) return;
  viewMapper[v].Reset(views[v].src, views[v].dst, &ellipsePixels, &ellipseAngle);
}

void FishEyeInstance::BuildViewTable(int v, int skip) {
  ViewSlot* slot = &views[v];
  RemapTable& table = remap[v];
  ++tableBuilds[v];
  if (openCLEnabled) {
    openCLEnabled = SphereTransformByGPU(slot, viewMapper[v], v, skip);
    if (openCLEnabled) {
      tablesOnGpu[v] = true;
      return;
    }
  }
  BuildRemapTable(*slot->src, *slot->dst, viewMapper[v], table.Y, table.Y_x, table.Y_y, table.UV, skip);
  tablesOnGpu[v] = false;
}

void FishEyeInstance::ProcessView(int v) {
  ViewSlot* slot = &views[v];
  const int64_t w = slot->dst->width;
  const int64_t h = slot->dst->height;
  const int64_t n = w * h;
  RemapTable& table = remap[v];

  for (int run = 0; run < 2; ++run) {
    const bool mayRetry = run == 0;
    // A table built on the GPU is not on the processor: only the GPU may
    // reuse it.
    const bool reusable = table.Y != nullptr && table.pixelCount == n && slot->tablesValid &&
                          (openCLEnabled || !tablesOnGpu[v]);
    if (reusable) {
      if (qualityLevel == 0 && refineState[v] == RefineCoarse &&
          static_cast<uint32_t>(Now()) - static_cast<uint32_t>(lastPassTime[v]) > kRefineRestMilliseconds) {
        refineState[v] = RefineRefined;
        BuildViewTable(v, 1);
      }
      if (openCLEnabled) {
        openCLEnabled = GetLastYUVImageByGPU(slot, v);
        if (openCLEnabled) return;
        slot->tablesValid = false;
        if (mayRetry) continue;
        return;
      }
      ApplyRemapCpu(slot, v);
      return;
    }

    if (!EnsureViewTables(v, n, ChromaSamples(w, h))) return;
    ApplyViewDirection(AnglesOf(appliedOptions), v, slot->src, slot->dst);
    EnsureTransformChain(v);
    if (openCLEnabled) openCLEnabled = InitGPUBuffer(v, static_cast<int32_t>(n));

    int skip = SkipFactorForLevel(qualityLevel);
    if (qualityLevel == 0) {
      if (refineState[v] == RefineNotBuilt) {
        refineState[v] = RefineFirstFull;
        skip = 1;
      } else {
        refineState[v] = RefineCoarse;
        skip = 4;
      }
    }
    if (appliedOptions.layoutMode == LayoutDualPerimeter && appliedOptions.mountMode == MountWall) skip = 1;
    BuildViewTable(v, skip);

    if (openCLEnabled) {
      openCLEnabled = GetLastYUVImageByGPU(slot, v);
      if (!openCLEnabled) {
        slot->tablesValid = false;
        if (mayRetry) continue;
        return;
      }
    } else {
      ApplyRemapCpu(slot, v);
    }
    backendSwitched = false;
    qualityChanged = false;
    lastPassTime[v] = Now();
    return;
  }
}
