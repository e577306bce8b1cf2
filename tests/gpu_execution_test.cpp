// The per-view GPU operations on the installed OpenCL runtime (PoCL in CI),
// driven directly: tables built on the device against the processor's
// builder, the remap against a reference lookup, uploads, destinations and
// teardown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/fish_eye_instance.h"
#include "geometry/view_mapper.h"
#include "gpu/opencl_backend.h"
#include "gpu/opencl_state.h"
#include "geometry/remap_table.h"
#include "remap/frame_plan.h"
#include "gpu/opencl_wrapper.h"
#include "support/png_writer.h"
#include "support/synthetic_fisheye.h"
#include "support/temp_dir.h"

namespace {

constexpr int kSource = 96; // square frame, lens circle touching its edges

struct Picture {
  std::vector<uint8_t> bytes;
  int w, h;
};

class GpuExecution : public testing::Test {
protected:
  void SetUp() override {
    testing::internal::CaptureStderr();
    instance = new FishEyeInstance();
    instance->DeviceBackend().enabled = true;
    ready = instance->DeviceBackend().runtime->IsLoaded() && instance->DeviceBackend().SetGPUBufferDefaults();
    log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ready) << log;
    lens.width = lens.height = kSource;
    lens.centerX = lens.centerY = kSource / 2.0 - 0.5;
    lens.radius = kSource / 2.0;
    plan.ellipse.centerX = kSource / 2;
    plan.ellipse.centerY = kSource / 2;
    plan.ellipse.radiusX = plan.ellipse.radiusY = kSource / 2.0f;
  }
  void TearDown() override {
    testing::internal::CaptureStderr();
    delete instance;
    testing::internal::GetCapturedStderr();
  }

  // Describes view v: the source frame and a rectilinear view of w x h at
  // dst, looking along the lens axis turned by yaw.
  void Describe(int v, uint8_t* frame, int formatClass, uint8_t* dst, int w, int h, float yaw = 0.0f) {
    SourceDesc& s = plan.views[v].source;
    s = SourceDesc{};
    s.frameWidth = s.width = s.stride = s.frameHeight = s.height = kSource;
    s.bitsPerPixel = 8;
    s.plane0 = frame;
    s.formatClass = formatClass;
    s.projection = ProjectionEquidistant;
    s.fovDeg = 180.0f;
    s.yawDeg = yaw;
    s.pitchDeg = 20.0f;
    ImageDesc& d = plan.views[v].view;
    d = ImageDesc{};
    d.frameWidth = d.width = d.stride = w;
    d.frameHeight = d.height = h;
    d.bitsPerPixel = 8;
    d.plane0 = dst;
    d.formatClass = formatClass;
    d.projection = ProjectionRectilinear;
    d.fovDeg = 100.0f;
    mappers[v].Reset(&s, &d, &plan.ellipse, &plan.ellipseAngle);
  }

  bool RunView(int v, int skip) {
    const ImageDesc& d = plan.views[v].view;
    return instance->DeviceBackend().InitGPUBuffer(plan, v, d.width * d.height) &&
           instance->DeviceBackend().SphereTransformByGPU(plan, v, mappers[v], skip) &&
           instance->DeviceBackend().GetLastYUVImageByGPU(plan, v);
  }

  // The device's Y table of view v.
  std::vector<int32_t> DeviceTable(int v, int entries) {
    std::vector<int32_t> table(entries, -1);
    instance->DeviceBackend().runtime->EnqueueReadBuffer(instance->DeviceBackend().state.clQueue, instance->DeviceBackend().state.clY[v], CL_TRUE, 0, entries * 4, table.data(), 0,
                                        nullptr, nullptr);
    return table;
  }

  // The processor's picture for view v: its table, looked up like the
  // kernels do (entry 0 reads black, chroma 0 reads neutral).
  Picture ProcessorPicture(int v, const std::vector<uint8_t>& frame, int skip) {
    const SourceDesc& s = plan.views[v].source;
    const ImageDesc& d = plan.views[v].view;
    int n = d.width * d.height, cw = (d.width + 1) / 2, cells = cw * ((d.height + 1) / 2);
    std::vector<int32_t> Y(n), Yx(n), Yy(n), UV(cells);
    BuildRemapTable(s, d, mappers[v], Y.data(), Yx.data(), Yy.data(), UV.data(), skip);
    Picture out{std::vector<uint8_t>(n + 2 * cells), d.width, d.height};
    for (int i = 0; i < n; ++i) out.bytes[i] = Y[i] == 0 ? 0 : frame[Y[i]];
    const uint8_t* chroma = frame.data() + kSource * kSource;
    int sourceCells = (kSource / 2) * (kSource / 2);
    for (int i = 0; i < cells; ++i) {
      int k = UV[i];
      uint8_t u = 128, w = 128;
      if (k != 0) {
        u = chroma[k];
        w = s.formatClass == FormatClassPlanar ? chroma[k + sourceCells] : chroma[k + 1];
      }
      if (s.formatClass == FormatClassPlanar) {
        out.bytes[n + i] = u;
        out.bytes[n + cells + i] = w;
      } else {
        out.bytes[n + 2 * i] = u;
        out.bytes[n + 2 * i + 1] = w;
      }
    }
    return out;
  }

  FishEyeInstance* instance = nullptr;
  // The views the test describes and their mappers: the backend's steps
  // are called with them directly, not through the engine's frame road.
  FramePlan plan;
  ViewMapper mappers[kViewCount];
  bool ready = false;
  std::string log;
  FisheyeLens lens;
  ScopedTempDir dir;
};

struct Difference {
  double share; // of the luma pixels
  int largest;
};

Difference CompareLuma(const uint8_t* a, const uint8_t* b, int n) {
  int differing = 0, largest = 0;
  for (int i = 0; i < n; ++i) {
    int d = std::abs(a[i] - b[i]);
    if (d != 0) ++differing;
    if (d > largest) largest = d;
  }
  return {static_cast<double>(differing) / n, largest};
}

TEST_F(GpuExecution, DeviceTablesAndRemapMatchTheProcessor) {
  struct Case {
    SyntheticFormat format;
    int formatClass;
    int w, h, skip;
    const char* name;
  } cases[] = {
      {SyntheticFormat::YUV420, FormatClassPlanar, 64, 48, 1, "planar_s1"},
      {SyntheticFormat::NV12, FormatClassNV12, 64, 48, 1, "nv12_s1"},
      // Partial skip blocks at the right and lower edges.
      {SyntheticFormat::YUV420, FormatClassPlanar, 61, 45, 4, "planar_61x45_s4"},
      {SyntheticFormat::NV12, FormatClassNV12, 62, 47, 3, "nv12_62x47_s3"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> frame = MakeFisheyeFrame(lens, c.format);
    frame[0] = 77; // the host's first byte is given back
    const std::vector<uint8_t> original = frame;
    int n = c.w * c.h, cells = ((c.w + 1) / 2) * ((c.h + 1) / 2);
    std::vector<uint8_t> dst(n + 2 * cells, 1);
    instance->DeviceBackend().TearDownGpu();
    ASSERT_TRUE(instance->DeviceBackend().SetGPUBufferDefaults());
    Describe(0, frame.data(), c.formatClass, dst.data(), c.w, c.h);
    instance->DeviceBackend().sourceUploadPending = true;
    ASSERT_TRUE(RunView(0, c.skip)) << c.name;
    EXPECT_EQ(frame, original) << c.name;
    EXPECT_FALSE(instance->DeviceBackend().sourceUploadPending);

    Picture cpu = ProcessorPicture(0, frame, c.skip);
    Difference luma = CompareLuma(dst.data(), cpu.bytes.data(), n);
    Difference chroma = CompareLuma(dst.data() + n, cpu.bytes.data() + n, 2 * cells);
    std::printf("%s: luma differs in %.2f%% of pixels (largest %d), chroma in %.2f%% (largest %d)\n", c.name,
                luma.share * 100, luma.largest, chroma.share * 100, chroma.largest);
    // The device computes with float source positions about the integer
    // centre: a half-pixel shift moves the grid lines' edges only.
    EXPECT_LT(luma.share, 0.15) << c.name;
    EXPECT_LT(chroma.share, 0.15) << c.name;
    bool nv12 = c.formatClass == FormatClassNV12;
    WriteYuvPng(TestOutputDir() + std::string("gpu_") + c.name + ".png", dst.data(), c.w, c.h, nv12);
    WriteYuvPng(TestOutputDir() + std::string("cpu_") + c.name + ".png", cpu.bytes.data(), c.w, c.h, nv12);

    // Every pixel the processor's table maps, the device's maps too: the
    // last partial column and row of blocks included.
    std::vector<int32_t> cpuTable(n), x(n), y(n), uv(cells);
    BuildRemapTable(plan.views[0].source, plan.views[0].view, mappers[0], cpuTable.data(),
                    x.data(), y.data(), uv.data(), c.skip);
    std::vector<int32_t> gpuTable = DeviceTable(0, n);
    int missing = 0;
    for (int i = 0; i < n; ++i) missing += cpuTable[i] != 0 && gpuTable[i] == 0;
    EXPECT_LE(missing, n / 100) << c.name;
    for (int row = 0; row < c.h; ++row) EXPECT_NE(gpuTable[row * c.w + c.w - 1], 0) << c.name << " row " << row;
    for (int col = 0; col < c.w; ++col) EXPECT_NE(gpuTable[(c.h - 1) * c.w + col], 0) << c.name << " col " << col;
  }
}

TEST_F(GpuExecution, SecondViewReusesTheUploadAndNewDestinationsGetNewBuffers) {
  std::vector<uint8_t> frame = MakeFisheyeFrame(lens, SyntheticFormat::YUV420);
  const int w = 32, h = 24, size = w * h * 3 / 2;
  std::vector<uint8_t> first(size, 1), second(size, 1), moved(size, 1);
  Describe(0, frame.data(), FormatClassPlanar, first.data(), w, h);
  instance->DeviceBackend().sourceUploadPending = true;
  ASSERT_TRUE(RunView(0, 1));
  Picture expected = ProcessorPicture(0, frame, 1);

  // The host's frame changes after the upload; view 1 of the same frame
  // still sees the uploaded one.
  std::vector<uint8_t> changed(frame.size(), 200);
  Describe(1, changed.data(), FormatClassPlanar, second.data(), w, h);
  ASSERT_TRUE(RunView(1, 1));
  EXPECT_LT(CompareLuma(second.data(), expected.bytes.data(), w * h).share, 0.15);
  EXPECT_EQ(second, first);

  // Next frame, a destination at a new address: the result lands there and
  // the old memory is left alone.
  std::vector<uint8_t> before = first;
  Describe(0, frame.data(), FormatClassPlanar, moved.data(), w, h);
  plan.dstBufferChanged = true;
  instance->DeviceBackend().sourceUploadPending = true;
  ASSERT_TRUE(instance->DeviceBackend().GetLastYUVImageByGPU(plan, 0));
  EXPECT_EQ(moved, first);
  EXPECT_EQ(first, before);
  EXPECT_EQ(instance->DeviceBackend().state.clDstHost[0], moved.data());
}

// The dual splice makes view 1's table the lower half of view 0's: for
// bilinear frames its source positions too, so that the lower band's
// pixels are weighted by their own fractions.
TEST_F(GpuExecution, DualSpliceCarriesTheSecondViewsPositionsForBilinearFrames) {
  std::vector<uint8_t> frame = MakeFisheyeFrame(lens, SyntheticFormat::YUV420);
  const int w = 32, h = 24, n = w * h;
  std::vector<uint8_t> dst(n * 3 / 2);
  for (int v = 0; v < 2; ++v) {
    Describe(v, frame.data(), FormatClassPlanar, dst.data(), w, h, v == 0 ? 0.0f : 90.0f);
    ASSERT_TRUE(instance->DeviceBackend().InitGPUBuffer(plan, v, n));
    ASSERT_TRUE(instance->DeviceBackend().SphereTransformByGPU(plan, v, mappers[v], 1));
  }
  OpenCLState& gpu = instance->DeviceBackend().state;
  auto read = [&](cl_mem buffer) {
    std::vector<int32_t> bits(n, -1);
    instance->DeviceBackend().runtime->EnqueueReadBuffer(gpu.clQueue, buffer, CL_TRUE, 0, n * 4, bits.data(), 0, nullptr, nullptr);
    return bits;
  };
  cl_mem* tables[] = {gpu.clY, gpu.clY_x, gpu.clY_y};
  std::vector<int32_t> first[3], second[3];
  for (int t = 0; t < 3; ++t) {
    first[t] = read(tables[t][0]);
    second[t] = read(tables[t][1]);
    ASSERT_NE(first[t], second[t]) << "the two views must differ for the test to show anything";
  }

  plan.bilinear = true;
  ASSERT_TRUE(instance->DeviceBackend().SpliceDualTablesByGPU(plan));
  const int lower = ((h + 1) / 2) * w;
  for (int t = 0; t < 3; ++t) {
    std::vector<int32_t> expected = first[t];
    std::copy(second[t].begin(), second[t].begin() + (h / 2) * w, expected.begin() + lower);
    EXPECT_EQ(read(tables[t][0]), expected) << "table " << t << " (0 indices, 1 and 2 positions)";
    EXPECT_EQ(read(tables[t][1]), second[t]);
  }
}

TEST_F(GpuExecution, TearDownReleasesEverythingAndKeepsTheDevice) {
  std::vector<uint8_t> frame = MakeFisheyeFrame(lens, SyntheticFormat::YUV420);
  std::vector<uint8_t> dst(32 * 24 * 3 / 2);
  Describe(0, frame.data(), FormatClassPlanar, dst.data(), 32, 24);
  instance->DeviceBackend().sourceUploadPending = true;
  ASSERT_TRUE(RunView(0, 1));
  cl_platform_id platform = instance->DeviceBackend().state.clPlatform;
  cl_device_id device = instance->DeviceBackend().state.clDevice;
  instance->DeviceBackend().TearDownGpu();
  EXPECT_EQ(instance->DeviceBackend().state.clQueue, nullptr);
  EXPECT_EQ(instance->DeviceBackend().state.clContext, nullptr);
  EXPECT_EQ(instance->DeviceBackend().state.kernels[KernelSphereTransform], nullptr);
  EXPECT_EQ(instance->DeviceBackend().state.kernels[KernelMergeDualViewUVTable], nullptr);
  EXPECT_EQ(instance->DeviceBackend().state.clY[0], nullptr);
  EXPECT_EQ(instance->DeviceBackend().state.clRot, nullptr);
  EXPECT_EQ(instance->DeviceBackend().state.clSrcY, nullptr);
  EXPECT_EQ(instance->DeviceBackend().state.clDstY[0], nullptr);
  EXPECT_EQ(instance->DeviceBackend().state.clPlatform, platform);
  EXPECT_EQ(instance->DeviceBackend().state.clDevice, device);
  EXPECT_NE(log.find("Current Device Is "), std::string::npos) << log;
}

} // namespace
