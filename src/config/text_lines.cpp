#include "config/text_lines.h"

#include <cstdio>

bool ReadTextLines(const char* fileName, std::vector<std::string>* lines) {
  lines->clear();
  std::FILE* file = std::fopen(fileName, "r");
  if (file == nullptr) return false;
  std::string line;
  bool pending = false; // characters read since the last line end
  for (;;) {
    int c = std::fgetc(file);
    bool atEnd = c == EOF;
    if (atEnd && (!pending || std::ferror(file))) break;
    if (atEnd || c == '\n') {
      if (!atEnd && !line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > kTextLineLimit) break;
      lines->push_back(line);
      if (atEnd) break;
      line.clear();
      pending = false;
      continue;
    }
    line.push_back(static_cast<char>(c));
    pending = true;
    // One character of room is kept for the carriage return of "\r\n".
    if (line.size() > kTextLineLimit + 1) break;
  }
  std::fclose(file);
  return true;
}
