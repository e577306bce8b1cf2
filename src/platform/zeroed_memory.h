// Zero-filled arrays from the system's page allocator. Pages that are never
// written are never made resident, so an array allocated for the worst case
// and written only in part (a table's bilinear positions at the nearest
// quality levels) costs no memory for the rest.
#ifndef ORU_PLATFORM_ZEROED_MEMORY_H
#define ORU_PLATFORM_ZEROED_MEMORY_H

#include <cstddef>

// bytes zero bytes, 64-byte aligned; null when the system has no memory
// for them (or bytes is 0).
void* AllocateZeroedArray(size_t bytes);

// Makes the first `bytes` bytes of an array of AllocateZeroedArray read as
// zeros again, its whole pages given back to the system until written
// (the heap's arrays under AddressSanitizer are only zeroed). For arrays
// whose contents are no longer read: a table kept in another form.
void ReleaseZeroedBytes(void* array, size_t bytes);

// Returns an array of AllocateZeroedArray to the system (null: nothing).
void FreeZeroedArray(void* array);

#endif
