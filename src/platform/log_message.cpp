#include "platform/log_message.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kPrefix[] = "[OruFishEye] ";
constexpr size_t kPrefixLength = sizeof(kPrefix) - 1;

// Formats the prefixed line into line (kLogLineSize bytes); a message that
// does not fit is cut at the end of the buffer. Returns its length.
size_t FormatLine(char* line, const char* format, va_list args) {
  std::memcpy(line, kPrefix, kPrefixLength);
  line[kPrefixLength] = '\0';
  int formatted = std::vsnprintf(line + kPrefixLength, kLogLineSize - kPrefixLength, format, args);
  size_t length = kPrefixLength;
  if (formatted > 0) {
    size_t room = kLogLineSize - kPrefixLength - 1;
    length += static_cast<size_t>(formatted) < room ? static_cast<size_t>(formatted) : room;
  }
  return length;
}

} // namespace

void LogMessage(LogLevel level, const char* format, ...) {
  char line[kLogLineSize];
  va_list args;
  va_start(args, format);
  size_t length = FormatLine(line, format, args);
  va_end(args);
  WriteDiagnosticLine(level, line, length, kPrefixLength);
}

void LogProcessMessage(LogLevel level, const char* format, ...) {
  char line[kLogLineSize];
  va_list args;
  va_start(args, format);
  size_t length = FormatLine(line, format, args);
  va_end(args);
  WriteProcessDiagnosticLine(level, line, length, kPrefixLength);
}
