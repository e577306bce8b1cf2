// "OruFishEye.ini": start-up values and calibration text read once, when the
// engine is created.
#include <string>
#include <vector>

#include "config/calibration_text.h"
#include "config/config_lines.h"
#include "config/text_lines.h"
#include "engine/engine_settings.h"

void EngineSettings::LoadConfigFile(const char* fileName, bool openCLDefault) {
  iniSettings_.openCLEnable = openCLDefault;
  iniSettings_.qualityLevel = qualityLevel_;
  iniSettings_.deviceIndex = -1;
  iniCalibrationText_.clear();
  // One pass: the start-up entries of every line, and the calibration text
  // (the lines joined) as far as it is parsed, kept for the frames that
  // look for the ellipse in this file.
  const bool opened = ForEachTextLine(fileName, [this](const std::string& line) {
    ApplyConfigLine(line, &iniSettings_);
    if (iniCalibrationText_.size() < kCalibrationTextLimit) iniCalibrationText_ += line.c_str();
    return true;
  });
  if (opened) iniLoaded_ = true;
}

void EngineSettings::ApplyConfigQualityLevel() { SetQualityLevel(iniSettings_.qualityLevel); }

void EngineSettings::DescribeConfigFile(OruConfigFile* record) const {
  // Keys missing from the file keep the values it started from (OpenCL on,
  // quality 0, no device), and the first frame applies those all the same.
  record->read = iniLoaded_ ? 1 : 0;
  record->openCLEnable = iniLoaded_ && iniSettings_.openCLEnable ? 1 : 0;
  record->qualityLevel = iniLoaded_ ? iniSettings_.qualityLevel : 0;
  record->deviceIndex = iniLoaded_ ? iniSettings_.deviceIndex : -1;
}
