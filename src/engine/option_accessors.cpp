// The options record and the engine's scalar properties. Setters only store
// values and raise change flags; the next frame acts on them.
#include "config/view_options.h"
#include "platform/log_message.h"
#include "platform/log_texts.h"
#include "engine/fish_eye_instance.h"
#include "gpu/opencl_backend.h"

namespace {

uint32_t ClampLimit(uint32_t value, uint32_t maximum) {
  if (value == 0) return 1;
  return value > maximum ? maximum : value;
}

} // namespace

OruFEOption* FishEyeInstance::GetViewOptions() { return &pendingOptions; }

void FishEyeInstance::SetViewOptions(const OruFEOption* options) { CopyOptionValues(&pendingOptions, *options); }

uint32_t FishEyeInstance::SetLayoutMode(uint32_t mode) {
  if (mode > 2) return 0;
  pendingOptions.layoutMode = static_cast<int32_t>(mode);
  return 1;
}

uint32_t FishEyeInstance::SetMountMode(uint32_t mode) {
  if (mode > 2) return 0;
  pendingOptions.mountMode = static_cast<int32_t>(mode);
  return 1;
}

void FishEyeInstance::SetQualityLevel(int32_t level) {
  if (level == qualityLevel) return;
  qualityLevel = level;
  qualityChanged = true;
  LogMessage(LogLevel::Debug, LogText::kQualityLevel, level);
}

int32_t FishEyeInstance::GetQualityLevel() const { return qualityLevel; }

bool FishEyeInstance::GetOpenCLEnabled() const { return opencl->openCLEnabled; }

uint32_t FishEyeInstance::SetFisheyeFov(int32_t degrees) {
  if (degrees < 1 || degrees > 359) return 0;
  if (degrees != fisheyeFov) fovChanged = true;
  fisheyeFov = degrees;
  return 1;
}

int32_t FishEyeInstance::GetFisheyeFov() const { return fisheyeFov; }

namespace {

// The interface numbers the views' projections from 1 (ViewProjection),
// the geometry from ProjectionRectilinear (ProjectionType).
constexpr int32_t kViewProjectionOffset = ProjectionRectilinear - ViewProjectionRectilinear;

} // namespace

void FishEyeInstance::SetProjectionType(int32_t type) {
  if (type < ViewProjectionRectilinear || type > ViewProjectionPanini) return;
  projectionType = type + kViewProjectionOffset;
  // A frame may be using the tables: the next frame frees them under the
  // core's lock.
  projectionChanged = true;
}

int32_t FishEyeInstance::GetProjectionType() const {
  const int32_t projection = appliedProjection; // view 1's, as the last frame set it up
  if (projection >= ProjectionRectilinear && projection <= ProjectionPanini) return projection - kViewProjectionOffset;
  return projection - ProjectionRectilinear;
}

void FishEyeInstance::GetNavigationLimits(uint32_t* tilt, uint32_t* wallPan, uint32_t* zoom) const {
  *tilt = static_cast<uint32_t>(tiltLimit);
  *wallPan = static_cast<uint32_t>(wallPanLimit);
  *zoom = static_cast<uint32_t>(zoomLimit);
}

void FishEyeInstance::SetNavigationLimits(uint32_t tilt, uint32_t wallPan, uint32_t zoom) {
  tiltLimit = static_cast<int32_t>(ClampLimit(tilt, 90));
  wallPanLimit = static_cast<int32_t>(ClampLimit(wallPan, 90));
  zoomLimit = static_cast<int32_t>(ClampLimit(zoom, 85));
}
