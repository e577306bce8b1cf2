// A millisecond clock that counts from the start of the process.
#ifndef ORU_PLATFORM_PROCESS_CLOCK_H
#define ORU_PLATFORM_PROCESS_CLOCK_H

#include <cstdint>

int32_t MillisecondsSinceProcessStart();

#endif
