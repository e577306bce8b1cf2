// Reading a text file line by line, as the configuration file and the
// calibration files are read.
#ifndef ORU_CONFIG_TEXT_LINES_H
#define ORU_CONFIG_TEXT_LINES_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Longest line read; a longer line ends the reading.
constexpr size_t kTextLineLimit = 255;

// Hands each line of a text file, without its line end ("\r\n" or "\n"),
// to `line`, which returns false when it needs no more. Reading stops at
// the end of the file, at a read error, at a line of more than
// kTextLineLimit characters (which is not handed on) or when `line` says
// so; the memory used does not grow with the file. Returns false when the
// file cannot be opened (only regular files are opened).
bool ForEachTextLine(const char* fileName, const std::function<bool(const std::string&)>& line);

// The lines of a whole file, with the same rules.
bool ReadTextLines(const char* fileName, std::vector<std::string>* lines);

#endif
