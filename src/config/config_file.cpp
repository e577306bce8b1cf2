// "OruFishEye.ini": start-up values read once, when the engine is created.
#include <string>
#include <vector>

#include "config/config_lines.h"
#include "config/text_lines.h"
#include "engine/fish_eye_instance.h"

// Every setting has a value before the file is opened, so ApplyConfigQualityLevel finds the
// engine's own level when the file or its entry is missing.
void FishEyeInstance::LoadConfigFile(const char* fileName) {
  iniSettings.openCLEnable = openCLEnabled;
  iniSettings.qualityLevel = qualityLevel;
  iniSettings.deviceIndex = -1;
  std::vector<std::string> lines;
  if (!ReadTextLines(fileName, &lines)) return;
  // Set once the file could be opened, even if it is empty.
  iniLoaded = true;
  for (const std::string& line : lines) ApplyConfigLine(line, &iniSettings);
}

void FishEyeInstance::ApplyConfigQualityLevel() { SetQualityLevel(iniSettings.qualityLevel); }
