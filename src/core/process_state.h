// State shared by all cores of the process.
#ifndef ORU_CORE_PROCESS_STATE_H
#define ORU_CORE_PROCESS_STATE_H

#include "OruFishEye.h"

// The options record returned by GetViewOptions when a core has no engine.
// Built with the defaults on the first call (thread-safe), destroyed at exit.
OruFEOption* DefaultViewOptions();

#endif
