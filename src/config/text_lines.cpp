#include "config/text_lines.h"

#include <cstdio>

#include "platform/regular_file.h"

bool ForEachTextLine(const char* fileName, const std::function<bool(const std::string&)>& line) {
  std::FILE* file = OpenRegularFileForReading(fileName);
  if (file == nullptr) return false;
  char block[16384];
  std::string current;
  bool pending = false; // characters read since the last line end
  bool more = true;
  while (more) {
    const size_t got = std::fread(block, 1, sizeof(block), file);
    if (got == 0) {
      // The last line without a line end counts, unless the reading failed.
      if (pending && !std::ferror(file) && current.size() <= kTextLineLimit) line(current);
      break;
    }
    for (size_t i = 0; i < got && more; ++i) {
      const char c = block[i];
      if (c == '\n') {
        if (!current.empty() && current.back() == '\r') current.pop_back();
        more = current.size() <= kTextLineLimit && line(current);
        current.clear();
        pending = false;
        continue;
      }
      current.push_back(c);
      pending = true;
      // One character of room is kept for the carriage return of "\r\n".
      if (current.size() > kTextLineLimit + 1) more = false;
    }
  }
  std::fclose(file);
  return true;
}

bool ReadTextLines(const char* fileName, std::vector<std::string>* lines) {
  lines->clear();
  return ForEachTextLine(fileName, [lines](const std::string& line) {
    lines->push_back(line);
    return true;
  });
}
