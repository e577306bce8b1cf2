#include "platform/dynamic_library.h"

#include <cstdio>
#ifndef __EMSCRIPTEN__
#include <dlfcn.h>
#include <link.h>
#endif

std::string SharedLibraryFileName(const char* baseName, int32_t interfaceVersion) {
  char name[256];
  std::snprintf(name, sizeof(name), "lib%s.so.%d", baseName, interfaceVersion);
  return name;
}

#ifdef __EMSCRIPTEN__
// A WebAssembly module loads no shared libraries (and there is no OpenCL
// runtime to load): every load fails, so no library is ever open.
LibraryHandle LoadDynamicLibrary(const char*) { return nullptr; }

void* FindLibrarySymbol(LibraryHandle, const char*) { return nullptr; }

void UnloadDynamicLibrary(LibraryHandle) {}

std::string LoadedLibraryPath(LibraryHandle) { return std::string(); }
#else
LibraryHandle LoadDynamicLibrary(const char* fileName) {
  if (fileName == nullptr) return nullptr;
  // Local symbols: the library's names must not take the place of anyone
  // else's in the process. No unmapping at unload: runtimes such as the
  // OpenCL drivers leave threads and exit handlers behind that would run
  // into unmapped code.
  return dlopen(fileName, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

void* FindLibrarySymbol(LibraryHandle library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return dlsym(library, name);
}

void UnloadDynamicLibrary(LibraryHandle library) {
  if (library != nullptr) dlclose(library);
}

std::string LoadedLibraryPath(LibraryHandle library) {
  if (library == nullptr) return std::string();
  struct link_map* map = nullptr;
  if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) {
    return std::string();
  }
  return map->l_name;
}
#endif

bool ReadLibraryFileVersion(const std::string&, int32_t version[4]) {
  // ELF shared objects have no file-version resource.
  for (int i = 0; i < 4; ++i) version[i] = 0;
  return false;
}
