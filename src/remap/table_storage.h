// Allocation of a view's remap arrays.
#ifndef ORU_REMAP_TABLE_STORAGE_H
#define ORU_REMAP_TABLE_STORAGE_H

#include <cstdint>

#include "geometry/remap_table.h"

// Allocates Y, Y_x, Y_y and walkY with `entries` zeroed int32 entries each
// and UV and walkUV with `chromaEntries`, in this order, from pages that
// take memory only once written (a table built without positions leaves
// Y_x and Y_y unwritten, a table walked in rows its walk arrays). Throws
// std::bad_alloc and leaves the arrays that could not be allocated null;
// pixelCount is not touched.
void AllocateRemapTable(RemapTable* table, int64_t entries, int64_t chromaEntries);

// Makes `count` entries from `entries` on (an array of AllocateRemapTable)
// read as 0 and returns their pages to the system until written again: a
// steady view's frames read compact or walk-order copies of its tables,
// so that a view's resident memory is the form its frames read.
void ReleaseTableEntries(int32_t* entries, int64_t count);

// Frees the arrays of AllocateRemapTable (null ones are skipped) and
// sets them null; pixelCount is not touched.
void FreeRemapTable(RemapTable* table);

#endif
