// The probe as a host meets it: a copy of the library in a folder of its
// own, beside a stand-in probe program (or none).
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "OruFishEye.h"
#include "support/library_loader.h"
#include "support/temp_dir.h"

namespace {

std::string CaseDir(const char* name) { return std::string(ORU_PROBE_CASES_DIR) + "/" + name; }

// Runs one 64 x 48 planar frame through a fresh core and returns the log.
std::string FirstFrame(IOruFishEyeCore* core) {
  std::vector<uint8_t> src(64 * 48 * 3 / 2, 90), dst(64 * 48 * 3 / 2, 0);
  FrameDesc frame{64, 48, ColorFormatYUV420, src.data(), nullptr};
  testing::internal::CaptureStderr();
  int32_t result = core->ProcessFrame(&frame, 64, 48, ColorFormatYUV420, dst.data(), 0);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, 0);
  return log;
}

TEST(HostProbe, FailingProbeTurnsLaterRequestsDown) {
  ScopedTempDir dir;
  LoadedLibrary library(CaseDir("fail") + "/libOruFishEye.so");
  ASSERT_TRUE(library.ok()) << library.error();
  IOruFishEyeCore* core = library.Create();
  ASSERT_EQ(core->CreateInstance(), 0);
  std::string log = FirstFrame(core);
  EXPECT_NE(log.find("Try to execute OpenCL probe from \"" + CaseDir("fail") + "/OpenCLProbe\"\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("[OruFishEye] OpenCL is disabled\n"), std::string::npos) << log;
  EXPECT_FALSE(core->IsOpenCLRequested());
  core->RequestOpenCL(true);
  EXPECT_FALSE(core->IsOpenCLRequested());
  library.Delete(core);
}

TEST(HostProbe, MissingProbeRunsOnTheProcessor) {
  ScopedTempDir dir;
  LoadedLibrary library(CaseDir("missing") + "/libOruFishEye.so");
  ASSERT_TRUE(library.ok()) << library.error();
  IOruFishEyeCore* core = library.Create();
  ASSERT_EQ(core->CreateInstance(), 0);
  std::string log = FirstFrame(core);
  EXPECT_NE(log.find("[OruFishEye] CreateProcess failed (" + std::to_string(ENOENT) + ").\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("[OruFishEye] OpenCL is disabled\n[OruFishEye] Default quality level is 0\n"),
            std::string::npos)
      << log;
  EXPECT_FALSE(core->IsOpenCLRequested());
  int32_t id = PropertyOpenCLEnabled;
  bool enabled = true;
  core->GetProperty(&id, &enabled);
  EXPECT_FALSE(enabled);
  // Further frames do not probe again.
  std::string second = FirstFrame(core);
  EXPECT_EQ(second.find("OpenCL probe"), std::string::npos) << second;
  library.Delete(core);
}

} // namespace
