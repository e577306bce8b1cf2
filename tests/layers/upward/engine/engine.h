#include "geometry/table.h"
