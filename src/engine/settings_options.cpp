// The options record and the engine's scalar properties. Setters only store
// values and leave a pending change; the next frame puts them in force
// (ApplyPendingOptions) and copies what it needs (SettingsForFrame).
#include "config/view_options.h"
#include "platform/log_message.h"
#include "platform/log_texts.h"
#include "platform/process_clock.h"
#include "engine/engine_settings.h"

namespace {

uint32_t ClampLimit(uint32_t value, uint32_t maximum) {
  if (value == 0) return 1;
  return value > maximum ? maximum : value;
}

// The interface numbers the views' projections from 1 (ViewProjection),
// the geometry from ProjectionRectilinear (ProjectionType).
constexpr int32_t kViewProjectionOffset = ProjectionRectilinear - ViewProjectionRectilinear;

} // namespace

EngineSettings::EngineSettings() : frameProjection_{ImageDesc{}.projection}, clock_(MillisecondsSinceProcessStart) {
  ellipse_ = CalibrationEllipse{0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
}

OruFEOption* EngineSettings::PendingOptions() { return &pendingOptions_; }

void EngineSettings::SetViewOptions(const OruFEOption* options) { CopyOptionValues(&pendingOptions_, *options); }

uint32_t EngineSettings::SetLayoutMode(uint32_t mode) {
  if (mode > 2) return 0;
  pendingOptions_.layoutMode = static_cast<int32_t>(mode);
  return 1;
}

uint32_t EngineSettings::SetMountMode(uint32_t mode) {
  if (mode > 2) return 0;
  pendingOptions_.mountMode = static_cast<int32_t>(mode);
  return 1;
}

void EngineSettings::SetQualityLevel(int32_t level) {
  if (level == qualityLevel_) return;
  qualityLevel_ = level;
  pendingChanges_.Include(kQualityChange);
  LogMessage(LogLevel::Debug, LogText::kQualityLevel, level);
}

int32_t EngineSettings::GetQualityLevel() const { return qualityLevel_; }

uint32_t EngineSettings::SetFisheyeFov(int32_t degrees) {
  if (degrees < 1 || degrees > 359) return 0;
  if (degrees != fisheyeFov_) pendingChanges_.Include(kFovChange);
  fisheyeFov_ = degrees;
  return 1;
}

int32_t EngineSettings::GetFisheyeFov() const { return fisheyeFov_; }

void EngineSettings::SetProjectionType(int32_t type) {
  if (type < ViewProjectionRectilinear || type > ViewProjectionPanini) return;
  projectionType_ = type + kViewProjectionOffset;
  // A frame may be using the tables: the next frame frees them under the
  // core's lock.
  pendingChanges_.Include(kProjectionChange);
}

int32_t EngineSettings::GetProjectionType() const {
  const int32_t projection = frameProjection_; // view 1's, as the last frame set it up
  if (projection >= ProjectionRectilinear && projection <= ProjectionPanini) return projection - kViewProjectionOffset;
  return projection - ProjectionRectilinear;
}

void EngineSettings::GetNavigationLimits(uint32_t* tilt, uint32_t* wallPan, uint32_t* zoom) const {
  *tilt = static_cast<uint32_t>(tiltLimit_);
  *wallPan = static_cast<uint32_t>(wallPanLimit_);
  *zoom = static_cast<uint32_t>(zoomLimit_);
}

void EngineSettings::SetNavigationLimits(uint32_t tilt, uint32_t wallPan, uint32_t zoom) {
  tiltLimit_ = static_cast<int32_t>(ClampLimit(tilt, 90));
  wallPanLimit_ = static_cast<int32_t>(ClampLimit(wallPan, 90));
  zoomLimit_ = static_cast<int32_t>(ClampLimit(zoom, 85));
}

SettingsChanges EngineSettings::ApplyPendingOptions(int32_t srcWidth, int32_t srcHeight) {
  SettingsChanges changed;
  // Each change the setters left is taken by this frame alone.
  const uint32_t pending = pendingChanges_.Exchange(0);
  changed.ellipse = (pending & kEllipseChange) != 0;
  changed.projection = (pending & kProjectionChange) != 0;
  changed.quality = (pending & kQualityChange) != 0;
  // A new lens model (or a field of view its curve depends on) changes
  // every table, as a new field of view does, and the navigation limits.
  changed.fov = (pending & kFovChange) != 0;
  if (ApplyLensModel()) {
    changed.fov = true;
    limitsMeasured_ = false;
  }

  // The host may edit its record in place at any time: it is read once.
  OruFEOption options;
  LoadOptionValuesRelaxed(&options, pendingOptions_);
  changed.layout = appliedOptions_.layoutMode != options.layoutMode;
  changed.mount = appliedOptions_.mountMode != options.mountMode;
  for (int v = 0; v < kViewCount; ++v) changed.viewAngles[v] = !SameViewAngles(appliedOptions_, options, v);
  if (changed.ellipse || changed.mount) limitsMeasured_ = false;
  // Any other layout value is not applied: the frame keeps the previous
  // layout and angles.
  changed.optionsApplied = options.layoutMode == LayoutSingle || options.layoutMode == LayoutQuad ||
                           options.layoutMode == LayoutDualPerimeter;
  if (changed.optionsApplied) CopyOptionValues(&appliedOptions_, options);

  if (changed.ellipse) SetEllipsePixels(ellipse_, srcWidth, srcHeight); // one read of each field
  return changed;
}

FrameSettings EngineSettings::SettingsForFrame() const {
  FrameSettings frame;
  frame.angles = AnglesOf(appliedOptions_);
  frame.quality = qualityLevel_; // one read of each: the host may set them meanwhile
  frame.projection = projectionType_;
  frame.fisheyeFov = fisheyeFov_;
  frame.ellipsePixels = ellipsePixels_;
  frame.ellipseAngle = ellipseAngle_;
  frame.ellipseBox = ellipseBox_;
  frame.lens = AppliedLensCurve();
  return frame;
}

void EngineSettings::NoteFrameProjection(int32_t projection) { frameProjection_ = projection; }

bool EngineSettings::NavigationLimitsDue() const {
  const int32_t layout = appliedOptions_.layoutMode;
  return !limitsMeasured_ && (layout == LayoutSingle || layout == LayoutQuad);
}

int32_t EngineSettings::Now() const { return clock_ != nullptr ? clock_() : MillisecondsSinceProcessStart(); }
