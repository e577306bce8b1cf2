/*
 * Patches the import slots of an already loaded library so that its calls to write() pass through
 * a wrapper that also logs. ForwardLibraryLogToGst finds the library's link map from the address
 * of one of its functions, and RedirectWrite walks the dynamic section to the relocation tables
 * and overwrites the matching slots. The category is stored before any slot changes, so the
 * wrapper finds it set from its first call.
 */
#include "log_forwarding.h"

#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <mutex>

#include "OruFishEye.h"

namespace {

constexpr char kLinePrefix[] = "[OruFishEye] ";
// sizeof counts the terminating zero, so this is 14 - 1 = 13.
constexpr size_t kLinePrefixLength = sizeof(kLinePrefix) - 1;

GstDebugCategory* g_logCategory = nullptr;

// Receives the library's writes to any descriptor, so the real write comes first and its result is
// returned as it is. The call below goes through this module's own import, which is not patched,
// and so does not recurse.
ssize_t ForwardingWrite(int fd, const void* data, size_t length) {
  ssize_t written = ::write(fd, data, length);
  const char* text = static_cast<const char*>(data);
  if (fd == STDERR_FILENO && g_logCategory != nullptr && length >= kLinePrefixLength &&
      std::memcmp(text, kLinePrefix, kLinePrefixLength) == 0) {
    // The line ending is dropped because the debug log adds its own: a 19-byte "[OruFishEye]
    // ready\n" gives end = 18 and logs the 5 characters of "ready".
    size_t end = length;
    while (end > kLinePrefixLength && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
    // The explicit precision is needed because the buffer given to write() need not end in a zero.
    GST_CAT_INFO(g_logCategory, "%.*s", static_cast<int>(end - kLinePrefixLength), text + kLinePrefixLength);
  }
  return written;
}

// The read-only-after-relocation range of the object loaded at `base`.
struct RelroRange {
  ElfW(Addr) base = 0;
  uintptr_t begin = 0;
  uintptr_t end = 0;
};

// Callback of dl_iterate_phdr: 0 moves on to the next object, 1 stops at the matching one. Without
// a RELRO segment the range stays empty, so no slot counts as inside it.
int FindRelro(struct dl_phdr_info* info, size_t, void* data) {
  auto* range = static_cast<RelroRange*>(data);
  if (info->dlpi_addr != range->base) return 0;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type == PT_GNU_RELRO) {
      range->begin = info->dlpi_addr + header.p_vaddr;
      range->end = range->begin + header.p_memsz;
    }
  }
  return 1;
}

// Calls through the PLT use JUMP_SLOT, while addresses loaded straight from the GOT use GLOB_DAT.
// On other processors nothing matches, so the installation reports false.
bool IsSlotRelocation(ElfW(Xword) info) {
#if defined(__x86_64__)
  return ELF64_R_TYPE(info) == R_X86_64_JUMP_SLOT || ELF64_R_TYPE(info) == R_X86_64_GLOB_DAT;
#elif defined(__aarch64__)
  return ELF64_R_TYPE(info) == R_AARCH64_JUMP_SLOT || ELF64_R_TYPE(info) == R_AARCH64_GLOB_DAT;
#else
  (void)info;
  return false;
#endif
}

// Points every GOT slot of `map` that imports `write` at ForwardingWrite.
bool RedirectWrite(struct link_map* map) {
  const ElfW(Sym)* symbols = nullptr;
  const char* strings = nullptr;
  const ElfW(Rela)* tables[2] = {nullptr, nullptr};
  size_t sizes[2] = {0, 0};
  bool pltIsRela = true;
  // The pointers are used without adding l_addr, which relies on the loader having already
  // relocated these entries in place.
  for (const ElfW(Dyn)* entry = map->l_ld; entry->d_tag != DT_NULL; ++entry) {
    switch (entry->d_tag) {
      case DT_SYMTAB: symbols = reinterpret_cast<const ElfW(Sym)*>(entry->d_un.d_ptr); break;
      case DT_STRTAB: strings = reinterpret_cast<const char*>(entry->d_un.d_ptr); break;
      case DT_JMPREL: tables[0] = reinterpret_cast<const ElfW(Rela)*>(entry->d_un.d_ptr); break;
      case DT_PLTRELSZ: sizes[0] = entry->d_un.d_val; break;
      case DT_PLTREL: pltIsRela = entry->d_un.d_val == DT_RELA; break;
      case DT_RELA: tables[1] = reinterpret_cast<const ElfW(Rela)*>(entry->d_un.d_ptr); break;
      case DT_RELASZ: sizes[1] = entry->d_un.d_val; break;
      default: break;
    }
  }
  // REL entries have another size and layout than RELA, so a PLT table of that kind cannot be
  // walked here.
  if (symbols == nullptr || strings == nullptr || !pltIsRela) return false;

  RelroRange relro;
  relro.base = map->l_addr;
  dl_iterate_phdr(FindRelro, &relro);
  const uintptr_t pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));

  bool redirected = false;
  for (int t = 0; t < 2; ++t) {
    if (tables[t] == nullptr) continue;
    for (size_t i = 0; i < sizes[t] / sizeof(ElfW(Rela)); ++i) {
      const ElfW(Rela)& relocation = tables[t][i];
      if (!IsSlotRelocation(relocation.r_info)) continue;
      const ElfW(Sym)& symbol = symbols[ELF64_R_SYM(relocation.r_info)];
      if (std::strcmp(strings + symbol.st_name, "write") != 0) continue;
      auto slotAddress = static_cast<uintptr_t>(map->l_addr + relocation.r_offset);
      // Rounds down to the page start, as mprotect requires: with 4096-byte pages, 0x3fd8 becomes
      // 0x3000.
      void* page = reinterpret_cast<void*>(slotAddress & ~(pageSize - 1));
      if (mprotect(page, pageSize, PROT_READ | PROT_WRITE) != 0) continue;
      *reinterpret_cast<void**>(slotAddress) = reinterpret_cast<void*>(&ForwardingWrite);
      // Only a RELRO page goes back to read-only. Other slots share pages the loader may still
      // write during lazy binding.
      if (slotAddress >= relro.begin && slotAddress < relro.end) mprotect(page, pageSize, PROT_READ);
      redirected = true;
    }
  }
  return redirected;
}

} // namespace

// Later callers get the first call's result, and their category is ignored. Concurrent callers
// wait in call_once until the patching is done.
bool ForwardLibraryLogToGst(GstDebugCategory* category) {
  static std::once_flag once;
  static bool installed = false;
  std::call_once(once, [category] {
    Dl_info info;
    struct link_map* map = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&GetOruFishEyeCore), &info, reinterpret_cast<void**>(&map),
                RTLD_DL_LINKMAP) == 0 ||
        map == nullptr) {
      return;
    }
    g_logCategory = category;
    installed = RedirectWrite(map);
  });
  return installed;
}
