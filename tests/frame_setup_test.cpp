// Frame setup: which views keep their tables when the pending options are
// put in force, the calibration in pixels, and the two descriptors of
// every view with the destination cleared.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/engine_frames.h"
#include "gpu/opencl_backend.h"
#include "remap/table_storage.h"
#include "remap/view_key.h"

TEST(FrameSetup, ChangingOneQuadViewsZoomChangesOnlyThatViewsKey) {
  EngineFrames frames;
  FishEyeInstance* e = frames.engine;
  e->GetViewOptions()->layoutMode = LayoutQuad;
  frames.SetEllipse(0.5f, 0.5f, 0.4f, 0.5f);
  const SourceFrame source(64, 48, ColorFormatYUV420, true);
  std::vector<uint8_t> out;
  ASSERT_EQ(frames.Run(source, 64, 48, ColorFormatYUV420, &out), 0);
  const RenderStats before = e->Stats();
  ASSERT_EQ(before.viewCount, 4);
  e->GetViewOptions()->zoom[2] = 30;
  ASSERT_EQ(frames.Run(source, 64, 48, ColorFormatYUV420, &out), 0);
  const RenderStats after = e->Stats();
  for (int v = 0; v < 4; ++v) EXPECT_EQ(after.keys[v] == before.keys[v], v != 2) << v;
  EXPECT_EQ(after.tableBuilds[2], before.tableBuilds[2] + 1);
  EXPECT_EQ(after.tableBuilds[0], before.tableBuilds[0]);
  EXPECT_EQ(e->Settings().AppliedOptions().zoom[2], 30);
}

// The processor turns the dual panorama over the tables it keeps: a
// rotation leaves both views' keys (and tables) as they are, a new mount
// gives new keys and new tables in the same arrays.
TEST(FrameSetup, DualKeysLeaveOutTheRotationOnTheProcessor) {
  EngineFrames frames;
  FishEyeInstance* e = frames.engine;
  frames.SetEllipse(0.5f, 0.5f, 0.4f, 0.5f);
  const SourceFrame source(64, 48, ColorFormatYUV420, true);
  std::vector<uint8_t> out;
  ASSERT_EQ(frames.Run(source, 64, 48, ColorFormatYUV420, &out), 0); // default: dual perimeter, ceiling
  const RenderStats first = e->Stats();
  ASSERT_EQ(first.viewCount, 2);
  EXPECT_EQ(first.keys[0], first.keys[1]); // built together, exchanged at 180 degrees
  int32_t* const arrays = e->remap[0].Y;
  e->GetViewOptions()->pan[0] = 40;
  ASSERT_EQ(frames.Run(source, 64, 48, ColorFormatYUV420, &out), 0);
  const RenderStats turned = e->Stats();
  EXPECT_EQ(turned.keys[0], first.keys[0]);
  EXPECT_EQ(turned.tableBuilds[0], first.tableBuilds[0]);
  e->GetViewOptions()->mountMode = MountFloor;
  ASSERT_EQ(frames.Run(source, 64, 48, ColorFormatYUV420, &out), 0);
  const RenderStats floor = e->Stats();
  EXPECT_NE(floor.keys[0], first.keys[0]);
  EXPECT_EQ(floor.tableBuilds[0], first.tableBuilds[0] + 1);
  EXPECT_EQ(floor.tableBuilds[1], first.tableBuilds[1] + 1);
  EXPECT_TRUE(e->remap[0].Y == arrays || e->remap[1].Y == arrays); // rebuilt in place
}

// Every part of a view's key tells two tables apart; the dual panorama of
// a ceiling or floor mount leaves its angles out only where it is turned
// by a column shift.
TEST(FrameSetup, EveryPartOfTheViewKeyCounts) {
  LensCurve curve;
  LensModelParams equisolid;
  equisolid.model = LensKindEquisolid;
  ASSERT_TRUE(LensCurve::Make(equisolid, 190.0f, &curve));
  LensCurve wider;
  ASSERT_TRUE(LensCurve::Make(equisolid, 200.0f, &wider));
  FramePlan base;
  base.layout = LayoutQuad;
  base.mount = MountCeiling;
  base.quality = 3;
  base.viewCount = 4;
  base.angles.pan[1] = 10;
  base.angles.tilt[1] = -20;
  base.angles.zoom[1] = 5;
  base.ellipse = EllipsePixels{32, 24, 20.0f, 24.0f};
  DescribeCentredFisheyeViews(nullptr, 32, 24, 64, 48, &base);
  base.views[1].projection = ProjectionRectilinear;
  struct Case {
    const char* name;
    void (*change)(FramePlan&, const LensCurve*);
  };
  const Case cases[] = {
      {"source width", [](FramePlan& p, const LensCurve*) { p.views[1].source.frameWidth += 2; }},
      {"source height", [](FramePlan& p, const LensCurve*) { p.views[1].source.frameHeight += 2; }},
      {"source stride", [](FramePlan& p, const LensCurve*) { p.views[1].source.stride += 64; }},
      {"chroma stride", [](FramePlan& p, const LensCurve*) { p.views[1].source.chromaStride = 400; }},
      {"format", [](FramePlan& p, const LensCurve*) { p.views[1].source.formatClass = FormatClassNV12; }},
      {"pixel size", [](FramePlan& p, const LensCurve*) { p.views[1].source.bitsPerPixel = 24; }},
      {"view width", [](FramePlan& p, const LensCurve*) { p.views[1].view.width = 30; }},
      {"view height", [](FramePlan& p, const LensCurve*) { p.views[1].view.height = 22; }},
      {"frame width", [](FramePlan& p, const LensCurve*) { p.views[1].view.frameWidth = 65; }},
      {"frame height", [](FramePlan& p, const LensCurve*) { p.views[1].view.frameHeight = 49; }},
      {"layout", [](FramePlan& p, const LensCurve*) { p.layout = LayoutSingle; }},
      {"mount", [](FramePlan& p, const LensCurve*) { p.mount = MountFloor; }},
      {"pan", [](FramePlan& p, const LensCurve*) { p.angles.pan[1] = 11; }},
      {"tilt", [](FramePlan& p, const LensCurve*) { p.angles.tilt[1] = -21; }},
      {"zoom", [](FramePlan& p, const LensCurve*) { p.angles.zoom[1] = 6; }},
      {"wall pan", [](FramePlan& p, const LensCurve*) { p.angles.wallPan[1] = 3; }},
      {"projection", [](FramePlan& p, const LensCurve*) { p.views[1].projection = ProjectionPanini; }},
      {"lens model", [](FramePlan& p, const LensCurve* c) { p.views[1].source.lens = c; }},
      {"fisheye fov", [](FramePlan& p, const LensCurve*) { p.views[1].source.fovDeg = 200.0f; }},
      {"ellipse centre", [](FramePlan& p, const LensCurve*) { p.ellipse.centerX = 33; }},
      {"ellipse radius", [](FramePlan& p, const LensCurve*) { p.ellipse.radiusY = 23.0f; }},
      {"ellipse angle", [](FramePlan& p, const LensCurve*) { p.ellipseAngle = 0.5f; }},
      {"lens region", [](FramePlan& p, const LensCurve*) { p.views[1].source.regionLeft = 81; }},
      {"quality", [](FramePlan& p, const LensCurve*) { p.quality = 4; }},
  };
  const ViewKey key = ViewKeyOf(base, 1, true);
  EXPECT_EQ(ViewKeyOf(base, 1, false), key); // a quad view keeps its angles either way
  for (const Case& c : cases) {
    FramePlan changed = base;
    c.change(changed, &curve);
    EXPECT_NE(ViewKeyOf(changed, 1, true), key) << c.name;
  }
  // The lens curve counts by what it was made from, not by its address.
  FramePlan withCurve = base;
  withCurve.views[1].source.lens = &curve;
  FramePlan withWider = base;
  withWider.views[1].source.lens = &wider;
  EXPECT_NE(ViewKeyOf(withWider, 1, true), ViewKeyOf(withCurve, 1, true));
  LensCurve same;
  ASSERT_TRUE(LensCurve::Make(equisolid, 190.0f, &same));
  FramePlan withSame = base;
  withSame.views[1].source.lens = &same;
  EXPECT_EQ(ViewKeyOf(withSame, 1, true), ViewKeyOf(withCurve, 1, true));

  // The dual panorama: both views take view 0's angles; turned by a shift
  // (ceiling, floor) the angles are left out, on a wall mount or on the
  // device they count.
  FramePlan dual = base;
  dual.layout = LayoutDualPerimeter;
  dual.viewCount = 2;
  for (int32_t mount : {MountCeiling, MountFloor, MountWall}) {
    dual.mount = mount;
    FramePlan turned = dual;
    turned.angles.pan[0] = 50;
    const bool shifted = mount != MountWall;
    EXPECT_EQ(ViewKeyOf(turned, 0, true) == ViewKeyOf(dual, 0, true), shifted) << mount;
    EXPECT_NE(ViewKeyOf(turned, 0, false), ViewKeyOf(dual, 0, false)) << mount;
    FramePlan otherQuality = dual;
    otherQuality.quality = 5;
    EXPECT_EQ(ViewKeyOf(otherQuality, 0, true), ViewKeyOf(dual, 0, true)) << mount;
  }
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
  EXPECT_TRUE(e->openclBackend->sourceUploadPending);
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
