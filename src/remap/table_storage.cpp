#include "remap/table_storage.h"

#include <cstddef>

void AllocateRemapTable(RemapTable* table, int64_t entries, int64_t chromaEntries) {
  // Zeroed, so that a table is never read uninitialised: 0 is the offset of
  // an outside pixel.
  table->Y = new int32_t[static_cast<size_t>(entries)]();
  table->Y_x = new int32_t[static_cast<size_t>(entries)]();
  table->Y_y = new int32_t[static_cast<size_t>(entries)]();
  table->UV = new int32_t[static_cast<size_t>(chromaEntries)]();
}
