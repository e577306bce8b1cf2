// Allocation of a view's remap arrays.
#ifndef ORU_REMAP_TABLE_STORAGE_H
#define ORU_REMAP_TABLE_STORAGE_H

#include <cstdint>

#include "geometry/remap_table.h"

// Allocates Y, Y_x and Y_y with `entries` zeroed int32 entries each and UV
// with `chromaEntries`, in this order. Throws std::bad_alloc and leaves
// the arrays that could not be allocated null; pixelCount is not touched.
void AllocateRemapTable(RemapTable* table, int64_t entries, int64_t chromaEntries);

#endif
