// The diagnostic channel: on Linux, standard error, each line handed over
// whole in one unbuffered write call.
#ifndef ORU_PLATFORM_DIAGNOSTIC_SINK_H
#define ORU_PLATFORM_DIAGNOSTIC_SINK_H

#include <cstddef>

void WriteDiagnosticLine(const char* text, size_t length);

#endif
