#include "engine/fish_eye_instance.h"

// Not built yet.
bool FishEyeInstance::CreateKernelFunctions(cl_context, cl_device_id) { return false; }
uint32_t FishEyeInstance::ReleaseKernelFunctions() { return 0; }
