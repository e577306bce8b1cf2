#include "engine/fish_eye_instance.h"

// Not built yet: no device is ever listed.
int32_t FishEyeInstance::GetDeviceAmount() { return 0; }
void FishEyeInstance::GetDeviceName(int32_t, char*) {}
void FishEyeInstance::GetCurrentDevice(char*) {}
void FishEyeInstance::SetCurrentDevice(const char*) {}
bool FishEyeInstance::ChooseDefaultDevice(cl_int*) { return false; }
