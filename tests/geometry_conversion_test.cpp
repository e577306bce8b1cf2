// Options to view geometry, frame points to view points, and the engine's
// view-to-fisheye conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "config/view_options.h"
#include "engine/fish_eye_instance.h"
#include "geometry/coordinate_conversion.h"
#include "geometry/remap_table.h"
#include "geometry/transform_chain.h"
#include "support/engine_frames.h"
#include "support/temp_dir.h"

namespace {

// Each case passes index 2, so wallPan[2], tilt[2], pan[2] and zoom[2] are expected in the result;
// zoom 14 gives a field of 76. The dual perimeter ceiling and floor rows are the exception: their
// roll is 44, which comes from pan[0] whatever the index.
TEST(ApplyViewDirection, FollowsLayoutAndMount) {
  OruFEOption o;
  o.wallPan[2] = 11;
  o.tilt[2] = 22;
  o.pan[2] = 33;
  o.zoom[2] = 14;
  o.pan[0] = 44;
  // Mount 7 and layout 5 match no named value. In the single layout an unknown mount still gets
  // field of view and pitch, while yaw and roll stay unwritten; in the dual perimeter layout
  // nothing is written.
  struct Case {
    int layout, mount;
    float fov, yaw, pitch, roll; // -1000: left as it was
  } cases[] = {
      {LayoutSingle, MountWall, 76, 11, 22, 0},
      {LayoutQuad, MountCeiling, 76, 0, 22, 33},
      {LayoutQuad, MountFloor, 76, 0, 22, 33},
      {LayoutSingle, 7, 76, -1000, 22, -1000},
      {LayoutDualPerimeter, MountCeiling, -1000, 0, -90, 44},
      {LayoutDualPerimeter, MountFloor, -1000, 0, 90, 44},
      {LayoutDualPerimeter, MountWall, -1000, 0, 0, 0},
      {LayoutDualPerimeter, 7, -1000, -1000, -1000, -1000},
      {5, MountWall, -1000, -1000, -1000, -1000},
  };
  for (const Case& c : cases) {
    o.layoutMode = c.layout;
    o.mountMode = c.mount;
    SourceDesc source;
    ImageDesc view;
    // Both descriptors are new for each case and start from the marker, so a field written in an
    // earlier row cannot hide one that was skipped.
    source.yawDeg = source.pitchDeg = source.rollDeg = view.fovDeg = -1000.0f;
    ApplyViewDirection(AnglesOf(o), 2, &source, &view);
    EXPECT_EQ(view.fovDeg, c.fov) << c.layout << "/" << c.mount;
    EXPECT_EQ(source.yawDeg, c.yaw) << c.layout << "/" << c.mount;
    EXPECT_EQ(source.pitchDeg, c.pitch) << c.layout << "/" << c.mount;
    EXPECT_EQ(source.rollDeg, c.roll) << c.layout << "/" << c.mount;
  }
}

// A quad frame of 64 x 48 views is 128 x 96. The view's origin is subtracted, then the result is
// clamped to 0..63 and 0..47: (100, 70) is (36, 22) in view 4, whose origin is (64, 48), but (63,
// 47) in view 1. The dual perimeter layout passes points through unchecked, even negative ones.
TEST(FramePointToViewPoint, AcceptsTheLayoutAreaAndPullsToTheView) {
  struct Case {
    int layout, x, y, view;
    bool ok;
    int lx, ly;
  } cases[] = {
      {LayoutSingle, 5, 6, 3, true, 5, 6},      {LayoutSingle, 64, 0, 1, false, 0, 0},
      {LayoutSingle, 0, -1, 1, false, 0, 0},    {LayoutQuad, 10, 10, 2, true, 0, 10},
      {LayoutQuad, 100, 70, 1, true, 63, 47},   {LayoutQuad, 100, 70, 4, true, 36, 22},
      {LayoutQuad, 10, 70, 3, true, 10, 22},    {LayoutQuad, 70, 10, 3, true, 63, 0},
      {LayoutQuad, 128, 0, 2, false, 0, 0},     {LayoutQuad, 0, 96, 3, false, 0, 0},
      {LayoutDualPerimeter, 900, -4, 1, true, 900, -4},
  };
  for (const Case& c : cases) {
    int lx = -1, ly = -1;
    EXPECT_EQ(FramePointToViewPoint(c.layout, 64, 48, c.x, c.y, c.view, &lx, &ly), c.ok)
        << c.layout << " " << c.x << "," << c.y << " view " << c.view;
    // Outputs are compared for accepted points only; what a refused call leaves in them is not
    // tested here.
    if (c.ok) {
      EXPECT_EQ(lx, c.lx) << c.x << "," << c.y << " view " << c.view;
      EXPECT_EQ(ly, c.ly) << c.x << "," << c.y << " view " << c.view;
    }
  }
}

// An engine whose views describe a 640 x 480 planar fisheye and 64 x 48
// rectilinear views, as the frame setup leaves them.
class EngineConversion : public testing::Test {
protected:
  ScopedTempDir dir;
  // Members are initialised in order of declaration, so the engine must stay above the three
  // references taken from it.
  std::unique_ptr<FishEyeInstance> engine{new FishEyeInstance()};
  EngineSettings& settings = engine->Settings();
  OruFEOption& pending = *engine->GetViewOptions();
  // Tests read this after Apply() and count on it showing the options then in force.
  const OruFEOption& applied = settings.AppliedOptions();

  void SetUp() override {
    DescribeCentredFisheyeViews(engine.get(), 64, 48, 128, 96);
    pending.layoutMode = LayoutQuad;
    pending.mountMode = MountWall;
    // View numbers start at 1 but option arrays at 0, so zoom[0] belongs to view 1 and zoom[1] to
    // view 2.
    pending.zoom[0] = 0;
    pending.zoom[1] = 0;
    Apply();
  }

  // The pending options put in force, as a frame of the fisheye does.
  void Apply() { settings.ApplyPendingOptions(640, 480); }

  // Takes a point already local to the view and returns the unclamped position, which makes it the
  // yardstick for the public conversions.
  void ConvertViewPoint(const OruFEOption* options, int x, int y, int view, int* fx, int* fy) {
    settings.ConvertViewPoint(engine->LastFrameGeometry(), options, x, y, view, fx, fy);
  }
};

TEST_F(EngineConversion, RefusesBadArgumentsAndWritesNothing) {
  // The same two variables go through all the calls below, so the checks at the end catch a write
  // by any of them.
  int fx = -7, fy = -7;
  EXPECT_EQ(engine->ViewToFisheye(5, 5, nullptr, &fy, 1), 0u);
  EXPECT_EQ(engine->ViewToFisheye(5, 5, &fx, nullptr, 1), 0u);
  EXPECT_EQ(engine->ViewToFisheye(5, 5, &fx, &fy, 0), 0u);
  EXPECT_EQ(engine->ViewToFisheye(5, 5, &fx, &fy, 5), 0u);
  EXPECT_EQ(engine->ViewToFisheye(128, 5, &fx, &fy, 1), 0u); // outside the quad frame
  EXPECT_EQ(engine->ViewToFisheyeWithOptions(&applied, 1, 5, -1, &fx, &fy), 0);
  OruFEOption dual = applied;
  dual.layoutMode = LayoutDualPerimeter;
  EXPECT_EQ(engine->ViewToFisheyeWithOptions(&dual, 1, 5, 5, &fx, &fy), 0);
  EXPECT_EQ(engine->ViewToFisheyeWithOptions(nullptr, 1, 5, 5, &fx, &fy), 0);
  // The dual perimeter layout is refused on both routes: in options passed by the caller, as
  // above, and in the options in force, which takes an Apply().
  pending.layoutMode = LayoutDualPerimeter;
  Apply();
  EXPECT_EQ(engine->ViewToFisheye(5, 5, &fx, &fy, 1), 0u);
  EXPECT_EQ(fx, -7);
  EXPECT_EQ(fy, -7);
}

TEST_F(EngineConversion, CentreOfAStraightViewIsTheLensCentre) {
  pending.layoutMode = LayoutSingle;
  Apply();
  // The last frame's views, with view 1 as large as the fisheye.
  FrameGeometry frame = engine->LastFrameGeometry();
  // This edits the local copy of the geometry, which is why the calls below go to the settings
  // with an explicit frame.
  ImageDesc& d = frame.view[0];
  d.width = d.stride = d.frameWidth = 640;
  d.height = d.frameHeight = 480;
  int fx = 0, fy = 0;
  ASSERT_EQ(settings.ViewToFisheye(frame, 320, 240, &fx, &fy, 1), 1u);
  EXPECT_NEAR(fx, 319.5, 1.0);
  EXPECT_NEAR(fy, 239.5, 1.0);
  ASSERT_EQ(settings.ViewToFisheyeWithOptions(frame, &applied, 1, 320, 240, &fx, &fy), 1);
  EXPECT_NEAR(fx, 320, 1.0);
  EXPECT_NEAR(fy, 240, 1.0);
}

TEST_F(EngineConversion, QuadViewPointsAreMadeLocalToTheView) {
  // View 2 gets a direction of its own, so a conversion using another view's angles would miss the
  // expected point.
  pending.wallPan[1] = -20;
  pending.tilt[1] = 10;
  Apply();
  int fx = 0, fy = 0, ex = 0, ey = 0;
  ASSERT_EQ(engine->ViewToFisheye(10, 10, &fx, &fy, 2), 1u);
  // Frame column 10 lies left of view 2: 10 - 64 = -54 is pulled to 0, while row 10 is kept.
  ConvertViewPoint(&applied, 0, 10, 2, &ex, &ey);
  EXPECT_EQ(fx, ex);
  EXPECT_EQ(fy, ey);
  ASSERT_EQ(engine->ViewToFisheye(64 + 40, 30, &fx, &fy, 2), 1u);
  ConvertViewPoint(&applied, 40, 30, 2, &ex, &ey);
  EXPECT_EQ(fx, ex);
  EXPECT_EQ(fy, ey);
}

TEST_F(EngineConversion, OnlyThePublicConversionsClamp) {
  // Looking 80 degrees up, the top edge of the view is 125 degrees from
  // the lens axis: above the frame.
  pending.tilt[0] = -80;
  Apply();
  int ux = 0, uy = 0, fx = -1, fy = -1, gx = -1, gy = -1;
  ConvertViewPoint(&applied, 32, 0, 1, &ux, &uy);
  // Checks the premise: if the raw point were inside the frame, the clamping checks below would
  // prove nothing.
  EXPECT_TRUE(ux < 0 || uy < 0) << ux << "," << uy;
  ASSERT_EQ(engine->ViewToFisheye(32, 0, &fx, &fy, 1), 1u);
  ASSERT_EQ(engine->ViewToFisheyeWithOptions(&applied, 1, 32, 0, &gx, &gy), 1);
  for (int v : {fx, gx}) EXPECT_TRUE(v >= 0 && v <= 639) << v;
  for (int v : {fy, gy}) EXPECT_TRUE(v >= 0 && v <= 479) << v;
  if (ux < 0) {
    EXPECT_EQ(fx, 0);
  }
  if (uy < 0) {
    EXPECT_EQ(fy, 0);
  }
}

TEST_F(EngineConversion, GivenOptionsSteerTheConversion) {
  OruFEOption turned = applied;
  turned.wallPan[0] = 30; // to the left of the picture
  int ax = 0, ay = 0, bx = 0, by = 0;
  // Both calls convert the same view point and the changed copy is never applied, so any
  // difference comes from the options passed in.
  ASSERT_EQ(engine->ViewToFisheyeWithOptions(&applied, 1, 32, 24, &ax, &ay), 1);
  ASSERT_EQ(engine->ViewToFisheyeWithOptions(&turned, 1, 32, 24, &bx, &by), 1);
  // 480 lens pixels across 180 degrees: 30 degrees is 80 pixels.
  EXPECT_NEAR(ax - bx, 80, 2);
  // Pan turns about the vertical axis, so a point near the middle row keeps its height.
  EXPECT_NEAR(by, ay, 1);
}

TEST_F(EngineConversion, AgreesWithTheRemapTableAndLeavesTheEngineAlone) {
  OruFEOption o = applied;
  o.tilt[0] = 25;
  o.wallPan[0] = -15;
  o.zoom[0] = 20;
  settings.SetEllipsePixels(CalibrationEllipse{0.5f, 0.5f, 0.375f, 0.5f, 0.2f}, 640, 480);
  const FrameGeometry before = engine->LastFrameGeometry();
  const SourceDesc srcBefore = before.source[0];
  const ImageDesc dstBefore = before.view[0];

  // The table the frame path would build for the same options.
  SourceDesc s = srcBefore;
  ImageDesc d = dstBefore;
  // The direction goes into the copies before the mapper is built from them; the snapshots stay as
  // they were for the checks at the end.
  ApplyViewDirection(AnglesOf(o), 0, &s, &d);
  const float angle = settings.EllipseAngle();
  ASSERT_NEAR(angle, 0.2f, 1e-6f);
  // The mapper is given addresses, so the descriptors and the angle are named objects that outlive
  // the table build.
  const ViewMapper mapper(&s, &d, &settings.EllipseInPixels(), &angle);
  std::vector<int32_t> Y(64 * 48), Yx(64 * 48), Yy(64 * 48), UV(32 * 24);
  BuildRemapTable(s, d, mapper, Y.data(), Yx.data(), Yy.data(), UV.data(), 1);

  int compared = 0;
  for (int y = 0; y < 48; y += 3) {
    for (int x = 0; x < 64; x += 3) {
      // Offset 0 marks a pixel outside the source, so there is no position to compare.
      if (Y[y * 64 + x] == 0) continue;
      int fx = 0, fy = 0;
      ConvertViewPoint(&o, x, y, 1, &fx, &fy);
      // A luma offset is row * 640 + column: 1000 means column 360 of row 1.
      EXPECT_EQ(fx, Y[y * 64 + x] % 640) << x << "," << y;
      EXPECT_EQ(fy, Y[y * 64 + x] / 640) << x << "," << y;
      ++compared;
    }
  }
  // Steps of 3 visit 22 x 16 = 352 points; the bound keeps the test from passing with most of them
  // skipped.
  EXPECT_GT(compared, 300);

  const FrameGeometry after = engine->LastFrameGeometry();
  EXPECT_EQ(after.source[0].yawDeg, srcBefore.yawDeg);
  EXPECT_EQ(after.source[0].pitchDeg, srcBefore.pitchDeg);
  EXPECT_EQ(after.view[0].fovDeg, dstBefore.fovDeg);
  // Converting a point must not set up the view's mapper or luma table as a side effect.
  EXPECT_FALSE(engine->Stats().views[0].mapperResolved);
  EXPECT_EQ(engine->Stats().views[0].lumaTable, nullptr);
}

} // namespace
