// The dual-perimeter layout: the lens circle as two panorama bands stacked
// in the two halves of the output. Each view's table covers half a turn;
// on the processor a rotation is a column shift while copying, and a
// rotation across 180 degrees exchanges the two views' tables, so turning
// the panorama never rebuilds them.
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "config/view_options.h"
#include "engine/fish_eye_instance.h"
#include "remap/layout_compose.h"
#include "remap/source_planes.h"
#include "geometry/coordinate_conversion.h"

namespace {

bool Crossed180(int64_t rotation, int64_t lastRotation) {
  return (rotation - 180) * (lastRotation - 180) < 0 || (rotation == 180 && lastRotation < 180) ||
         (lastRotation == 180 && rotation < 180);
}

void ExchangeDualTables(FishEyeInstance& engine) {
  std::swap(engine.remap[0].Y, engine.remap[1].Y);
  std::swap(engine.remap[0].UV, engine.remap[1].UV);
  std::swap(engine.tablesOnGpu[0], engine.tablesOnGpu[1]);
}

// Builds the table of dual view v (skip 1): on the GPU with the rotation
// as the roll angle, on the processor with the roll 0 or 180 of the half
// turn the view covers.
void BuildDualTable(FishEyeInstance& engine, int v, int64_t entries, int64_t chromaEntries, int rollView) {
  ViewSlot* slot = &engine.views[v];
  if (!engine.EnsureViewTables(v, entries, chromaEntries)) return;
  ApplyViewDirection(AnglesOf(engine.appliedOptions), v, slot->src, slot->dst);
  const bool gpu = engine.openCLEnabled;
  const float last = static_cast<float>(engine.lastDualRotation);
  if (gpu) {
    // The processor turns both mounts' panoramas the same way (a column
    // shift); looking up in place of down mirrors the roll's direction.
    const float turn = engine.appliedOptions.mountMode == MountFloor ? last : -last;
    slot->src->rollDeg = v == rollView ? 180.0f + turn : turn;
  } else {
    slot->src->rollDeg = v == rollView ? 180.0f : 0.0f;
  }
  // The roll differs between the two paths, so the chain is always redone.
  slot->tablesValid = false;
  engine.EnsureTransformChain(v);
  ++engine.tableBuilds[v];
  if (gpu) {
    engine.openCLEnabled = engine.InitGPUBuffer(v, static_cast<int32_t>(entries)) &&
                           engine.SphereTransformByGPU(slot, engine.viewMapper[v], v, 1) &&
                           (v != 1 || engine.SpliceDualTablesByGPU());
    engine.tablesOnGpu[v] = engine.openCLEnabled;
    return;
  }
  RemapTable& table = engine.remap[v];
  BuildRemapTable(*slot->src, *slot->dst, engine.viewMapper[v], table.Y, table.Y_x, table.Y_y, table.UV, 1);
  engine.tablesOnGpu[v] = false;
}

} // namespace

void FishEyeInstance::DualPerimeterImageProcess() {
  ImageDesc& d0 = *views[0].dst;
  uint8_t* const destination = d0.plane0;
  const int64_t w = d0.width;
  const int64_t h = d0.height;
  const int32_t bytesPerPixel = BytesPerPixelOf(d0);
  const bool packed = d0.formatClass == FormatClassPacked;
  const int64_t chromaEntries = ChromaSamples(w, h);
  const int64_t entries = packed ? (w * h * bytesPerPixel) / 2 : w * h + 2 * chromaEntries;
  const int64_t bufferBytes = packed ? w * h * bytesPerPixel : entries;
  const int rollView = appliedOptions.mountMode == MountCeiling ? 1 : 0;
  const bool gpuAtStart = openCLEnabled;

  int64_t rotation = appliedOptions.pan[0];
  if (rotation < 0) rotation += 360;
  if (!openCLEnabled && Crossed180(rotation, lastDualRotation)) ExchangeDualTables(*this);
  lastDualRotation = static_cast<int32_t>(rotation);
  const int64_t m = rotation % 180;

  bool ready[2];
  bool build = false;
  for (int v = 0; v < 2; ++v) {
    ready[v] = EnsureViewBuffer(v, bufferBytes);
    if (ready[v]) views[v].dst->plane0 = viewBuffer[v];
    const RemapTable& table = remap[v];
    const bool reusable = table.Y != nullptr && table.pixelCount == entries && !backendSwitched &&
                          (openCLEnabled ? views[v].tablesValid : !tablesOnGpu[v]);
    if (!reusable) build = true;
  }
  // Both tables are built together, so that they are in their natural
  // order afterwards.
  if (build) {
    for (int v = 0; v < 2; ++v) BuildDualTable(*this, v, entries, chromaEntries, rollView);
  }
  backendSwitched = false;

  if (openCLEnabled) {
    d0.plane0 = destination;
    views[1].dst->plane0 = destination;
    openCLEnabled = GetLastYUVImageByGPU(&views[0], 0);
    if (openCLEnabled) return;
    for (int v = 0; v < 2; ++v) {
      if (ready[v]) views[v].dst->plane0 = viewBuffer[v];
    }
  }
  // Tables the GPU built are not on the processor.
  if (gpuAtStart && !openCLEnabled) {
    for (int v = 0; v < 2; ++v) BuildDualTable(*this, v, entries, chromaEntries, rollView);
    build = true;
  }
  if (build && lastDualRotation >= 180) ExchangeDualTables(*this);

  const int32_t shift = static_cast<int32_t>((w * std::llabs(m)) / 180);
  bool banded[2] = {false, false};
  const SourcePlanes planes = SourcePlanesOf(*views[0].src);
  d0.plane0 = destination;
  views[1].dst->plane0 = destination;
  const OutputFrame frame{destination, d0.frameWidth, d0.frameHeight, d0.formatClass, bytesPerPixel};
  for (int v = 0; v < 2; ++v) banded[v] = ready[v] && remap[v].Y != nullptr && remap[1 - v].Y != nullptr;

  // The bands written straight into the two halves of the frame, when the
  // halves' chroma rows start on a chroma row of the frame.
  if (w == frame.width && h == frame.height && (packed || h % 4 == 0)) {
    if (packed && (h % 2 != 0 || !banded[0] || !banded[1])) {
      ClearImage(destination, frame.formatClass, bytesPerPixel, frame.width, frame.height);
    }
    for (int v = 0; v < 2; ++v) {
      if (!banded[v]) continue;
      const DualBandTables tables{remap[v].Y, remap[1 - v].Y, remap[v].UV, remap[1 - v].UV};
      RenderDualBand(planes, tables, static_cast<int32_t>(w), static_cast<int32_t>(h), shift,
                     DualBandPlacement(frame, v));
    }
    return;
  }

  for (int v = 0; v < 2; ++v) {
    if (!banded[v]) continue;
    const DualBandTables tables{remap[v].Y, remap[1 - v].Y, remap[v].UV, remap[1 - v].UV};
    RenderDualBand(planes, tables, static_cast<int32_t>(w), static_cast<int32_t>(h), shift,
                   ContiguousPlacement(viewBuffer[v], d0.formatClass, bytesPerPixel, w, h));
  }

  // Frame setup leaves packed frames as they are: whatever no band covers
  // is cleared here.
  if (packed && (h % 2 != 0 || !banded[0] || !banded[1])) {
    ClearImage(destination, frame.formatClass, bytesPerPixel, frame.width, frame.height);
  }
  for (int v = 0; v < 2; ++v) {
    if (banded[v]) ComposeDualBand(viewBuffer[v], v, frame);
  }
}
