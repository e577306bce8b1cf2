#include "engine/fish_eye_instance.h"

// Not built yet: no configuration file is read.
void FishEyeInstance::LoadConfigFile(const char*) {
  iniSettings.openCLEnable = openCLEnabled;
  iniSettings.qualityLevel = qualityLevel;
  iniSettings.deviceIndex = -1;
}

void FishEyeInstance::ApplyConfigQualityLevel() {}
