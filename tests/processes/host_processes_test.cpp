// The library in many processes at once, as a recorder that starts one
// process per camera after an install meets it: every process asks for
// OpenCL while the OpenCL runtime's kernel cache is still empty, and every
// one must come through alive with the GPU path on.
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "support/process_group.h"
#include "support/temp_dir.h"

namespace {

// 16 processes where the machine has the cores for them; on a small
// machine (CI has 2 cores) fewer, so that the probe of each still ends
// within its 2000 ms while all build at once.
int ProcessCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int cores = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
  return std::clamp(cores, 4, 16);
}

TEST(HostProcesses, ManyProcessesOnAnEmptyKernelCacheAllKeepOpenCL) {
  // Two rounds, each on a cache folder of its own that starts empty.
  for (int round = 0; round < 2; ++round) {
    ScopedTempDir dir;
    const std::string cache = dir.path() + "/pocl-cache";
    const std::vector<ChildEnd> ends =
        RunProcessGroup(ORU_PROCESS_HOST_PATH, {"first-frame"}, {{"POCL_CACHE_DIR", cache}}, ProcessCount(), 120);
    ASSERT_EQ(ends.size(), static_cast<size_t>(ProcessCount()));
    int alive = 0;
    for (const ChildEnd& end : ends) {
      const bool ok = end.exited && end.exitCode == 0;
      alive += ok;
      EXPECT_TRUE(ok) << "round " << round << ": process " << end.pid << " ended with " << DescribeEnd(end)
                      << "; its output:\n"
                      << end.output;
    }
    std::printf("round %d: %d of %zu processes kept OpenCL\n", round, alive, ends.size());
  }
}

} // namespace
