// Steady-state frames of the dewarp pipeline on the processor (tables
// built in the first frame, reused afterwards), each beside a memcpy of
// the least bytes the remap must move: the tables it reads (Y and UV,
// four bytes an entry) plus the output it writes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/oru_fisheye_core.h"
#include "engine/fish_eye_instance.h"

namespace {

constexpr int kSourceSize = 2048;
constexpr int kOutWidth = 1920;
constexpr int kOutHeight = 1080;

size_t YuvBytes(size_t w, size_t h) { return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2); }

// A core with one engine on the processor path, a 2048 x 2048 fisheye
// frame (a pattern inside the lens circle) and a 1920 x 1080 destination.
class PipelineRig {
public:
  // oblique: view 0 turned 40 degrees and tilted 30 degrees, so that its
  // rows cross the source rows (a harder access pattern than the axis view).
  PipelineRig(ColorFormat format, int32_t layout, int32_t quality, bool oblique) : format_(format) {
    core_.CreateInstance();
    FishEyeInstance* engine = core_.Instance();
    engine->openCLProbe = [] { return false; };
    core_.RequestOpenCL(false);
    engine->ellipse = CalibrationEllipse{0.5f, 0.5f, 0.48f, 0.48f, 0.0f};
    engine->ellipseSet = true;
    engine->ellipseChanged = true;
    engine->pendingOptions.layoutMode = layout;
    engine->pendingOptions.mountMode = MountCeiling;
    if (oblique) {
      engine->pendingOptions.tilt[0] = 30;
      engine->pendingOptions.pan[0] = 40;
    }
    for (int v = 1; v < kViewCount; ++v) {
      engine->pendingOptions.tilt[v] = 40;
      engine->pendingOptions.pan[v] = 90 * v;
    }
    engine->SetQualityLevel(quality);
    source_.resize(YuvBytes(kSourceSize, kSourceSize));
    for (size_t i = 0; i < source_.size(); ++i) source_[i] = static_cast<uint8_t>((i * 13) ^ (i >> 11));
    desc_ = FrameDesc{kSourceSize, kSourceSize, format, source_.data(), nullptr};
    destination_.resize(YuvBytes(kOutWidth, kOutHeight));
    Frame(); // builds the tables
    Frame(); // level 0: a resting view may refine once
  }
  void Frame() {
    core_.ProcessFrame(&desc_, kOutWidth, kOutHeight, format_, destination_.data(), 0);
    benchmark::DoNotOptimize(destination_.data());
  }
  FishEyeInstance* Engine() { return core_.Instance(); }

private:
  ColorFormat format_;
  OruFishEyeCore core_;
  std::vector<uint8_t> source_;
  std::vector<uint8_t> destination_;
  FrameDesc desc_{};
};

// Table bytes read plus output bytes written by the remap of one frame:
// every layout reads one table entry per output pixel and chroma cell.
size_t MinimalBytes() {
  const size_t n = static_cast<size_t>(kOutWidth) * kOutHeight;
  return 4 * (n + n / 4) + YuvBytes(kOutWidth, kOutHeight);
}

void BM_MinimalBytesMemcpy(benchmark::State& state) {
  const size_t bytes = MinimalBytes();
  std::vector<uint8_t> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_MinimalBytesMemcpy)->Unit(benchmark::kMicrosecond);

void BM_Frame(benchmark::State& state) {
  const ColorFormat format = static_cast<ColorFormat>(state.range(0));
  const int32_t layout = static_cast<int32_t>(state.range(1));
  const int32_t quality = static_cast<int32_t>(state.range(2));
  PipelineRig rig(format, layout, quality, state.range(3) != 0);
  for (auto _ : state) rig.Frame();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MinimalBytes()));
}
// Arguments: format (0 planar, 3 NV12), layout, quality level (4 nearest,
// 5 bilinear), oblique view 0.
BENCHMARK(BM_Frame)
    ->ArgNames({"format", "layout", "quality", "oblique"})
    ->Args({ColorFormatYUV420, LayoutSingle, 4, 0})
    ->Args({ColorFormatYUV420, LayoutSingle, 4, 1})
    ->Args({ColorFormatYUV420, LayoutSingle, 5, 0})
    ->Args({ColorFormatNV12, LayoutSingle, 4, 0})
    ->Args({ColorFormatNV12, LayoutSingle, 4, 1})
    ->Args({ColorFormatNV12, LayoutSingle, 5, 0})
    ->Args({ColorFormatYUV420, LayoutQuad, 4, 0})
    ->Args({ColorFormatNV12, LayoutQuad, 4, 0})
    ->Args({ColorFormatYUV420, LayoutDualPerimeter, 4, 0})
    ->Args({ColorFormatNV12, LayoutDualPerimeter, 4, 0})
    ->Unit(benchmark::kMicrosecond);

// The remap alone of the single view (no destination clearing).
void BM_SingleRemapOnly(benchmark::State& state) {
  PipelineRig rig(ColorFormatYUV420, LayoutSingle, 4, false);
  FishEyeInstance* engine = rig.Engine();
  for (auto _ : state) {
    engine->ApplyRemapCpu(&engine->views[0], 0);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MinimalBytes()));
}
BENCHMARK(BM_SingleRemapOnly)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
