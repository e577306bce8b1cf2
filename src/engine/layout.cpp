#include "engine/fish_eye_instance.h"

// Not built yet.
void FishEyeInstance::ProcessLayout() {}
void FishEyeInstance::QuardModeImageProcess() {}
void FishEyeInstance::DualPerimeterImageProcess() {}
