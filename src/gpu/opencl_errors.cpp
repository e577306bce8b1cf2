#include "engine/fish_eye_instance.h"

// Not built yet: with no runtime loaded there is nothing to report.
void FishEyeInstance::ReportOpenCLError(const char*, int32_t) { openCLEnabled = false; }
