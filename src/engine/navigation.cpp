/*
 * Answers view moves and angle queries with 0; the only engine state changed here is the limits
 * flag.
 */
#include "engine/fish_eye_instance.h"

// Not built yet: navigation refuses.
int32_t FishEyeInstance::SetViewAngles(float, float, float, int32_t) { return 0; }
int32_t FishEyeInstance::MoveView(float, float, float, int32_t, int32_t) { return 0; }
// Writes nothing through the three pointers, so the caller's variables keep their values.
int32_t FishEyeInstance::GetViewAngles(float*, float*, float*, int32_t) { return 0; }
int32_t FishEyeInstance::LookAtFisheyePoint(int32_t, int32_t, int32_t) { return 0; }
int32_t FishEyeInstance::DragView(int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
void FishEyeInstance::ClampViewAngles() {}
// Sets only the flag; the stored limits stay as they were.
void FishEyeInstance::ComputeNavigationLimits() { limitsValid = true; }
