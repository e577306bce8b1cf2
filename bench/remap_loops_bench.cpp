// The remap loops alone on the table of a 1920 x 1080 oblique view of a
// 2048 x 2048 fisheye (planar, and packed BGR): the plain references, and the variants of every
// SIMD target this machine supports (target:0 is the reference, then the
// targets from the best down), beside a memcpy of the table and output
// bytes the loop moves; and a frame of the view's coarse (quality-0)
// table entry by entry and block by block.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "remap/remap_kernels.h"
#include "remap/remap_loops.h"
#include "geometry/remap_table.h"
#include "hwy/targets.h"

namespace {

constexpr int kSrc = 2048, kW = 1920, kH = 1080;

struct Job {
  SourceDesc source;
  ImageDesc view;
  EllipsePixels ellipse{kSrc / 2, kSrc / 2, kSrc * 0.48f, kSrc * 0.48f};
  float angle = 0.0f;
  std::vector<int32_t> Y, Yx, Yy, UV, compact, compactUV, packedY, coarseY, coarseUV;
  std::vector<uint8_t> frame, out, packed, packedOut;
  Job()
      : Y(kW * kH), Yx(kW * kH), Yy(kW * kH), UV((kW / 2) * (kH / 2)), compact(kW * kH), frame(kSrc * kSrc * 3 / 2),
        out(kW * kH * 3 / 2) {
    source.frameWidth = source.width = source.frameHeight = source.height = source.stride = kSrc;
    source.bitsPerPixel = 8;
    source.formatClass = FormatClassPlanar;
    source.projection = ProjectionEquidistant;
    source.fovDeg = 180.0f;
    source.yawDeg = 40.0f;
    source.pitchDeg = -30.0f;
    view.width = view.stride = kW;
    view.height = kH;
    view.formatClass = FormatClassPlanar;
    view.projection = ProjectionRectilinear;
    view.fovDeg = 90.0f;
    const ViewMapper mapper(&source, &view, &ellipse, &angle);
    BuildRemapTable(source, view, mapper, Y.data(), Yx.data(), Yy.data(), UV.data(), 1);
    // The coarse table of a quality-0 build: one entry per 4 x 4 block.
    coarseY.resize(Y.size());
    coarseUV.resize(UV.size());
    BuildRemapTable(source, view, mapper, coarseY.data(), nullptr, nullptr, coarseUV.data(), 4);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>((i * 13) ^ (i >> 11));
    if (!CopyInCompactWalkOrder(Y.data(), kW, kH, kCompactTiles, compact.data(), kW * kH)) compact.clear();
    compactUV.resize(UV.size());
    if (!CopyInCompactWalkOrder(UV.data(), kW / 2, kH / 2, kCompactTiles, compactUV.data(),
                                static_cast<int64_t>(UV.size()))) {
      compactUV.clear();
    }
    // The same view of a packed BGR frame (rows of three bytes a pixel):
    // each entry three times the luma's, the same positions.
    packed.resize(static_cast<size_t>(kSrc) * kSrc * 3);
    for (size_t i = 0; i < packed.size(); ++i) packed[i] = static_cast<uint8_t>((i * 7) ^ (i >> 12));
    packedY.resize(Y.size());
    for (size_t i = 0; i < Y.size(); ++i) packedY[i] = 3 * Y[i];
    packedOut.resize(static_cast<size_t>(kW) * kH * 3);
  }
  static constexpr TileShape kCompactTiles{64, 32};
};

Job& TheJob() {
  static Job job;
  return job;
}

// Argument: 0 the references, k > 0 the k-th supported SIMD target.
bool LoopsFor(benchmark::State& state, RemapLoops* loops) {
  const int k = static_cast<int>(state.range(1));
  if (k == 0) {
    *loops = ReferenceRemapLoops();
    return true;
  }
  const std::vector<int64_t> targets = hwy::SupportedAndGeneratedTargets();
  if (k > static_cast<int>(targets.size())) return false;
  hwy::SetSupportedTargetsForTest(targets[k - 1]);
  *loops = ChosenTargetRemapLoops();
  state.SetLabel(hwy::TargetName(targets[k - 1]));
  hwy::SetSupportedTargetsForTest(0);
  return true;
}

// Arguments: loop (0 nearest luma, 1 nearest luma in tiles, 2 chroma, 3 bilinear luma, 6 bilinear luma
// without prefetching, 7 nearest luma in tiles of 64 x 32 from a compact copy, as steady frames run it,
// 8 packed BGR nearest, 9 packed BGR bilinear, both row by row prefetching the rows ahead as the frame
// runs them, 10 chroma in tiles of 64 x 32 from a compact copy), target.
void BM_RemapLoop(benchmark::State& state) {
  Job& j = TheJob();
  RemapLoops loops{};
  if (!LoopsFor(state, &loops)) {
    state.SkipWithError("no such target");
    return;
  }
  const int64_t n = static_cast<int64_t>(kW) * kH, cells = static_cast<int64_t>(kW / 2) * (kH / 2);
  const uint8_t* luma = j.frame.data();
  const uint8_t* u = luma + kSrc * kSrc;
  const uint8_t* v = u + (kSrc / 2) * (kSrc / 2);
  const int64_t chromaBytes = (kSrc / 2) * (kSrc / 2);
  for (auto _ : state) {
    switch (state.range(0)) {
    case 0: loops.nearest(luma, kSrc * kSrc, j.Y.data(), j.out.data(), n, RemapStores::Cached); break;
    case 1: RemapNearestTiled(loops, luma, kSrc * kSrc, j.Y.data(), j.out.data(), kW, kW, kH); break;
    case 4: RemapNearest8(luma, j.Y.data(), j.out.data(), n); break;
    case 5: RemapChroma(u, v, j.UV.data(), j.out.data() + n, j.out.data() + n + cells, 1, cells); break;
    case 7: {
      if (j.compact.empty()) {
        state.SkipWithError("the view has no compact copy");
        return;
      }
      const CompactWalk walk = CompactWalkIn(j.compact.data(), kW, kH, Job::kCompactTiles);
      const int32_t* bases = walk.bases;
      const uint16_t* offsets = walk.offsets;
      ForEachTileBlock(kW, kH, 64, 32, [&](int64_t y0, int64_t y1, int64_t x0, int64_t x1) {
        loops.nearestCompact(luma, kSrc * kSrc, bases, offsets, j.out.data() + y0 * kW + x0, kW, x1 - x0, y1 - y0,
                             RemapStores::Cached);
        bases += y1 - y0;
        offsets += (x1 - x0) * (y1 - y0);
      });
      break;
    }
    case 2: loops.chroma(u, v, chromaBytes, j.UV.data(), j.out.data() + n, j.out.data() + n + cells, 1, cells,
                         RemapStores::Cached);
      break;
    case 8:
    case 9:
      for (int64_t y = 0; y < kH; ++y) {
        const int64_t at = y * kW;
        const int32_t* ahead = y + kBilinearPrefetchRows < kH ? j.packedY.data() + at + kBilinearPrefetchRows * kW
                                                              : nullptr;
        uint8_t* row = j.packedOut.data() + at * 3;
        if (state.range(0) == 8) {
          if (ahead != nullptr) PrefetchSourceOfEntries(j.packed.data(), ahead, kW);
          loops.nearestPacked(j.packed.data(), static_cast<int64_t>(j.packed.size()), j.packedY.data() + at, row, kW,
                              3);
        } else {
          loops.bilinear(BilinearSource{j.packed.data(), kSrc, kSrc, kSrc * 3, 3}, j.packedY.data() + at,
                         j.Yx.data() + at, j.Yy.data() + at, row, kW, ahead);
        }
      }
      break;
    case 10: {
      if (j.compactUV.empty()) {
        state.SkipWithError("the view has no compact chroma copy");
        return;
      }
      const CompactWalk walk = CompactWalkIn(j.compactUV.data(), kW / 2, kH / 2, Job::kCompactTiles);
      const int32_t* bases = walk.bases;
      const uint16_t* offsets = walk.offsets;
      ForEachTileBlock(kW / 2, kH / 2, 64, 32, [&](int64_t y0, int64_t y1, int64_t x0, int64_t x1) {
        const int64_t at = y0 * (kW / 2) + x0;
        loops.chromaCompact(u, v, chromaBytes, bases, offsets, j.out.data() + n + at, j.out.data() + n + cells + at,
                            kW / 2, 1, x1 - x0, y1 - y0, RemapStores::Cached);
        bases += y1 - y0;
        offsets += (x1 - x0) * (y1 - y0);
      });
      break;
    }
    default:
      // Row by row as the frame runs it, prefetching the rows ahead (loop 6: without).
      for (int64_t y = 0; y < kH; ++y) {
        const int64_t at = y * kW;
        const bool ahead = state.range(0) == 3 && y + kBilinearPrefetchRows < kH;
        loops.bilinear(BilinearSource{luma, kSrc, kSrc, kSrc, 1}, j.Y.data() + at, j.Yx.data() + at, j.Yy.data() + at,
                       j.out.data() + at, kW, ahead ? j.Y.data() + at + kBilinearPrefetchRows * kW : nullptr);
      }
      break;
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RemapLoop)
    ->ArgNames({"loop", "target"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2, 3, 4}})
    ->Args({4, 0})
    ->Args({5, 0})
    ->Args({6, 1})
    ->Args({7, 0})
    ->Args({7, 1})
    ->ArgsProduct({{8, 9}, {0, 1, 2, 3, 4}})
    ->Args({10, 0})
    ->Args({10, 1})
    ->Unit(benchmark::kMicrosecond);

// A frame of the coarse (quality-0) table, luma and chroma: 0 entry by
// entry through the chosen target's nearest and chroma loops, 1 block by
// block (one entry and one source byte a block), as the frame runs it.
void BM_CoarseTableFrame(benchmark::State& state) {
  Job& j = TheJob();
  const RemapLoops& loops = ActiveRemapLoops();
  const int64_t n = static_cast<int64_t>(kW) * kH, cells = static_cast<int64_t>(kW / 2) * (kH / 2);
  const uint8_t* luma = j.frame.data();
  const uint8_t* u = luma + kSrc * kSrc;
  const uint8_t* v = u + (kSrc / 2) * (kSrc / 2);
  uint8_t* outU = j.out.data() + n;
  uint8_t* outV = outU + cells;
  for (auto _ : state) {
    if (state.range(0) == 0) {
      loops.nearest(luma, kSrc * kSrc, j.coarseY.data(), j.out.data(), n, RemapStores::Cached);
      loops.chroma(u, v, (kSrc / 2) * (kSrc / 2), j.coarseUV.data(), outU, outV, 1, cells, RemapStores::Cached);
    } else {
      RemapLumaBlocks4(luma, BlockEntries{j.coarseY.data(), 4 * kW, 4}, kW, kH, j.out.data(), kW);
      RemapChromaBlocks2(u, v, BlockEntries{j.coarseUV.data(), kW, 2}, kW / 2, kH / 2, outU, outV, kW / 2, 1);
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CoarseTableFrame)->ArgName("blocks")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The luma table and output bytes of the nearest loop.
void BM_LumaBytesMemcpy(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(kW) * kH * 5;
  std::vector<uint8_t> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_LumaBytesMemcpy)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
