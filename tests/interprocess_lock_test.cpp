// The lock the user's processes share around OpenCL builds: where its file
// lies, that a second holder waits for the first (another thread, another
// process), that the wait is bounded, and that the end of the holder frees it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "platform/interprocess_lock.h"
#include "support/temp_dir.h"

namespace {

// Sets or clears environment variables for one scope, then restores them.
class ScopedVariable {
public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

private:
  const char* name_;
  std::optional<std::string> old_;
};

struct PathCase {
  const char* runtime; // relative to the test folder; null: unset; "" : set but empty
  const char* cache;
  const char* home;
  const char* expected; // relative to the test folder; a leading '/' is absolute
};

TEST(InterProcessLock, FileLiesInTheRuntimeFolderElseTheCacheFolderElseTmp) {
  ScopedTempDir dir;
  mkdir((dir.path() + "/run").c_str(), 0700);
  mkdir((dir.path() + "/cache").c_str(), 0700);
  mkdir((dir.path() + "/home").c_str(), 0700);
  mkdir((dir.path() + "/home2").c_str(), 0700);
  mkdir((dir.path() + "/home2/.cache").c_str(), 0700);
  const std::string tmp = "/tmp/OruFishEye-" + std::to_string(getuid()) + "-test.lock";
  const PathCase cases[] = {
      {"run", "cache", "home", "run/OruFishEye-test.lock"},
      {nullptr, "cache", "home", "cache/OruFishEye-test.lock"},
      {"missing", "cache", "home", "cache/OruFishEye-test.lock"},
      {"", nullptr, "home2", "home2/.cache/OruFishEye-test.lock"},
      // ~/.cache is made when missing.
      {nullptr, nullptr, "home", "home/.cache/OruFishEye-test.lock"},
      {nullptr, "missing", "missing", tmp.c_str()},
      {nullptr, nullptr, nullptr, tmp.c_str()},
  };
  for (const PathCase& c : cases) {
    auto full = [&](const char* relative) -> std::optional<std::string> {
      if (relative == nullptr) return std::nullopt;
      if (relative[0] == '\0' || relative[0] == '/') return std::string(relative);
      return dir.path() + "/" + relative;
    };
    const auto runtime = full(c.runtime), cache = full(c.cache), home = full(c.home);
    ScopedVariable r("XDG_RUNTIME_DIR", runtime ? runtime->c_str() : nullptr);
    ScopedVariable k("XDG_CACHE_HOME", cache ? cache->c_str() : nullptr);
    ScopedVariable h("HOME", home ? home->c_str() : nullptr);
    EXPECT_EQ(InterProcessLockPath("test"), *full(c.expected))
        << "runtime " << (c.runtime ? c.runtime : "(unset)") << ", cache " << (c.cache ? c.cache : "(unset)")
        << ", home " << (c.home ? c.home : "(unset)");
  }
  struct stat status;
  ASSERT_EQ(stat((dir.path() + "/home/.cache").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST(InterProcessLock, SecondHolderWaitsBoundedAndGetsTheLockOnceFreed) {
  ScopedTempDir dir;
  ScopedVariable r("XDG_RUNTIME_DIR", dir.path().c_str());
  std::optional<InterProcessLock> first;
  first.emplace("test", 0);
  ASSERT_TRUE(first->Held());
  // Another thread: refused after its wait, which is not cut short.
  bool held = true;
  double waited = 0;
  std::thread other([&] {
    const auto start = std::chrono::steady_clock::now();
    InterProcessLock second("test", 150);
    waited = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    held = second.Held();
  });
  other.join();
  EXPECT_FALSE(held);
  EXPECT_GE(waited, 150.0);
  // Another name is another lock.
  EXPECT_TRUE(InterProcessLock("other", 0).Held());
  // Released during the wait of the next holder: it gets the lock.
  std::thread waiter([&] {
    InterProcessLock second("test", 10000);
    held = second.Held();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  first.reset();
  waiter.join();
  EXPECT_TRUE(held);
}

TEST(InterProcessLock, AnotherProcessIsExcludedUntilTheHolderEnds) {
  ScopedTempDir dir;
  ScopedVariable r("XDG_RUNTIME_DIR", dir.path().c_str());
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Takes the lock, tells the parent, and ends 300 ms later without
    // releasing it: the end of the process frees it.
    InterProcessLock lock("test", 0);
    const char byte = lock.Held() ? 'y' : 'n';
    if (write(ready[1], &byte, 1) != 1) _exit(2);
    usleep(300 * 1000);
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'y');
  EXPECT_FALSE(InterProcessLock("test", 20).Held());
  const auto start = std::chrono::steady_clock::now();
  InterProcessLock lock("test", 10000);
  const double waited = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(lock.Held());
  EXPECT_GT(waited, 100.0);
  int status = 0;
  waitpid(child, &status, 0);
  close(ready[0]);
  close(ready[1]);
}

} // namespace
