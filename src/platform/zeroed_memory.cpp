#include "platform/zeroed_memory.h"

#include <sys/mman.h>
#include <unistd.h>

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
void ReleaseZeroedBytes(void* array, size_t bytes) {
  if (array != nullptr && bytes > 0) std::memset(array, 0, bytes);
}
#else
void* AllocateZeroedArray(size_t bytes) {
  if (bytes == 0 || bytes > SIZE_MAX - kHeader) return nullptr;
  const size_t length = bytes + kHeader;
  void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  *static_cast<size_t*>(base) = length;
  return static_cast<uint8_t*>(base) + kHeader;
}

void ReleaseZeroedBytes(void* array, size_t bytes) {
  if (array == nullptr || bytes == 0) return;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t begin = reinterpret_cast<uintptr_t>(array);
  const uintptr_t end = begin + bytes;
  const uintptr_t first = (begin + page - 1) / page * page;
  const uintptr_t last = end / page * page;
  // Whole pages back to the system (a private anonymous mapping's pages
  // read as zeros after MADV_DONTNEED); the bytes around them zeroed.
  if (first >= last || madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) != 0) {
    std::memset(array, 0, bytes);
    return;
  }
  std::memset(array, 0, first - begin);
  std::memset(reinterpret_cast<void*>(last), 0, end - last);
}

void FreeZeroedArray(void* array) {
  if (array == nullptr) return;
  void* base = static_cast<uint8_t*>(array) - kHeader;
  munmap(base, *static_cast<size_t*>(base));
}
#endif
