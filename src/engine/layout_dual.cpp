// The dual-perimeter layout: the lens circle as two panorama bands stacked
// in the two halves of the output. Each view's table covers half a turn;
// on the processor a rotation is a column shift while copying, and a
// rotation across 180 degrees exchanges the two views' tables, so turning
// the panorama never rebuilds them. The device builds the same half-turn
// tables and turns them by the same column shift before splicing them.
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "engine/view_pass.h"
#include "remap/source_planes.h"
#include "remap/view_placement.h"

namespace {

bool Crossed180(int64_t rotation, int64_t lastRotation) {
  return (rotation - 180) * (lastRotation - 180) < 0 || (rotation == 180 && lastRotation < 180) ||
         (lastRotation == 180 && rotation < 180);
}

// Both tables are built for the same key: exchanging them keeps each
// backend's record of what it built true.
void ExchangeDualTables(RemapTable* tables) {
  std::swap(tables[0].Y, tables[1].Y);
  std::swap(tables[0].UV, tables[1].UV);
}

// Builds the table of dual view v (skip 1), whose plan turns it by the roll
// 0 or 180 of the half turn it covers. True unless a backend step failed.
bool BuildDualTable(Backend& backend, ViewPass& pass, int v, int64_t entries, int64_t chromaEntries) {
  if (!pass.EnsureViewTables(v, entries, chromaEntries)) return true;
  pass.ResolveMapper(v);
  return pass.BuildViewTable(backend, v, 1);
}

} // namespace

// The splice of a backend that writes placements clears whatever its
// bands leave uncovered.
bool DualLayoutWritesWholeFrame(const FramePlan& plan) {
  return plan.backend.writesPlacements && plan.combine == ViewCombine::DualSplice;
}

bool RenderDualLayout(FramePlan& plan, RemapTable* tables, Backend& backend, ViewPass& pass,
                      int32_t* lastDualRotation) {
  const ImageDesc& d0 = plan.views[0].view;
  const int64_t w = d0.width;
  const int64_t h = d0.height;
  const int32_t bytesPerPixel = BytesPerPixelOf(d0);
  const bool packed = d0.formatClass == FormatClassPacked;
  const int64_t chromaEntries = ChromaSamples(w, h);
  const int64_t entries = packed ? (w * h * bytesPerPixel) / 2 : w * h + 2 * chromaEntries;
  const int64_t bufferBytes = packed ? w * h * bytesPerPixel : entries;
  const bool byRoll = plan.backend.turnsDualByRoll;

  int64_t rotation = plan.angles.pan[0];
  if (rotation < 0) rotation += 360;
  // The processor's tables lie in the order of its last dual frame; the
  // device turns its own by the rotation.
  if (!byRoll) {
    if (Crossed180(rotation, *lastDualRotation)) ExchangeDualTables(tables);
    *lastDualRotation = static_cast<int32_t>(rotation);
  }
  const int64_t m = rotation % 180;

  bool build = false;
  for (int v = 0; v < 2; ++v) {
    // A band placed in its view buffer is there once the buffer is (one
    // that could not be allocated leaves its band out).
    ViewPlan& view = plan.views[v];
    if (view.target == ViewTarget::ViewBuffer) {
      uint8_t* const buffer = pass.ViewBuffer(v, bufferBytes);
      view.placed = buffer != nullptr;
      if (buffer != nullptr) view.placement = ContiguousPlacement(buffer, d0.formatClass, bytesPerPixel, w, h);
    }
    if (!backend.TableFits(plan, v, tables[v], entries)) build = true;
  }
  // Both tables are built together, so that they are in their natural
  // order afterwards.
  if (build) {
    for (int v = 0; v < 2; ++v) {
      if (!BuildDualTable(backend, pass, v, entries, chromaEntries)) {
        return false;
      }
    }
    if (!byRoll && *lastDualRotation >= 180) ExchangeDualTables(tables);
  }

  const int32_t shift = static_cast<int32_t>((w * std::llabs(m)) / 180);
  return backend.SpliceDual(plan, tables, build, shift);
}
