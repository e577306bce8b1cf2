#include "engine/fish_eye_instance.h"

// Not built yet: the GPU path is switched off at the first frame and stays off.
void FishEyeInstance::ConfigureFirstFrame(bool* request) {
  if (iniLoaded) ApplyConfigQualityLevel();
  openCLEnabled = false;
  *request = false;
}

void FishEyeInstance::SetOpenCLEnabled(bool* request) {
  openCLEnabled = false;
  *request = false;
}
