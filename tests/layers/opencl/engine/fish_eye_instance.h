#include "gpu/state.h"
