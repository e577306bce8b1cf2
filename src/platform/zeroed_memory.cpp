#include "platform/zeroed_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define ORU_ZEROED_FROM_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORU_ZEROED_FROM_HEAP 1
#endif
#endif

// The alignment of the arrays; a mapping keeps its length in the first 64
// bytes, before the array.
constexpr size_t kHeader = 64;

} // namespace

#ifdef ORU_ZEROED_FROM_HEAP
// Under AddressSanitizer the heap, which knows each array's exact end, so
// that a write past it is caught rather than landing in the mapping's slack.
void* AllocateZeroedArray(size_t bytes) {
  void* array = nullptr;
  if (bytes == 0 || posix_memalign(&array, kHeader, bytes) != 0) return nullptr;
  return std::memset(array, 0, bytes);
}
void FreeZeroedArray(void* array) { std::free(array); }
#else
void* AllocateZeroedArray(size_t bytes) {
  if (bytes == 0 || bytes > SIZE_MAX - kHeader) return nullptr;
  const size_t length = bytes + kHeader;
  void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  *static_cast<size_t*>(base) = length;
  return static_cast<uint8_t*>(base) + kHeader;
}

void FreeZeroedArray(void* array) {
  if (array == nullptr) return;
  void* base = static_cast<uint8_t*>(array) - kHeader;
  munmap(base, *static_cast<size_t*>(base));
}
#endif
