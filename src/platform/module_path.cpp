#include "platform/module_path.h"

#ifdef __EMSCRIPTEN__
// A WebAssembly module is no file of a file system: no folder to tell.
std::string LoadedObjectPath(const void*) { return std::string(); }
#else
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

std::string LoadedObjectPath(const void* address) {
  Dl_info info{};
  link_map* object = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&object), RTLD_DL_LINKMAP) == 0 || object == nullptr) {
    return std::string();
  }
  // The loader knows a shared object by the path it was opened with; the
  // program itself has no name there (dladdr would give argv[0]), so its
  // path comes from the kernel.
  if (object->l_name != nullptr && object->l_name[0] != '\0') return std::string(object->l_name);
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0) return std::string();
  return std::string(path, static_cast<size_t>(length));
}
#endif

std::string OwnModuleFolder() {
  // Any function of this file lies in the object the library was loaded
  // from: libOruFishEye.so for hosts, the program itself when linked in.
  std::string path = LoadedObjectPath(reinterpret_cast<const void*>(&OwnModuleFolder));
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return path.empty() ? path : std::string(".");
  return path.substr(0, slash);
}
