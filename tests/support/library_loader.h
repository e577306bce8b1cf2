// Loads the built libOruFishEye.so with dlopen, as a host does.
#ifndef ORU_TESTS_SUPPORT_LIBRARY_LOADER_H
#define ORU_TESTS_SUPPORT_LIBRARY_LOADER_H

#include <string>

#include "OruFishEye.h"

// Owns a dlopen handle and the two functions found through it. Create and Delete need ok() to be
// true, and a core must be deleted before this object goes, because the destructor may unload its
// code. Copying would close the handle twice.
class LoadedLibrary {
public:
  explicit LoadedLibrary(const std::string& path = ORU_LIBRARY_PATH);
  ~LoadedLibrary();
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  bool ok() const { return create_ != nullptr && delete_ != nullptr; }
  const std::string& error() const { return error_; }
  IOruFishEyeCore* Create() const { return create_(); }
  void Delete(IOruFishEyeCore* core) const { delete_(core); }

private:
  void* handle_ = nullptr;
  GetOruFishEyeCoreFn create_ = nullptr;
  DeleteFishEyeCoreFn delete_ = nullptr;
  std::string error_;
};

#endif
