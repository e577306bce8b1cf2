// DetectEllipse on frames with a lens circle, beside one pass over the same
// frame's luma and one steady frame of the same source (a quad view of
// 1920 x 1080, bilinear, the lens given, on the processor) as the
// baselines of this run: a detection should cost a few frames at most.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/oru_fisheye_core.h"
#include "lens/ellipse_detection.h"

namespace {

// Planar YUV 4:2:0: a lens disc of luma 170 with dark grid lines (edges
// inside the lens, as a real picture has) on a surround of luma 10.
std::vector<uint8_t> LensFrame(int width, int height) {
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height + 2 * ((width + 1) / 2) * ((height + 1) / 2), 128);
  const double cx = width * 0.5, cy = height * 0.5;
  const double r = (width < height ? width : height) * 0.48;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double dx = x - cx, dy = y - cy;
      uint8_t value = 10;
      if (dx * dx + dy * dy <= r * r) value = (x % 48 < 3 || y % 48 < 3) ? 40 : 170;
      frame[static_cast<size_t>(y) * width + x] = value;
    }
  }
  return frame;
}

void BM_DetectEllipse(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  std::vector<uint8_t> frame = LensFrame(width, height);
  FrameDesc desc{width, height, ColorFormatYUV420, frame.data(), nullptr};
  CalibrationEllipse out{};
  for (auto _ : state) {
    DetectEllipse(&desc, &out);
    benchmark::DoNotOptimize(out);
  }
  state.counters["radius_px"] = out.horizontalRadius * width;
  state.SetLabel("baseline=BM_FrameBaseline/" + std::to_string(width) + "/" + std::to_string(height));
}

// One steady frame of the same source: quad, 1920 x 1080, bilinear.
void BM_FrameBaseline(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  std::vector<uint8_t> frame = LensFrame(width, height);
  FrameDesc desc{width, height, ColorFormatYUV420, frame.data(), nullptr};
  const uint32_t outW = 1920, outH = 1080;
  std::vector<uint8_t> out(outW * outH * 3 / 2);
  OruFishEyeCore core;
  core.CreateInstance();
  core.RequestOpenCL(false);
  core.SetLayoutMode(LayoutQuad);
  core.SetQualityLevel(5);
  const float r = (width < height ? width : height) * 0.48f;
  core.SetCalibrationEllipse(0.5f, 0.5f, r / width, r / height, 0.0f);
  core.ProcessFrame(&desc, outW, outH, ColorFormatYUV420, out.data(), 0); // the tables
  for (auto _ : state) {
    core.ProcessFrame(&desc, outW, outH, ColorFormatYUV420, out.data(), 0);
    benchmark::DoNotOptimize(out.data());
  }
}

// Baseline: read every luma byte once.
void BM_LumaPass(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  std::vector<uint8_t> frame = LensFrame(width, height);
  const size_t n = static_cast<size_t>(width) * height;
  for (auto _ : state) {
    uint32_t sum = 0;
    for (size_t k = 0; k < n; ++k) sum += frame[k];
    benchmark::DoNotOptimize(sum);
  }
}

} // namespace

BENCHMARK(BM_LumaPass)->Args({1920, 1080})->Args({2880, 2880})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectEllipse)->Args({1920, 1080})->Args({2880, 2880})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameBaseline)->Args({1920, 1080})->Args({2880, 2880})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
