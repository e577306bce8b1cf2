// The sanitizer build's leak check (tests/sanitizers/lsan_opencl.cpp): on
// in a process that never ran the OpenCL runtime, where a leak still fails
// the process at its exit, and off once PoCL is loaded.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "OruFishEye.h"
#include "support/library_loader.h"
#include "support/temp_dir.h"

extern "C" int __lsan_is_turned_off();

namespace {

// A child process that drops the only pointer to a block and exits: the
// leak check at its exit must fail it.
TEST(LeakCheck, ALeakFailsAProcessThatNeverRanOpenCL) {
  ASSERT_EQ(__lsan_is_turned_off(), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    volatile char* block = static_cast<char*>(std::malloc(4096));
    block[0] = 1;
    block = nullptr;
    std::exit(0); // runs the leak check
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the leak went unreported";
}

TEST(LeakCheck, IsOffOnceTheOpenCLRuntimeRan) {
  ScopedTempDir dir;
  LoadedLibrary library;
  ASSERT_TRUE(library.ok()) << library.error();
  EXPECT_EQ(__lsan_is_turned_off(), 0);
  IOruFishEyeCore* core = library.Create();
  ASSERT_EQ(core->CreateInstance(), 0);
  core->RequestOpenCL(true);
  std::vector<uint8_t> src(64 * 48 * 3 / 2, 90), dst(src.size());
  const FrameDesc frame{64, 48, ColorFormatYUV420, src.data(), nullptr};
  testing::internal::CaptureStderr();
  ASSERT_EQ(core->ProcessFrame(&frame, 64, 48, ColorFormatYUV420, dst.data(), 0), 0);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(core->IsOpenCLRequested()) << "OpenCL did not come on";
  EXPECT_EQ(__lsan_is_turned_off(), 1);
  core->ReleaseInstance();
  library.Delete(core);
}

} // namespace
