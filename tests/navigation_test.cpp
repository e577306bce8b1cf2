// View navigation: storing, moving, reading and clamping the angles, turning
// a view towards a fisheye pixel, drags and the navigation limits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "core/oru_fisheye_core.h"
#include "engine/fish_eye_instance.h"
#include "geometry/view_navigation.h"
#include "support/engine_frames.h"
#include "support/temp_dir.h"

namespace {

// Whole-number values of one view, in the order wallPan, tilt, pan, zoom, which differs from the
// pan, tilt, zoom order of the engine calls. In the quad and single layouts a wall mount keeps its
// horizontal turn in wallPan; ceiling and floor mounts, and the dual-perimeter layout, keep it in
// pan.
struct Angles {
  int32_t wallPan, tilt, pan, zoom;
  bool operator==(const Angles& o) const {
    return wallPan == o.wallPan && tilt == o.tilt && pan == o.pan && zoom == o.zoom;
  }
};

std::ostream& operator<<(std::ostream& out, const Angles& a) {
  return out << "{wallPan " << a.wallPan << ", tilt " << a.tilt << ", pan " << a.pan << ", zoom " << a.zoom << "}";
}

// Views are numbered from 1 while the option arrays start at index 0. The number is not checked
// here, so only 1 to 4 may be passed.
Angles ViewOf(const OruFEOption& o, int view) {
  int i = view - 1;
  return Angles{o.wallPan[i], o.tilt[i], o.pan[i], o.zoom[i]};
}

// Writes the fields directly, past the engine's clamping, so a test can start from values that
// SetViewAngles would have cut.
void SetView(OruFEOption* o, int view, Angles a) {
  int i = view - 1;
  o->wallPan[i] = a.wallPan;
  o->tilt[i] = a.tilt;
  o->pan[i] = a.pan;
  o->zoom[i] = a.zoom;
}

// An engine in a fresh directory whose views describe a 640 x 480 fisheye
// (lens circle of radius 240 at the centre) and 320 x 240 rectilinear views,
// as the frame setup leaves them.
class Navigation : public testing::Test {
protected:
  ScopedTempDir dir;
  std::unique_ptr<FishEyeInstance> engine{new FishEyeInstance()};
  EngineSettings& settings = engine->Settings();
  OruFEOption& pending = *engine->GetViewOptions();

  void SetUp() override {
    DescribeCentredFisheyeViews(engine.get(), 320, 240, 320, 240);
  }

  // The pending options put in force, as a frame of the fisheye does.
  void Apply() { settings.ApplyPendingOptions(640, 480); }

  // The layout and mount in force (with appliedMount in force and mount
  // left pending, where they differ).
  void Use(int layout, int mount, int appliedMount) {
    pending.layoutMode = layout;
    pending.mountMode = appliedMount;
    Apply();
    pending.mountMode = mount;
  }
  void Use(int layout, int mount) { Use(layout, mount, mount); }

  // The ellipse in fractions of the 640 x 480 fisheye, in pixels.
  void UseEllipse(float cx, float cy, float rx, float ry, float angle = 0.0f) {
    settings.SetEllipsePixels(CalibrationEllipse{cx / 640, cy / 480, rx / 640, ry / 480, angle}, 640, 480);
  }
};

TEST_F(Navigation, ViewNumbersOutsideOneToFourChangeNothing) {
  Use(LayoutQuad, MountWall);
  const OruFEOption before = pending;
  // -7 marks a variable the engine has not written, so a rejected GetViewAngles must leave it in
  // place.
  float pan = -7, tilt = -7, zoom = -7;
  for (int view : {0, 5, -1}) {
    EXPECT_EQ(engine->SetViewAngles(10, 20, 30, view), 0);
    EXPECT_EQ(engine->MoveView(1, 1, 1, view, 5), 0);
    EXPECT_EQ(engine->GetViewAngles(&pan, &tilt, &zoom, view), 0);
    EXPECT_EQ(engine->LookAtFisheyePoint(400, 300, view), 0);
    EXPECT_EQ(engine->DragView(10, 10, 20, 20, view), 0);
  }
  EXPECT_EQ(pan, -7);
  for (int view = 1; view <= 4; ++view) EXPECT_EQ(ViewOf(pending, view), ViewOf(before, view));
}

TEST_F(Navigation, ClampRules) {
  struct Case {
    const char* name;
    int layout, mount, appliedMount;
    int view;
    Angles before, after;
  } cases[] = {
      {"wall tilt and pan with zoom", LayoutQuad, MountWall, MountWall, 2, {100, -100, 0, 10}, {41, -60, 0, 10}},
      {"wall upper bounds", LayoutQuad, MountWall, MountWall, 4, {-100, 100, 0, 0}, {-36, 55, 0, 0}},
      {"ceiling tilt not positive", LayoutQuad, MountCeiling, MountCeiling, 3, {0, 10, 0, 1}, {0, 0, 0, 1}},
      {"ceiling tilt lower bound", LayoutSingle, MountCeiling, MountCeiling, 1, {0, -80, 0, 1}, {0, -55, 0, 1}},
      {"floor tilt not negative", LayoutSingle, MountFloor, MountFloor, 1, {0, -10, 0, 1}, {0, 0, 0, 1}},
      {"floor tilt upper bound", LayoutSingle, MountFloor, MountFloor, 1, {0, 80, 0, 1}, {0, 55, 0, 1}},
      {"unknown mount zeroes tilt", LayoutSingle, 7, 7, 1, {3, 30, 4, 1}, {3, 0, 4, 1}},
      {"negative zoom", LayoutSingle, MountWall, MountWall, 1, {0, 60, 0, -5}, {0, 53, 0, 0}},
      {"zoom above the limit, limits from the old zoom", LayoutSingle, MountWall, MountWall, 1,
       {100, 200, 0, 100}, {86, 105, 0, 85}},
      {"pan modulo 360", LayoutQuad, MountCeiling, MountCeiling, 4, {0, 0, 725, 1}, {0, 0, 5, 1}},
      {"negative pan keeps its sign", LayoutQuad, MountFloor, MountFloor, 1, {0, 0, -370, 1}, {0, 0, -10, 1}},
      {"single layout clamps view 1 only", LayoutSingle, MountWall, MountWall, 2, {500, 500, 725, 500},
       {500, 500, 725, 500}},
      {"dual: pan modulo 360", LayoutDualPerimeter, MountCeiling, MountCeiling, 2, {50, 50, 370, 50},
       {50, 50, 10, 50}},
      {"dual on an applied wall lens", LayoutDualPerimeter, MountCeiling, MountWall, 1, {50, 50, 370, 50},
       {0, 0, 0, 50}},
      {"dual leaves view 3", LayoutDualPerimeter, MountCeiling, MountWall, 3, {50, 50, 370, 50}, {50, 50, 370, 50}},
      {"unknown layout", 7, MountWall, MountWall, 1, {500, 500, 725, 500}, {500, 500, 725, 500}},
  };
  for (const Case& c : cases) {
    Use(c.layout, c.mount, c.appliedMount);
    SetView(&pending, c.view, c.before);
    settings.ClampViewAngles();
    EXPECT_EQ(ViewOf(pending, c.view), c.after) << c.name;
  }
}

TEST_F(Navigation, SetViewAnglesByLayoutAndMount) {
  Use(LayoutQuad, MountWall);
  EXPECT_EQ(engine->SetViewAngles(100, -100, 10, 2), 1);
  EXPECT_EQ(ViewOf(pending, 2), (Angles{41, -60, 0, 10}));
  // Fractions are dropped towards zero, not rounded: -20.9 becomes -20 and 5.9 becomes 5.
  EXPECT_EQ(engine->SetViewAngles(-20.9f, 5.9f, 3.9f, 1), 1);
  EXPECT_EQ(ViewOf(pending, 1), (Angles{-20, 5, 0, 3}));

  Use(LayoutQuad, MountCeiling);
  // On a ceiling the first argument goes to pan, reduced modulo 360 (370 becomes 10), and wallPan
  // stays 0.
  EXPECT_EQ(engine->SetViewAngles(370, -20, 30, 3), 1);
  EXPECT_EQ(ViewOf(pending, 3), (Angles{0, -20, 10, 30}));

  Use(LayoutSingle, 9); // pan is ignored for an unknown mount
  EXPECT_EQ(engine->SetViewAngles(33, 20, 30, 4), 1);
  EXPECT_EQ(ViewOf(pending, 4), (Angles{0, 20, 0, 30}));

  Use(LayoutDualPerimeter, MountFloor); // only the pan
  // The pan becomes -400 modulo 360 = -40. The expected 41, -60 and zoom 10 are what the first
  // call of this test left in view 2, so the order of the calls matters here.
  EXPECT_EQ(engine->SetViewAngles(-400, 20, 30, 2), 1);
  EXPECT_EQ(ViewOf(pending, 2), (Angles{41, -60, -40, 10}));
}

TEST_F(Navigation, ValuesBeyondTheIntegerRangeSaturate) {
  Use(LayoutSingle, MountWall); // view 2 is not clamped
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN is stored as 0, and values out of range stop at the nearest end of int32_t; a bare
  // float-to-int cast would be undefined behaviour for all three.
  EXPECT_EQ(engine->SetViewAngles(nan, 1e20f, -std::numeric_limits<float>::infinity(), 2), 1);
  EXPECT_EQ(ViewOf(pending, 2), (Angles{0, INT32_MAX, 0, INT32_MIN}));
  SetView(&pending, 2, Angles{INT32_MAX - 1, INT32_MIN + 1, 0, 1});
  // Moves are subtracted from wallPan and tilt, so the negative pan pushes wallPan past the
  // maximum and the positive tilt pushes tilt past the minimum. Both must stop there instead of
  // wrapping round.
  EXPECT_EQ(engine->MoveView(-1e9f, 1e9f, 0, 2, 5), 1);
  EXPECT_EQ(ViewOf(pending, 2), (Angles{INT32_MAX, INT32_MIN, 0, 1}));
  EXPECT_EQ(TruncateToInt32(-2.9f), -2);
  // 2147483520 is the largest float below 2^31, so it must convert exactly and not saturate.
  EXPECT_EQ(TruncateToInt32(2147483520.0f), 2147483520);
}

// With a step of 5, floor and dual pans add move * step, while the ceiling pan and the zoom
// subtract it: zoom 3 moved by -2 becomes 3 + 10 = 13. Wall pan and tilt ignore the step and
// truncate the move before subtracting, so 10 moved by 2.7 gives 10 - 2 = 8, where truncating the
// difference would give 7. The dual pan wraps: 355 + 10 becomes 5.
TEST_F(Navigation, MoveViewSteps) {
  struct Case {
    const char* name;
    int layout, mount;
    float pan, tilt, zoom;
    Angles before, after;
  } cases[] = {
      {"wall pan has no step factor", LayoutSingle, MountWall, 2.7f, 0, 0, {10, 0, 0, 1}, {8, 0, 0, 1}},
      {"floor pan by steps", LayoutSingle, MountFloor, 1, 0, 0, {0, 0, 10, 1}, {0, 0, 15, 1}},
      {"ceiling pan against the steps", LayoutSingle, MountCeiling, 1, 0, 0, {0, 0, 10, 1}, {0, 0, 5, 1}},
      {"tilt without step", LayoutSingle, MountWall, 0, 2.9f, 0, {0, 10, 0, 1}, {0, 8, 0, 1}},
      {"zoom by steps", LayoutSingle, MountWall, 0, 0, 1, {0, 0, 0, 10}, {0, 0, 0, 5}},
      {"zoom below zero becomes 1", LayoutSingle, MountWall, 0, 0, 1, {0, 0, 0, 3}, {0, 0, 0, 1}},
      {"zoom out", LayoutSingle, MountWall, 0, 0, -2, {0, 0, 0, 3}, {0, 0, 0, 13}},
      {"dual pan by steps", LayoutDualPerimeter, MountCeiling, 2, 9, 9, {0, 0, 355, 1}, {0, 0, 5, 1}},
  };
  for (const Case& c : cases) {
    Use(c.layout, c.mount);
    SetView(&pending, 1, c.before);
    EXPECT_EQ(engine->MoveView(c.pan, c.tilt, c.zoom, 1, 5), 1) << c.name;
    EXPECT_EQ(ViewOf(pending, 1), c.after) << c.name;
  }
}

// The return value is 1 even when nothing is written, as for an unknown layout, so callers cannot
// tell from it which outputs were filled. The dual layout reports pan even on a wall mount.
TEST_F(Navigation, GetViewAnglesReportsThePendingValues) {
  struct Case {
    int layout, mount;
    float pan, tilt, zoom; // -7: not written
  } cases[] = {
      {LayoutQuad, MountWall, 11, 22, 44},  {LayoutQuad, MountCeiling, 33, 22, 44},
      {LayoutSingle, MountFloor, 33, 22, 44}, {LayoutSingle, 8, -7, 22, 44},
      {LayoutDualPerimeter, MountWall, 33, -7, -7}, {6, MountWall, -7, -7, -7},
  };
  for (const Case& c : cases) {
    Use(c.layout, c.mount);
    SetView(&pending, 3, Angles{11, 22, 33, 44});
    float pan = -7, tilt = -7, zoom = -7;
    EXPECT_EQ(engine->GetViewAngles(&pan, &tilt, &zoom, 3), 1);
    EXPECT_EQ(pan, c.pan) << c.layout << "/" << c.mount;
    EXPECT_EQ(tilt, c.tilt) << c.layout << "/" << c.mount;
    EXPECT_EQ(zoom, c.zoom) << c.layout << "/" << c.mount;
  }
}

TEST_F(Navigation, InterfaceStepIsFive) {
  OruFishEyeCore core;
  ASSERT_EQ(core.CreateInstance(), 0);
  ASSERT_EQ(core.SetLayoutMode(LayoutSingle), 1u);
  ASSERT_EQ(core.SetMountMode(MountFloor), 1u);
  // A rejected mode returns 0 and leaves the earlier one stored, which the GetViewOptions checks
  // at the end confirm.
  EXPECT_EQ(core.SetLayoutMode(3), 0u);
  EXPECT_EQ(core.SetMountMode(3), 0u);
  // This MoveView takes no step argument. A move of 1 on a floor mount reads back as 5, which
  // shows the step that the interface passes on.
  EXPECT_EQ(core.MoveView(1, 0, 0, 1), 1);
  float pan = 0, tilt = 0, zoom = 0;
  EXPECT_EQ(core.GetViewAngles(&pan, &tilt, &zoom, 1), 1);
  EXPECT_EQ(pan, 5);
  EXPECT_EQ(core.GetViewOptions()->layoutMode, LayoutSingle);
  EXPECT_EQ(core.GetViewOptions()->mountMode, MountFloor);
}

TEST_F(Navigation, LookAtFisheyePoint) {
  engine->SetNavigationLimits(90, 90, 85);
  struct Case {
    const char* name;
    int layout, mount;
    int x, y;
    Angles after; // view 2, which starts at {7, 7, 7, 0}
  } cases[] = {
      {"wall: centre", LayoutQuad, MountWall, 320, 240, {0, 0, 7, 0}},
      {"wall: right edge", LayoutQuad, MountWall, 560, 240, {-90, 0, 7, 0}},
      {"wall: half way left and up", LayoutQuad, MountWall, 200, 120, {45, -45, 7, 0}},
      {"wall: lower edge", LayoutQuad, MountWall, 320, 480, {0, 90, 7, 0}},
      {"floor: right edge", LayoutQuad, MountFloor, 560, 240, {7, 90, 90, 0}},
      {"floor: below", LayoutQuad, MountFloor, 320, 360, {7, 45, 0, 0}},
      {"ceiling: right edge", LayoutQuad, MountCeiling, 560, 240, {7, -90, -90, 0}},
      {"ceiling: centre", LayoutQuad, MountCeiling, 320, 240, {7, 0, -180, 0}},
      {"dual ceiling: right", LayoutDualPerimeter, MountCeiling, 560, 240, {7, 7, 90, 0}},
      {"dual ceiling: below", LayoutDualPerimeter, MountCeiling, 320, 400, {7, 7, 180, 0}},
      {"dual floor: left", LayoutDualPerimeter, MountFloor, 100, 240, {7, 7, -90, 0}},
      {"dual wall: nothing", LayoutDualPerimeter, MountWall, 100, 240, {7, 7, 7, 0}},
  };
  for (const Case& c : cases) {
    Use(c.layout, c.mount, MountFloor); // the applied floor keeps the dual clamp from zeroing
    SetView(&pending, 2, Angles{7, 7, 7, 0});
    EXPECT_EQ(engine->LookAtFisheyePoint(c.x, c.y, 2), 1) << c.name;
    EXPECT_EQ(ViewOf(pending, 2), c.after) << c.name;
  }
}

TEST_F(Navigation, LookAtFisheyePointOnEllipsesAndRotatedLenses) {
  engine->SetNavigationLimits(90, 90, 85);
  Use(LayoutSingle, MountFloor);
  // An ellipse twice as wide as high: both points lie half way to the rim.
  UseEllipse(320, 240, 200.0f, 100.0f);
  engine->LookAtFisheyePoint(420, 240, 1);
  EXPECT_EQ(pending.tilt[0], 45);
  engine->LookAtFisheyePoint(320, 290, 1);
  EXPECT_EQ(pending.tilt[0], 45);

  // A lens turned by a quarter turn: the point right of the centre is
  // the lens's "up".
  Use(LayoutSingle, MountWall);
  UseEllipse(320, 240, 240.0f, 240.0f, 1.5707964f);
  ASSERT_NEAR(settings.EllipseAngle(), 1.5707964f, 1e-6f);
  engine->LookAtFisheyePoint(440, 240, 1);
  EXPECT_EQ(ViewOf(pending, 1), (Angles{0, -45, 0, 1}));

  // A degenerate ellipse (a black first frame) gives straight views.
  UseEllipse(80, 60, 0.0f, 0.0f);
  for (int mount : {MountWall, MountCeiling}) {
    Use(LayoutSingle, mount);
    SetView(&pending, 1, Angles{5, -5, 5, 1});
    EXPECT_EQ(engine->LookAtFisheyePoint(400, 300, 1), 1);
    EXPECT_EQ(pending.tilt[0], 0) << mount;
  }
}

TEST_F(Navigation, DualPerimeterDragTurnsThePanorama) {
  Use(LayoutDualPerimeter, MountCeiling);
  pending.pan[0] = 10;
  EXPECT_EQ(engine->DragView(100, 5, 164, 50, 9), 1); // the view number is not used
  EXPECT_EQ(pending.pan[0], 10 - 18);
  // The pending layout decides how the turn is stored.
  pending.layoutMode = LayoutSingle;
  pending.mountMode = MountWall;
  pending.wallPan[0] = 0;
  pending.zoom[0] = -4;
  EXPECT_EQ(engine->DragView(164, 0, 100, 0, 1), 1);
  EXPECT_EQ(pending.wallPan[0], -18);
  EXPECT_EQ(pending.zoom[0], 1);
  // Before any frame the frame width is 0: nothing moves.
  FrameGeometry unset = engine->LastFrameGeometry();
  unset.source[0].frameWidth = 0;
  pending = settings.AppliedOptions();
  EXPECT_EQ(settings.DragView(unset, 0, 0, 300, 0, 1), 1);
  EXPECT_EQ(ViewOf(pending, 1), ViewOf(settings.AppliedOptions(), 1));
}

TEST_F(Navigation, DragInStepsRefersToTheViewAtItsStart) {
  engine->SetNavigationLimits(90, 90, 85);
  for (int mount : {MountWall, MountFloor, MountCeiling}) {
    SetView(&pending, 1, Angles{0, mount == MountCeiling ? -40 : 40, 0, 0});
    Use(LayoutSingle, mount);
    const OruFEOption start = settings.AppliedOptions();
    OruFEOption snapshot;
    int32_t x0 = -1, y0 = -1;
    if (mount == MountWall) {
      EXPECT_FALSE(settings.DragSnapshot(&snapshot, &x0, &y0)); // no drag yet
    }

    // The whole drag at once (a new start point: a new snapshot).
    ASSERT_EQ(engine->DragView(160, 120, 200, 150, 1), 1);
    const Angles once = ViewOf(pending, 1);
    EXPECT_FALSE(once == ViewOf(start, 1)) << mount;

    // The same drag in steps, with a frame applying each step in between:
    // every step still refers to the view as it was at the start.
    pending = start;
    for (int k = 1; k <= 4; ++k) {
      ASSERT_EQ(engine->DragView(160, 120, 160 + 10 * k, 120 + 30 * k / 4, 1), 1);
      Apply();
    }
    EXPECT_EQ(ViewOf(pending, 1), once) << mount;

    // A new start point takes a new snapshot: the applied view moved.
    engine->DragView(10, 10, 10, 10, 1);
    ASSERT_TRUE(settings.DragSnapshot(&snapshot, &x0, &y0));
    EXPECT_EQ(x0, 10);
    EXPECT_EQ(y0, 10);
    EXPECT_EQ(ViewOf(snapshot, 1), ViewOf(settings.AppliedOptions(), 1));
    EXPECT_FALSE(ViewOf(snapshot, 1) == ViewOf(start, 1)) << mount;
  }
}

TEST_F(Navigation, WallDragMovesTheViewAgainstThePointer) {
  engine->SetNavigationLimits(90, 90, 85);
  SetView(&pending, 1, Angles{0, 0, 0, 0});
  Use(LayoutSingle, MountWall);
  // Pointer to the right and down: the content follows it, so the view
  // turns left (positive wallPan) and up (negative tilt).
  ASSERT_EQ(engine->DragView(160, 120, 220, 160, 1), 1);
  EXPECT_GT(pending.wallPan[0], 5);
  EXPECT_LT(pending.tilt[0], -5);
}

TEST_F(Navigation, LimitsFromTheEllipse) {
  Use(LayoutSingle, MountWall);
  ASSERT_TRUE(settings.NavigationLimitsDue()); // no frame measured them yet
  engine->RefreshNavigationLimits();
  EXPECT_FALSE(settings.NavigationLimitsDue());
  // A 4:3 view of 90 degrees reaches 45 degrees to the sides and about 36.9
  // degrees up and down: 120 and about 98 pixels from the centre.
  uint32_t tilt = 0, wallPan = 0, zoom = 0;
  engine->GetNavigationLimits(&tilt, &wallPan, &zoom);
  EXPECT_NEAR(tilt, 53, 1);
  EXPECT_NEAR(wallPan, 45, 1);
  EXPECT_EQ(zoom, 85u);

  // Ceiling: only the tilt limit is computed. A zero radius keeps both.
  engine->SetNavigationLimits(20, 30, 40);
  Use(LayoutSingle, MountCeiling);
  EXPECT_TRUE(settings.NavigationLimitsDue()); // a new mount
  engine->RefreshNavigationLimits();
  engine->GetNavigationLimits(&tilt, &wallPan, &zoom);
  EXPECT_NEAR(tilt, 53, 1);
  EXPECT_EQ(wallPan, 30u);
  engine->SetNavigationLimits(20, 30, 40);
  UseEllipse(320, 240, 0.0f, 0.0f);
  EXPECT_TRUE(settings.NavigationLimitsDue()); // a new ellipse
  engine->RefreshNavigationLimits();
  engine->GetNavigationLimits(&tilt, &wallPan, &zoom);
  EXPECT_EQ(tilt, 20u);
  EXPECT_EQ(wallPan, 30u);
  EXPECT_FALSE(settings.NavigationLimitsDue());
}

TEST(NavigationLimits, SetAndClamp) {
  ScopedTempDir dir;
  FishEyeInstance engine;
  uint32_t t, w, z;
  // The arguments are tilt, wallPan and zoom. Angle limits are held to 1 to 90 and the zoom limit
  // to at most 85.
  engine.SetNavigationLimits(0, 200, 100);
  engine.GetNavigationLimits(&t, &w, &z);
  EXPECT_EQ(t, 1u);
  EXPECT_EQ(w, 90u);
  EXPECT_EQ(z, 85u);
  engine.SetNavigationLimits(40, 30, 20);
  engine.GetNavigationLimits(&t, &w, &z);
  EXPECT_EQ(t, 40u);
  EXPECT_EQ(w, 30u);
  EXPECT_EQ(z, 20u);
  // As an unsigned value -5 is 4294967291, so it is cut to the upper bound of 90 and not raised to
  // 1.
  engine.SetNavigationLimits(static_cast<uint32_t>(-5), 1, 1);
  engine.GetNavigationLimits(&t, &w, &z);
  EXPECT_EQ(t, 90u);
}

} // namespace
