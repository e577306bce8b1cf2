#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::FILE* OpenRegularFileForReading(const char* fileName) {
  // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for one.
  const int fd = open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "r");
  if (file == nullptr) close(fd);
  return file;
}

bool IsRegularFile(const char* fileName) {
  struct stat status;
  return stat(fileName, &status) == 0 && S_ISREG(status.st_mode);
}

std::FILE* OpenRegularFileForWriting(const char* fileName) {
  // No O_TRUNC: a file that turns out not to be regular is not touched.
  // O_NONBLOCK: opening a FIFO without a reader fails at once instead of
  // waiting for one.
  const int fd = open(fileName, O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return nullptr;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || ftruncate(fd, 0) != 0) {
    close(fd);
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* file = fdopen(fd, "w");
  if (file == nullptr) close(fd);
  return file;
}
