// The GPU path on the installed OpenCL runtime beside the processor path,
// in the same run: steady-state frames and table builds of a 1920 x 1080
// single view of a 2048 x 2048 frame and of the quad layout, and where a
// GPU frame's time goes (the source upload, the remap kernels, the map and
// unmap of the outputs, the quad's kernels), timed by running the same
// calls the frame makes one group at a time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/oru_fisheye_core.h"
#include "engine/fish_eye_instance.h"
#include "engine/plan_frame.h"
#include "formats/frame_planes.h"
#include "geometry/view_mapper.h"
#include "gpu/opencl_backend.h"
#include "gpu/opencl_state.h"
#include "geometry/remap_table.h"
#include "gpu/opencl_wrapper.h"

namespace {

constexpr int kSourceSize = 2048;
constexpr int kOutWidth = 1920;
constexpr int kOutHeight = 1080;

size_t YuvBytes(size_t w, size_t h) { return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2); }

// A core on the GPU path (probe taken as passed) or on the processor, with
// a 2048 x 2048 planar fisheye frame and a 1920 x 1080 destination.
class Rig {
public:
  Rig(bool gpu, int32_t layout, int32_t quality = 4) {
    core_.CreateInstance();
    FishEyeInstance* engine = core_.Instance();
    engine->DeviceBackend().openCLProbe = gpu ? +[] { return true; } : +[] { return false; };
    core_.RequestOpenCL(gpu);
    engine->SetCalibrationEllipse(0.5f, 0.5f, 0.48f, 0.48f, 0.0f);
    engine->GetViewOptions()->layoutMode = layout;
    for (int v = 1; v < kViewCount; ++v) {
      engine->GetViewOptions()->tilt[v] = 40;
      engine->GetViewOptions()->pan[v] = 90 * v;
    }
    engine->SetQualityLevel(quality); // 4 nearest, 5 bilinear, full density
    source_.resize(YuvBytes(kSourceSize, kSourceSize));
    for (size_t i = 0; i < source_.size(); ++i) source_[i] = static_cast<uint8_t>((i * 13) ^ (i >> 11));
    desc_ = FrameDesc{kSourceSize, kSourceSize, ColorFormatYUV420, source_.data(), nullptr};
    destination_.resize(YuvBytes(kOutWidth, kOutHeight));
    Frame();
    Frame();
    ok_ = engine->DeviceBackend().enabled == gpu;
  }
  void Frame() {
    core_.ProcessFrame(&desc_, kOutWidth, kOutHeight, ColorFormatYUV420, destination_.data(), 0);
    benchmark::DoNotOptimize(destination_.data());
  }
  // The next frame rebuilds every view's table: the lens's field of view
  // moves by a degree, which every view's key holds.
  void InvalidateTables() { core_.SetFisheyeFov(core_.GetFisheyeFov() == 180 ? 181 : 180); }
  bool ok() const { return ok_; }
  FishEyeInstance* Engine() { return core_.Instance(); }
  // The plan of the frames above, made again from the settings in force,
  // this source and destination and the capabilities of the backend that
  // ran them: the views, sizes and addresses the backend's steps take.
  FramePlan PlannedFrame() {
    FishEyeInstance* engine = core_.Instance();
    const BackendCapabilities backend =
        engine->DeviceBackend().enabled ? engine->DeviceBackend().Capabilities() : BackendCapabilities{};
    return PlanFrame(engine->Settings().SettingsForFrame(),
                     ContiguousPlanes(kSourceSize, kSourceSize, ColorFormatYUV420, source_.data(), nullptr),
                     FrameDestination{kOutWidth, kOutHeight, ColorFormatYUV420, destination_.data()}, backend);
  }
  uint8_t* Source() { return source_.data(); }

private:
  OruFishEyeCore core_;
  std::vector<uint8_t> source_;
  std::vector<uint8_t> destination_;
  FrameDesc desc_{};
  bool ok_ = false;
};

// Arguments: 1 GPU, 0 processor; the layout.
void BM_Frame(benchmark::State& state) {
  Rig rig(state.range(0) != 0, static_cast<int32_t>(state.range(1)));
  if (!rig.ok()) {
    state.SkipWithError("the GPU path is not available");
    return;
  }
  for (auto _ : state) rig.Frame();
}
BENCHMARK(BM_Frame)
    ->ArgNames({"gpu", "layout"})
    ->Args({0, LayoutSingle})
    ->Args({1, LayoutSingle})
    ->Args({0, LayoutQuad})
    ->Args({1, LayoutQuad})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// A steady frame of the single view at the bilinear level 5, whose luma
// kernel costs the most per pixel. Argument: 1 GPU, 0 processor.
void BM_FrameBilinear(benchmark::State& state) {
  Rig rig(state.range(0) != 0, LayoutSingle, 5);
  if (!rig.ok()) {
    state.SkipWithError("the GPU path is not available");
    return;
  }
  for (auto _ : state) rig.Frame();
}
BENCHMARK(BM_FrameBilinear)->ArgName("gpu")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A frame whose tables are all rebuilt (view direction changed).
void BM_FrameWithTableBuild(benchmark::State& state) {
  Rig rig(state.range(0) != 0, static_cast<int32_t>(state.range(1)));
  if (!rig.ok()) {
    state.SkipWithError("the GPU path is not available");
    return;
  }
  for (auto _ : state) {
    rig.InvalidateTables();
    rig.Frame();
  }
}
BENCHMARK(BM_FrameWithTableBuild)
    ->ArgNames({"gpu", "layout"})
    ->Args({0, LayoutSingle})
    ->Args({1, LayoutSingle})
    ->Args({0, LayoutQuad})
    ->Args({1, LayoutQuad})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// A dual-panorama frame turned by 30 degrees from the last one: the
// processor shifts columns of its kept tables, the device rebuilds the two
// half-turn tables and turns them by the same shift before the splice.
void BM_DualTurn(benchmark::State& state) {
  Rig rig(state.range(0) != 0, LayoutDualPerimeter);
  if (!rig.ok()) {
    state.SkipWithError("the GPU path is not available");
    return;
  }
  int32_t pan = 0;
  for (auto _ : state) {
    pan = (pan + 30) % 360;
    rig.Engine()->GetViewOptions()->pan[0] = pan;
    rig.Frame();
  }
}
BENCHMARK(BM_DualTurn)->ArgName("gpu")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The table build of the single view alone: BuildRemapTable on the
// processor, SphereTransformByGPU (and the wait for it) on the device.
void BM_TableBuildOnly(benchmark::State& state) {
  const bool gpu = state.range(0) != 0;
  Rig rig(gpu, LayoutSingle);
  if (!rig.ok()) {
    state.SkipWithError("the GPU path is not available");
    return;
  }
  FishEyeInstance* e = rig.Engine();
  const FramePlan plan = rig.PlannedFrame();
  const ViewPlan& view = plan.views[0];
  const ViewMapper mapper(&view.source, &view.view, &plan.ellipse, &plan.ellipseAngle);
  const size_t pixels = static_cast<size_t>(view.view.width) * view.view.height;
  const size_t cells = static_cast<size_t>((view.view.width + 1) / 2) * ((view.view.height + 1) / 2);
  std::vector<int32_t> Y(pixels), Yx(pixels), Yy(pixels), UV(cells);
  for (auto _ : state) {
    if (gpu) {
      e->DeviceBackend().SphereTransformByGPU(plan, 0, mapper, 1);
      e->DeviceBackend().runtime->Finish(e->DeviceBackend().state.clQueue);
    } else {
      BuildRemapTable(view.source, view.view, mapper, Y.data(), Yx.data(), Yy.data(), UV.data(), 1);
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TableBuildOnly)->ArgName("gpu")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The parts of a steady GPU frame of the single view (argument 0: upload
// of the source, or on a device that shares host memory the buffers made
// over it, 1: luma and chroma kernels, 2: map and unmap of the outputs)
// and of the quad layout (3: the luma and chroma kernels of each of its
// four views, each into its quarter of the frame: the same pixels as part
// 1; 4: the same in one launch for the luma and one for the chroma of the
// four views, as a frame runs them on a device that shares host memory),
// each the frame's own calls followed by a wait. Wall-clock time
// throughout: the device works on threads of its own.
void BM_GpuFramePart(benchmark::State& state) {
  const int part = static_cast<int>(state.range(0));
  const bool quad = part >= 3;
  Rig rig(true, quad ? LayoutQuad : LayoutSingle);
  if (!rig.ok()) {
    state.SkipWithError("the GPU path is not available");
    return;
  }
  FishEyeInstance* e = rig.Engine();
  COruOpenCLWrapper* cl = e->DeviceBackend().runtime;
  OpenCLState& gpu = e->DeviceBackend().state;
  const size_t sourceLuma = static_cast<size_t>(kSourceSize) * kSourceSize;
  const size_t sourceChroma = YuvBytes(kSourceSize, kSourceSize) - sourceLuma;
  const FramePlan plan = rig.PlannedFrame();
  const ImageDesc& out = plan.views[0].view;
  const size_t pixels = static_cast<size_t>(out.width) * out.height;
  const size_t cells = static_cast<size_t>((out.width + 1) / 2) * ((out.height + 1) / 2);
  // A device that shares host memory reads the host's source in place
  // through buffers made over it for each frame (released at the frame's
  // end); here the bench makes them and lends them to the backend for the
  // kernels. The others hold a copy that each frame uploads.
  const bool overHost = gpu.hostUnified;
  auto wrapSource = [&] {
    const cl_mem_flags flags = CL_MEM_READ_ONLY | CL_MEM_USE_HOST_PTR;
    gpu.clSrcY = cl->CreateBuffer(gpu.clContext, flags, sourceLuma, rig.Source(), nullptr);
    gpu.clSrcUV = cl->CreateBuffer(gpu.clContext, flags, sourceChroma, rig.Source() + sourceLuma, nullptr);
  };
  auto releaseSource = [&] {
    if (gpu.clSrcY != nullptr) cl->ReleaseMemObject(gpu.clSrcY);
    if (gpu.clSrcUV != nullptr) cl->ReleaseMemObject(gpu.clSrcUV);
    gpu.clSrcY = gpu.clSrcUV = nullptr;
  };
  if (overHost) wrapSource();
  if (gpu.clSrcY == nullptr || gpu.clSrcUV == nullptr) {
    if (overHost) releaseSource();
    state.SkipWithError("no source buffers on the device");
    return;
  }
  for (auto _ : state) {
    switch (part) {
      case 0:
        if (overHost) {
          releaseSource();
          wrapSource();
          break;
        }
        cl->EnqueueWriteBuffer(gpu.clQueue, gpu.clSrcY, CL_FALSE, 0, sourceLuma, rig.Source(), 0, nullptr, nullptr);
        cl->EnqueueWriteBuffer(gpu.clQueue, gpu.clSrcUV, CL_FALSE, 0, sourceChroma, rig.Source() + sourceLuma, 0,
                               nullptr, nullptr);
        break;
      case 1:
        e->DeviceBackend().EnqueueRemapKernels(plan, 0);
        break;
      case 2: {
        void* y = cl->EnqueueMapBuffer(gpu.clQueue, gpu.clDstY[0], CL_FALSE, CL_MAP_READ, 0, pixels, 0, nullptr,
                                       nullptr, nullptr);
        void* uv = cl->EnqueueMapBuffer(gpu.clQueue, gpu.clDstUV[0], CL_FALSE, CL_MAP_READ, 0, 2 * cells, 0, nullptr,
                                        nullptr, nullptr);
        cl->Finish(gpu.clQueue);
        if (y != nullptr) cl->EnqueueUnmapMemObject(gpu.clQueue, gpu.clDstY[0], y, 0, nullptr, nullptr);
        if (uv != nullptr) cl->EnqueueUnmapMemObject(gpu.clQueue, gpu.clDstUV[0], uv, 0, nullptr, nullptr);
        break;
      }
      case 3:
        for (int v = 0; v < kViewCount; ++v) e->DeviceBackend().EnqueueRemapKernels(plan, v);
        break;
      default:
        e->DeviceBackend().EnqueueQuadRemapKernels(plan);
        break;
    }
    cl->Finish(gpu.clQueue);
    benchmark::ClobberMemory();
  }
  // The source buffers go before the backend forgets them; a host-unified
  // device's frames make their own.
  cl->Finish(gpu.clQueue);
  if (overHost) releaseSource();
}
BENCHMARK(BM_GpuFramePart)->ArgName("part")->DenseRange(0, 4)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
