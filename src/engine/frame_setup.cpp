#include "engine/fish_eye_instance.h"

// Not built yet: nothing is prepared.
void FishEyeInstance::ApplyPendingOptions(int32_t, int32_t) {}
void FishEyeInstance::SetupFrame(const FrameDesc*, uint32_t, uint32_t, ColorFormat, uint8_t*) {}
