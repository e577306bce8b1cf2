// Reading a text file line by line, as the configuration file and the
// calibration files are read.
#ifndef ORU_CONFIG_TEXT_LINES_H
#define ORU_CONFIG_TEXT_LINES_H

#include <cstddef>
#include <string>
#include <vector>

// Longest line read; a longer line ends the reading.
constexpr size_t kTextLineLimit = 255;

// Reads the lines of a text file without their line ends ("\r\n" or "\n").
// Reading stops at the end of the file, at a read error, or at a line of
// more than kTextLineLimit characters, which is not returned. Returns
// false when the file cannot be opened.
bool ReadTextLines(const char* fileName, std::vector<std::string>* lines);

#endif
