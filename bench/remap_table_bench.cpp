// Cost of building a remap table on the processor: a 1920 x 1080
// rectilinear view of a 2048 x 2048 and a 2880 x 2880 fisheye at skips 1
// and 4, beside a loop
// that only writes the four arrays (the floor for this work), and the
// one-time fill of the geometry tables, and the table of each lens model.
// Counters: ns per computed pixel.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "geometry/lens_model.h"
#include "geometry/remap_table.h"
#include "geometry/transform_chain.h"
#include "geometry/trig_tables.h"
#include "hwy/targets.h"

namespace {

// The tables are filled once per process, so this is registered first and
// runs a single iteration: it times the real first fill, before any other
// benchmark touches the tables. Counter: ns per arctangent lookup entry.
void BM_InitGeometryTables(benchmark::State& state) {
  for (auto _ : state) InitGeometryTables();
  state.counters["ns_per_lookup_entry"] =
      benchmark::Counter(static_cast<double>(kAtanLookupSize), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_InitGeometryTables)->Iterations(1)->Unit(benchmark::kMillisecond);

constexpr int kSrc = 2048, kW = 1920, kH = 1080;

struct Fixture {
  SourceDesc source;
  ImageDesc view;
  EllipsePixels ellipse;
  float angle = 0.0f;
  ViewMapper mapper;
  std::vector<int32_t> Y, Yx, Yy, UV;

  explicit Fixture(int size = kSrc, ProjectionType projection = ProjectionRectilinear)
      : ellipse{size / 2, size / 2, static_cast<float>(size / 2), static_cast<float>(size / 2)} {
    source.frameWidth = source.width = source.frameHeight = source.height = source.stride = size;
    source.bitsPerPixel = 8;
    source.formatClass = FormatClassPlanar;
    source.projection = ProjectionEquidistant;
    source.fovDeg = 180.0f;
    source.yawDeg = 20.0f;
    source.pitchDeg = 15.0f;
    view.width = view.stride = kW;
    view.height = kH;
    view.formatClass = FormatClassPlanar;
    view.projection = projection;
    view.fovDeg = 90.0f;
    mapper.Reset(&source, &view, &ellipse, &angle);
    Y.resize(kW * kH);
    Yx.resize(kW * kH);
    Yy.resize(kW * kH);
    UV.resize((kW / 2) * (kH / 2));
  }
};

void BM_BuildRemapTable(benchmark::State& state) {
  static Fixture small(2048), large(2880);
  Fixture& f = state.range(0) == 2880 ? large : small;
  const int skip = static_cast<int>(state.range(1));
  for (auto _ : state) {
    BuildRemapTable(f.source, f.view, f.mapper, f.Y.data(), f.Yx.data(), f.Yy.data(), f.UV.data(), skip);
    benchmark::ClobberMemory();
  }
  const double computed = static_cast<double>((kW + skip - 1) / skip) * ((kH + skip - 1) / skip);
  state.counters["ns_per_computed_pixel"] =
      benchmark::Counter(computed * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BuildRemapTable)
    ->ArgNames({"source", "skip"})
    ->ArgsProduct({{2048, 2880}, {1, 4}})
    ->Unit(benchmark::kMillisecond);

// The same table (2048 source, skip 1) for each lens model: model:0 is the
// equidistant lens of the rows above; the others add the lens curve's
// stage, which the rows run point by point after the sphere stage.
void BM_BuildRemapTableLensModel(benchmark::State& state) {
  LensModelParams params;
  params.model = static_cast<int32_t>(state.range(0));
  if (params.model == LensKindPolynomial) {
    params.count = 3;
    params.coefficients[0] = 0.62f;
    params.coefficients[1] = 0.02f;
    params.coefficients[2] = -0.015f;
  } else if (params.model == LensKindTable) {
    params.count = 6;
    const float angles[] = {15, 30, 45, 60, 75, 90}, radii[] = {0.19f, 0.37f, 0.53f, 0.68f, 0.80f, 0.91f};
    std::copy(angles, angles + 6, params.angles);
    std::copy(radii, radii + 6, params.radii);
  }
  static LensCurve curve;
  Fixture f;
  if (params.model != LensKindEquidistant) {
    if (!LensCurve::Make(params, 180.0f, &curve)) {
      state.SkipWithError("no curve");
      return;
    }
    f.source.lens = &curve;
    f.mapper.Reset(&f.source, &f.view, &f.ellipse, &f.angle);
  }
  for (auto _ : state) {
    BuildRemapTable(f.source, f.view, f.mapper, f.Y.data(), f.Yx.data(), f.Yy.data(), f.UV.data(), 1);
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_computed_pixel"] =
      benchmark::Counter(static_cast<double>(kW) * kH * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BuildRemapTableLensModel)->ArgName("model")->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// The view mapper's rows alone for the whole view, with the scalar row
// loops (target:0) or those of the k-th SIMD target this machine supports,
// for a rectilinear view (projection:0, its own row loop) or an
// equirectangular one (projection:1, the sphere stage's row loop).
void BM_MapRows(benchmark::State& state) {
  static Fixture rectilinear(kSrc, ProjectionRectilinear), equirectangular(kSrc, ProjectionEquirectangular);
  Fixture& f = state.range(1) == 0 ? rectilinear : equirectangular;
  const int k = static_cast<int>(state.range(0));
  ViewMapperRowLoops loops = ReferenceViewMapperRowLoops();
  if (k > 0) {
    const std::vector<int64_t> targets = hwy::SupportedAndGeneratedTargets();
    if (k > static_cast<int>(targets.size())) {
      state.SkipWithError("no such target");
      return;
    }
    hwy::SetSupportedTargetsForTest(targets[k - 1]);
    loops = ChosenTargetViewMapperRowLoops();
    hwy::SetSupportedTargetsForTest(0);
    state.SetLabel(hwy::TargetName(targets[k - 1]));
  }
  std::vector<float> px(kW), py(kW);
  std::vector<uint8_t> ok(kW);
  for (auto _ : state) {
    for (int y = 0; y < kH; ++y) f.mapper.MapRowWith(loops, y, 0, kW, 1, px.data(), py.data(), ok.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MapRows)
    ->ArgNames({"target", "projection"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The floor: zero the arrays and write every entry once, with no geometry.
void BM_WriteArraysOnly(benchmark::State& state) {
  static Fixture f;
  for (auto _ : state) {
    std::fill(f.Y.begin(), f.Y.end(), 0);
    std::fill(f.Yx.begin(), f.Yx.end(), 0);
    std::fill(f.Yy.begin(), f.Yy.end(), 0);
    std::fill(f.UV.begin(), f.UV.end(), 0);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const int i = y * kW + x;
        f.Y[i] = y * kSrc + x;
        f.Yx[i] = x << 10;
        f.Yy[i] = y << 10;
      }
    }
    for (int j = 0; j < kH / 2; ++j) {
      for (int i = 0; i < kW / 2; ++i) f.UV[j * (kW / 2) + i] = j * kSrc / 2 + i;
    }
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_computed_pixel"] = benchmark::Counter(
      static_cast<double>(kW) * kH * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WriteArraysOnly)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
