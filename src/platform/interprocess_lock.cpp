#include "platform/interprocess_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

constexpr int kPollMs = 5;

bool IsFolder(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A folder of the user's own: the variable's value when it names an
// absolute folder.
std::string FolderFromVariable(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || value[0] != '/') return std::string();
  return IsFolder(value) ? std::string(value) : std::string();
}

std::string CacheFolder() {
  std::string folder = FolderFromVariable("XDG_CACHE_HOME");
  if (!folder.empty()) return folder;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return std::string();
  folder = std::string(home) + "/.cache";
  if (IsFolder(folder)) return folder;
  // Made private to the user, as XDG folders are (0700).
  if (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return IsFolder(folder) ? folder : std::string();
  return std::string();
}

} // namespace

std::string InterProcessLockPath(const char* name) {
  const std::string file = std::string("OruFishEye-") + name + ".lock";
  std::string folder = FolderFromVariable("XDG_RUNTIME_DIR");
  if (folder.empty()) folder = CacheFolder();
  if (!folder.empty()) return folder + "/" + file;
  return "/tmp/OruFishEye-" + std::to_string(static_cast<unsigned long>(getuid())) + "-" + name + ".lock";
}

InterProcessLock::InterProcessLock(const char* name, int waitMs) {
  const std::string path = InterProcessLockPath(name);
  // O_NOFOLLOW: in a shared folder such as /tmp a link planted under the
  // name is not followed.
  fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  if (fd < 0) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      held = true;
      return;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  close(fd);
  fd = -1;
}

InterProcessLock::~InterProcessLock() {
  if (fd < 0) return;
  // Closing the only descriptor of this open file releases its lock.
  close(fd);
}
