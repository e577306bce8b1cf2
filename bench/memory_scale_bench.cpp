// What bounds many engines' frames on a few cores: the machine's memory
// limits measured on the cores the program runs on, and quad frames of
// many engines through the remap loops alone.
//
// Run it pinned to the cores the engines would use, e.g.
//   taskset -c 10-13 bench/memory_scale_bench
//
// - StreamRead: each thread sums its own 64 MiB buffer (four threads read
//   256 MiB, eight times the 32 MiB L3): the bandwidth of streamed reads.
// - RandomLines: each thread reads one byte of randomly chosen 64-byte
//   lines of its own 64 MiB buffer, the addresses from a generator in
//   registers, so that the reads do not wait on each other: the rate of
//   cache-line misses the cores keep in flight.
// - DependentLines: the same lines read one after the other (each address
//   from the line read before): the latency of one miss. RandomLines'
//   rate times this latency is the number of misses a core has in flight.
// - QuadEngines: a 1920 x 1080 quad frame (four 960 x 540 views of a
//   2048 x 2048 planar 4:2:0 fisheye, pans 90..360, tilt -40) of each of
//   `engines` engines in turn, each with its own source, compact copies and
//   output, as a recorder's engines run their steady frames; `threads`
//   threads take their engines in turn. Counters per frame: the compact
//   copies' bytes, the source lines the frame reads, the output bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <numeric>
#include <random>
#include <unordered_set>
#include <vector>

#include "geometry/remap_table.h"
#include "remap/remap_loops.h"

namespace {

constexpr size_t kThreadBuffer = size_t{64} << 20;
constexpr size_t kLine = 64;
constexpr int kMaxThreads = 8;

// One buffer a thread, written once (its pages resident), kept for the
// process.
uint8_t* ThreadBuffer(int thread) {
  static std::mutex lock;
  static std::unique_ptr<uint8_t[]> buffers[kMaxThreads];
  std::lock_guard<std::mutex> hold(lock);
  if (!buffers[thread]) {
    buffers[thread].reset(new uint8_t[kThreadBuffer]);
    for (size_t i = 0; i < kThreadBuffer; ++i) buffers[thread][i] = static_cast<uint8_t>(i * 131 + thread);
  }
  return buffers[thread].get();
}

void BM_StreamRead(benchmark::State& state) {
  const uint64_t* words = reinterpret_cast<const uint64_t*>(ThreadBuffer(state.thread_index()));
  const size_t count = kThreadBuffer / 8;
  for (auto _ : state) {
    uint64_t s[8] = {};
    for (size_t i = 0; i < count; i += 8) {
      for (int k = 0; k < 8; ++k) s[k] += words[i + k];
    }
    uint64_t all = 0;
    for (uint64_t x : s) all += x;
    benchmark::DoNotOptimize(all);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kThreadBuffer));
}
BENCHMARK(BM_StreamRead)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMillisecond);

constexpr int64_t kLinesARound = int64_t{1} << 20;

void BM_RandomLines(benchmark::State& state) {
  const uint8_t* bytes = ThreadBuffer(state.thread_index());
  const uint64_t lines = kThreadBuffer / kLine;
  uint64_t x = 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(state.thread_index());
  for (auto _ : state) {
    uint64_t sum = 0;
    for (int64_t i = 0; i < kLinesARound; ++i) {
      // xorshift64: the next address depends on the generator alone.
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      sum += bytes[(x % lines) * kLine];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kLinesARound);
}
BENCHMARK(BM_RandomLines)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// A random cycle through the lines of each thread's buffer: every line's
// first eight bytes hold the offset of the next line of the cycle.
uint8_t* ChainBuffer(int thread) {
  static std::mutex lock;
  static std::unique_ptr<uint8_t[]> buffers[kMaxThreads];
  std::lock_guard<std::mutex> hold(lock);
  if (!buffers[thread]) {
    const size_t lines = kThreadBuffer / kLine;
    buffers[thread].reset(new uint8_t[kThreadBuffer]());
    std::vector<uint64_t> order(lines);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937_64(17 + thread));
    for (size_t i = 0; i < lines; ++i) {
      const uint64_t next = order[(i + 1) % lines] * kLine;
      std::memcpy(buffers[thread].get() + order[i] * kLine, &next, 8);
    }
  }
  return buffers[thread].get();
}

void BM_DependentLines(benchmark::State& state) {
  const uint8_t* bytes = ChainBuffer(state.thread_index());
  constexpr int64_t kSteps = int64_t{1} << 18;
  uint64_t at = 0;
  for (auto _ : state) {
    for (int64_t i = 0; i < kSteps; ++i) std::memcpy(&at, bytes + at, 8);
    benchmark::DoNotOptimize(at);
  }
  state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_DependentLines)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// The quad frame's views and their compact copies, built once.
constexpr int kSrc = 2048, kOutW = 1920, kOutH = 1080, kViewW = kOutW / 2, kViewH = kOutH / 2;
constexpr int64_t kLumaBytes = int64_t{kSrc} * kSrc, kChromaBytes = kLumaBytes / 4;

struct QuadView {
  TileShape lumaTiles, chromaTiles;
  std::vector<int32_t> luma, chroma;  // compact copies
  int64_t x0, y0;                     // the view's place in the output frame
};

struct QuadGeometry {
  QuadView views[4];
  int64_t tableBytes = 0;    // the compact copies' bytes a frame reads
  int64_t sourceLines = 0;   // distinct source lines (luma, U, V) a frame reads
  bool ok = true;
  QuadGeometry() {
    std::unordered_set<int64_t> lumaLines, chromaLines;
    for (int v = 0; v < 4; ++v) {
      SourceDesc source;
      ImageDesc view;
      source.frameWidth = source.width = source.frameHeight = source.height = source.stride = kSrc;
      source.bitsPerPixel = 8;
      source.formatClass = FormatClassPlanar;
      source.projection = ProjectionEquidistant;
      source.fovDeg = 180.0f;
      source.yawDeg = 90.0f * (v + 1);
      source.pitchDeg = -40.0f;
      view.width = view.stride = kViewW;
      view.height = kViewH;
      view.formatClass = FormatClassPlanar;
      view.projection = ProjectionRectilinear;
      view.fovDeg = 90.0f;
      const EllipsePixels ellipse{kSrc / 2, kSrc / 2, kSrc * 0.5f, kSrc * 0.5f};
      const float angle = 0.0f;
      const ViewMapper mapper(&source, &view, &ellipse, &angle);
      const int64_t n = int64_t{kViewW} * kViewH, cells = n / 4;
      std::vector<int32_t> Y(n), UV(cells);
      BuildRemapTable(source, view, mapper, Y.data(), nullptr, nullptr, UV.data(), 1);
      QuadView& q = views[v];
      q.x0 = (v % 2) * kViewW;
      q.y0 = (v / 2) * kViewH;
      q.lumaTiles = ChooseTileShape(Y.data(), kViewW, kViewH, kSrc);
      q.chromaTiles = ChooseTileShape(UV.data(), kViewW / 2, kViewH / 2, kSrc / 2);
      q.luma.resize(n);
      q.chroma.resize(cells);
      ok = ok && CopyInCompactWalkOrder(Y.data(), kViewW, kViewH, q.lumaTiles, q.luma.data(), n) &&
           CopyInCompactWalkOrder(UV.data(), kViewW / 2, kViewH / 2, q.chromaTiles, q.chroma.data(), cells);
      tableBytes += 4 * (CompactCopyEntries(kViewW, kViewH, q.lumaTiles) +
                         CompactCopyEntries(kViewW / 2, kViewH / 2, q.chromaTiles));
      for (int32_t e : Y) {
        if (e != 0) lumaLines.insert(e / static_cast<int64_t>(kLine));
      }
      for (int32_t e : UV) {
        if (e != 0) chromaLines.insert(e / static_cast<int64_t>(kLine));
      }
    }
    sourceLines = static_cast<int64_t>(lumaLines.size() + 2 * chromaLines.size());
  }
};

const QuadGeometry& TheQuad() {
  static QuadGeometry quad;
  return quad;
}

// One engine: its source, its own copy of the four views' compact copies,
// its output frame (planar 4:2:0).
struct QuadEngine {
  std::vector<uint8_t> source, output;
  std::vector<int32_t> luma[4], chroma[4];
  explicit QuadEngine(int seed) : source(kLumaBytes * 3 / 2), output(int64_t{kOutW} * kOutH * 3 / 2) {
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>((i * 13 + seed) ^ (i >> 11));
    for (int v = 0; v < 4; ++v) {
      luma[v] = TheQuad().views[v].luma;
      chroma[v] = TheQuad().views[v].chroma;
    }
  }
  void Frame(const RemapLoops& loops) {
    const uint8_t* y = source.data();
    const uint8_t* u = y + kLumaBytes;
    const uint8_t* v = u + kChromaBytes;
    uint8_t* outY = output.data();
    uint8_t* outU = outY + int64_t{kOutW} * kOutH;
    uint8_t* outV = outU + int64_t{kOutW / 2} * (kOutH / 2);
    const int64_t cw = kViewW / 2, ch = kViewH / 2, chromaStride = kOutW / 2;
    for (int k = 0; k < 4; ++k) {
      const QuadView& q = TheQuad().views[k];
      ForEachCompactRun(cw, ch, q.chromaTiles, CompactWalkIn(chroma[k].data(), cw, ch, q.chromaTiles),
                      [&](const int32_t* bases, const uint16_t* offsets, int64_t x0, int64_t y0, int64_t count,
                          int64_t rows, bool sideBySide) {
                        const int64_t at = (q.y0 / 2 + y0) * chromaStride + q.x0 / 2 + x0;
                        loops.chromaCompact(u, v, kChromaBytes, bases, offsets, outU + at, outV + at,
                                            sideBySide ? count : chromaStride, 1, count, rows,
                                            RemapStores::Streamed);
                      });
      ForEachCompactRun(kViewW, kViewH, q.lumaTiles, CompactWalkIn(luma[k].data(), kViewW, kViewH, q.lumaTiles),
                      [&](const int32_t* bases, const uint16_t* offsets, int64_t x0, int64_t y0, int64_t count,
                          int64_t rows, bool sideBySide) {
                        loops.nearestCompact(y, kLumaBytes, bases, offsets, outY + (q.y0 + y0) * kOutW + q.x0 + x0,
                                             sideBySide ? count : kOutW, count, rows, RemapStores::Streamed);
                      });
    }
    FinishStreamedStores();
  }
};

std::vector<std::unique_ptr<QuadEngine>>& Engines(size_t count) {
  static std::mutex lock;
  static std::vector<std::unique_ptr<QuadEngine>> engines;
  std::lock_guard<std::mutex> hold(lock);
  while (engines.size() < count) engines.emplace_back(new QuadEngine(static_cast<int>(engines.size())));
  return engines;
}

// Argument: engines; each of the benchmark's threads takes engines
// thread, thread + threads, ... in turn.
void BM_QuadEngines(benchmark::State& state) {
  const QuadGeometry& quad = TheQuad();
  if (!quad.ok) {
    state.SkipWithError("a view has no compact copy");
    return;
  }
  const int64_t count = state.range(0);
  auto& engines = Engines(static_cast<size_t>(count));
  const RemapLoops& loops = ActiveRemapLoops();
  std::vector<QuadEngine*> mine;
  for (int64_t e = state.thread_index(); e < count; e += state.threads()) mine.push_back(engines[e].get());
  if (mine.empty()) {
    state.SkipWithError("fewer engines than threads");
    return;
  }
  // Two frames of each first, as the engines' steady frames follow their first ones.
  for (int k = 0; k < 2; ++k) {
    for (QuadEngine* e : mine) e->Frame(loops);
  }
  size_t next = 0;
  for (auto _ : state) {
    mine[next]->Frame(loops);
    next = (next + 1) % mine.size();
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    state.counters["table_MB"] = static_cast<double>(quad.tableBytes) / 1e6;
    state.counters["source_MB"] = static_cast<double>(quad.sourceLines * kLine) / 1e6;
    state.counters["output_MB"] = static_cast<double>(int64_t{kOutW} * kOutH * 3 / 2) / 1e6;
  }
}
BENCHMARK(BM_QuadEngines)->ArgName("engines")->Arg(1)->Threads(1)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QuadEngines)
    ->ArgName("engines")
    ->Arg(4)
    ->Arg(32)
    ->Threads(4)
    ->UseRealTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
