// LogMessage: the diagnostic line, prefixed with "[OruFishEye] ", at a level,
// to the channel of the core whose call runs on this thread (see
// diagnostic_sink.h). LogProcessMessage: a line of the process rather than
// of one core.
#ifndef ORU_PLATFORM_LOG_MESSAGE_H
#define ORU_PLATFORM_LOG_MESSAGE_H

#include "platform/diagnostic_sink.h"

constexpr int kLogLineSize = 4096;

void LogMessage(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogProcessMessage(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

#endif
