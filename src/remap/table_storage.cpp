#include "remap/table_storage.h"

#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/zeroed_memory.h"

namespace {

// Zeroed, so that a table is never read uninitialised: 0 is the offset of
// an outside pixel.
int32_t* ZeroedEntries(int64_t count) {
  if (count < 0 || static_cast<uint64_t>(count) > SIZE_MAX / sizeof(int32_t)) throw std::bad_alloc();
  // An empty array is still an array (one entry), as new[0] is.
  const size_t entries = count == 0 ? 1 : static_cast<size_t>(count);
  void* array = AllocateZeroedArray(entries * sizeof(int32_t));
  if (array == nullptr) throw std::bad_alloc();
  return static_cast<int32_t*>(array);
}

} // namespace

void AllocateRemapTable(RemapTable* table, int64_t entries, int64_t chromaEntries) {
  table->Y = ZeroedEntries(entries);
  table->Y_x = ZeroedEntries(entries);
  table->Y_y = ZeroedEntries(entries);
  table->UV = ZeroedEntries(chromaEntries);
  table->walkY = ZeroedEntries(entries);
  table->walkUV = ZeroedEntries(chromaEntries);
}

void ReleaseTableEntries(int32_t* entries, int64_t count) {
  if (count > 0) ReleaseZeroedBytes(entries, sizeof(int32_t) * static_cast<size_t>(count));
}

void FreeRemapTable(RemapTable* table) {
  for (int32_t** array : {&table->Y, &table->Y_x, &table->Y_y, &table->UV, &table->walkY, &table->walkUV}) {
    FreeZeroedArray(*array);
    *array = nullptr;
  }
}
