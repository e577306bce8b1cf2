/*
 * Finds the OruFishEye library on disk, loads it with dlopen and makes cores through its exported
 * functions. Load tries an ordered list of paths and keeps the first file that both loads and
 * exports the two functions. NewCore calls the create function found there, so Load must have
 * succeeded before it. Cores must be deleted before their LibraryHost goes, since its destructor
 * unloads the code they run.
 */
#include "library_host.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#ifndef ORU_DEFAULT_LIBRARY_DIR
#define ORU_DEFAULT_LIBRARY_DIR ""
#endif

namespace {

#ifndef ORU_LIBRARY_SONAME
#define ORU_LIBRARY_SONAME "libOruFishEye.so.1"
#endif

// In each folder the soname first, which the run-time package installs
// alone, then the unversioned link of a development install.
const char* const kLibraryNames[] = {ORU_LIBRARY_SONAME, "libOruFishEye.so"};

void AddFolder(const std::string& folder, std::vector<std::string>* candidates) {
  for (const char* name : kLibraryNames) candidates->push_back(folder + "/" + name);
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// stat follows links, so the unversioned link of a development install passes as the file it
// points to.
bool IsFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

std::string ExecutableDir() {
  std::vector<char> buffer(4096);
  ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return std::string();
  // readlink writes no terminating null, so the returned length has to end the string.
  std::string path(buffer.data(), static_cast<size_t>(length));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

IOruFishEyeCore* LibraryHost::NewCore() const {
  IOruFishEyeCore* core = create_();
  if (core == nullptr) return nullptr;
  // Standard error as by default, at the level of --quiet and -v; a library
  // older than the log sink ignores it and writes every line.
  OruLogSink sink{};
  sink.header.size = sizeof sink;
  sink.minimumLevel = logLevel_;
  const int32_t id = PropertyLogSink;
  core->SetProperty(&id, &sink);
  return core;
}

LibraryHost::~LibraryHost() {
  if (handle_ != nullptr) dlclose(handle_);
}

bool LibraryHost::Load(const std::string& explicitPath, std::string* error) {
  std::vector<std::string> candidates;
  if (!explicitPath.empty()) {
    if (IsDirectory(explicitPath)) {
      AddFolder(explicitPath, &candidates);
    } else {
      // Whatever is not a folder is taken as a file; if it does not exist, the loop below reports
      // it as not found.
      candidates.push_back(explicitPath);
    }
  } else {
    std::string here = ExecutableDir();
    if (!here.empty()) {
      AddFolder(here, &candidates);
      AddFolder(here + "/../lib", &candidates);
    }
    if (ORU_DEFAULT_LIBRARY_DIR[0] != '\0') AddFolder(ORU_DEFAULT_LIBRARY_DIR, &candidates);
  }
  std::string tried;
  for (const std::string& candidate : candidates) {
    if (!IsFile(candidate)) {
      tried += "\n  " + candidate + " (not found)";
      continue;
    }
    // RTLD_NOW resolves the library's functions here, so one with a missing symbol fails now,
    // while another candidate can still be tried, and not at a later call.
    void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* reason = dlerror();
      tried += "\n  " + candidate + " (" + (reason != nullptr ? reason : "cannot be loaded") + ")";
      continue;
    }
    auto create = reinterpret_cast<GetOruFishEyeCoreFn>(dlsym(handle, "GetOruFishEyeCore"));
    auto destroy = reinterpret_cast<DeleteFishEyeCoreFn>(dlsym(handle, "DeleteFishEyeCore"));
    if (create == nullptr || destroy == nullptr) {
      // handle_ is not set yet, so the destructor would not close this one.
      dlclose(handle);
      tried += "\n  " + candidate + " (does not export GetOruFishEyeCore and DeleteFishEyeCore)";
      continue;
    }
    handle_ = handle;
    create_ = create;
    delete_ = destroy;
    path_ = candidate;
    return true;
  }
  *error = "cannot load the OruFishEye library; tried:" + tried +
           "\nBuild it (cmake --build build/...) or name it with --library PATH";
  return false;
}
