// The probe runner against stand-in probe programs and the real probe.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "gpu/opencl_probe.h"
#include "platform/child_process.h"
#include "platform/module_path.h"
#include "support/temp_dir.h"

namespace {

std::string CaseDir(const char* name) { return std::string(ORU_PROBE_CASES_DIR) + "/" + name; }

struct ProbeRun {
  bool passed;
  std::string log;
};

ProbeRun Probe(const std::string& folder) {
  testing::internal::CaptureStderr();
  bool passed = RunOpenCLProbeInFolder(folder.c_str());
  return {passed, testing::internal::GetCapturedStderr()};
}

bool HasChildren() {
  errno = 0;
  return !(waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD);
}

TEST(OpenCLProbe, StandInOutcomes) {
  struct Case {
    const char* folder;
    bool passes;
  } cases[] = {{"slow_pass", true}, {"fail", false}};
  for (const Case& c : cases) {
    ScopedTempDir dir;
    ProbeRun run = Probe(CaseDir(c.folder));
    EXPECT_EQ(run.passed, c.passes) << c.folder << "\n" << run.log;
    std::string expected = "[OruFishEye] Try to execute OpenCL probe from \"" + CaseDir(c.folder) + "/OpenCLProbe\"\n";
    EXPECT_EQ(run.log, expected) << c.folder;
    // The probe ran in the caller's current directory and was waited for.
    EXPECT_NE(dir.ReadFile("probe-standin.txt").find("done"), std::string::npos) << c.folder;
    EXPECT_FALSE(HasChildren()) << c.folder;
  }
}

TEST(OpenCLProbe, MissingProgramReportsNoSuchFile) {
  ProbeRun run = Probe(CaseDir("missing"));
  EXPECT_FALSE(run.passed);
  EXPECT_NE(run.log.find("[OruFishEye] CreateProcess failed (" + std::to_string(ENOENT) + ").\n"), std::string::npos)
      << run.log;
  EXPECT_FALSE(HasChildren());
}

TEST(OpenCLProbe, HangingProbeFailsAndLeavesNoZombie) {
  ScopedTempDir dir;
  auto start = std::chrono::steady_clock::now();
  ProbeRun run = Probe(CaseDir("hang"));
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(run.passed);
  EXPECT_NE(run.log.find("[OruFishEye] WaitForSingleObject() time out\n[OruFishEye] Unabled to get exit code\n"),
            std::string::npos)
      << run.log;
  EXPECT_GE(waited, std::chrono::milliseconds(kOpenCLProbeTimeoutMs));
  // Left running, not killed: it still finishes its work.
  std::string state = dir.ReadFile("probe-standin.txt");
  EXPECT_EQ(state.find("done"), std::string::npos);
  for (int i = 0; i < 100 && state.find("done") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    state = dir.ReadFile("probe-standin.txt");
  }
  EXPECT_NE(state.find("done"), std::string::npos);
  // Once it has ended, nothing of it is a child of this process.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(HasChildren());
}

TEST(OpenCLProbe, ChildOutcomesAndDescriptors) {
  ChildResult missing = RunChildProcess("/nonexistent/program", 2000);
  EXPECT_EQ(missing.outcome, ChildOutcome::StartFailed);
  EXPECT_EQ(missing.error, ENOENT);

  ChildResult directory = RunChildProcess("/", 2000);
  EXPECT_EQ(directory.outcome, ChildOutcome::StartFailed);
  EXPECT_EQ(directory.error, EACCES);

  ChildResult failing = RunChildProcess("/bin/false", 2000);
  EXPECT_EQ(failing.outcome, ChildOutcome::Exited);
  EXPECT_EQ(failing.exitCode, 1);
  EXPECT_FALSE(HasChildren());
}

// The library looks for the probe in its own folder: here the library is
// linked into this program, so that is this program's folder.
TEST(OpenCLProbe, OwnFolderIsTheLoadedObjectsFolder) {
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
  std::string exe(self);
  EXPECT_EQ(OwnModuleFolder(), exe.substr(0, exe.find_last_of('/')));
}

// The probe is run from the private folder orufisheye/ where that holds a
// regular file OpenCLProbe (as packages install it), else from the
// library's own folder (a build tree).
TEST(OpenCLProbe, FolderPrefersThePrivateFolder) {
  struct Case {
    const char* layout; // what the library's folder holds
    bool privateFolder;
  };
  const Case cases[] = {{"", false},
                        {"probe-beside", false},
                        {"private-dir-without-probe", false},
                        {"private-probe-is-a-folder", false},
                        {"private-probe", true},
                        {"both", true}};
  for (const Case& c : cases) {
    ScopedTempDir dir;
    const std::string layout = c.layout;
    if (layout == "probe-beside" || layout == "both") dir.WriteFile("OpenCLProbe", "#!/bin/sh\n");
    if (layout != "" && layout != "probe-beside") {
      ASSERT_EQ(mkdir((dir.path() + "/orufisheye").c_str(), 0755), 0);
    }
    if (layout == "private-probe-is-a-folder") {
      ASSERT_EQ(mkdir((dir.path() + "/orufisheye/OpenCLProbe").c_str(), 0755), 0);
    }
    if (layout == "private-probe" || layout == "both") dir.WriteFile("orufisheye/OpenCLProbe", "#!/bin/sh\n");
    EXPECT_EQ(OpenCLProbeFolder(dir.path()), c.privateFolder ? dir.path() + "/orufisheye" : dir.path()) << layout;
  }
}

// The real probe beside the built library, on the installed runtime. With
// a cold kernel cache on a machine loaded by the parallel test run, the
// first probe's kernel build alone can take about as long as the time-out;
// it leaves the kernel in the runtime's cache, so a second probe must pass.
TEST(OpenCLProbe, RealProbePassesOnTheInstalledRuntime) {
  ProbeRun run = Probe(ORU_LIBRARY_DIR);
  if (!run.passed) run = Probe(ORU_LIBRARY_DIR);
  EXPECT_TRUE(run.passed) << run.log;
}

} // namespace
