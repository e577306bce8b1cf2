#include "remap/remap_loops.h"

#include <algorithm>
#include <mutex>

#include "hwy/targets.h"

// The Highway variants (remap/remap_loops_simd.cpp).
RemapLoops SimdRemapLoopsOfChosenTarget();

namespace {

void NearestReference(const uint8_t* src, int64_t, const int32_t* table, uint8_t* dst, int64_t count) {
  RemapNearest8Reference(src, table, dst, count);
}

void NearestPackedReference(const uint8_t* src, int64_t, const int32_t* table, uint8_t* dst, int64_t count,
                            int bytesPerPixel) {
  RemapNearestPacked(src, table, dst, count, bytesPerPixel);
}

void ChromaReference(const uint8_t* srcU, const uint8_t* srcV, int64_t, const int32_t* table, uint8_t* dstU,
                     uint8_t* dstV, int dstStep, int64_t count) {
  RemapChromaReference(srcU, srcV, table, dstU, dstV, dstStep, count);
}

// The references until the first use chooses the CPU's variants.
RemapLoops g_remapLoops{NearestReference, NearestPackedReference, ChromaReference, RemapBilinear};
std::once_flag g_remapLoopsChosen;

} // namespace

RemapLoops ReferenceRemapLoops() {
  return RemapLoops{NearestReference, NearestPackedReference, ChromaReference, RemapBilinear};
}

RemapLoops ChosenTargetRemapLoops() {
  hwy::GetChosenTarget().Update(hwy::SupportedTargets());
  return SimdRemapLoopsOfChosenTarget();
}

const RemapLoops& ActiveRemapLoops() {
  std::call_once(g_remapLoopsChosen, [] {
    hwy::GetChosenTarget().Update(hwy::SupportedTargets());
    g_remapLoops = SimdRemapLoopsOfChosenTarget();
  });
  return g_remapLoops;
}

void RemapNearestTiled(const RemapLoops& loops, const uint8_t* src, int64_t srcBytes, const int32_t* table,
                       uint8_t* dst, int64_t dstStride, int64_t width, int64_t height) {
  ForEachTile(width, height, 64, 16, [&](int64_t y, int64_t x0, int64_t x1) {
    loops.nearest(src, srcBytes, table + y * width + x0, dst + y * dstStride + x0, x1 - x0);
  });
}
