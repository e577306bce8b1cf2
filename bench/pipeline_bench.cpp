// Steady-state frames of the dewarp pipeline on the processor (tables
// built in the first frame, reused afterwards) from 2048 x 2048 and
// 2880 x 2880 fisheye frames, and a navigation step at quality level 0 (a
// view change and its frame, which builds a coarse table), each beside a
// memcpy of the least bytes the remap must move: the tables it reads (Y and
// UV, four bytes an entry) plus the output it writes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/oru_fisheye_core.h"
#include "engine/fish_eye_instance.h"
#include "engine/plan_frame.h"
#include "formats/frame_planes.h"
#include "geometry/view_mapper.h"
#include "gpu/opencl_backend.h"
#include "remap/processor_backend.h"
#include "remap/table_storage.h"

namespace {

constexpr int kOutWidth = 1920;
constexpr int kOutHeight = 1080;

size_t YuvBytes(size_t w, size_t h) { return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2); }

// A core with one engine on the processor path, a square fisheye frame
// (a pattern inside the lens circle) and a 1920 x 1080 destination.
class PipelineRig {
public:
  // oblique: view 0 turned 40 degrees and tilted 30 degrees, so that its
  // rows cross the source rows (a harder access pattern than the axis view).
  PipelineRig(int sourceSize, ColorFormat format, int32_t layout, int32_t quality, bool oblique)
      : format_(format) {
    core_.CreateInstance();
    FishEyeInstance* engine = core_.Instance();
    engine->DeviceBackend().openCLProbe = [] { return false; };
    core_.RequestOpenCL(false);
    engine->SetCalibrationEllipse(0.5f, 0.5f, 0.48f, 0.48f, 0.0f);
    engine->GetViewOptions()->layoutMode = layout;
    engine->GetViewOptions()->mountMode = MountCeiling;
    if (oblique) {
      engine->GetViewOptions()->tilt[0] = 30;
      engine->GetViewOptions()->pan[0] = 40;
    }
    for (int v = 1; v < kViewCount; ++v) {
      engine->GetViewOptions()->tilt[v] = 40;
      engine->GetViewOptions()->pan[v] = 90 * v;
    }
    engine->SetQualityLevel(quality);
    source_.resize(YuvBytes(sourceSize, sourceSize));
    for (size_t i = 0; i < source_.size(); ++i) source_[i] = static_cast<uint8_t>((i * 13) ^ (i >> 11));
    desc_ = FrameDesc{sourceSize, sourceSize, format, source_.data(), nullptr};
    destination_.resize(YuvBytes(kOutWidth, kOutHeight));
    Frame(); // builds the tables
    Frame(); // level 0: a resting view may refine once
  }
  void Frame() {
    core_.ProcessFrame(&desc_, kOutWidth, kOutHeight, format_, destination_.data(), 0);
    benchmark::DoNotOptimize(destination_.data());
  }
  FishEyeInstance* Engine() { return core_.Instance(); }
  const std::vector<uint8_t>& Source() const { return source_; }
  OruFishEyeCore& Core() { return core_; }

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
  const int source = static_cast<int>(state.range(0));
  const ColorFormat format = static_cast<ColorFormat>(state.range(1));
  const int32_t layout = static_cast<int32_t>(state.range(2));
  const int32_t quality = static_cast<int32_t>(state.range(3));
  PipelineRig rig(source, format, layout, quality, state.range(4) != 0);
  for (auto _ : state) rig.Frame();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MinimalBytes()));
}
// Arguments: source size, format (0 planar, 3 NV12), layout, quality level
// (4 nearest, 5 bilinear), oblique view 0.
BENCHMARK(BM_Frame)
    ->ArgNames({"source", "format", "layout", "quality", "oblique"})
    ->ArgsProduct({{2048, 2880}, {ColorFormatYUV420, ColorFormatNV12}, {LayoutSingle}, {4, 5}, {1}})
    ->Args({2048, ColorFormatYUV420, LayoutSingle, 4, 0})
    ->Args({2048, ColorFormatNV12, LayoutSingle, 4, 0})
    ->ArgsProduct({{2048}, {ColorFormatYUV420, ColorFormatNV12}, {LayoutQuad, LayoutDualPerimeter}, {4, 5}, {0}})
    ->Unit(benchmark::kMicrosecond);

// A navigation step at quality level 0: the view turns by one degree and
// the next frame is dewarped, which builds the changed view's table with
// skip 4 (a coarse table) and remaps through it. The turn alternates so
// that the view stays where it was.
void BM_NavigationStep(benchmark::State& state) {
  const int source = static_cast<int>(state.range(0));
  const int32_t layout = static_cast<int32_t>(state.range(1));
  PipelineRig rig(source, ColorFormatYUV420, layout, 0, true);
  OruFishEyeCore& core = rig.Core();
  float pan = 40.0f;
  for (auto _ : state) {
    pan = pan == 40.0f ? 41.0f : 40.0f;
    core.SetViewAngles(pan, -30.0f, 1.0f, 1);
    rig.Frame();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MinimalBytes()));
}
BENCHMARK(BM_NavigationStep)
    ->ArgNames({"source", "layout"})
    ->Args({2048, LayoutSingle})
    ->Args({2880, LayoutSingle})
    ->Args({2048, LayoutQuad})
    ->Unit(benchmark::kMicrosecond);

// A new view every frame at quality level 4: the view turns by one degree
// and the next frame rebuilds the whole table (skip 1) and remaps through
// it, the delay a host sees at every view change.
void BM_NewViewEveryFrame(benchmark::State& state) {
  PipelineRig rig(static_cast<int>(state.range(0)), ColorFormatYUV420, LayoutSingle, 4, true);
  OruFishEyeCore& core = rig.Core();
  float pan = 40.0f;
  for (auto _ : state) {
    pan = pan == 40.0f ? 41.0f : 40.0f;
    core.SetViewAngles(pan, -30.0f, 1.0f, 1);
    rig.Frame();
  }
}
BENCHMARK(BM_NewViewEveryFrame)->ArgNames({"source"})->Arg(2048)->Unit(benchmark::kMicrosecond);

// The remap alone of the single view (no destination clearing): the rig's
// settings planned into its own frame plan, the view's table built on a
// processor backend of its own, and two views rendered through it so that
// its walk copies are made, as the engine's frames make them.
void BM_SingleRemapOnly(benchmark::State& state) {
  PipelineRig rig(2048, ColorFormatYUV420, LayoutSingle, 4, false);
  FishEyeInstance* engine = rig.Engine();
  std::vector<uint8_t> source = rig.Source();
  std::vector<uint8_t> destination(YuvBytes(kOutWidth, kOutHeight));
  const OruPlanes planes = ContiguousPlanes(2048, 2048, ColorFormatYUV420, source.data(), nullptr);
  const FrameDestination target{kOutWidth, kOutHeight, ColorFormatYUV420, destination.data()};
  ProcessorBackend backend;
  FramePlan plan = PlanFrame(engine->Settings().SettingsForFrame(), planes, target, backend.Capabilities());
  const ImageDesc& view = plan.views[0].view;
  RemapTable table;
  AllocateRemapTable(&table, int64_t{view.width} * view.height, ChromaSamples(view.width, view.height));
  table.pixelCount = view.width * view.height;
  ViewMapper mapper(&plan.views[0].source, &view, &plan.ellipse, &plan.ellipseAngle);
  const int skip = plan.views[0].skip;
  if (!backend.BuildTable(plan, 0, mapper, table, skip)) {
    state.SkipWithError("the table could not be built");
    FreeRemapTable(&table);
    return;
  }
  backend.NoteBuilt(0, plan.views[0].key, skip);
  for (int frame = 0; frame < 2; ++frame) {
    if (backend.RenderView(plan, 0, table) != ViewResult::Written) {
      state.SkipWithError("the view could not be rendered");
      FreeRemapTable(&table);
      return;
    }
  }
  ProcessorViewCache walk = backend.ViewCache(0);
  for (auto _ : state) {
    ApplyRemapCpu(plan.views[0], table, walk, plan.bilinear, StoresOfFrame(plan));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MinimalBytes()));
  FreeRemapTable(&table);
}
BENCHMARK(BM_SingleRemapOnly)->Unit(benchmark::kMicrosecond);

// A decoded 2880 x 2880 I420 frame as FFmpeg's H.264 decoder lays it out
// (luma rows of 2880 bytes, chroma rows of 1440 bytes in rows of 1472,
// each plane apart) into a tight 1920 x 1080 frame, steady: 0 the chroma
// packed first and the frame through ProcessFrame (what a host without
// frames with strides does), 1 the decoded planes through
// PropertyProcessPlanes in place, 2 a tight frame through ProcessFrame
// (no copy needed: the floor).
void BM_DecodedFrame(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  constexpr int kSize = 2880, kChromaStride = 1472;
  PipelineRig rig(kSize, ColorFormatYUV420, LayoutSingle, 4, true);
  OruFishEyeCore& core = rig.Core();
  std::vector<uint8_t> luma(static_cast<size_t>(kSize) * kSize, 90);
  std::vector<uint8_t> u(static_cast<size_t>(kChromaStride) * kSize / 2, 100), v(u.size(), 160);
  for (size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<uint8_t>((i * 13) ^ (i >> 11));
  std::vector<uint8_t> tight(YuvBytes(kSize, kSize), 128);
  std::memcpy(tight.data(), luma.data(), luma.size());
  std::vector<uint8_t> out(YuvBytes(kOutWidth, kOutHeight));
  OruPlanesFrame planes{};
  planes.header.size = sizeof planes;
  planes.source = OruPlanes{kSize, kSize, ColorFormatYUV420, 0, {luma.data(), u.data(), v.data()},
                            {kSize, kChromaStride, kChromaStride}};
  planes.destination = OruPlanes{kOutWidth, kOutHeight, ColorFormatYUV420, 0,
                                 {out.data(), out.data() + kOutWidth * kOutHeight,
                                  out.data() + kOutWidth * kOutHeight + (kOutWidth / 2) * (kOutHeight / 2)},
                                 {kOutWidth, kOutWidth / 2, kOutWidth / 2}};
  const int32_t id = PropertyProcessPlanes;
  auto frame = [&] {
    if (mode == 1) {
      core.SetProperty(&id, &planes);
      return;
    }
    if (mode == 0) {
      uint8_t* chroma = tight.data() + luma.size();
      const size_t cw = kSize / 2, ch = kSize / 2;
      for (size_t y = 0; y < ch; ++y) std::memcpy(chroma + y * cw, u.data() + y * kChromaStride, cw);
      for (size_t y = 0; y < ch; ++y) std::memcpy(chroma + (ch + y) * cw, v.data() + y * kChromaStride, cw);
    }
    FrameDesc desc{kSize, kSize, ColorFormatYUV420, mode == 0 ? luma.data() : tight.data(),
                   mode == 0 ? tight.data() + luma.size() : nullptr};
    core.ProcessFrame(&desc, kOutWidth, kOutHeight, ColorFormatYUV420, out.data(), 0);
  };
  frame();
  frame(); // the tables of the frame's strides
  for (auto _ : state) {
    frame();
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_DecodedFrame)->ArgName("path")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
