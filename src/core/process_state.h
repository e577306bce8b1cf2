// State shared by all cores of the process.
#ifndef ORU_CORE_PROCESS_STATE_H
#define ORU_CORE_PROCESS_STATE_H

#include <atomic>
#include <cstdint>

#include "OruFishEye.h"

// 0: the OpenCL probe has not run in this process, 1: it passed, 2: it failed.
extern std::atomic<int32_t> g_openCLProbeResult;

// The options record returned by GetViewOptions when a core has no engine.
// Built with the defaults on the first call (thread-safe), destroyed at exit.
OruFEOption* DefaultViewOptions();

#endif
