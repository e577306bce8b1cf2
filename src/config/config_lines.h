// The start-up entries of "OruFishEye.ini": one "key=value;" per line.
#ifndef ORU_CONFIG_CONFIG_LINES_H
#define ORU_CONFIG_CONFIG_LINES_H

#include <cstdint>
#include <string>

// The configuration file the engine reads from its working folder.
constexpr const char* kConfigFileName = "OruFishEye.ini";

// Values read from "OruFishEye.ini" for the first frame.
struct IniSettings {
  bool openCLEnable = true;
  int32_t qualityLevel = 0;
  int32_t deviceIndex = -1;
};

// Reads the first key and value of one line into settings: "OpenCLEnable"
// (exactly "true" enables), "QualityLevel" (0 to 5, others ignored) and
// "DeviceIndex" (unchecked). Other lines change nothing.
void ApplyConfigLine(const std::string& line, IniSettings* settings);

#endif
