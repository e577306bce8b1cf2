/*
 * Copies the current ellipse into a caller's array, which must hold at least five floats, in the
 * order centre x, centre y, horizontal radius, vertical radius, rotation angle; the instance
 * itself is not changed.
 */
#include "engine/fish_eye_instance.h"

// Not built yet.
void FishEyeInstance::SetCalibrationEllipse(float, float, float, float, float) {}
void FishEyeInstance::GetCalibrationEllipse(float out[5]) const {
  out[0] = ellipse.centerX;
  out[1] = ellipse.centerY;
  out[2] = ellipse.horizontalRadius;
  out[3] = ellipse.verticalRadius;
  out[4] = ellipse.rotateAngle;
}
void FishEyeInstance::SetCalibrationString(const char*) {}
void FishEyeInstance::ParseCalibrationText(const char*) {}
void FishEyeInstance::GetCalibrationString(char*) const {}
void FishEyeInstance::SaveCalibrationFile(const char*, bool) {}
int32_t FishEyeInstance::LoadCalibrationFile(const char*) { return 0; }
