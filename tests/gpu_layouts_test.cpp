// Whole frames through ProcessFrame on the installed OpenCL runtime (PoCL
// in CI) beside the same frames on the processor: single, quad and dual
// layouts, planar and NV12, the nearest levels 0 to 4 and the bilinear
// level 5. The device computes float source positions about the integer
// centres (w >> 1, h >> 1) without the half-pixel term, so edges of the
// grid lines move by up to a pixel; the pictures must otherwise agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/engine_frames.h"
#include "gpu/opencl_backend.h"
#include "remap/layout_compose.h"
#include "support/png_writer.h"

namespace {

// A core whose engine runs on OpenCL: the probe is taken as passed and the
// host's request stays set, so the first frame sets the device up.
// With separateMemory the device is treated as one that does not share
// host memory, as a discrete GPU: the source is copied up and the quad
// views are merged on the device and read back.
struct GpuFrames : EngineFrames {
  explicit GpuFrames(bool separateMemory = false) : EngineFrames(true) {
    engine->DeviceBackend().ignoreHostUnifiedMemory = separateMemory;
  }
};

struct Difference {
  double share = 0; // of the bytes compared
  double mean = 0;  // of the differing bytes
  int largest = 0;
};

Difference Compare(const uint8_t* a, const uint8_t* b, size_t n) {
  size_t differing = 0;
  long total = 0;
  Difference d;
  for (size_t i = 0; i < n; ++i) {
    int delta = std::abs(a[i] - b[i]);
    if (delta == 0) continue;
    ++differing;
    total += delta;
    if (delta > d.largest) d.largest = delta;
  }
  d.share = static_cast<double>(differing) / static_cast<double>(n);
  d.mean = differing > 0 ? static_cast<double>(total) / static_cast<double>(differing) : 0.0;
  return d;
}

// The share of samples of plane a (w x h samples, step bytes apart, rows
// of stride bytes) that no sample of plane b within radius samples matches
// to within tolerance: what the half-pixel shift of the device's centres
// cannot explain.
double Unexplained(const uint8_t* a, const uint8_t* b, int w, int h, int step, int stride, int radius,
                   int tolerance) {
  int missing = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int value = a[y * stride + x * step];
      bool found = false;
      for (int dy = -radius; dy <= radius && !found; ++dy) {
        for (int dx = -radius; dx <= radius && !found; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          found = std::abs(value - b[ny * stride + nx * step]) <= tolerance;
        }
      }
      missing += !found;
    }
  }
  return static_cast<double>(missing) / (static_cast<double>(w) * h);
}

struct Unexplained3 {
  double luma, u, v;
};

Unexplained3 UnexplainedFrame(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int w, int h, bool nv12,
                              int radius, int tolerance) {
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  const uint8_t* ca = a.data() + w * h;
  const uint8_t* cb = b.data() + w * h;
  const int chromaRadius = (radius + 1) / 2;
  Unexplained3 r;
  r.luma = Unexplained(a.data(), b.data(), w, h, 1, w, radius, tolerance);
  if (nv12) {
    r.u = Unexplained(ca, cb, cw, ch, 2, 2 * cw, chromaRadius, 0);
    r.v = Unexplained(ca + 1, cb + 1, cw, ch, 2, 2 * cw, chromaRadius, 0);
  } else {
    r.u = Unexplained(ca, cb, cw, ch, 1, cw, chromaRadius, 0);
    r.v = Unexplained(ca + cw * ch, cb + cw * ch, cw, ch, 1, cw, chromaRadius, 0);
  }
  return r;
}

struct LayoutCase {
  const char* name;
  uint32_t layout;
  uint32_t mount;
  int32_t pan0; // dual: the rotation
  int w, h;
  int source; // source frame width; height 3/4 of it, lens radius 11/32
  bool pictures;
};

class GpuLayouts : public testing::TestWithParam<LayoutCase> {};

TEST_P(GpuLayouts, MatchTheProcessorAtEveryLevel) {
  const LayoutCase& c = GetParam();
  FisheyeLens lens;
  lens.width = c.source;
  lens.height = c.source * 3 / 4;
  lens.centerX = lens.width / 2;
  lens.centerY = lens.height / 2;
  lens.radius = c.source * 11 / 32;

  for (ColorFormat format : {ColorFormatYUV420, ColorFormatNV12}) {
    const bool nv12 = format == ColorFormatNV12;
    SourceFrame source(lens.width, lens.height, format, false, &lens);
    source.bytes[0] = 77; // the host's first byte comes back unchanged
    const std::vector<uint8_t> original = source.bytes;

    // The processor's core first: the device's core then holds the current
    // directory, where "error.txt" would appear.
    EngineFrames cpu;
    GpuFrames gpu;
    GpuFrames separate(true);
    for (IOruFishEyeCore* core : {static_cast<IOruFishEyeCore*>(&gpu.core), static_cast<IOruFishEyeCore*>(&separate.core),
                                  static_cast<IOruFishEyeCore*>(&cpu.core)}) {
      core->SetCalibrationEllipse(0.5f, 0.5f, 11.0f / 32.0f, 11.0f / 24.0f, 0.0f);
      core->SetLayoutMode(c.layout);
      core->SetMountMode(c.mount);
      OruFEOption* options = core->GetViewOptions();
      options->pan[0] = c.pan0;
      options->tilt[1] = 30;
      options->pan[2] = 90;
      options->zoom[3] = 20;
      core->SetViewOptions(options);
    }

    for (int level = 0; level <= 5; ++level) {
      testing::internal::CaptureStderr();
      gpu.core.SetQualityLevel(static_cast<uint32_t>(level));
      separate.core.SetQualityLevel(static_cast<uint32_t>(level));
      cpu.core.SetQualityLevel(static_cast<uint32_t>(level));
      std::vector<uint8_t> onGpu, onSeparate, onCpu;
      ASSERT_EQ(gpu.Run(source, c.w, c.h, format, &onGpu), 0);
      ASSERT_EQ(separate.Run(source, c.w, c.h, format, &onSeparate), 0);
      ASSERT_EQ(cpu.Run(source, c.w, c.h, format, &onCpu), 0);
      std::string log = testing::internal::GetCapturedStderr();
      const std::string label = std::string(c.name) + (nv12 ? "_nv12" : "_planar") + "_level" + std::to_string(level);

      // The frame really came from the device, and without a failure.
      ASSERT_TRUE(gpu.engine->DeviceBackend().enabled) << label << "\n" << log;
      EXPECT_EQ(gpu.dir.ReadFile("error.txt"), "") << label;
      EXPECT_FALSE(cpu.engine->DeviceBackend().enabled) << label;
      EXPECT_EQ(source.bytes, original) << label;
      // A device with memory of its own (the source copied up, the quad
      // views merged on the device) gives the same bytes.
      ASSERT_TRUE(separate.engine->DeviceBackend().enabled) << label << "\n" << log;
      EXPECT_FALSE(separate.engine->DeviceBackend().state.hostUnified) << label;
      EXPECT_TRUE(onSeparate == onGpu) << label << ": the device without shared memory differs";

      const size_t luma = static_cast<size_t>(c.w) * c.h;
      Difference y = Compare(onGpu.data(), onCpu.data(), luma);
      Difference uv = Compare(onGpu.data() + luma, onCpu.data() + luma, onGpu.size() - luma);
      // Nearest sampling: a skip block takes one source pixel, so the
      // shift may move a block's value by up to the block size. Bilinear:
      // the values near an edge move as well.
      // The dual tables are always full density; its processor bands
      // sample the nearest pixel at every level.
      const bool dual = c.layout == LayoutDualPerimeter;
      const bool bands = dual && c.mount != MountWall;
      const int skip = dual ? 1 : level == 1 ? 4 : level == 2 ? 3 : level == 3 ? 2 : 1;
      const int tolerance = level != 5 ? 0 : bands ? 80 : 40;
      Unexplained3 un = UnexplainedFrame(onGpu, onCpu, c.w, c.h, nv12, skip, tolerance);
      std::printf("%-34s luma %5.2f%% differ (mean %5.1f, max %3d) chroma %5.2f%% (mean %5.1f, max %3d); "
                  "unexplained %.2f%% %.2f%% %.2f%%\n",
                  label.c_str(), 100 * y.share, y.mean, y.largest, 100 * uv.share, uv.mean, uv.largest, 100 * un.luma,
                  100 * un.u, 100 * un.v);
      // A turned panorama is the same column shift of half-turn tables on
      // both paths, held to the bounds of an unturned one. Coarse blocks
      // take one pixel each: a thin grid line is hit or missed by a whole
      // block.
      EXPECT_LT(un.luma, skip > 1 ? 0.12 : 0.08) << label;
      EXPECT_LT(un.u, 0.005) << label;
      EXPECT_LT(un.v, 0.005) << label;

      if (c.pictures && (level == 0 || level == 1 || level == 5)) {
        WriteYuvPng(TestOutputDir() + "layout_gpu_" + label + ".png", onGpu.data(), c.w, c.h, nv12);
        WriteYuvPng(TestOutputDir() + "layout_cpu_" + label + ".png", onCpu.data(), c.w, c.h, nv12);
      }
    }
  }
}

// Steady frames on the device: the host fills the same source buffer with
// a new picture for every frame and the destination moves once. Each frame
// must be the one a fresh device engine makes of that picture, byte for
// byte: nothing of an earlier frame's source or destination may be reused.
TEST(GpuSteadyFrames, EachFrameShowsItsOwnSourceWhereverTheDestinationIs) {
  struct Case {
    const char* name;
    uint32_t layout;
    uint32_t mount;
    bool separateMemory;
  } cases[] = {{"single", LayoutSingle, MountWall, false},
               {"quad", LayoutQuad, MountWall, false},
               {"quad merged on the device", LayoutQuad, MountWall, true},
               {"dual", LayoutDualPerimeter, MountCeiling, false}};
  const FisheyeLens lens = SmallLens();
  const int w = 64, h = 48;
  for (const Case& c : cases) {
    auto prepare = [&](GpuFrames& frames) {
      frames.core.SetCalibrationEllipse(0.5f, 0.5f, 44.0f / 128.0f, 44.0f / 96.0f, 0.0f);
      frames.core.SetLayoutMode(c.layout);
      frames.core.SetMountMode(c.mount);
      frames.core.SetQualityLevel(4);
    };
    SourceFrame source(lens.width, lens.height, ColorFormatYUV420, false, &lens);
    const std::vector<uint8_t> first = source.bytes;
    std::vector<uint8_t> second = first;
    for (size_t i = 0; i < second.size(); ++i) second[i] = static_cast<uint8_t>(255 - second[i]);

    testing::internal::CaptureStderr();
    GpuFrames steady(c.separateMemory);
    prepare(steady);
    std::vector<uint8_t> out1, out2, out3;
    ASSERT_EQ(steady.Run(source, w, h, ColorFormatYUV420, &out1), 0);
    std::copy(second.begin(), second.end(), source.bytes.begin()); // the same address, a new picture
    ASSERT_EQ(steady.Run(source, w, h, ColorFormatYUV420, &out2), 0);
    std::vector<uint8_t> moved(FrameSize(w, h, ColorFormatYUV420), 0xA5);
    ASSERT_EQ(steady.core.ProcessFrame(&source.desc, w, h, ColorFormatYUV420, moved.data(), 0), 0);
    out3 = moved;
    const bool stayed = steady.engine->DeviceBackend().enabled;

    std::vector<uint8_t> fresh1, fresh2;
    {
      SourceFrame again(lens.width, lens.height, ColorFormatYUV420, false, &lens);
      GpuFrames fresh(c.separateMemory);
      prepare(fresh);
      ASSERT_EQ(fresh.Run(again, w, h, ColorFormatYUV420, &fresh1), 0);
    }
    {
      SourceFrame again(lens.width, lens.height, ColorFormatYUV420, false, &lens);
      std::copy(second.begin(), second.end(), again.bytes.begin());
      GpuFrames fresh(c.separateMemory);
      prepare(fresh);
      ASSERT_EQ(fresh.Run(again, w, h, ColorFormatYUV420, &fresh2), 0);
    }
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(stayed) << c.name << "\n" << log;
    EXPECT_NE(fresh1, fresh2) << c.name;
    EXPECT_TRUE(out1 == fresh1) << c.name << ": the first frame";
    EXPECT_TRUE(out2 == fresh2) << c.name << ": the second picture in the same source buffer";
    EXPECT_TRUE(out3 == fresh2) << c.name << ": the moved destination";
    EXPECT_EQ(source.bytes, second) << c.name << ": the source is only read";
  }
}

// The quad frame on the device where its views leave cells uncovered (an
// odd frame, or halves whose chroma does not tile the frame's) and where
// no view could be rendered (its table could not be allocated): those
// cells, or the views' quarters, are black with neutral chroma, whatever
// the destination held, as on the processor. Which cells the views cover
// is taken from the processor's composition of four views.
TEST(GpuQuadFrames, CellsThatNoViewCoversAreBlackWithNeutralChroma) {
  const FisheyeLens lens = SmallLens();
  struct Case {
    int w, h;
    ColorFormat format;
    bool tables; // the views' tables can be allocated
  } cases[] = {{65, 49, ColorFormatNV12, true},   {66, 50, ColorFormatYUV420, true}, {67, 51, ColorFormatYUV420, true},
               {64, 48, ColorFormatNV12, false}, {66, 50, ColorFormatYUV420, false}};
  for (const Case& c : cases) {
    const bool nv12 = c.format == ColorFormatNV12;
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (nv12 ? " NV12" : " planar")
                                    << (c.tables ? "" : ", no tables"));
    const size_t bytes = FrameSize(c.w, c.h, c.format);
    std::vector<uint8_t> covered(bytes, 0);
    if (c.tables) {
      const int w = c.w / 2, h = c.h / 2;
      const std::vector<uint8_t> view(static_cast<size_t>(w) * h + 2 * static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2),
                                      1);
      const OutputFrame frame{covered.data(), c.w, c.h, nv12 ? FormatClassNV12 : FormatClassPlanar, 1};
      for (int v = 0; v < 4; ++v) ComposeQuadView(view.data(), w, h, v, frame);
    }
    SourceFrame source(lens.width, lens.height, c.format, false, &lens);
    // The processor, the device writing the views into their quarters, and
    // the device merging them (as one that does not share host memory).
    std::vector<uint8_t> frames[3];
    testing::internal::CaptureStderr();
    for (int device = 0; device < 3; ++device) {
      EngineFrames engine(device != 0);
      engine.engine->DeviceBackend().ignoreHostUnifiedMemory = device == 2;
      engine.SetEllipse(0.5f, 0.5f, 44.0f / 128.0f, 44.0f / 96.0f);
      engine.core.SetLayoutMode(LayoutQuad);
      engine.core.SetQualityLevel(4);
      if (!c.tables) engine.engine->LimitTableEntries(100);
      // Twice: the second frame finds the first one's buffers.
      for (int k = 0; k < 2; ++k) ASSERT_EQ(engine.Run(source, c.w, c.h, c.format, &frames[device]), 0);
      ASSERT_EQ(engine.engine->DeviceBackend().enabled, device != 0) << testing::internal::GetCapturedStderr();
    }
    testing::internal::GetCapturedStderr();
    const size_t luma = static_cast<size_t>(c.w) * c.h;
    size_t uncovered = 0;
    for (size_t i = 0; i < bytes; ++i) {
      if (covered[i] != 0) continue;
      ++uncovered;
      ASSERT_EQ(frames[1][i], i < luma ? 0 : 128) << "byte " << i;
    }
    EXPECT_GT(uncovered, 0u);
    EXPECT_TRUE(frames[2] == frames[1]) << "the merged frame differs";
    if (!c.tables) {
      EXPECT_TRUE(frames[1] == frames[0]);
    }
  }
}

// Quad frames of sizes whose halves are the same views (64 x 48 and
// 65 x 49 both have 32 x 24 views), one after the other through one core on
// either path: each frame must be the one a fresh core on the device that
// shares host memory makes at that size, so the merge must place the views
// in the frame at hand, not in the one the tables were built for.
TEST(GpuQuadFrames, FramesWhoseViewsKeepTheirSizeArePlacedInTheFrameAtHand) {
  const FisheyeLens lens = SmallLens();
  const int sizes[][2] = {{64, 48}, {65, 49}, {64, 49}, {64, 48}};
  for (const ColorFormat format : {ColorFormatYUV420, ColorFormatNV12}) {
    for (const bool separateMemory : {false, true}) {
      SCOPED_TRACE(testing::Message() << (format == ColorFormatNV12 ? "NV12" : "planar")
                                      << (separateMemory ? ", merged on the device" : ", in place"));
      auto prepare = [](GpuFrames& frames) {
        frames.SetEllipse(0.5f, 0.5f, 44.0f / 128.0f, 44.0f / 96.0f);
        frames.core.SetLayoutMode(LayoutQuad);
        frames.core.SetQualityLevel(4);
      };
      SourceFrame source(lens.width, lens.height, format, false, &lens);
      testing::internal::CaptureStderr();
      GpuFrames steady(separateMemory);
      prepare(steady);
      for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1]);
        std::vector<uint8_t> got, expected;
        ASSERT_EQ(steady.Run(source, size[0], size[1], format, &got), 0);
        GpuFrames fresh;
        prepare(fresh);
        ASSERT_EQ(fresh.Run(source, size[0], size[1], format, &expected), 0);
        ASSERT_TRUE(steady.engine->DeviceBackend().enabled && fresh.engine->DeviceBackend().enabled);
        EXPECT_TRUE(got == expected);
      }
      testing::internal::GetCapturedStderr();
    }
  }
}

// The four quad views, launched together into their quarters on a device
// that shares host memory, frame after frame while one view turns (only
// its table is built again): each frame is the one the device without
// shared memory makes, each view's own kernels into buffers of its own
// merged into the frame, byte for byte; and turning view 2 changes the
// luma of its quarter only, which differs from the other quarters. Odd
// views (66 x 50), an odd frame (65 x 49) and views whose chroma does not
// tile the frame's; nearest and bilinear sampling.
TEST(GpuQuadFrames, ViewsLaunchedTogetherFollowEachViewsOwnTable) {
  const FisheyeLens lens = SmallLens();
  const int sizes[][2] = {{66, 50}, {65, 49}, {64, 48}};
  for (const ColorFormat format : {ColorFormatYUV420, ColorFormatNV12}) {
    SourceFrame source(lens.width, lens.height, format, false, &lens);
    for (const auto& size : sizes) {
      for (const int level : {4, 5}) {
        const int W = size[0], H = size[1], w = W / 2, h = H / 2;
        SCOPED_TRACE(testing::Message() << W << "x" << H << (format == ColorFormatNV12 ? " NV12" : " planar")
                                        << " level " << level);
        testing::internal::CaptureStderr();
        GpuFrames together;
        GpuFrames merged(true);
        for (GpuFrames* frames : {&together, &merged}) {
          frames->SetEllipse(0.5f, 0.5f, 44.0f / 128.0f, 44.0f / 96.0f);
          frames->core.SetLayoutMode(LayoutQuad);
          frames->core.SetQualityLevel(static_cast<uint32_t>(level));
          OruFEOption* options = frames->core.GetViewOptions();
          options->tilt[1] = 30;
          options->pan[2] = 90;
          options->tilt[2] = 20;
          options->zoom[3] = 20;
          frames->core.SetViewOptions(options);
        }
        std::vector<uint8_t> previous;
        for (int frame = 0; frame < 3; ++frame) {
          if (frame > 0) {
            for (GpuFrames* frames : {&together, &merged}) {
              OruFEOption* options = frames->core.GetViewOptions();
              options->pan[2] += 60;
              frames->core.SetViewOptions(options);
            }
          }
          std::vector<uint8_t> got, expected;
          ASSERT_EQ(together.Run(source, W, H, format, &got), 0);
          ASSERT_EQ(merged.Run(source, W, H, format, &expected), 0);
          ASSERT_TRUE(together.engine->DeviceBackend().enabled && merged.engine->DeviceBackend().enabled)
              << testing::internal::GetCapturedStderr();
          ASSERT_TRUE(together.engine->DeviceBackend().state.hostUnified);
          ASSERT_FALSE(merged.engine->DeviceBackend().state.hostUnified);
          EXPECT_TRUE(got == expected) << "frame " << frame;
          // The quarters show four different views.
          for (int a = 0; a < 4; ++a) {
            for (int b = a + 1; b < 4; ++b) {
              int same = 0;
              for (int y = 0; y < h; ++y) {
                const uint8_t* rowA = got.data() + ((a >> 1) * h + y) * W + (a & 1) * w;
                const uint8_t* rowB = got.data() + ((b >> 1) * h + y) * W + (b & 1) * w;
                same += std::equal(rowA, rowA + w, rowB);
              }
              EXPECT_LT(same, h) << "frame " << frame << ": quarters " << a << " and " << b << " are the same";
            }
          }
          if (frame > 0) {
            int changedInside = 0, changedOutside = 0;
            for (int y = 0; y < H; ++y) {
              for (int x = 0; x < W; ++x) {
                const bool quarter2 = x < w && y >= h && y < 2 * h;
                const bool changed = got[y * W + x] != previous[y * W + x];
                (quarter2 ? changedInside : changedOutside) += changed;
              }
            }
            EXPECT_GT(changedInside, 0) << "frame " << frame << ": the turned view's quarter";
            EXPECT_EQ(changedOutside, 0) << "frame " << frame << ": outside the turned view's quarter";
          }
          previous = got;
        }
        testing::internal::GetCapturedStderr();
      }
    }
  }
}

// Quad frames too small for their views (1 pixel wide or high: the
// views have 0 pixels) on the device: the empty views are skipped before
// the device, so no call fails, the set-up is built once, and each frame
// is the processor's (black with neutral chroma where no view lies), frame
// after frame.
TEST(GpuQuadFrames, ViewsWithoutPixelsAreSkippedBeforeTheDevice) {
  const FisheyeLens lens = SmallLens();
  const int sizes[][2] = {{1, 1}, {1, 48}, {64, 1}, {3, 1}, {1, 49}};
  for (const ColorFormat format : {ColorFormatYUV420, ColorFormatNV12}) {
    for (const bool separateMemory : {false, true}) {
      SourceFrame source(lens.width, lens.height, format, false, &lens);
      for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1] << (format == ColorFormatNV12 ? " NV12" : " planar")
                                        << (separateMemory ? ", merged on the device" : ", in place"));
        std::vector<uint8_t> expected;
        EngineFrames processor(false);
        processor.SetEllipse(0.5f, 0.5f, 44.0f / 128.0f, 44.0f / 96.0f);
        processor.core.SetLayoutMode(LayoutQuad);
        ASSERT_EQ(processor.Run(source, size[0], size[1], format, &expected), 0);
        GpuFrames device(separateMemory);
        device.SetEllipse(0.5f, 0.5f, 44.0f / 128.0f, 44.0f / 96.0f);
        device.core.SetLayoutMode(LayoutQuad);
        testing::internal::CaptureStderr();
        for (int k = 0; k < 4; ++k) {
          std::vector<uint8_t> got(FrameSize(size[0], size[1], format), 0x5A);
          ASSERT_EQ(device.Run(source, size[0], size[1], format, &got), 0);
          EXPECT_TRUE(got == expected) << "frame " << k;
        }
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(device.engine->DeviceBackend().enabled) << log;
        EXPECT_EQ(log.find("OpenCL Error Code"), std::string::npos) << log;
        size_t builds = 0;
        for (size_t at = log.find("Create kernel functions"); at != std::string::npos;
             at = log.find("Create kernel functions", at + 1)) {
          ++builds;
        }
        EXPECT_EQ(builds, 1u) << log;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, GpuLayouts,
    testing::Values(LayoutCase{"single", LayoutSingle, MountWall, 0, 160, 120, 320, true},
                    LayoutCase{"single_odd", LayoutSingle, MountWall, 0, 61, 47, 128, false},
                    LayoutCase{"quad", LayoutQuad, MountWall, 0, 160, 120, 320, true},
                    // Half the frame odd in both directions, and an odd frame.
                    LayoutCase{"quad_odd_halves", LayoutQuad, MountWall, 0, 162, 122, 320, true},
                    LayoutCase{"quad_odd_frame", LayoutQuad, MountWall, 0, 65, 49, 128, false},
                    LayoutCase{"quad_small", LayoutQuad, MountWall, 0, 64, 48, 128, false},
                    LayoutCase{"dual_ceiling", LayoutDualPerimeter, MountCeiling, 0, 160, 120, 320, true},
                    LayoutCase{"dual_floor", LayoutDualPerimeter, MountFloor, 0, 64, 48, 128, false},
                    // Turned panoramas: both paths shift the columns of half-turn tables.
                    LayoutCase{"dual_floor_pan90", LayoutDualPerimeter, MountFloor, 90, 160, 120, 320, true},
                    LayoutCase{"dual_ceiling_pan90", LayoutDualPerimeter, MountCeiling, 90, 160, 120, 320, true},
                    LayoutCase{"dual_ceiling_pan250", LayoutDualPerimeter, MountCeiling, 250, 64, 48, 128, false},
                    LayoutCase{"dual_wall", LayoutDualPerimeter, MountWall, 0, 64, 48, 128, false}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// The horizontal offset dx (within +-range columns) at which luma rows
// [y0, y0 + rows) of frame b, moved dx columns to the right, best match
// those of frame a (w columns), by the mean difference of the overlap.
int BestBandOffset(const uint8_t* a, const uint8_t* b, int w, int y0, int rows, int range) {
  int best = 0;
  double bestMean = 1e9;
  for (int dx = -range; dx <= range; ++dx) {
    long total = 0;
    long count = 0;
    for (int y = y0; y < y0 + rows; ++y) {
      for (int x = std::max(0, dx); x < std::min(w, w + dx); ++x) {
        total += std::abs(a[y * w + x] - b[y * w + x - dx]);
        ++count;
      }
    }
    const double mean = static_cast<double>(total) / static_cast<double>(count);
    if (mean < bestMean) {
      bestMean = mean;
      best = dx;
    }
  }
  return best;
}

} // namespace

// A turned dual panorama through the interface, once on the processor and
// once on the device: the processor turns it by shifting the columns of
// its half-turn tables (w columns per half turn, what a drag relies on),
// so the device must show the same columns, not a sphere rolled by the
// angle, which the Panini bands space differently. Each band must line up
// with the processor's (the device samples half a pixel apart) and leave
// no more unexplained pixels than at pan 0. The wall mount's single
// panorama does not turn; both paths must agree at every pan.
TEST(GpuDualTurn, TheDeviceTurnsThePanoramaAsTheProcessorDoes) {
  const FisheyeLens lens = SmallLens();
  const int w = 128, h = 96;
  for (const uint32_t mount : {MountCeiling, MountFloor, MountWall}) {
    for (const int32_t pan : {0, 30, 90, -45, 180, 250}) {
      const char* mountName = mount == MountCeiling ? "ceiling" : mount == MountFloor ? "floor" : "wall";
      const std::string label = std::string("dual_turn_") + mountName + "_pan" + std::to_string(pan);
      SCOPED_TRACE(label);
      const SourceFrame source(lens.width, lens.height, ColorFormatYUV420, false, &lens);
      std::vector<uint8_t> frames[2]; // processor, device
      testing::internal::CaptureStderr();
      for (int device = 0; device < 2; ++device) {
        EngineFrames run(device != 0);
        run.core.SetCalibrationEllipse(0.5f, 0.5f, 44.0f / 128.0f, 44.0f / 96.0f, 0.0f);
        run.core.SetLayoutMode(LayoutDualPerimeter);
        run.core.SetMountMode(mount);
        run.core.SetViewAngles(static_cast<float>(pan), 0, 0, 1);
        ASSERT_EQ(run.Run(source, w, h, ColorFormatYUV420, &frames[device]), 0);
        ASSERT_EQ(run.engine->DeviceBackend().enabled, device != 0) << testing::internal::GetCapturedStderr();
        EXPECT_EQ(run.core.GetViewOptions()->pan[0], pan);
      }
      testing::internal::GetCapturedStderr();
      if (pan == 30) {
        WriteYuvPng(TestOutputDir() + label + "_cpu.png", frames[0].data(), w, h, false);
        WriteYuvPng(TestOutputDir() + label + "_gpu.png", frames[1].data(), w, h, false);
      }
      for (int band = 0; band < 2; ++band) {
        EXPECT_LE(std::abs(BestBandOffset(frames[0].data(), frames[1].data(), w, band * h / 2, h / 2, 40)), 1)
            << "band " << band;
      }
      const Unexplained3 un = UnexplainedFrame(frames[1], frames[0], w, h, false, 1, 0);
      std::printf("%-26s unexplained %.2f%% %.2f%% %.2f%%\n", label.c_str(), 100 * un.luma, 100 * un.u, 100 * un.v);
      EXPECT_LT(un.luma, 0.03);
      EXPECT_LT(un.u, 0.005);
      EXPECT_LT(un.v, 0.005);
    }
  }
}
