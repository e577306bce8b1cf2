// The GPU path on the installed OpenCL runtime beside the processor path,
// in the same run: steady-state frames and table builds of a 1920 x 1080
// single view of a 2048 x 2048 frame and of the quad layout, and where a
// GPU frame's time goes (the source upload, the remap kernels, the map and
// unmap of the outputs, the quad merge and read-back), timed by running
// the same calls the frame makes one group at a time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/oru_fisheye_core.h"
#include "engine/fish_eye_instance.h"
#include "gpu/opencl_backend.h"
#include "gpu/opencl_state.h"
#include "geometry/remap_table.h"
#include "gpu/opencl_wrapper.h"
#include "gpu/remap_launch.h"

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
    engine->opencl->openCLProbe = gpu ? +[] { return true; } : +[] { return false; };
    core_.RequestOpenCL(gpu);
    engine->ellipse = CalibrationEllipse{0.5f, 0.5f, 0.48f, 0.48f, 0.0f};
    engine->ellipseSet = true;
    engine->ellipseChanged = true;
    engine->pendingOptions.layoutMode = layout;
    for (int v = 1; v < kViewCount; ++v) {
      engine->pendingOptions.tilt[v] = 40;
      engine->pendingOptions.pan[v] = 90 * v;
    }
    engine->SetQualityLevel(quality); // 4 nearest, 5 bilinear, full density
    source_.resize(YuvBytes(kSourceSize, kSourceSize));
    for (size_t i = 0; i < source_.size(); ++i) source_[i] = static_cast<uint8_t>((i * 13) ^ (i >> 11));
    desc_ = FrameDesc{kSourceSize, kSourceSize, ColorFormatYUV420, source_.data(), nullptr};
    destination_.resize(YuvBytes(kOutWidth, kOutHeight));
    Frame();
    Frame();
    ok_ = engine->opencl->openCLEnabled == gpu;
  }
  void Frame() {
    core_.ProcessFrame(&desc_, kOutWidth, kOutHeight, ColorFormatYUV420, destination_.data(), 0);
    benchmark::DoNotOptimize(destination_.data());
  }
  // The next frame rebuilds every view's table.
  void InvalidateTables() { core_.Instance()->qualityChanged = true; }
  bool ok() const { return ok_; }
  FishEyeInstance* Engine() { return core_.Instance(); }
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
  const ViewPlan& view = e->plan.views[0];
  RemapTable& t = e->remap[0];
  for (auto _ : state) {
    if (gpu) {
      e->opencl->SphereTransformByGPU(e->plan, 0, 1);
      e->opencl->openCL->Finish(e->opencl->state.clQueue);
    } else {
      BuildRemapTable(view.source, view.view, view.mapper, t.Y, t.Y_x, t.Y_y, t.UV, 1);
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TableBuildOnly)->ArgName("gpu")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The parts of a steady GPU frame of the single view (argument 0: upload
// of the source, or on a device that shares host memory the buffers made
// over it, 1: luma and chroma kernels, 2: map and unmap of the
// outputs) and of the quad layout (3: the merge kernels, 4: the read-back
// of the merged frame), each the frame's own calls followed by a wait.
// Wall-clock time throughout: the device works on threads of its own.
void BM_GpuFramePart(benchmark::State& state) {
  const int part = static_cast<int>(state.range(0));
  Rig rig(true, part >= 3 ? LayoutQuad : LayoutSingle);
  if (!rig.ok()) {
    state.SkipWithError("the GPU path is not available");
    return;
  }
  FishEyeInstance* e = rig.Engine();
  COruOpenCLWrapper* cl = e->opencl->openCL;
  const size_t sourceLuma = static_cast<size_t>(kSourceSize) * kSourceSize;
  const size_t sourceChroma = YuvBytes(kSourceSize, kSourceSize) - sourceLuma;
  const ImageDesc& out = e->plan.views[0].view;
  const size_t pixels = static_cast<size_t>(out.width) * out.height;
  const size_t cells = static_cast<size_t>((out.width + 1) / 2) * ((out.height + 1) / 2);
  const size_t frameLuma = static_cast<size_t>(out.frameWidth) * out.frameHeight;
  const size_t frameChroma = YuvBytes(out.frameWidth, out.frameHeight) - frameLuma;
  std::vector<uint8_t> readBack(frameLuma + frameChroma);
  // A device that shares host memory reads the host's source in place
  // through buffers made over it for each frame (released at the frame's
  // end); the others hold a copy that each frame uploads.
  OpenCLState& gpu = e->opencl->state;
  const bool overHost = gpu.hostUnified;
  cl_mem srcY = gpu.clSrcY;
  cl_mem srcUV = gpu.clSrcUV;
  auto wrapSource = [&] {
    const cl_mem_flags flags = CL_MEM_READ_ONLY | CL_MEM_USE_HOST_PTR;
    srcY = cl->CreateBuffer(gpu.clContext, flags, sourceLuma, rig.Source(), nullptr);
    srcUV = cl->CreateBuffer(gpu.clContext, flags, sourceChroma, rig.Source() + sourceLuma, nullptr);
  };
  auto releaseSource = [&] {
    if (srcY != nullptr) cl->ReleaseMemObject(srcY);
    if (srcUV != nullptr) cl->ReleaseMemObject(srcUV);
    srcY = srcUV = nullptr;
  };
  if (overHost) wrapSource();
  if (srcY == nullptr || srcUV == nullptr) {
    if (overHost) releaseSource();
    state.SkipWithError("no source buffers on the device");
    return;
  }
  auto setArgs = [&](cl_kernel kernel, std::initializer_list<cl_mem> buffers) {
    cl_uint index = 0;
    for (cl_mem buffer : buffers) cl->SetKernelArg(kernel, index++, sizeof(cl_mem), &buffer);
  };
  for (auto _ : state) {
    switch (part) {
      case 0:
        if (overHost) {
          releaseSource();
          wrapSource();
          break;
        }
        cl->EnqueueWriteBuffer(gpu.clQueue, srcY, CL_FALSE, 0, sourceLuma, rig.Source(), 0, nullptr, nullptr);
        cl->EnqueueWriteBuffer(gpu.clQueue, srcUV, CL_FALSE, 0, sourceChroma, rig.Source() + sourceLuma, 0, nullptr, nullptr);
        break;
      case 1: {
        setArgs(e->opencl->state.kernels[KernelLookupTable], {srcY, e->opencl->state.clDstY[0], e->opencl->state.clY[0]});
        // Launched as the frame launches them.
        size_t maxGroupItems = 0;
        cl->GetDeviceInfo(e->opencl->state.clDevice, CL_DEVICE_MAX_WORK_GROUP_SIZE, sizeof(maxGroupItems), &maxGroupItems, nullptr);
        size_t lumaItems = pixels, chromaItems = cells;
        if (ViewRowsCrossSourceRows(e->plan.views[0].mapper, out.width, out.height)) {
          const RemapLaunch luma = RemapLaunchFor(out.width, out.height, maxGroupItems);
          cl->EnqueueNDRangeKernel(e->opencl->state.clQueue, e->opencl->state.kernels[KernelLookupTable], 2, nullptr, luma.global,
                                   luma.tiled ? luma.local : nullptr, 0, nullptr, nullptr);
        } else {
          cl->EnqueueNDRangeKernel(e->opencl->state.clQueue, e->opencl->state.kernels[KernelLookupTable], 1, nullptr, &lumaItems, nullptr, 0,
                                   nullptr, nullptr);
        }
        setArgs(e->opencl->state.kernels[KernelSetChroma],
                {srcUV, e->opencl->state.clDstUV[0], e->opencl->state.clUV[0], e->opencl->state.clSrcWidth, e->opencl->state.clSrcHeight, e->opencl->state.clColorFormat});
        cl->EnqueueNDRangeKernel(e->opencl->state.clQueue, e->opencl->state.kernels[KernelSetChroma], 1, nullptr, &chromaItems, nullptr, 0, nullptr,
                                 nullptr);
        break;
      }
      case 2: {
        void* y = cl->EnqueueMapBuffer(e->opencl->state.clQueue, e->opencl->state.clDstY[0], CL_FALSE, CL_MAP_READ, 0, pixels, 0, nullptr,
                                       nullptr, nullptr);
        void* uv = cl->EnqueueMapBuffer(e->opencl->state.clQueue, e->opencl->state.clDstUV[0], CL_FALSE, CL_MAP_READ, 0, 2 * cells, 0, nullptr,
                                        nullptr, nullptr);
        cl->Finish(e->opencl->state.clQueue);
        if (y != nullptr) cl->EnqueueUnmapMemObject(e->opencl->state.clQueue, e->opencl->state.clDstY[0], y, 0, nullptr, nullptr);
        if (uv != nullptr) cl->EnqueueUnmapMemObject(e->opencl->state.clQueue, e->opencl->state.clDstUV[0], uv, 0, nullptr, nullptr);
        break;
      }
      case 3: {
        setArgs(e->opencl->state.kernels[KernelMerge], {e->opencl->state.clDstY[0], e->opencl->state.clDstY[1], e->opencl->state.clDstY[2], e->opencl->state.clDstY[3], e->opencl->state.clFrame,
                                 e->opencl->state.clMergedWidth, e->opencl->state.clMergedHeight});
        setArgs(e->opencl->state.kernels[KernelMergeUV], {e->opencl->state.clDstUV[0], e->opencl->state.clDstUV[1], e->opencl->state.clDstUV[2], e->opencl->state.clDstUV[3], e->opencl->state.clFrame,
                                   e->opencl->state.clMergedWidth, e->opencl->state.clMergedHeight, e->opencl->state.clColorFormat});
        size_t luma[2] = {static_cast<size_t>(out.width), static_cast<size_t>(out.height)};
        size_t chroma[2] = {static_cast<size_t>((out.width + 1) / 2), static_cast<size_t>((out.height + 1) / 2)};
        cl->EnqueueNDRangeKernel(e->opencl->state.clQueue, e->opencl->state.kernels[KernelMerge], 2, nullptr, luma, nullptr, 0, nullptr, nullptr);
        cl->EnqueueNDRangeKernel(e->opencl->state.clQueue, e->opencl->state.kernels[KernelMergeUV], 2, nullptr, chroma, nullptr, 0, nullptr, nullptr);
        break;
      }
      default:
        cl->EnqueueReadBuffer(e->opencl->state.clQueue, e->opencl->state.clFrame, CL_FALSE, 0, frameLuma, readBack.data(), 0, nullptr, nullptr);
        cl->EnqueueReadBuffer(e->opencl->state.clQueue, e->opencl->state.clFrame, CL_FALSE, frameLuma, frameChroma, readBack.data() + frameLuma,
                              0, nullptr, nullptr);
        break;
    }
    cl->Finish(e->opencl->state.clQueue);
    benchmark::ClobberMemory();
  }
  if (overHost) releaseSource();
}
BENCHMARK(BM_GpuFramePart)->ArgName("part")->DenseRange(0, 4)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
