#include "gpu/api.h"
