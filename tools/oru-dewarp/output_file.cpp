/*
 * Keeps an output under a hidden temporary name until it is complete. Prepare must succeed first,
 * as it checks the target and sets the path that Commit renames. The destructor goes through
 * Discard, so a file without a successful Commit is removed.
 */
#include "output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Gives "." for "out.mp4", "/" for "/out.mp4" and "a/b" for "a/b/out.mp4".
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Why folder cannot hold the output: a part of its path that is a file (or
// another non-folder), else that it does not exist.
std::string WhyNoFolder(const std::string& finalPath, const std::string& folder) {
  // Climbs towards the root until a part exists. If a/b is a file, "a/b/c" fails with ENOTDIR, and
  // the next turn names "a/b" in the message.
  for (std::string part = folder;; part = FolderOf(part)) {
    struct stat info;
    if (stat(part.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) break;
      return "cannot write '" + finalPath + "': '" + part + "' is a file, not a folder";
    }
    if (errno != ENOENT && errno != ENOTDIR) {
      return "cannot write '" + finalPath + "': cannot reach the folder '" + part + "': " + std::strerror(errno);
    }
    if (part == "." || part == "/" || FolderOf(part) == part) break;
  }
  return "cannot write '" + finalPath + "': the folder '" + folder + "' does not exist; create it first";
}

} // namespace

OutputFile::OutputFile(std::string finalPath, bool overwrite) : finalPath_(std::move(finalPath)), overwrite_(overwrite) {}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Prepare(std::string* error) {
  std::string folder = FolderOf(finalPath_);
  struct stat info;
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    *error = WhyNoFolder(finalPath_, folder);
    return false;
  }
  if (access(folder.c_str(), W_OK) != 0) {
    *error = "cannot write '" + finalPath_ + "': the folder '" + folder + "' is not writable";
    return false;
  }
  if (stat(finalPath_.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      *error = "cannot write '" + finalPath_ + "': it is a folder; give a file name";
      return false;
    }
    if (!overwrite_) {
      *error = "'" + finalPath_ + "' exists already; remove it or leave out --no-overwrite";
      return false;
    }
  }
  // For "videos/out.mp4" and process 42 this is "videos/.out.mp4.part-42". The process id keeps
  // simultaneous runs apart, and rename cannot cross file systems, hence the same folder.
  temporaryPath_ = folder + "/." + NameOf(finalPath_) + ".part-" + std::to_string(getpid());
  return true;
}

bool OutputFile::Commit(std::string* error) {
  if (std::rename(temporaryPath_.c_str(), finalPath_.c_str()) != 0) {
    *error = "cannot rename '" + temporaryPath_ + "' to '" + finalPath_ + "': " + std::strerror(errno);
    return false;
  }
  committed_ = true;
  return true;
}

void OutputFile::Discard() {
  // An empty path means that Prepare has not succeeded or Discard has already run, so repeated
  // calls do nothing.
  if (!committed_ && !temporaryPath_.empty()) {
    std::remove(temporaryPath_.c_str());
    temporaryPath_.clear();
  }
}
