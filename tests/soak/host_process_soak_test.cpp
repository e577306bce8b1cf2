// The soak in several processes at once, as a recorder with one process
// per camera runs: four processes, each with an engine on the processor
// and one on OpenCL (two cores' worth), for a bounded time (a warm-up of
// at most 60 s, then 20 s), started together on an empty OpenCL kernel
// cache. Every frame must come out in
// every process, the OpenCL engines must keep their device, and resident
// memory must stay flat (tests/processes/process_host.cpp has the rules);
// each process prints its figures.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/process_group.h"
#include "support/temp_dir.h"

namespace {

constexpr int kProcesses = 4;
constexpr double kSeconds = 20;

TEST(ProcessSoak, FourProcessesOnBothPathsKeepEveryFrameAndFlatMemory) {
  ScopedTempDir dir;
  const std::string cache = dir.path() + "/pocl-cache";
  const std::vector<ChildEnd> ends = RunProcessGroup(ORU_PROCESS_HOST_PATH, {"soak", std::to_string(kSeconds), "1"},
                                                     {{"POCL_CACHE_DIR", cache}}, kProcesses, kSeconds + 160);
  ASSERT_EQ(ends.size(), static_cast<size_t>(kProcesses));
  for (const ChildEnd& end : ends) {
    // The figures line; the library's diagnostic lines are left out.
    std::string figures;
    for (size_t at = end.output.find("process "); at != std::string::npos; at = end.output.find("process ", at + 1)) {
      if (at == 0 || end.output[at - 1] == '\n') figures = end.output.substr(at, end.output.find('\n', at) - at);
    }
    std::printf("%s\n", figures.empty() ? ("process " + std::to_string(end.pid) + ": no figures").c_str()
                                        : figures.c_str());
    EXPECT_TRUE(end.exited && end.exitCode == 0)
        << "process " << end.pid << " ended with " << DescribeEnd(end) << "; its output:\n"
        << end.output;
  }
}

} // namespace
