// The engine's state before and across frames, and the core's process-wide
// and per-core flags, seen from inside the library.
#include <gtest/gtest.h>

#include <vector>

#include "core/oru_fisheye_core.h"
#include "core/process_state.h"
#include "gpu/opencl_probe.h"
#include "engine/fish_eye_instance.h"
#include "gpu/opencl_backend.h"
#include "gpu/opencl_state.h"
#include "remap/table_storage.h"

// A new engine holds nothing a frame built: no tables, view buffers or
// device, and no backend holds a table for any key, so that its first
// frame builds every view from the start. (The defaults a host reads are
// tested through the interface.)
TEST(EngineState, NewEngineHoldsNothingAFrameBuilt) {
  FishEyeInstance engine;
  EXPECT_FALSE(engine.Settings().EllipseSet());
  EXPECT_EQ(engine.DeviceBackend().state.clContext, nullptr);
  for (int v = 0; v < kViewCount; ++v) {
    EXPECT_FALSE(engine.Stats().views[v].processorTable);
    EXPECT_FALSE(engine.DeviceBackend().Built(v).built);
    EXPECT_EQ(engine.Stats().tableBuilds[v], 0);
    EXPECT_EQ(engine.Stats().views[v].lumaTable, nullptr);
    EXPECT_EQ(engine.Stats().views[v].viewBufferBytes, 0);
    EXPECT_EQ(engine.Stats().views[v].refine, RefineNotBuilt);
    EXPECT_FALSE(engine.Stats().views[v].mapperResolved);
  }
  EXPECT_EQ(engine.Stats().lastBackend, FrameBackendKind::None);
  // The first frame finds no change left for it, and measures the
  // navigation limits of its single view.
  engine.GetViewOptions()->layoutMode = LayoutSingle;
  const SettingsChanges first = engine.Settings().ApplyPendingOptions(64, 48);
  EXPECT_TRUE(first.optionsApplied);
  EXPECT_FALSE(first.ellipse || first.fov || first.projection || first.quality);
  EXPECT_TRUE(engine.Settings().NavigationLimitsDue());
}

// Each setter leaves its change for the next frame alone, and frees
// nothing: a frame may be using the tables (the setters take no lock), and
// the next frame's keys decide what is built again.
TEST(EngineState, OptionAccessorsLeaveTheirChangesForOneFrame) {
  FishEyeInstance engine;
  EngineSettings& settings = engine.Settings();
  EXPECT_EQ(engine.SetFisheyeFov(180), 1u);
  EXPECT_FALSE(settings.ApplyPendingOptions(64, 48).fov); // same value: no change
  EXPECT_EQ(engine.SetFisheyeFov(190), 1u);
  EXPECT_TRUE(settings.ApplyPendingOptions(64, 48).fov);
  EXPECT_FALSE(settings.ApplyPendingOptions(64, 48).fov); // taken

  engine.SetQualityLevel(0);
  EXPECT_FALSE(settings.ApplyPendingOptions(64, 48).quality);
  engine.SetQualityLevel(2);
  EXPECT_TRUE(settings.ApplyPendingOptions(64, 48).quality);
  EXPECT_FALSE(settings.ApplyPendingOptions(64, 48).quality);

  // A quad frame leaves every view with its table.
  engine.GetViewOptions()->layoutMode = LayoutQuad;
  std::vector<uint8_t> source(64 * 48 * 3 / 2, 90);
  std::vector<uint8_t> out(64 * 48 * 3 / 2);
  const FrameDesc desc{64, 48, ColorFormatYUV420, source.data(), nullptr};
  bool openCL = false;
  engine.ProcessFrame(&desc, 64, 48, ColorFormatYUV420, out.data(), &openCL);
  const RenderStats built = engine.Stats();
  engine.SetProjectionType(6); // refused
  engine.SetProjectionType(5);
  EXPECT_EQ(settings.SettingsForFrame().projection, 8);
  engine.ApplyPendingOptions(64, 48);
  const RenderStats after = engine.Stats();
  for (int v = 0; v < kViewCount; ++v) {
    ASSERT_NE(built.views[v].lumaTable, nullptr) << v;
    EXPECT_EQ(after.views[v].lumaTable, built.views[v].lumaTable) << v;
    EXPECT_EQ(after.views[v].tableEntries, 32 * 24) << v;
    EXPECT_EQ(after.tableBuilds[v], built.tableBuilds[v]) << v;
  }
}

TEST(CoreState, RequestOpenCLAfterAFailedProbeStaysOff) {
  int32_t saved = g_openCLProbeResult.load();
  OruFishEyeCore core;
  core.RequestOpenCL(true);
  EXPECT_TRUE(core.IsOpenCLRequested());
  g_openCLProbeResult.store(2);
  core.RequestOpenCL(true);
  EXPECT_FALSE(core.IsOpenCLRequested());
  g_openCLProbeResult.store(1);
  core.RequestOpenCL(true);
  EXPECT_TRUE(core.IsOpenCLRequested());
  g_openCLProbeResult.store(saved);
}

TEST(CoreState, FirstFrameRunsOncePerCoreAcrossEngines) {
  OruFishEyeCore core;
  std::vector<uint8_t> frame(64 * 48 * 3 / 2, 100);
  std::vector<uint8_t> out(32 * 24 * 3 / 2, 0);
  FrameDesc src{64, 48, ColorFormatYUV420, frame.data(), nullptr};
  ASSERT_EQ(core.CreateInstance(), 0);
  EXPECT_TRUE(core.FirstFramePending());
  ASSERT_EQ(core.ProcessFrame(&src, 32, 24, ColorFormatYUV420, out.data(), 0), 0);
  EXPECT_FALSE(core.FirstFramePending());
  ASSERT_EQ(core.ReleaseInstance(), 0);
  ASSERT_EQ(core.CreateInstance(), 0);
  EXPECT_FALSE(core.FirstFramePending());
}

TEST(CoreState, FrameRequestChecks) {
  std::vector<uint8_t> plane(16);
  FrameDesc src{2, 2, ColorFormatNV12, plane.data(), nullptr};
  EXPECT_TRUE(IsValidFrameRequest(&src, 2, 2, ColorFormatYUV420, plane.data()));
  // Packed pixels are copied as they are: only into the same packed format.
  EXPECT_FALSE(IsValidFrameRequest(&src, 1, 1, ColorFormatPacked32, plane.data()));
  src.format = ColorFormatPacked24;
  EXPECT_FALSE(IsValidFrameRequest(&src, 1, 1, ColorFormatNV12, plane.data()));
  EXPECT_FALSE(IsValidFrameRequest(&src, 1, 1, ColorFormatPacked32, plane.data()));
  EXPECT_TRUE(IsValidFrameRequest(&src, 1, 1, ColorFormatPacked24, plane.data()));
  // 46341 x 46341 luma bytes alone pass 2^31.
  EXPECT_FALSE(IsValidFrameRequest(&src, 46341, 46341, ColorFormatYUV420, plane.data()));
  src.width = 30000;
  src.height = 30000; // 2.7e9 bytes in 24-bit pixels
  EXPECT_FALSE(IsValidFrameRequest(&src, 2, 2, ColorFormatYUV420, plane.data()));
}

// Sizes up to INT32_MAX on either side: the answer is exact on both sides
// of the 2^31 - 1 byte limit, and no product overflows (the UBSan build
// stops at a signed overflow).
TEST(CoreState, FrameRequestSizesNearTheIntegerLimits) {
  std::vector<uint8_t> plane(16);
  struct Case {
    int32_t width, height;
    int32_t format;
    bool fits;
  };
  const int32_t kMax = INT32_MAX;
  const Case cases[] = {
      {kMax, kMax, ColorFormatPacked32, false}, {kMax, kMax, ColorFormatPacked24, false},
      {kMax, kMax, ColorFormatYUV420, false},   {kMax, 1, ColorFormatPacked32, false},
      {1, kMax, ColorFormatNV12, false},        {kMax / 4, 1, ColorFormatPacked32, true},
      {kMax / 4 + 1, 1, ColorFormatPacked32, false}, {kMax / 3, 1, ColorFormatPacked24, true},
      {kMax / 3 + 1, 1, ColorFormatPacked24, false},
      // Planar 37836 x 37836 takes 2147344344 bytes, 37837 x 37837 2147495691.
      {37836, 37836, ColorFormatYUV420, true},  {37837, 37837, ColorFormatYUV420, false},
      {65536, 65536, ColorFormatYUV420, false}, {2, 2, 7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " format " << c.format);
    // The other side is a 2 x 2 frame of the same format (a pair the remap accepts).
    FrameDesc src{c.width, c.height, c.format, plane.data(), nullptr};
    EXPECT_EQ(IsValidFrameRequest(&src, 2, 2, c.format, plane.data()), c.fits);
    src = FrameDesc{2, 2, c.format, plane.data(), nullptr};
    EXPECT_EQ(IsValidFrameRequest(&src, static_cast<uint32_t>(c.width), static_cast<uint32_t>(c.height), c.format,
                                  plane.data()),
              c.fits);
  }
  FrameDesc src{2, 2, ColorFormatYUV420, plane.data(), nullptr};
  EXPECT_FALSE(IsValidFrameRequest(&src, 0xFFFFFFFFu, 0xFFFFFFFFu, ColorFormatPacked32, plane.data()));
}
