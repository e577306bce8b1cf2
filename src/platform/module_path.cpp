#include "platform/module_path.h"

#include <dlfcn.h>

std::string LoadedObjectPath(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return std::string();
  return std::string(info.dli_fname);
}

std::string OwnModuleFolder() {
  // Any function of this file lies in the object the library was loaded
  // from: libOruFishEye.so for hosts, the program itself when linked in.
  std::string path = LoadedObjectPath(reinterpret_cast<const void*>(&OwnModuleFolder));
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return path.empty() ? path : std::string(".");
  return path.substr(0, slash);
}
