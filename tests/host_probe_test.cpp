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

struct ProbeLines {
  std::vector<std::string> lines;
  static void Take(void* user, int32_t, const char* line) { static_cast<ProbeLines*>(user)->lines.emplace_back(line); }
  int Count(const std::string& start) const {
    int n = 0;
    for (const std::string& line : lines) n += line.compare(0, start.size(), start) == 0 ? 1 : 0;
    return n;
  }
};

void SetSink(IOruFishEyeCore* core, ProbeLines* lines) {
  OruLogSink sink{};
  sink.header.size = sizeof sink;
  sink.function = &ProbeLines::Take;
  sink.user = lines;
  sink.minimumLevel = OruLogDebug;
  const int32_t id = PropertyLogSink;
  core->SetProperty(&id, &sink);
  ASSERT_EQ(sink.header.result, 1);
}

// The probe serves the whole process: its lines go to the sink set last on
// a live core, whichever core's frame runs it, and the engine's own lines
// stay with their core.
TEST(HostProbe, ProbeLinesGoToTheSinkSetLast) {
  ScopedTempDir dir;
  LoadedLibrary library(CaseDir("missing") + "/libOruFishEye.so");
  ASSERT_TRUE(library.ok()) << library.error();
  ProbeLines first, second;
  IOruFishEyeCore* a = library.Create();
  IOruFishEyeCore* b = library.Create();
  SetSink(a, &first);
  SetSink(b, &second);
  ASSERT_EQ(a->CreateInstance(), 0);
  ASSERT_EQ(b->CreateInstance(), 0);
  const std::string started = "CreateProcess failed (" + std::to_string(ENOENT) + ").";
  FirstFrame(a);
  EXPECT_EQ(second.Count("Try to execute OpenCL probe from \"" + CaseDir("missing") + "/OpenCLProbe\""), 1);
  EXPECT_EQ(second.Count(started), 1);
  EXPECT_EQ(first.Count("Try to execute OpenCL probe"), 0);
  EXPECT_EQ(first.Count("OpenCL is disabled"), 1);
  EXPECT_EQ(second.Count("OpenCL is disabled"), 0);
  // Once b is gone, a's sink is the last one set that still lives: the
  // probe of a third core without a sink of its own goes there, its own
  // lines to standard error.
  library.Delete(b);
  IOruFishEyeCore* c = library.Create();
  ASSERT_EQ(c->CreateInstance(), 0);
  const std::string err = FirstFrame(c);
  EXPECT_EQ(first.Count(started), 1);
  EXPECT_EQ(err.find("OpenCL probe"), std::string::npos) << err;
  EXPECT_NE(err.find("[OruFishEye] OpenCL is disabled\n"), std::string::npos) << err;
  library.Delete(c);
  library.Delete(a);
}

// A host that began on the processor switches the GPU path on through the
// property: the probe runs first, and only its pass lets the kernels be
// built on the device.
struct PropertyCase {
  const char* folder;
  bool enabled; // the state written back
};

TEST(HostProbe, PropertySwitchingOpenCLOnRunsTheProbeFirst) {
  const PropertyCase cases[] = {{"fail", false}, {"missing", false}, {"slow_pass", true}};
  for (const PropertyCase& c : cases) {
    SCOPED_TRACE(c.folder);
    ScopedTempDir dir;
    LoadedLibrary library(CaseDir(c.folder) + "/libOruFishEye.so");
    ASSERT_TRUE(library.ok()) << library.error();
    IOruFishEyeCore* core = library.Create();
    ASSERT_EQ(core->CreateInstance(), 0);
    core->RequestOpenCL(false);
    std::string log = FirstFrame(core);
    EXPECT_EQ(log.find("OpenCL probe"), std::string::npos) << log;

    int32_t id = PropertyOpenCLEnabled;
    bool value = true;
    testing::internal::CaptureStderr();
    core->SetProperty(&id, &value);
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(value, c.enabled);
    EXPECT_NE(log.find("Try to execute OpenCL probe from \"" + CaseDir(c.folder) + "/OpenCLProbe\"\n"),
              std::string::npos)
        << log;
    // Refused: nothing is built on the device.
    EXPECT_EQ(log.find("[OruFishEye] Create kernel functions\n") != std::string::npos, c.enabled) << log;
    bool state = !c.enabled;
    core->GetProperty(&id, &state);
    EXPECT_EQ(state, c.enabled);

    // Off and on again: the probe does not run a second time, and the
    // answer stays the same.
    value = false;
    core->SetProperty(&id, &value);
    value = true;
    testing::internal::CaptureStderr();
    core->SetProperty(&id, &value);
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(value, c.enabled);
    EXPECT_EQ(log.find("OpenCL probe"), std::string::npos) << log;
    library.Delete(core);
  }
}

} // namespace
