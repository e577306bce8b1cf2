// The first-frame configuration and the per-frame enable step, with the
// probe replaced and no usable runtime behind the wrapper.
#include <gtest/gtest.h>

#include <string>

#include "core/process_state.h"
#include "gpu/opencl_probe.h"
#include "engine/fish_eye_instance.h"
#include "gpu/opencl_backend.h"
#include "gpu/opencl_wrapper.h"
#include "support/temp_dir.h"

namespace {

int g_probeCalls = 0;
bool PassingProbe() {
  ++g_probeCalls;
  return true;
}
bool FailingProbe() {
  ++g_probeCalls;
  return false;
}

class EnablePolicy : public testing::Test {
protected:
  void SetUp() override {
    g_probeCalls = 0;
    // The probe result is shared by the whole process, so a value left by one test would otherwise
    // be seen by the next.
    g_openCLProbeResult.store(0);
    testing::internal::CaptureStderr();
    instance = new FishEyeInstance();
    // A wrapper with no runtime behind it.
    delete instance->DeviceBackend().runtime;
    // The assignment overwrites the pointer, so the wrapper the engine came with has to be deleted
    // first.
    instance->DeviceBackend().runtime = new COruOpenCLWrapper(nullptr);
    testing::internal::GetCapturedStderr();
  }
  void TearDown() override {
    testing::internal::CaptureStderr();
    delete instance;
    instance = nullptr;
    testing::internal::GetCapturedStderr();
  }
  // Runs f with the log captured; returns the log without prefixes.
  template <typename F>
  std::string Logged(F f) {
    testing::internal::CaptureStderr();
    f();
    std::string log = testing::internal::GetCapturedStderr();
    std::string plain;
    const std::string prefix = "[OruFishEye] ";
    for (size_t at = 0; at < log.size();) {
      // The prefix is dropped only at the start of a line: "[OruFishEye] a\nb" becomes "a\nb".
      if (log.compare(at, prefix.size(), prefix) == 0) at += prefix.size();
      size_t end = log.find('\n', at);
      // A last line without a newline ends at the final character, which makes at equal the size
      // and stops the loop.
      if (end == std::string::npos) end = log.size() - 1;
      plain += log.substr(at, end + 1 - at);
      at = end + 1;
    }
    return plain;
  }
  ScopedTempDir dir;
  FishEyeInstance* instance = nullptr;
};

TEST_F(EnablePolicy, FirstFrameFollowsTheRequestAndTheProbe) {
  struct Case {
    bool request;
    bool (*probe)();
    int probeCalls;
    // The stored result is 0 when no probe ran, 1 after a pass and 2 after a failure.
    int32_t probeResult;
  } cases[] = {
      {false, PassingProbe, 0, 0},
      {true, FailingProbe, 1, 2},
      // The probe passes but no runtime is loaded behind this wrapper.
      {true, PassingProbe, 1, 1},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh engine and counter; the first round discards the engine that gtest's
    // own SetUp built.
    TearDown();
    SetUp();
    instance->DeviceBackend().openCLProbe = c.probe;
    bool request = c.request;
    std::string log = Logged([&] { instance->ConfigureFirstFrame(&request); });
    EXPECT_EQ(g_probeCalls, c.probeCalls);
    EXPECT_EQ(g_openCLProbeResult.load(), c.probeResult);
    EXPECT_FALSE(request);
    EXPECT_FALSE(instance->DeviceBackend().enabled);
    EXPECT_EQ(log, "OpenCL is disabled\nDefault quality level is 0\n");
  }
}

TEST_F(EnablePolicy, ConfigurationFileChoiceReplacesTheRequest) {
  ScopedTempDir dir;
  dir.WriteFile("choice.ini", "OpenCLEnable=false;\n");
  instance->Settings().LoadConfigFile("choice.ini", true);
  ASSERT_TRUE(instance->Settings().ConfigFileLoaded());
  instance->DeviceBackend().openCLProbe = PassingProbe;
  bool request = true;
  std::string log = Logged([&] { instance->ConfigureFirstFrame(&request); });
  // The file's false replaces the true request before the probe is considered, so the probe is not
  // called.
  EXPECT_EQ(g_probeCalls, 0);
  EXPECT_FALSE(request);
  EXPECT_NE(log.find("OpenCL is disabled\nDefault quality level is 0\n"), std::string::npos) << log;
}

TEST_F(EnablePolicy, ProbeRunsAgainWhateverAnEarlierEngineLearnt) {
  // Starts from a recorded failure, which the passing probe has to overwrite with 1.
  g_openCLProbeResult.store(2);
  instance->DeviceBackend().openCLProbe = PassingProbe;
  bool request = true;
  Logged([&] { instance->ConfigureFirstFrame(&request); });
  EXPECT_EQ(g_probeCalls, 1);
  EXPECT_EQ(g_openCLProbeResult.load(), 1);
}

TEST_F(EnablePolicy, SwitchingOnWithoutRuntimeFailsAndClearsTheRequest) {
  instance->DeviceBackend().enabled = false;
  bool request = true;
  std::string log = Logged([&] { instance->SetOpenCLEnabled(&request); });
  EXPECT_EQ(log, "Enable OpenCL failed\nOpenCL is disabled\n");
  // The failed attempt writes false back, so request and enabled agree and the second call stays
  // silent.
  EXPECT_FALSE(request);
  EXPECT_FALSE(instance->DeviceBackend().enabled);
  // Nothing more happens while both agree.
  EXPECT_EQ(Logged([&] { instance->SetOpenCLEnabled(&request); }), "");
}

TEST_F(EnablePolicy, SwitchingOffLogsOnce) {
  // Switching off logs only when there is something to switch, so the test relies on a new engine
  // starting enabled.
  ASSERT_TRUE(instance->DeviceBackend().enabled);
  bool request = false;
  EXPECT_EQ(Logged([&] { instance->SetOpenCLEnabled(&request); }), "OpenCL is disabled\n");
  EXPECT_FALSE(instance->DeviceBackend().enabled);
  EXPECT_EQ(Logged([&] { instance->SetOpenCLEnabled(&request); }), "");
}

} // namespace
