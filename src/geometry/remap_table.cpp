#include "geometry/remap_table.h"

// Not built yet: the arrays are left as they are.
void BuildRemapTable(const ImageDesc&, const ImageDesc&, const TransformStage&, int32_t*, int32_t*, int32_t*,
                     int32_t*, int) {}
