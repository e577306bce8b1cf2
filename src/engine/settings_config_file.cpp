// "OruFishEye.ini": start-up values and calibration text read once, when the
// engine is created.
#include <string>
#include <vector>

#include "config/calibration_text.h"
#include "config/config_lines.h"
#include "config/text_lines.h"
#include "engine/engine_settings.h"

void EngineSettings::LoadConfigFile(const char* fileName, bool openCLDefault) {
  configFileSettings_.openCLEnable = openCLDefault;
  configFileSettings_.qualityLevel = qualityLevel_;
  configFileSettings_.deviceIndex = -1;
  configFileCalibrationText_.clear();
  // One pass: the start-up entries of every line, and the calibration text
  // (the lines joined) as far as it is parsed, kept for the frames that
  // look for the ellipse in this file.
  const bool opened = ForEachTextLine(fileName, [this](const std::string& line) {
    ApplyConfigLine(line, &configFileSettings_);
    if (configFileCalibrationText_.size() < kCalibrationTextLimit) configFileCalibrationText_ += line.c_str();
    return true;
  });
  if (opened) configFileLoaded_ = true;
}

void EngineSettings::ApplyConfigQualityLevel() { SetQualityLevel(configFileSettings_.qualityLevel); }

void EngineSettings::DescribeConfigFile(OruConfigFile* record) const {
  // Keys missing from the file keep the values it started from (OpenCL on,
  // quality 0, no device), and the first frame applies those all the same.
  record->read = configFileLoaded_ ? 1 : 0;
  record->openCLEnable = configFileLoaded_ && configFileSettings_.openCLEnable ? 1 : 0;
  record->qualityLevel = configFileLoaded_ ? configFileSettings_.qualityLevel : 0;
  record->deviceIndex = configFileLoaded_ ? configFileSettings_.deviceIndex : -1;
}
