/*
 * Splits a line into a key and a value and stores a recognised pair; a line lacking either part,
 * or with an unknown key, leaves the settings as they were, so one record can be filled line by
 * line.
 */
#include "config/config_lines.h"

#include <cstring>

#include "config/calibration_text.h"

void ApplyConfigLine(const std::string& line, IniSettings* settings) {
  const std::string text = line.c_str(); // a line ends at a NUL byte, as a C string does
  size_t keyStart = text.find_first_not_of('=');
  if (keyStart == std::string::npos) return;
  size_t keyEnd = text.find('=', keyStart);
  if (keyEnd == std::string::npos) return; // a key without a value
  std::string key = text.substr(keyStart, keyEnd - keyStart);
  // Extra semicolons before the value are skipped: "QualityLevel=3;x" has valueStart 13 and
  // valueEnd 14, which gives "3".
  size_t valueStart = text.find_first_not_of(';', keyEnd + 1);
  if (valueStart == std::string::npos) return;
  size_t valueEnd = text.find(';', valueStart);
  std::string value = text.substr(valueStart, valueEnd == std::string::npos ? std::string::npos : valueEnd - valueStart);

  if (key == "OpenCLEnable") {
    settings->openCLEnable = value == "true";
  } else if (key == "QualityLevel") {
    int32_t level = ReadInteger(value.c_str());
    if (level >= 0 && level <= 5) settings->qualityLevel = level;
  } else if (key == "DeviceIndex") {
    settings->deviceIndex = ReadInteger(value.c_str());
  }
}
