// The start-up entries of "OruFishEye.ini": one "key=value;" per line.
#ifndef ORU_CONFIG_CONFIG_LINES_H
#define ORU_CONFIG_CONFIG_LINES_H

#include <string>

#include "engine/fish_eye_instance.h"

// Reads the first key and value of one line into settings: "OpenCLEnable"
// (exactly "true" enables), "QualityLevel" (0 to 5, others ignored) and
// "DeviceIndex" (unchecked). Other lines change nothing.
void ApplyConfigLine(const std::string& line, IniSettings* settings);

#endif
