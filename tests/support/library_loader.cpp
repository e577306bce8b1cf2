/*
 * Opens the library on construction and looks up its two exports, keeping a message in error_ if
 * either step fails; the destructor closes what was opened.
 */
#include "support/library_loader.h"

#include <dlfcn.h>

LoadedLibrary::LoadedLibrary(const std::string& path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* message = dlerror();
    error_ = message != nullptr ? message : "dlopen failed";
    return;
  }
  create_ = reinterpret_cast<GetOruFishEyeCoreFn>(dlsym(handle_, "GetOruFishEyeCore"));
  delete_ = reinterpret_cast<DeleteFishEyeCoreFn>(dlsym(handle_, "DeleteFishEyeCore"));
  if (!ok()) error_ = "exports not found";
}

LoadedLibrary::~LoadedLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}
