// The first frame with a configuration file that chooses OpenCL and a
// device, and switching OpenCL off, through the core against the fake
// OpenCL runtime with two devices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/engine_frames.h"
#include "gpu/opencl_backend.h"
#include "support/fake_opencl_runner.h"

namespace {

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(GpuDeviceConfig, ConfiguredDeviceIsBuiltOnInTheFirstFrameAndSwitchingOffReleasesEverything) {
  if (!InFakeOpenCLChild()) {
    RunInFakeOpenCL({{"FAKE_OPENCL_PLATFORMS", "P:D0,D1"}});
    return;
  }
  ScopedTempDir dir;
  dir.WriteFile("OruFishEye.ini", "OpenCLEnable=true\nQualityLevel=4\nDeviceIndex=1\n");
  testing::internal::CaptureStderr();
  OruFishEyeCore core;
  core.CreateInstance();
  FishEyeInstance* engine = core.Instance();
  engine->DeviceBackend().openCLProbe = [] { return true; };
  // The engine read the file when it was created.
  const EngineSettings& settings = engine->Settings();
  ASSERT_TRUE(settings.ConfigFileLoaded());
  ASSERT_TRUE(settings.ConfigFileSettings().openCLEnable);
  ASSERT_EQ(settings.ConfigFileSettings().qualityLevel, 4);
  ASSERT_EQ(settings.ConfigFileSettings().deviceIndex, 1);
  engine->SetCalibrationEllipse(0.5f, 0.5f, 0.3f, 0.4f, 0.0f);
  core.RequestOpenCL(false); // the file decides, not the host
  testing::internal::GetCapturedStderr();

  SourceFrame source(128, 96, ColorFormatYUV420, false);
  std::vector<uint8_t> out(FrameSize(64, 48, ColorFormatYUV420));
  auto frame = [&] {
    testing::internal::CaptureStderr();
    EXPECT_EQ(core.ProcessFrame(&source.desc, 64, 48, ColorFormatYUV420, out.data(), 0), 0);
    return testing::internal::GetCapturedStderr();
  };

  // Set up on the default device, then everything rebuilt on device 1
  // before the views run.
  const std::string first = frame();
  const size_t onDefault = first.find("Current Device Is P D0\n");
  const size_t onConfigured = first.find("Current Device Is P D1\n");
  ASSERT_NE(onDefault, std::string::npos) << first;
  ASSERT_NE(onConfigured, std::string::npos) << first;
  EXPECT_LT(onDefault, onConfigured);
  EXPECT_LT(first.find("OpenCL is enabled\n"), onConfigured);
  EXPECT_TRUE(engine->DeviceBackend().enabled);
  EXPECT_TRUE(core.IsOpenCLRequested());
  EXPECT_FALSE(engine->DeviceBackend().deviceChanged);
  char label[1024] = {0};
  core.GetCurrentDevice(label);
  EXPECT_STREQ(label, "P_D1");
  FakeObjectCounts counts = FakeOpenCLCounts();
  // The first context and its objects are gone; one context and one queue
  // live, with the kernels and the view's buffers.
  EXPECT_EQ(counts.created[kFakeContext] - counts.released[kFakeContext], 1);
  EXPECT_EQ(counts.created[kFakeQueue] - counts.released[kFakeQueue], 1);
  EXPECT_EQ(counts.created[kFakeKernel] - counts.released[kFakeKernel], kKernelCount);
  EXPECT_GT(counts.created[kFakeBuffer] - counts.released[kFakeBuffer], 20);
  EXPECT_EQ(dir.ReadFile("error.txt"), "");

  // The host switches OpenCL off: everything released, one log line; the
  // next frame has nothing to switch.
  core.RequestOpenCL(false);
  const std::string off = frame();
  EXPECT_EQ(Count(off, "OpenCL is disabled\n"), 1u) << off;
  EXPECT_FALSE(engine->DeviceBackend().enabled);
  EXPECT_TRUE(FakeOpenCLBalanced(FakeOpenCLCounts()));
  EXPECT_EQ(frame().find("OpenCL"), std::string::npos);

  // On again on the configured device; then off through property id 1.
  core.RequestOpenCL(true);
  EXPECT_NE(frame().find("OpenCL is enabled\n"), std::string::npos);
  EXPECT_TRUE(engine->DeviceBackend().enabled);
  core.GetCurrentDevice(label);
  EXPECT_STREQ(label, "P_D1");
  bool request = false;
  const int32_t id = PropertyOpenCLEnabled;
  testing::internal::CaptureStderr();
  core.SetProperty(&id, &request);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Count(log, "OpenCL is disabled\n"), 1u) << log;
  EXPECT_TRUE(FakeOpenCLBalanced(FakeOpenCLCounts()));
  testing::internal::CaptureStderr();
  core.SetProperty(&id, &request);
  log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "");
  EXPECT_FALSE(request);

  testing::internal::CaptureStderr();
  core.ReleaseInstance();
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(FakeOpenCLBalanced(FakeOpenCLCounts()));
}

} // namespace
