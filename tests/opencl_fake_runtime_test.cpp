// Loader, device selection, kernel build and error report against the fake
// OpenCL runtime (tests/fake_opencl/), for the faults no real runtime
// shows: missing entry points, no platforms, chosen device names and kinds,
// failing calls. Each test runs in a child process that loads the fake.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/fish_eye_instance.h"
#include "gpu/opencl_backend.h"
#include "gpu/opencl_state.h"
#include "gpu/device_ranking.h"
#include "gpu/opencl_wrapper.h"
#include "support/fake_opencl_runner.h"
#include "support/temp_dir.h"

namespace {

// In the parent process this starts the child and returns, so the rest of the test body runs in
// the child alone. It has to be the first statement of a test, or whatever stands before it runs
// in both processes. The macro is variadic because the preprocessor splits a braced list at its
// commas, and __VA_ARGS__ puts the pieces together again.
#define FAKE_CHILD(...)                   \
  if (!InFakeOpenCLChild()) {             \
    RunInFakeOpenCL(__VA_ARGS__);         \
    return;                               \
  }

// The preset text tells a call that wrote nothing from one that wrote an empty label.
// GetDeviceName gets no length, so the buffer must have the 1024 bytes that it assumes.
std::string Label(FishEyeInstance& engine, int index) {
  char buffer[1024] = "untouched";
  engine.GetDeviceName(index, buffer);
  return buffer;
}

// An empty result means the engine wrote a label but has no device selected; "untouched" means it
// wrote nothing, as happens while OpenCL is off.
std::string Current(FishEyeInstance& engine) {
  char buffer[1024] = "untouched";
  engine.GetCurrentDevice(buffer);
  return buffer;
}

// Asks the runtime directly and so gives the bare device name, without the platform prefix that
// the engine's labels carry.
std::string DeviceNameOf(FishEyeInstance& engine, cl_device_id device) {
  char name[256] = {0};
  engine.DeviceBackend().runtime->GetDeviceInfo(device, CL_DEVICE_NAME, sizeof(name), name, nullptr);
  return name;
}

// Gives the engine a context, a queue and all the kernels on its selected
// device, as GPU set-up would.
void BuildGpuObjects(FishEyeInstance& engine) {
  // The context is created from a kind of device, not from a device handle, so the kind has to be
  // read from the selected device first.
  cl_device_type type = 0;
  engine.DeviceBackend().runtime->GetDeviceInfo(engine.DeviceBackend().state.clDevice, CL_DEVICE_TYPE, sizeof(type), &type, nullptr);
  // Key and value pairs ended by a 0. Naming the platform ties the context to the one the selected
  // device belongs to.
  const cl_context_properties properties[] = {CL_CONTEXT_PLATFORM,
                                              reinterpret_cast<cl_context_properties>(engine.DeviceBackend().state.clPlatform), 0};
  cl_int status = CL_SUCCESS;
  engine.DeviceBackend().state.clContext = engine.DeviceBackend().runtime->CreateContextFromType(properties, type, &status);
  // A failed ASSERT returns from this helper only, and the calling test goes on. It also requires
  // the helper to return void.
  ASSERT_NE(engine.DeviceBackend().state.clContext, nullptr);
  engine.DeviceBackend().state.clQueue = engine.DeviceBackend().runtime->CreateCommandQueue(engine.DeviceBackend().state.clContext, engine.DeviceBackend().state.clDevice, 0, &status);
  ASSERT_NE(engine.DeviceBackend().state.clQueue, nullptr);
  ASSERT_TRUE(engine.CreateKernelFunctions(engine.DeviceBackend().state.clContext, engine.DeviceBackend().state.clDevice));
  // A few buffers of each kind a view slot holds, in view slots 0 and 2.
  cl_mem* const buffers[] = {&engine.DeviceBackend().state.clY[0], &engine.DeviceBackend().state.clUV[0], &engine.DeviceBackend().state.clRot, &engine.DeviceBackend().state.clColorFormat,
                             &engine.DeviceBackend().state.clSrcY, &engine.DeviceBackend().state.clSrcUV, &engine.DeviceBackend().state.clDstY[0], &engine.DeviceBackend().state.clFrame,
                             &engine.DeviceBackend().state.clY[2], &engine.DeviceBackend().state.clY_y[2], &engine.DeviceBackend().state.clDstUV[2]};
  // Only the existence of these buffers matters, not their size. ReleaseGpuObjects doesn't free
  // them, so a test that calls this helper depends on the engine's own teardown to get balanced
  // counts.
  for (cl_mem* buffer : buffers) {
    *buffer = engine.DeviceBackend().runtime->CreateBuffer(engine.DeviceBackend().state.clContext, CL_MEM_READ_WRITE, 64, nullptr, &status);
    ASSERT_NE(*buffer, nullptr);
  }
}

// Releases in reverse order of creation: kernels, then queue, then context. The null checks allow
// for an engine that got a context but no queue, and clearing the fields keeps a stale handle from
// being released twice.
void ReleaseGpuObjects(FishEyeInstance& engine) {
  engine.ReleaseKernelFunctions();
  if (engine.DeviceBackend().state.clQueue != nullptr) engine.DeviceBackend().runtime->ReleaseCommandQueue(engine.DeviceBackend().state.clQueue);
  if (engine.DeviceBackend().state.clContext != nullptr) engine.DeviceBackend().runtime->ReleaseContext(engine.DeviceBackend().state.clContext);
  engine.DeviceBackend().state.clQueue = nullptr;
  engine.DeviceBackend().state.clContext = nullptr;
}

// The selected platform and device are left out on purpose, because the selection outlives a
// teardown.
void ExpectNoGpuObjects(const FishEyeInstance& engine) {
  EXPECT_EQ(engine.DeviceBackend().state.clContext, nullptr);
  EXPECT_EQ(engine.DeviceBackend().state.clQueue, nullptr);
  const cl_kernel kernels[] = {engine.DeviceBackend().state.kernels[KernelSphereTransform], engine.DeviceBackend().state.kernels[KernelBilinearInterpolation],
                               engine.DeviceBackend().state.kernels[KernelSetChroma],       engine.DeviceBackend().state.kernels[KernelLookupTable],
                               engine.DeviceBackend().state.kernels[KernelMergeDualViewTable], engine.DeviceBackend().state.kernels[KernelMergeDualViewUVTable]};
  for (cl_kernel kernel : kernels) EXPECT_EQ(kernel, nullptr);
  for (int v = 0; v < kViewCount; ++v) {
    EXPECT_EQ(engine.DeviceBackend().state.clY[v], nullptr);
    EXPECT_EQ(engine.DeviceBackend().state.clY_y[v], nullptr);
    EXPECT_EQ(engine.DeviceBackend().state.clUV[v], nullptr);
    EXPECT_EQ(engine.DeviceBackend().state.clDstY[v], nullptr);
    EXPECT_EQ(engine.DeviceBackend().state.clDstUV[v], nullptr);
  }
  EXPECT_EQ(engine.DeviceBackend().state.clRot, nullptr);
  EXPECT_EQ(engine.DeviceBackend().state.clColorFormat, nullptr);
  EXPECT_EQ(engine.DeviceBackend().state.clSrcY, nullptr);
  EXPECT_EQ(engine.DeviceBackend().state.clSrcUV, nullptr);
  EXPECT_EQ(engine.DeviceBackend().state.clFrame, nullptr);
}

// ---- loader ----

TEST(FakeOpenCLLoaderTest, MissingEntryPointLeavesTheWrapperNotLoadedAndCallsNothing) {
  // The empty list sets no extra environment; the second argument picks a fake library that lacks
  // this one entry point.
  FAKE_CHILD({}, "missing-clWaitForEvents");
  COruOpenCLWrapper cl;
  // Loading is all or nothing: one unresolved name is enough for false, though the other pointers
  // are filled in.
  EXPECT_FALSE(cl.IsLoaded());
  EXPECT_EQ(cl.clWaitForEvents, nullptr);
  // The other names are still resolved.
  EXPECT_NE(cl.clGetPlatformIDs, nullptr);
  EXPECT_NE(cl.clBuildProgram11, nullptr);
  std::vector<cl_platform_id> platforms;
  cl_uint count = 0;
  // clGetPlatformIDs was resolved and could be called, so the wrapper has to check its loaded
  // state first. The call count of 0 below proves that it does.
  EXPECT_EQ(cl.GetPlatformList(&platforms, &count), COpenCLWrapper::kNotLoadedStatus);
  EXPECT_EQ(FakeOpenCLCalls("clGetPlatformIDs"), 0);
}

TEST(FakeOpenCLLoaderTest, MissingDoubledEntryPointLeavesTheWrapperNotLoaded) {
  FAKE_CHILD({}, "missing-clBuildProgram");
  COruOpenCLWrapper cl;
  EXPECT_FALSE(cl.IsLoaded());
  // This field is filled from the entry point clBuildProgram, so it is null when that is missing,
  // while clCreateContext11 still resolves.
  EXPECT_EQ(cl.clBuildProgram11, nullptr);
  EXPECT_NE(cl.clCreateContext11, nullptr);
  ScopedTempDir dir;
  FishEyeInstance engine;
  EXPECT_FALSE(engine.DeviceBackend().runtime->IsLoaded());
  // The failed listing is turned into a count of 0 and a report. The line in the file has no label
  // because no device was selected yet.
  EXPECT_EQ(engine.GetDeviceAmount(), 0);
  EXPECT_EQ(dir.ReadFile("error.txt"), "[In GetDeviceAmount], Unable to get platform ID\tOpenCL Error Code:"
                                       "CL_INVALID_OPERATION\n");
}

TEST(FakeOpenCLLoaderTest, ZeroPlatformsGiveInvalidValueWithoutASecondCall) {
  FAKE_CHILD({{"FAKE_OPENCL_PLATFORMS", ""}});
  COruOpenCLWrapper cl;
  ASSERT_TRUE(cl.IsLoaded());
  // Recognisable handles and a count of 99 show what the call writes: the count becomes 0, but the
  // list keeps its old content.
  std::vector<cl_platform_id> platforms(2, reinterpret_cast<cl_platform_id>(0x1234));
  cl_uint count = 99;
  EXPECT_EQ(cl.GetPlatformList(&platforms, &count), -30);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(platforms, std::vector<cl_platform_id>(2, reinterpret_cast<cl_platform_id>(0x1234)));
  // One call asks for the count. With a count of 0 there is nothing to fetch, so the second call
  // is left out and -30 (CL_INVALID_VALUE) is returned instead.
  EXPECT_EQ(FakeOpenCLCalls("clGetPlatformIDs"), 1);
}

TEST(FakeOpenCLLoaderTest, ListsMakeTwoCallsAndPassFailuresOn) {
  // Platforms are separated by semicolons, and the devices of each follow its colon. A fault reads
  // name#call=status, so here only the third clGetDeviceIDs call fails, with -6.
  FAKE_CHILD({{"FAKE_OPENCL_PLATFORMS", "A:X,Y;B:Z"}, {"FAKE_OPENCL_FAIL", "clGetDeviceIDs#3=-6"}});
  COruOpenCLWrapper cl;
  std::vector<cl_platform_id> platforms;
  cl_uint count = 0;
  ASSERT_EQ(cl.GetPlatformList(&platforms, &count), CL_SUCCESS);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(FakeOpenCLCalls("clGetPlatformIDs"), 2);
  std::vector<cl_device_id> devices;
  // The mask has every bit set, which is CL_DEVICE_TYPE_ALL, so no kind of device is filtered out.
  // This uses up calls one and two, the count and the fetch.
  ASSERT_EQ(cl.GetDeviceList(platforms[0], 0xFFFFFFFFu, &devices, &count), CL_SUCCESS);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(devices.size(), 2u);
  // The third call of clGetDeviceIDs fails: the count call for B.
  EXPECT_EQ(cl.GetDeviceList(platforms[1], 0xFFFFFFFFu, &devices, &count), CL_OUT_OF_HOST_MEMORY);
  // The fault was bound to call three, so the same request now succeeds with calls four and five:
  // the wrapper remembers nothing of a failure.
  EXPECT_EQ(cl.GetDeviceList(platforms[1], 0xFFFFFFFFu, &devices, &count), CL_SUCCESS);
  EXPECT_EQ(count, 1u);
}

// ---- device labels and selection ----

TEST(FakeOpenCLDeviceTest, LabelsCountAndSelectDevicesOverAllPlatforms) {
  FAKE_CHILD({{"FAKE_OPENCL_PLATFORMS", "A:X,Y,X_2;B:Z"}});
  ScopedTempDir dir;
  FishEyeInstance engine;
  // Indices run on across platforms in listing order: A holds 0 to 2 and B holds 3.
  EXPECT_EQ(engine.GetDeviceAmount(), 4);
  EXPECT_EQ(Label(engine, 0), "A_X");
  EXPECT_EQ(Label(engine, 1), "A_Y");
  EXPECT_EQ(Label(engine, 2), "A_X_2");
  EXPECT_EQ(Label(engine, 3), "B_Z");
  // An index outside 0 to 3, on either side, leaves the caller's buffer alone.
  EXPECT_EQ(Label(engine, 4), "untouched");
  EXPECT_EQ(Label(engine, -1), "untouched");
  EXPECT_EQ(Current(engine), "");

  // A label is split at the first underscore after its platform part, with leading underscores
  // skipped: "A_X_2" gives A and "X_2", "__B_Z" gives B and "Z". Both halves must then match
  // exactly, including case, so "A_y" and "A_X_" select nothing, and neither does a label that
  // lacks one half.
  const struct {
    const char* label;
    const char* selects; // null: no device
  } cases[] = {
      {"A_Y", "A_Y"},   {"B_Z", "B_Z"},     {"A_X_2", "A_X_2"}, {"A_X", "A_X"}, {"__B_Z", "B_Z"},
      {"A_Q", nullptr}, {"A_", nullptr},    {"A", nullptr},     {"", nullptr},  {"C_Z", nullptr},
      {"A_y", nullptr}, {"A_X_", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string before = Current(engine);
    // Starts from the opposite of the expected value, so that the flag can only be right if
    // SetCurrentDevice wrote it.
    engine.DeviceBackend().deviceChanged = !c.selects;
    testing::internal::CaptureStderr();
    engine.SetCurrentDevice(c.label);
    const std::string log = testing::internal::GetCapturedStderr();
    if (c.selects != nullptr) {
      EXPECT_TRUE(engine.DeviceBackend().deviceChanged);
      EXPECT_EQ(Current(engine), c.selects);
      EXPECT_EQ(log, "");
    } else {
      // An unknown label clears the flag but keeps the earlier selection, and is only logged.
      EXPECT_FALSE(engine.DeviceBackend().deviceChanged);
      EXPECT_EQ(Current(engine), before);
      EXPECT_EQ(log, std::string("[OruFishEye] [In SetCurrentDevice], No such device \"") + c.label + "\"\n");
    }
  }
  // Picking the device in use still marks a change.
  engine.SetCurrentDevice("A_X");
  // Reset so that a true below can only come from the second pick of the same device.
  engine.DeviceBackend().deviceChanged = false;
  engine.SetCurrentDevice("A_X");
  EXPECT_TRUE(engine.DeviceBackend().deviceChanged);
  EXPECT_EQ(DeviceNameOf(engine, engine.DeviceBackend().state.clDevice), "X");
  // A label that matches nothing is no OpenCL error, so none of the failed picks above reached the
  // file.
  EXPECT_EQ(dir.ReadFile("error.txt"), "");
}

TEST(FakeOpenCLDeviceTest, PlatformWithoutDevicesIsLoggedAndSkipped) {
  FAKE_CHILD({{"FAKE_OPENCL_PLATFORMS", "A:;B:Z"}});
  ScopedTempDir dir;
  FishEyeInstance engine;
  EXPECT_EQ(engine.GetDeviceAmount(), 1);
  EXPECT_EQ(Label(engine, 0), "B_Z");
  testing::internal::CaptureStderr();
  engine.SetCurrentDevice("B_Z");
  const std::string log = testing::internal::GetCapturedStderr();
  // The number is the platform's index in the listing. The search goes on after it, so the device
  // on platform 1 is still found.
  EXPECT_EQ(log, "[OruFishEye] [In SetCurrentDevice], platform(0) failed to get devices\n");
  EXPECT_TRUE(engine.DeviceBackend().deviceChanged);
  EXPECT_EQ(Current(engine), "B_Z");
}

TEST(FakeOpenCLDeviceTest, PlatformNameWithUnderscoreNeverMatches) {
  FAKE_CHILD({{"FAKE_OPENCL_PLATFORMS", "P_Q:D"}});
  ScopedTempDir dir;
  FishEyeInstance engine;
  // Listing simply joins the two names, so the label looks normal here. Selecting splits it at the
  // first underscore into "P" and "Q_D", and no platform is called "P".
  EXPECT_EQ(Label(engine, 0), "P_Q_D");
  engine.SetCurrentDevice("P_Q_D");
  EXPECT_FALSE(engine.DeviceBackend().deviceChanged);
  EXPECT_EQ(engine.DeviceBackend().state.clDevice, nullptr);
}

TEST(FakeOpenCLDeviceTest, HostFacingOperationsDoNothingWhileOpenCLIsOff) {
  FAKE_CHILD({{"FAKE_OPENCL_PLATFORMS", "A:X"}});
  ScopedTempDir dir;
  FishEyeInstance engine;
  engine.SetCurrentDevice("A_X");
  engine.DeviceBackend().enabled = false;
  // Selecting the device has already listed the platforms, so the check at the end compares with
  // this count rather than with 0.
  const int before = FakeOpenCLCalls("clGetPlatformIDs");
  EXPECT_EQ(engine.GetDeviceAmount(), 0);
  EXPECT_EQ(Label(engine, 0), "untouched");
  EXPECT_EQ(Current(engine), "untouched");
  // While OpenCL is on, the unknown label "A_Q" would clear this flag. That it stays true shows
  // the call returned before doing anything.
  engine.DeviceBackend().deviceChanged = true;
  engine.SetCurrentDevice("A_Q");
  EXPECT_TRUE(engine.DeviceBackend().deviceChanged);
  EXPECT_EQ(FakeOpenCLCalls("clGetPlatformIDs"), before);
}

TEST(FakeOpenCLDeviceTest, LongNamesAreCutToTheLabelBuffer) {
  // The form 700*P stands for the letter repeated 700 times. The full label has 700 + 1 + 900 =
  // 1601 characters.
  FAKE_CHILD({{"FAKE_OPENCL_PLATFORMS", "700*P:900*D"}});
  ScopedTempDir dir;
  FishEyeInstance engine;
  const std::string full = std::string(700, 'P') + "_" + std::string(900, 'D');
  // The 64 extra bytes are a guard zone: a '#' changed at index 1024 or later means a write past
  // the label size.
  std::vector<char> buffer(1024 + 64, '#');
  engine.GetDeviceName(0, buffer.data());
  // What remains is 1023 characters and the closing zero: 700 times P, the underscore and 322
  // times D.
  EXPECT_EQ(std::string(buffer.data()), full.substr(0, 1023));
  for (size_t i = 1024; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '#') << i;

  // The same for the label in use and in the error report.
  std::vector<cl_platform_id> platforms;
  cl_uint count = 0;
  ASSERT_EQ(engine.DeviceBackend().runtime->GetPlatformList(&platforms, &count), CL_SUCCESS);
  std::vector<cl_device_id> devices;
  ASSERT_EQ(engine.DeviceBackend().runtime->GetDeviceList(platforms[0], 0xFFFFFFFFu, &devices, &count), CL_SUCCESS);
  // The selection is written straight into the state because SetCurrentDevice can't match a label
  // this long, as the end of the test shows.
  engine.DeviceBackend().state.clPlatform = platforms[0];
  engine.DeviceBackend().state.clDevice = devices[0];
  std::fill(buffer.begin(), buffer.end(), '#');
  engine.GetCurrentDevice(buffer.data());
  EXPECT_EQ(std::string(buffer.data()), full.substr(0, 1023));
  for (size_t i = 1024; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '#') << i;
  engine.ReportOpenCLError("message", -5);
  EXPECT_EQ(dir.ReadFile("error.txt"), "[" + full.substr(0, 1023) + "] : message\tOpenCL Error Code:"
                                                                     "CL_OUT_OF_RESOURCES\n");
  // A label longer than the buffer selects nothing and overruns nothing.
  engine.DeviceBackend().enabled = true;
  testing::internal::CaptureStderr();
  engine.SetCurrentDevice(full.c_str());
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(engine.DeviceBackend().deviceChanged);
}

TEST(FakeOpenCLDeviceTest, NamesWithoutTerminatingZeroGiveTheSameLabels) {
  // The runtime hands out names without a closing zero, so listing, matching and reading back a
  // label must not count on finding one.
  FAKE_CHILD({{"FAKE_OPENCL_PLATFORMS", "A:X,Y"}, {"FAKE_OPENCL_UNTERMINATED_NAMES", "1"}});
  ScopedTempDir dir;
  FishEyeInstance engine;
  EXPECT_EQ(Label(engine, 0), "A_X");
  EXPECT_EQ(Label(engine, 1), "A_Y");
  engine.SetCurrentDevice("A_Y");
  EXPECT_TRUE(engine.DeviceBackend().deviceChanged);
  EXPECT_EQ(Current(engine), "A_Y");
}

// ---- ranking and the default device ----

TEST(DeviceRankingTest, ScoresAndTheRankingBestFirst) {
  // The values fit one point each for three things: a vendor of 0x10de or 0x1002 rather than
  // 0x8086, a type equal to CL_DEVICE_TYPE_GPU, and memory not shared with the host. The type is
  // compared as a whole, so in the last case the added DEFAULT bit costs the point and leaves 1.
  EXPECT_EQ(ScoreDevice(0x10de, CL_DEVICE_TYPE_GPU, CL_FALSE), 3);
  EXPECT_EQ(ScoreDevice(0x1002, CL_DEVICE_TYPE_GPU, CL_TRUE), 2);
  EXPECT_EQ(ScoreDevice(0x8086, CL_DEVICE_TYPE_GPU, CL_TRUE), 1);
  EXPECT_EQ(ScoreDevice(0x8086, CL_DEVICE_TYPE_CPU, CL_TRUE), 0);
  EXPECT_EQ(ScoreDevice(0x10de, CL_DEVICE_TYPE_CPU, CL_TRUE), 1);
  EXPECT_EQ(ScoreDevice(0x10de, CL_DEVICE_TYPE_GPU | CL_DEVICE_TYPE_DEFAULT, CL_TRUE), 1);

  // The ranking is the same records, best score first (the order among
  // equal scores is not promised).
  for (const std::vector<int32_t>& scores :
       {std::vector<int32_t>{2, 2, 3}, {0, 1, 2, 3}, {1, 3, 1, 3}, {3}, {0, 3, 0, 2, 1, 3}}) {
    std::vector<DeviceCandidate> ranking;
    for (size_t i = 0; i < scores.size(); ++i) {
      DeviceCandidate candidate;
      candidate.score = scores[i];
      candidate.deviceType = i; // remembers where it came from
      ranking.push_back(candidate);
    }
    SortDeviceRanking(&ranking);
    ASSERT_EQ(ranking.size(), scores.size());
    // Equal sizes, indices in range and no index seen twice together prove that the sort kept
    // every record exactly once.
    std::vector<bool> seen(scores.size(), false);
    for (size_t i = 0; i < ranking.size(); ++i) {
      const DeviceCandidate& c = ranking[i];
      ASSERT_LT(c.deviceType, scores.size());
      EXPECT_FALSE(seen[c.deviceType]) << "a record twice";
      seen[c.deviceType] = true;
      EXPECT_EQ(c.score, scores[c.deviceType]) << "a score moved without its device";
      if (i > 0) {
        EXPECT_GE(ranking[i - 1].score, c.score) << "not best first";
      }
    }
  }
}

TEST(FakeOpenCLDefaultDeviceTest, RanksScoresTwoTwoThreeAndTakesTheBest) {
  // Scores 2 (processor, own memory), 2 (graphics sharing host memory), 3.
  FAKE_CHILD({{"FAKE_OPENCL_PLATFORMS", "A:First/cpu/0x10de/0,Second/gpu/0x10de/1;B:Third/gpu/0x1002/0"}});
  ScopedTempDir dir;
  FishEyeInstance engine;
  cl_int status = 0;
  // Lists and scores the devices of all platforms, sorts them, then tries them from the best down
  // until one gets a context and its kernels.
  ASSERT_TRUE(engine.DeviceBackend().ChooseDefaultDevice(&status));
  // The ranking is not a member of the engine but is shared by all engines in the process. The
  // child process is what gives each test an empty one.
  ASSERT_EQ(deviceRanking.size(), 3u);
  EXPECT_EQ(DeviceNameOf(engine, deviceRanking[0].device), "Third");
  // Second and First tie at 2 and come out against their listing order. SortDeviceRanking promises
  // nothing about ties, so another sorting method could break this line and the next without being
  // wrong.
  EXPECT_EQ(DeviceNameOf(engine, deviceRanking[1].device), "Second");
  EXPECT_EQ(DeviceNameOf(engine, deviceRanking[2].device), "First");
  EXPECT_EQ(deviceRanking[0].score, 3);
  EXPECT_EQ(deviceRanking[0].state, DeviceWorks);
  // The trial ended with the first device that worked, so this one was never tried.
  EXPECT_EQ(deviceRanking[1].state, DeviceUntried);
  EXPECT_EQ(Current(engine), "B_Third");
  EXPECT_NE(engine.DeviceBackend().state.clContext, nullptr);
  EXPECT_NE(engine.DeviceBackend().state.kernels[KernelMergeDualViewUVTable], nullptr);
  ReleaseGpuObjects(engine);
  EXPECT_TRUE(FakeOpenCLBalanced(FakeOpenCLCounts()));
}

TEST(FakeOpenCLDefaultDeviceTest, DeviceThatFailsToBuildIsSkippedByALaterEngine) {
  // Best scores 3 and Next scores 2, so the single failing build hits Best.
  FAKE_CHILD({{"FAKE_OPENCL_PLATFORMS", "A:Best/gpu/0x10de/0,Next/gpu/0x10de/1"},
              {"FAKE_OPENCL_FAIL", "clBuildProgram#1=-11"}});
  ScopedTempDir dir;
  {
    // The block ends this engine's life before the later one starts, while the states in the
    // shared ranking stay.
    FishEyeInstance first;
    cl_int status = 0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(first.DeviceBackend().ChooseDefaultDevice(&status));
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[OruFishEye] CreateKernelFunctions failed\n"), std::string::npos);
    EXPECT_EQ(out, "");
    EXPECT_NE(log.find("[OruFishEye] fake build log"), std::string::npos);
    EXPECT_NE(dir.ReadFile("BuildLog.txt").find("fake build log"), std::string::npos);
    EXPECT_EQ(Current(first), "A_Next");
    EXPECT_EQ(deviceRanking[0].state, DeviceFails);
    EXPECT_EQ(deviceRanking[1].state, DeviceWorks);
    ReleaseGpuObjects(first);
  }
  const FakeObjectCounts afterFirst = FakeOpenCLCounts();
  EXPECT_TRUE(FakeOpenCLBalanced(afterFirst));
  const int builds = FakeOpenCLCalls("clBuildProgram");
  // Each kernel is a build of its own, and a device is given up at its first failed one: one build
  // for Best, then the full set for Next.
  EXPECT_EQ(builds, 1 + kKernelCount);

  FishEyeInstance later;
  cl_int status = 0;
  ASSERT_TRUE(later.DeviceBackend().ChooseDefaultDevice(&status));
  EXPECT_EQ(Current(later), "A_Next");
  // The failed device got a context that was released at once; the working
  // one was taken without a trial build.
  const FakeObjectCounts counts = FakeOpenCLCounts();
  EXPECT_EQ(counts.created[kFakeContext], afterFirst.created[kFakeContext] + 2);
  EXPECT_EQ(counts.released[kFakeContext], afterFirst.released[kFakeContext] + 1);
  EXPECT_EQ(FakeOpenCLCalls("clBuildProgram"), builds);
  // With no trial build, this engine holds a context but no kernels, unlike an engine that tried
  // the device itself. Its kernels still have to be built.
  EXPECT_EQ(later.DeviceBackend().state.kernels[KernelSphereTransform], nullptr);
  ReleaseGpuObjects(later);
  EXPECT_TRUE(FakeOpenCLBalanced(FakeOpenCLCounts()));
}

TEST(FakeOpenCLDefaultDeviceTest, ContextFailureIsReportedAndTheNextDeviceTaken) {
  // Best scores 3 and Next 0, so the failing first context belongs to Best.
  FAKE_CHILD({{"FAKE_OPENCL_PLATFORMS", "A:Best/gpu/0x10de/0,Next/cpu/0x8086/1"},
              {"FAKE_OPENCL_FAIL", "clCreateContextFromType#1=-6"}});
  ScopedTempDir dir;
  FishEyeInstance engine;
  cl_int status = 0;
  testing::internal::CaptureStderr();
  // The report for Best switches OpenCL off, yet the search goes on and succeeds with Next.
  ASSERT_TRUE(engine.DeviceBackend().ChooseDefaultDevice(&status));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[OruFishEye] [In SetGPUBufferDefaults], Unable to create context; OpenCL Error Code:"
                     "CL_OUT_OF_HOST_MEMORY\n"),
            std::string::npos);
  // The label shows that a device is made the selected one before its context is created, so the
  // report names the device being tried.
  EXPECT_EQ(dir.ReadFile("error.txt"), "[A_Best] : [In SetGPUBufferDefaults], Unable to create context\t"
                                       "OpenCL Error Code:CL_OUT_OF_HOST_MEMORY\n");
  EXPECT_EQ(deviceRanking[0].state, DeviceFails);
  EXPECT_EQ(deviceRanking[1].state, DeviceWorks);
  // Reading the label needs OpenCL on again; otherwise the buffer would come back as "untouched".
  engine.DeviceBackend().enabled = true;
  EXPECT_EQ(Current(engine), "A_Next");
  ReleaseGpuObjects(engine);
  EXPECT_TRUE(FakeOpenCLBalanced(FakeOpenCLCounts()));
}

TEST(FakeOpenCLDefaultDeviceTest, NoDeviceAtAllFails) {
  FAKE_CHILD({{"FAKE_OPENCL_PLATFORMS", "A:"}});
  ScopedTempDir dir;
  FishEyeInstance engine;
  cl_int status = 0;
  EXPECT_FALSE(engine.DeviceBackend().ChooseDefaultDevice(&status));
  // With nothing to try, the status is set to this code instead of keeping the 0 it came in with.
  EXPECT_EQ(status, CL_DEVICE_NOT_FOUND);
  EXPECT_EQ(engine.DeviceBackend().state.clContext, nullptr);
  EXPECT_TRUE(deviceRanking.empty());
}

TEST(FakeOpenCLDefaultDeviceTest, EveryDeviceFailingLeavesTheFirstSelectedAndNoContext) {
  // A fault without a call number hits every call, so both devices fail their first build.
  FAKE_CHILD({{"FAKE_OPENCL_PLATFORMS", "A:Best/gpu/0x10de/0,Next/cpu/0x8086/1"},
              {"FAKE_OPENCL_FAIL", "clBuildProgram=-11"}});
  ScopedTempDir dir;
  FishEyeInstance engine;
  cl_int status = 0;
  testing::internal::CaptureStderr(); // the compiler's logs
  EXPECT_FALSE(engine.DeviceBackend().ChooseDefaultDevice(&status));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, CL_BUILD_PROGRAM_FAILURE);
  // Next was tried last, but the selection goes back to the best-ranked device.
  EXPECT_EQ(Current(engine), "A_Best");
  ExpectNoGpuObjects(engine);
  EXPECT_TRUE(FakeOpenCLBalanced(FakeOpenCLCounts()));
}

// ---- kernel build ----

TEST(FakeOpenCLKernelTest, BuildFailureStopsAtTheFailingKernelAndKeepsTheEarlierOnes) {
  FAKE_CHILD({{"FAKE_OPENCL_FAIL", "clBuildProgram#3=-11"}});
  ScopedTempDir dir;
  FishEyeInstance engine;
  // This test names no platforms, so it uses the fake's default platform and device.
  engine.SetCurrentDevice("FakePlatform_FakeDevice");
  ASSERT_TRUE(engine.DeviceBackend().deviceChanged);
  cl_int status = CL_SUCCESS;
  const cl_context_properties properties[] = {CL_CONTEXT_PLATFORM,
                                              reinterpret_cast<cl_context_properties>(engine.DeviceBackend().state.clPlatform), 0};
  engine.DeviceBackend().state.clContext = engine.DeviceBackend().runtime->CreateContextFromType(properties, CL_DEVICE_TYPE_GPU, &status);
  ASSERT_NE(engine.DeviceBackend().state.clContext, nullptr);
  // An address that is no real kernel tells a slot left alone from one that was cleared to null.
  const cl_kernel marker = reinterpret_cast<cl_kernel>(0x1);
  engine.DeviceBackend().state.kernels[KernelMergeDualViewTable] = marker; // a later field is left as it was
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  // Kernels are built one after the other and the work stops at the third, so two slots are filled
  // and the rest are not touched.
  EXPECT_FALSE(engine.CreateKernelFunctions(engine.DeviceBackend().state.clContext, engine.DeviceBackend().state.clDevice));
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string log = testing::internal::GetCapturedStderr();
  const std::string buildLog = dir.ReadFile("BuildLog.txt");
  // The compiler's log reaches the diagnostic lines, standard output nothing.
  EXPECT_EQ(log, "[OruFishEye] Create kernel functions\n[OruFishEye] " + buildLog +
                     "\n[OruFishEye] CreateKernelFunctions failed\n");
  EXPECT_EQ(out, "");
  EXPECT_NE(engine.DeviceBackend().state.kernels[KernelSphereTransform], nullptr);
  EXPECT_NE(engine.DeviceBackend().state.kernels[KernelBilinearInterpolation], nullptr);
  EXPECT_EQ(engine.DeviceBackend().state.kernels[KernelSetChroma], nullptr);
  EXPECT_EQ(engine.DeviceBackend().state.kernels[KernelLookupTable], nullptr);
  EXPECT_EQ(engine.DeviceBackend().state.kernels[KernelMergeDualViewTable], marker);
  EXPECT_EQ(buildLog, "fake build log: build 3 failed with status -11 (options: -cl-unsafe-math-optimizations "
                      "-cl-finite-math-only -cl-fast-relaxed-math -D pi=3.14159f -D pi_2=1.57097f)");
  // The marker has to go first, or ReleaseKernelFunctions would pass 0x1 to the runtime as a
  // kernel.
  engine.DeviceBackend().state.kernels[KernelMergeDualViewTable] = nullptr;
  // The return value is the number of kernels released, here the two built before the failure.
  EXPECT_EQ(engine.ReleaseKernelFunctions(), 2u);
  engine.DeviceBackend().runtime->ReleaseContext(engine.DeviceBackend().state.clContext);
  engine.DeviceBackend().state.clContext = nullptr;
  EXPECT_TRUE(FakeOpenCLBalanced(FakeOpenCLCounts()));
}

// Builds that fail without a log (the runtime's kernel cache clashed with
// another process) are tried again, a bounded number of times; failures the
// compiler explains, and other statuses, are not.
struct RetryCase {
  const char* failures;  // FAKE_OPENCL_FAIL syntax, counted from the set's first build
  bool emptyLogs;
  bool built;            // the whole set is built in the end
  int builds;            // clBuildProgram calls for the set
  bool buildLogWritten;  // "BuildLog.txt" exists afterwards
};

TEST(FakeOpenCLKernelTest, BuildsFailingWithoutALogAreRetriedABoundedNumberOfTimes) {
  FAKE_CHILD({});
  // Each kernel gets at most three attempts. Two silent failures cost two extra builds. A silent
  // failure of build four costs one, because only that kernel is repeated and not the set. If
  // every build fails, the third attempt is the last. A failure with a log, or with status -5,
  // ends after one build. "BuildLog.txt" appears only when the build is given up.
  const RetryCase cases[] = {
      {"clBuildProgram#1=-11,clBuildProgram#2=-11", true, true, kKernelCount + 2, false},
      {"clBuildProgram#4=-11", true, true, kKernelCount + 1, false},
      {"clBuildProgram=-11", true, false, 3, true},
      {"clBuildProgram#1=-11", false, false, 1, true},
      {"clBuildProgram#1=-5", true, false, 1, true},
  };
  for (const RetryCase& c : cases) {
    SCOPED_TRACE(std::string(c.failures) + (c.emptyLogs ? " with empty logs" : " with logs"));
    ScopedTempDir dir;
    setenv("FAKE_OPENCL_EMPTY_BUILD_LOGS", c.emptyLogs ? "1" : "0", 1);
    FishEyeInstance engine;
    engine.SetCurrentDevice("FakePlatform_FakeDevice");
    cl_int status = CL_SUCCESS;
    const cl_context_properties properties[] = {
        CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(engine.DeviceBackend().state.clPlatform), 0};
    engine.DeviceBackend().state.clContext =
        engine.DeviceBackend().runtime->CreateContextFromType(properties, CL_DEVICE_TYPE_GPU, &status);
    ASSERT_NE(engine.DeviceBackend().state.clContext, nullptr);
    // Set only now, after the device and context are ready; this also restarts the call numbering,
    // so #1 means the first build of this case.
    FakeOpenCLFailures(c.failures);
    // The call count runs on through all cases in this one child process, so only the difference
    // belongs to this case.
    const int before = FakeOpenCLCalls("clBuildProgram");
    testing::internal::CaptureStderr();
    cl_int buildStatus = CL_SUCCESS;
    const bool built = engine.DeviceBackend().CreateKernelSet(engine.DeviceBackend().state.clContext, engine.DeviceBackend().state.clDevice,
                                                      &buildStatus);
    const std::string log = testing::internal::GetCapturedStderr();
    // Clears the faults so that neither the clean-up nor the next case meets them.
    FakeOpenCLFailures("");
    EXPECT_EQ(built, c.built);
    EXPECT_EQ(FakeOpenCLCalls("clBuildProgram") - before, c.builds);
    EXPECT_EQ(log.find("CreateKernelFunctions failed") != std::string::npos, !c.built) << log;
    EXPECT_EQ(access("BuildLog.txt", F_OK) == 0, c.buildLogWritten);
    EXPECT_EQ(buildStatus == CL_SUCCESS, c.built);
    engine.ReleaseKernelFunctions();
    engine.DeviceBackend().runtime->ReleaseContext(engine.DeviceBackend().state.clContext);
    engine.DeviceBackend().state.clContext = nullptr;
    // Every program of a failed attempt was released too.
    EXPECT_TRUE(FakeOpenCLBalanced(FakeOpenCLCounts()));
  }
  unsetenv("FAKE_OPENCL_EMPTY_BUILD_LOGS");
}

// ---- error report ----

// The reports these operations make when listing platforms fails.
struct ReportCase {
  // The text expected both on standard error and in "error.txt".
  const char* message;
  // Runs one failing operation on an engine that holds a context, a queue, kernels and buffers.
  std::function<void(FishEyeInstance&)> trigger;
};

TEST(FakeOpenCLErrorReportTest, ListingFailuresAreReportedAndTearEverythingDown) {
  FAKE_CHILD({{"FAKE_OPENCL_PLATFORMS", "Plat:Dev"}});
  // The first three operations fail on the platform listing fault that the loop sets. The last one
  // needs a working listing and brings its own fault.
  const ReportCase cases[] = {
      {"[In GetDeviceAmount], Unable to get platform ID", [](FishEyeInstance& e) { e.GetDeviceAmount(); }},
      {"[In GetDeviceName], Unable to get platforms",
       [](FishEyeInstance& e) {
         char buffer[1024] = "untouched";
         e.GetDeviceName(0, buffer);
         EXPECT_STREQ(buffer, "untouched");
       }},
      {"[In SetCurrentDevice], Unable to get platforms",
       [](FishEyeInstance& e) {
         // A failed listing leaves the flag as it was, unlike an unknown label, which clears it.
         e.DeviceBackend().deviceChanged = true;
         e.SetCurrentDevice("Plat_Dev");
         EXPECT_TRUE(e.DeviceBackend().deviceChanged);
       }},
      {"[In SetGPUBufferDefaults], Unable to create context",
       [](FishEyeInstance& e) {
         // Replaces the listing fault, since the devices must be found before creating a context
         // can fail. Status -33 is CL_INVALID_DEVICE, and having no call number it hits every
         // attempt.
         FakeOpenCLFailures("clCreateContextFromType=-33");
         cl_int status = 0;
         // The held context is given up first, as GPU set-up does before
         // choosing a device.
         e.ReleaseKernelFunctions();
         e.DeviceBackend().runtime->ReleaseCommandQueue(e.DeviceBackend().state.clQueue);
         e.DeviceBackend().state.clQueue = nullptr;
         e.DeviceBackend().runtime->ReleaseContext(e.DeviceBackend().state.clContext);
         e.DeviceBackend().state.clContext = nullptr;
         EXPECT_FALSE(e.DeviceBackend().ChooseDefaultDevice(&status));
         EXPECT_EQ(status, CL_INVALID_DEVICE);
       }},
  };
  // Matches the cases by position: three listing failures with -5, then the context failure with
  // -33. A new case needs an entry here too.
  const char* const statusNames[] = {"CL_OUT_OF_RESOURCES", "CL_OUT_OF_RESOURCES", "CL_OUT_OF_RESOURCES",
                                     "CL_INVALID_DEVICE"};
  int index = 0;
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.message);
    ScopedTempDir dir;
    // The earlier line must survive, which shows that reports are appended to the file.
    dir.WriteFile("error.txt", "earlier line\n");
    FishEyeInstance engine;
    engine.SetCurrentDevice("Plat_Dev");
    BuildGpuObjects(engine);
    const cl_platform_id platform = engine.DeviceBackend().state.clPlatform;
    const cl_device_id device = engine.DeviceBackend().state.clDevice;
    // Set after the selection and the build, because SetCurrentDevice lists the platforms itself
    // and would fail.
    FakeOpenCLFailures("clGetPlatformIDs=-5");

    testing::internal::CaptureStderr();
    c.trigger(engine);
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string name = statusNames[index++];
    EXPECT_NE(log.find(std::string("[OruFishEye] ") + c.message + "; OpenCL Error Code:" + name + "\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(dir.ReadFile("error.txt"),
              std::string("earlier line\n[Plat_Dev] : ") + c.message + "\tOpenCL Error Code:" + name + "\n");
    EXPECT_FALSE(engine.DeviceBackend().enabled);
    ExpectNoGpuObjects(engine);
    // A teardown frees what was created on the device but keeps the selection and the loaded
    // runtime.
    EXPECT_EQ(engine.DeviceBackend().state.clPlatform, platform);
    EXPECT_EQ(engine.DeviceBackend().state.clDevice, device);
    EXPECT_TRUE(engine.DeviceBackend().runtime->IsLoaded());
    // The test frees nothing itself after the report, so balanced counts mean that the report
    // released the buffers too.
    EXPECT_TRUE(FakeOpenCLBalanced(FakeOpenCLCounts()));

    // A second failure while OpenCL is off leaves no trace.
    testing::internal::CaptureStderr();
    engine.ReportOpenCLError(c.message, -5);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(dir.ReadFile("error.txt"),
              std::string("earlier line\n[Plat_Dev] : ") + c.message + "\tOpenCL Error Code:" + name + "\n");
    // The next round selects a device again in the same process and needs the listing to work.
    FakeOpenCLFailures("");
  }
}

TEST(FakeOpenCLErrorReportTest, ReportWithoutSelectedDeviceHasNoLabel) {
  FAKE_CHILD({{"FAKE_OPENCL_PLATFORMS", "Plat:Dev"}});
  ScopedTempDir dir;
  FishEyeInstance engine;
  engine.SetCurrentDevice("Plat_Dev");
  // The platform stays selected, so this shows that a missing device alone is enough to drop the
  // label.
  engine.DeviceBackend().state.clDevice = nullptr;
  testing::internal::CaptureStderr();
  // Status -25 has no name, so the line carries the number in the fallback text.
  engine.ReportOpenCLError("Init GPU Buffer failed", -25);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[OruFishEye] Init GPU Buffer failed; OpenCL Error Code:Unknown error : -25\n");
  EXPECT_EQ(dir.ReadFile("error.txt"), "Init GPU Buffer failed\tOpenCL Error Code:Unknown error : -25\n");
  EXPECT_FALSE(engine.DeviceBackend().enabled);
  EXPECT_NE(engine.DeviceBackend().state.clPlatform, nullptr);
}

} // namespace
