// What a frame takes from the host-facing settings: a plain copy made once
// per frame (FrameSettings), and what changed since the frame before
// (SettingsChanges). The frame road reads the settings' values through
// these records, not through the settings object's fields.
#ifndef ORU_ENGINE_FRAME_SETTINGS_H
#define ORU_ENGINE_FRAME_SETTINGS_H

#include <cstdint>
#include <memory>

#include "OruFishEye.h"
#include "geometry/image_desc.h"
#include "geometry/lens_model.h"
#include "geometry/view_angles.h"
#include "remap/frame_plan.h" // kViewCount

// The lens ellipse's bounding box in pixels of the source frame.
struct EllipseBox {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// The settings in force for one frame.
struct FrameSettings {
  ViewAngles angles;          // the applied layout, mount and view angles
  int32_t quality = 0;        // quality level 0..5
  int32_t projection = -1;    // ProjectionType of the views; -1: the layout's own
  int32_t fisheyeFov = 180;   // degrees the whole lens circle sees
  EllipsePixels ellipsePixels; // the lens ellipse in pixels of the source frame
  float ellipseAngle = 0.0f;   // its rotation in radians, snapped to 0 near a whole turn
  EllipseBox ellipseBox;       // its bounding box
  // The lens curve in force (null: equidistant); the copy keeps it alive.
  std::shared_ptr<const LensCurve> lens;
};

// What the host's edits changed when the frame put them in force.
struct SettingsChanges {
  // The pending record held a known layout and is now the applied one.
  bool optionsApplied = false;
  bool layout = false;            // the layout differs from the last frame's
  bool mount = false;             // the mount mode differs
  bool viewAngles[kViewCount] = {false, false, false, false}; // view v's angles differ
  bool ellipse = false;           // a new lens ellipse (now in pixels)
  bool fov = false;               // a new field of view or lens curve
  bool projection = false;        // SetProjectionType was called
  bool quality = false;           // a new quality level
};

#endif
