// The lock of one core. A standard mutex: no locked operation calls another
// locked operation of the same core, so it need not be recursive.
#ifndef ORU_PLATFORM_CORE_LOCK_H
#define ORU_PLATFORM_CORE_LOCK_H

#include <mutex>

class CoreLock {
public:
  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }

private:
  std::mutex mutex_;
};

#endif
