// An exclusive lock that the processes of one user share, for work that
// must not run in two of them at once (the OpenCL runtime's kernel cache
// has no lock of its own between processes). It is flock on the file
// "OruFishEye-<name>.lock" in the user's runtime folder ($XDG_RUNTIME_DIR),
// else in the user's cache folder ($XDG_CACHE_HOME, else ~/.cache, made
// when missing), else "/tmp/OruFishEye-<uid>-<name>.lock". Threads of one
// process exclude each other too: every holder opens the file anew.
//
// The wait is bounded: a lock held elsewhere for longer than the wait is
// not taken and the caller goes on without it (Held() is false), so a hung
// process never stops another one. The kernel drops the lock when its
// holder ends, however it ends.
#ifndef ORU_PLATFORM_INTERPROCESS_LOCK_H
#define ORU_PLATFORM_INTERPROCESS_LOCK_H

#include <string>

class InterProcessLock {
public:
  // Waits up to waitMs milliseconds for the lock called name (letters,
  // digits and '-').
  InterProcessLock(const char* name, int waitMs);
  ~InterProcessLock(); // releases the lock when held
  InterProcessLock(const InterProcessLock&) = delete;
  InterProcessLock& operator=(const InterProcessLock&) = delete;

  bool Held() const { return held; }

private:
  int fd = -1;
  bool held = false;
};

// The file the lock called name uses, by the rules above.
std::string InterProcessLockPath(const char* name);

#endif
