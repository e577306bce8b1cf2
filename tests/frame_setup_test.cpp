// Frame setup: which views keep their tables when the pending options are
// put in force, the calibration in pixels, and the two descriptors of
// every view with the destination cleared.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/engine_frames.h"
#include "gpu/opencl_backend.h"
#include "remap/table_storage.h"

TEST(FrameSetup, ChangingOneQuadViewsZoomMarksOnlyThatView) {
  EngineFrames frames;
  FishEyeInstance* e = frames.engine;
  e->GetViewOptions()->layoutMode = LayoutQuad;
  e->ApplyPendingOptions(64, 48);
  e->GetViewOptions()->zoom[2] = 30;
  e->ApplyPendingOptions(64, 48);
  EXPECT_TRUE(e->plan.views[0].tablesValid);
  EXPECT_TRUE(e->plan.views[1].tablesValid);
  EXPECT_FALSE(e->plan.views[2].tablesValid);
  EXPECT_TRUE(e->plan.views[3].tablesValid);
  EXPECT_EQ(e->Settings().AppliedOptions().zoom[2], 30);
}

TEST(FrameSetup, DualLayoutComparesViewZeroAndKeepsTablesForARotation) {
  EngineFrames frames;
  FishEyeInstance* e = frames.engine;
  e->ApplyPendingOptions(64, 48); // default layout: dual perimeter
  AllocateRemapTable(&e->remap[0], 4, 1);
  e->GetViewOptions()->pan[0] = 40;
  e->ApplyPendingOptions(64, 48);
  EXPECT_FALSE(e->plan.views[0].tablesValid);
  EXPECT_FALSE(e->plan.views[1].tablesValid);
  EXPECT_NE(e->remap[0].Y, nullptr); // a rotation frees nothing
  e->GetViewOptions()->mountMode = MountFloor;
  e->ApplyPendingOptions(64, 48);
  EXPECT_EQ(e->remap[0].Y, nullptr); // a mount change frees the tables
}

TEST(FrameSetup, AnUnknownPendingLayoutIsNeverApplied) {
  EngineFrames frames;
  FishEyeInstance* e = frames.engine;
  e->GetViewOptions()->layoutMode = LayoutSingle;
  e->ApplyPendingOptions(64, 48);
  OruFEOption options;
  options.layoutMode = 3;
  options.tilt[0] = 33;
  e->SetViewOptions(&options);
  e->ApplyPendingOptions(64, 48);
  EXPECT_EQ(e->Settings().AppliedOptions().layoutMode, LayoutSingle);
  EXPECT_EQ(e->Settings().AppliedOptions().tilt[0], 0);
}

TEST(FrameSetup, CalibrationInPixelsWithTheRotationSnap) {
  struct Case {
    float degrees;
    float expected;
  };
  for (const Case& c : {Case{1.0f, 0.0f}, Case{359.0f, 0.0f}, Case{-10.0f, 350.0f}, Case{90.0f, 90.0f},
                        Case{1.6f, 1.6f}, Case{720.0f + 45.0f, 45.0f}}) {
    EngineFrames frames;
    EngineSettings& settings = frames.engine->Settings();
    // Limits measured on a single view, then a new ellipse.
    DescribeCentredFisheyeViews(frames.engine, 64, 48, 64, 48);
    frames.engine->GetViewOptions()->layoutMode = LayoutSingle;
    frames.engine->ApplyPendingOptions(640, 480);
    frames.engine->RefreshNavigationLimits();
    ASSERT_FALSE(settings.NavigationLimitsDue());
    frames.SetEllipse(0.5f, 0.5f, 0.5f, 0.5f, c.degrees / 180.0f * 3.14159265f);
    frames.engine->ApplyPendingOptions(1920, 1080);
    EXPECT_NEAR(settings.EllipseAngle(), c.expected / 180.0f * 3.1415927f, 1e-4f) << c.degrees;
    EXPECT_FALSE(settings.ApplyPendingOptions(1920, 1080).ellipse); // taken by one frame
    EXPECT_TRUE(settings.NavigationLimitsDue());
  }
  EngineFrames frames;
  frames.SetEllipse(0.5f, 0.5f, 0.5f, 0.5f);
  frames.engine->ApplyPendingOptions(1920, 1080);
  const EllipseBox& box = frames.engine->Settings().EllipseBoxInPixels();
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.top, 0);
  EXPECT_EQ(box.right, 1920);
  EXPECT_EQ(box.bottom, 1080);
  const EllipsePixels& pixels = frames.engine->Settings().EllipseInPixels();
  EXPECT_EQ(pixels.centerX, 960);
  EXPECT_EQ(pixels.centerY, 540);
  EXPECT_FLOAT_EQ(pixels.radiusY, 540.0f);
}

TEST(FrameSetup, SingleLayoutDescriptorsAndTheClearedDestination) {
  EngineFrames frames;
  FishEyeInstance* e = frames.engine;
  e->GetViewOptions()->layoutMode = LayoutSingle;
  e->ApplyPendingOptions(64, 48);
  SourceFrame source(64, 48, ColorFormatPacked24, true);
  std::vector<uint8_t> dst(640 * 480 + 2 * 320 * 240 + 16, 0xA5);
  e->SetupFrame(&source.desc, 640, 480, ColorFormatYUV420, dst.data());
  // The layout clears the destination when its frame needs it.
  EXPECT_EQ(e->plan.clearAt, dst.data());
  e->ClearDestination();
  EXPECT_EQ(e->plan.clearAt, nullptr);
  for (size_t i = 0; i < dst.size(); ++i) {
    const uint8_t expected = i < 640 * 480 ? 0 : i < 640 * 480 + 2 * 320 * 240 ? 128 : 0xA5;
    ASSERT_EQ(dst[i], expected) << i;
  }
  const ImageDesc& s = e->plan.views[0].source;
  EXPECT_EQ(s.stride, 3 * 64);
  EXPECT_EQ(s.bitsPerPixel, 24);
  EXPECT_EQ(s.formatClass, FormatClassPacked);
  EXPECT_EQ(s.useRegion, 1);
  EXPECT_EQ(s.fovDeg, 180.0f);
  const ImageDesc& d = e->plan.views[0].view;
  EXPECT_EQ(d.width, 640);
  EXPECT_EQ(d.plane1, dst.data() + 640 * 480);
  EXPECT_EQ(d.projection, ProjectionRectilinear);
  EXPECT_EQ(d.regionBottom, 480);
  EXPECT_TRUE(e->opencl->sourceUploadPending);
  EXPECT_FALSE(e->plan.dstBufferChanged);
  std::vector<uint8_t> other(dst.size());
  e->SetupFrame(&source.desc, 640, 480, ColorFormatYUV420, other.data());
  EXPECT_TRUE(e->plan.dstBufferChanged);
}

TEST(FrameSetup, QuadAndDualDescriptors) {
  EngineFrames frames;
  FishEyeInstance* e = frames.engine;
  SourceFrame source(64, 48, ColorFormatNV12, true);
  std::vector<uint8_t> dst(FrameSize(641, 481, ColorFormatNV12));
  e->GetViewOptions()->layoutMode = LayoutQuad;
  e->ApplyPendingOptions(64, 48);
  e->SetupFrame(&source.desc, 641, 481, ColorFormatNV12, dst.data());
  for (int v = 0; v < 4; ++v) {
    EXPECT_EQ(e->plan.views[v].view.width, 320);
    EXPECT_EQ(e->plan.views[v].view.height, 240);
    EXPECT_EQ(e->plan.views[v].view.frameWidth, 641);
    EXPECT_EQ(e->plan.views[v].source.formatClass, FormatClassNV12);
    EXPECT_EQ(e->plan.views[v].view.formatClass, FormatClassNV12);
  }
  struct Case {
    int32_t mount, top, bottom;
  };
  for (const Case& c : {Case{MountWall, 0, 481}, Case{MountCeiling, 240, 481}, Case{MountFloor, 0, 240}}) {
    e->GetViewOptions()->layoutMode = LayoutDualPerimeter;
    e->GetViewOptions()->mountMode = c.mount;
    e->ApplyPendingOptions(64, 48);
    e->SetupFrame(&source.desc, 641, 481, ColorFormatNV12, dst.data());
    for (int v = 0; v < 2; ++v) {
      EXPECT_EQ(e->plan.views[v].view.width, 641);
      EXPECT_EQ(e->plan.views[v].view.regionTop, c.top) << c.mount;
      EXPECT_EQ(e->plan.views[v].view.regionBottom, c.bottom) << c.mount;
      EXPECT_EQ(e->plan.views[v].view.projection, ProjectionPanini);
      EXPECT_EQ(e->plan.views[v].view.fovDeg, 360.0f);
    }
  }
}
