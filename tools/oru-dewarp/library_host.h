// Loads libOruFishEye.so at run time, as any host does, and hands out cores
// through the two exported functions.
#ifndef ORU_DEWARP_LIBRARY_HOST_H
#define ORU_DEWARP_LIBRARY_HOST_H

#include <string>

#include "OruFishEye.h"

class LibraryHost {
public:
  LibraryHost() = default;
  ~LibraryHost();
  LibraryHost(const LibraryHost&) = delete;
  LibraryHost& operator=(const LibraryHost&) = delete;

  // explicitPath: a file or folder named by the user, or empty to look beside
  // the executable, in ../lib beside it, and in the build's library folder.
  bool Load(const std::string& explicitPath, std::string* error);
  const std::string& path() const { return path_; }

  // A new core whose library lines go to standard error from minimumLevel
  // on (an OruLogLevel; SetLogLevel), its engine's creation line included.
  IOruFishEyeCore* NewCore() const;
  void DeleteCore(IOruFishEyeCore* core) const { delete_(core); }
  void SetLogLevel(int32_t minimumLevel) { logLevel_ = minimumLevel; }
  // An address inside the loaded library, to find what lies beside it.
  const void* symbol() const { return reinterpret_cast<const void*>(create_); }

private:
  void* handle_ = nullptr;
  GetOruFishEyeCoreFn create_ = nullptr;
  DeleteFishEyeCoreFn delete_ = nullptr;
  std::string path_;
  int32_t logLevel_ = OruLogWarning;
};

// The folder of the running executable (empty when unknown).
std::string ExecutableDir();

#endif
