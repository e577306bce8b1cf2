#include "engine/fish_eye_instance.h"

// Not built yet.
void FishEyeInstance::ApplyRemapCpu(ViewSlot*, int) {}
