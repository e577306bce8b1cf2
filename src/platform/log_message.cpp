/*
 * Formats prefix and message into one stack buffer and hands them to the sink in a single call,
 * adding no line end.
 */
#include "platform/log_message.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/diagnostic_sink.h"

void LogMessage(const char* format, ...) {
  static const char kPrefix[] = "[OruFishEye] ";
  constexpr size_t kPrefixLength = sizeof(kPrefix) - 1;
  char line[kLogLineSize];
  std::memcpy(line, kPrefix, kPrefixLength);
  line[kPrefixLength] = '\0';

  va_list args;
  va_start(args, format);
  int formatted = std::vsnprintf(line + kPrefixLength, sizeof(line) - kPrefixLength, format, args);
  va_end(args);

  // A message that does not fit is cut at the end of the buffer.
  size_t length = kPrefixLength;
  if (formatted > 0) {
    // vsnprintf returns the uncut length, so it is capped at 4096 - 13 - 1 = 4082; on a formatting
    // error only the prefix is written.
    size_t room = sizeof(line) - kPrefixLength - 1;
    length += static_cast<size_t>(formatted) < room ? static_cast<size_t>(formatted) : room;
  }
  WriteDiagnosticLine(line, length);
}
