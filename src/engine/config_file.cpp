// "OruFishEye.ini": start-up values and calibration text read once, when the
// engine is created.
#include <string>
#include <vector>

#include "config/calibration_text.h"
#include "config/config_lines.h"
#include "config/text_lines.h"
#include "engine/fish_eye_instance.h"
#include "gpu/opencl_backend.h"

void FishEyeInstance::LoadConfigFile(const char* fileName) {
  iniSettings.openCLEnable = opencl->openCLEnabled;
  iniSettings.qualityLevel = qualityLevel;
  iniSettings.deviceIndex = -1;
  iniCalibrationText.clear();
  // One pass: the start-up entries of every line, and the calibration text
  // (the lines joined) as far as it is parsed, kept for the frames that
  // look for the ellipse in this file.
  const bool opened = ForEachTextLine(fileName, [this](const std::string& line) {
    ApplyConfigLine(line, &iniSettings);
    if (iniCalibrationText.size() < kCalibrationTextLimit) iniCalibrationText += line.c_str();
    return true;
  });
  if (opened) iniLoaded = true;
}

void FishEyeInstance::ApplyConfigQualityLevel() { SetQualityLevel(iniSettings.qualityLevel); }

void FishEyeInstance::DescribeConfigFile(OruConfigFile* record) const {
  // Keys missing from the file keep the values it started from (OpenCL on,
  // quality 0, no device), and the first frame applies those all the same.
  record->read = iniLoaded ? 1 : 0;
  record->openCLEnable = iniLoaded && iniSettings.openCLEnable ? 1 : 0;
  record->qualityLevel = iniLoaded ? iniSettings.qualityLevel : 0;
  record->deviceIndex = iniLoaded ? iniSettings.deviceIndex : -1;
}
