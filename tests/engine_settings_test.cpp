// The settings as a frame sees them: the copy a frame takes of what is in
// force, and the record of what the host's edits changed since the frame
// before, each change reported to one frame.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/engine_settings.h"
#include "geometry/projection_stages.h"

namespace {

// Checks how edits to the settings reach a frame. Named turns a change record into words in a
// fixed order, so one string comparison covers all its flags, and expected strings must keep that
// order. The first test makes one edit per fresh EngineSettings between calls of
// ApplyPendingOptions and compares the words for the frame after the edit and the one after that.
// The second follows values from the pending options through ApplyPendingOptions into the copy
// that SettingsForFrame returns.
std::string Named(const SettingsChanges& c) {
  std::string names;
  auto add = [&names](bool on, const char* name) {
    if (!on) return;
    if (!names.empty()) names += " ";
    names += name;
  };
  add(c.optionsApplied, "applied");
  add(c.layout, "layout");
  add(c.mount, "mount");
  // The loop indexes this array up to kViewCount, so the array needs a name for each view.
  const char* views[] = {"view1", "view2", "view3", "view4"};
  for (int v = 0; v < kViewCount; ++v) add(c.viewAngles[v], views[v]);
  add(c.ellipse, "ellipse");
  add(c.fov, "fov");
  add(c.projection, "projection");
  add(c.quality, "quality");
  return names;
}

TEST(EngineSettings, ChangesNameWhatDiffersFromTheLastFrameOnce) {
  struct Case {
    const char* name;
    std::function<void(EngineSettings&)> edit;
    // Expected words from Named. Setting a value already in force, or one that is refused, leaves
    // just "applied".
    const char* changes;
  } cases[] = {
      {"nothing", [](EngineSettings&) {}, "applied"},
      {"layout", [](EngineSettings& s) { s.SetLayoutMode(LayoutQuad); }, "applied layout"},
      {"mount", [](EngineSettings& s) { s.SetMountMode(MountWall); }, "applied mount"},
      {"view 3 tilt", [](EngineSettings& s) { s.PendingOptions()->tilt[2] = -20; }, "applied view3"},
      {"view 1 pan and view 4 zoom",
       [](EngineSettings& s) {
         // Indexes count from 0 and the names from 1, so pan[0] belongs to view1 and zoom[3] to
         // view4.
         s.PendingOptions()->pan[0] = 30;
         s.PendingOptions()->zoom[3] = 9;
       },
       "applied view1 view4"},
      {"unknown layout", [](EngineSettings& s) { s.PendingOptions()->layoutMode = 7; }, "layout"},
      {"ellipse", [](EngineSettings& s) { s.SetCalibrationEllipse(0.5f, 0.5f, 0.4f, 0.5f, 0.0f); },
       "applied ellipse"},
      {"calibration text", [](EngineSettings& s) { s.SetCalibrationString("EllipseCenterX=0.25;"); },
       "applied ellipse"},
      {"fov", [](EngineSettings& s) { s.SetFisheyeFov(190); }, "applied fov"},
      {"same fov", [](EngineSettings& s) { s.SetFisheyeFov(180); }, "applied"},
      {"refused fov", [](EngineSettings& s) { s.SetFisheyeFov(400); }, "applied"},
      {"lens model",
       [](EngineSettings& s) {
         // A lens model has no word of its own; its change is reported through the fov flag.
         LensModelParams lens;
         lens.model = LensKindEquisolid;
         s.SetLensModel(lens);
       },
       "applied fov"},
      {"projection", [](EngineSettings& s) { s.SetProjectionType(ViewProjectionMercator); }, "applied projection"},
      {"refused projection", [](EngineSettings& s) { s.SetProjectionType(9); }, "applied"},
      {"quality", [](EngineSettings& s) { s.SetQualityLevel(4); }, "applied quality"},
      {"same quality", [](EngineSettings& s) { s.SetQualityLevel(0); }, "applied"},
  };
  for (const Case& c : cases) {
    EngineSettings settings;
    // Uses up whatever a new object reports, so the next call shows only the edit.
    settings.ApplyPendingOptions(64, 48); // the first frame
    // A copy, since the applied options may change under a reference when the next frame is
    // applied.
    const OruFEOption before = settings.AppliedOptions();
    c.edit(settings);
    EXPECT_EQ(Named(settings.ApplyPendingOptions(64, 48)), c.changes) << c.name;
    // The next frame finds the same options and nothing left for it.
    EXPECT_EQ(Named(settings.ApplyPendingOptions(64, 48)), std::string(c.changes) == "layout" ? "layout" : "applied")
        << c.name;
    // Only the unknown layout yields exactly "layout". Its options are not applied, so 7 stays
    // pending and is reported again, while the layout in force remains the earlier one.
    if (std::string(c.changes) == "layout") {
      EXPECT_EQ(settings.AppliedOptions().layoutMode, before.layoutMode) << c.name;
    }
  }
}

TEST(EngineSettings, TheFrameCopiesWhatIsInForce) {
  EngineSettings settings;
  // The pointer stays in use after a frame has applied the options, so later writes through it are
  // new pending edits.
  OruFEOption* pending = settings.PendingOptions();
  pending->layoutMode = LayoutQuad;
  pending->mountMode = MountWall;
  pending->wallPan[1] = 12;
  pending->tilt[2] = -7;
  settings.SetCalibrationEllipse(0.5f, 0.25f, 0.25f, 0.5f, 0.0f);
  settings.SetQualityLevel(3);
  settings.SetProjectionType(ViewProjectionMiller);
  settings.SetFisheyeFov(200);

  // Before the frame puts them in force: the defaults' layout and no lens.
  FrameSettings frame = settings.SettingsForFrame();
  EXPECT_EQ(frame.angles.layoutMode, LayoutDualPerimeter);
  EXPECT_EQ(frame.ellipsePixels.radiusX, 0.0f);

  settings.ApplyPendingOptions(64, 48);
  // Edits after the frame took its settings wait for the next frame.
  pending->layoutMode = LayoutSingle;
  // The frame below must still show 12, the value applied before this edit.
  pending->wallPan[1] = 50;
  frame = settings.SettingsForFrame();
  EXPECT_EQ(frame.angles.layoutMode, LayoutQuad);
  EXPECT_EQ(frame.angles.mountMode, MountWall);
  EXPECT_EQ(frame.angles.wallPan[1], 12);
  EXPECT_EQ(frame.angles.tilt[2], -7);
  EXPECT_EQ(frame.quality, 3);
  EXPECT_EQ(frame.projection, ProjectionMiller);
  EXPECT_EQ(frame.fisheyeFov, 200);
  // The ellipse is given in fractions of the 64 x 48 source: centre 0.5 * 64 = 32 and 0.25 * 48 =
  // 12, radii 0.25 * 64 = 16 and 0.5 * 48 = 24.
  EXPECT_EQ(frame.ellipsePixels.centerX, 32);
  EXPECT_EQ(frame.ellipsePixels.centerY, 12);
  EXPECT_EQ(frame.ellipsePixels.radiusX, 16.0f);
  EXPECT_EQ(frame.ellipsePixels.radiusY, 24.0f);
  EXPECT_EQ(frame.ellipseBox.left, 16);
  // The box is centre minus and plus radius and is not clipped to the image: 12 - 24 = -12.
  EXPECT_EQ(frame.ellipseBox.top, -12);
  EXPECT_EQ(frame.ellipseBox.right, 48);
  EXPECT_EQ(frame.ellipseBox.bottom, 36);
  EXPECT_EQ(frame.lens, nullptr); // equidistant

  // A lens model other than equidistant: the frame holds its curve, and
  // keeps it while the settings put another in force.
  LensModelParams lens;
  lens.model = LensKindStereographic;
  ASSERT_TRUE(settings.SetLensModel(lens));
  EXPECT_EQ(settings.SettingsForFrame().lens, nullptr) << "not before the next frame";
  settings.ApplyPendingOptions(64, 48);
  const FrameSettings curved = settings.SettingsForFrame();
  ASSERT_NE(curved.lens, nullptr);
  EXPECT_EQ(curved.lens, settings.AppliedLensCurve());
  // Default parameters mean equidistant again, for which a frame carries no curve.
  ASSERT_TRUE(settings.SetLensModel(LensModelParams{}));
  settings.ApplyPendingOptions(64, 48);
  EXPECT_EQ(settings.SettingsForFrame().lens, nullptr);
  float theta = 0.0f;
  // The earlier copy must still reach a working curve after the settings have moved on to another
  // model.
  EXPECT_TRUE(curved.lens->AngleAt(0.5f, &theta));
  EXPECT_GT(theta, 0.0f);
}

} // namespace
