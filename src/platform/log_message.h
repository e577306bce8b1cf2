// LogMessage: the diagnostic line, prefixed with "[OruFishEye] ".
#ifndef ORU_PLATFORM_LOG_MESSAGE_H
#define ORU_PLATFORM_LOG_MESSAGE_H

constexpr int kLogLineSize = 4096;

void LogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif
