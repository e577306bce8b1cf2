// Fault injection against the fake OpenCL runtime: every OpenCL call of a
// frame that sets the GPU path up and runs it is made to fail in turn. The
// frame must still come out complete, produced by the processor
// (byte-identical to a processor-only frame); "error.txt" gains the one
// line of the failure; every OpenCL object is released; and the next frame
// switches OpenCL on again (after a failed set-up, once the host asks
// again). Also: the configured device index rebuilds on that device within
// the first frame, and switching OpenCL off releases everything.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/engine_frames.h"
#include "gpu/opencl_backend.h"
#include "support/fake_opencl_runner.h"

namespace {

const char* const kLabel = "[FakePlatform_FakeDevice] : ";
const char* const kSetupPlatform = "[In SetGPUBufferDefaults], Unable to get platform ID";
const char* const kSetupContext = "[In SetGPUBufferDefaults], Unable to create context";
const char* const kSetupKernels = "[In SetGPUBufferDefaults], CreateKernelFunctions failed";
const char* const kSetupQueue = "[In SetGPUBufferDefaults], Can't create command queue";

// The messages each entry point's failure may be reported with.
const std::map<std::string, std::vector<std::string>>& MessagesOf() {
  static const std::map<std::string, std::vector<std::string>> messages = {
      {"clGetPlatformIDs", {kSetupPlatform}},
      {"clCreateContextFromType", {kSetupContext}},
      {"clCreateProgramWithSource", {kSetupKernels}},
      {"clBuildProgram", {kSetupKernels}},
      {"clCreateKernel", {kSetupKernels}},
      {"clCreateCommandQueue", {kSetupQueue}},
      {"clCreateBuffer",
       {"Init GPU Buffer failed", "Create GPU Buffer(parameters) failed", "Create GPU Buffer(src data) failed",
        "Create GPU Buffer(dst data) failed"}},
      {"clEnqueueWriteBuffer",
       {"[In SphereTransformByGPU], Unable to write buffer of GPU", "[In GetLastYUVImageByGPU], Unable to write buffer"}},
      {"clSetKernelArg",
       {"[In SphereTransformByGPU], Unable to set the argument value for a specific argument of a kernel",
        "[In GetLastYUVImageByGPU], Unable to set the argument value for a specific argument of a kernel",
        "[QuardModeImageProcess], Unable to set the argument value for a specific argument of a kernel",
        "[DualPerimeterImageProcess], Unable to set the argument value for a specific argument of a kernel"}},
      {"clEnqueueNDRangeKernel",
       {"[In SphereTransformByGPU], Unable to enqueue commands to read from a buffer object to host memory",
        "[In GetLastYUVImageByGPU], Unable to enqueue a command to execute a kernel on a device",
        "[QuardModeImageProcess], Unable to enqueue a command to execute a kernel on a device",
        "[DualPerimeterImageProcess], Unable to enqueue a command to execute a kernel on a device"}},
      {"clEnqueueMapBuffer", {"[In GetLastYUVImageByGPU], Unable to map a buffer object into host memory"}},
      {"clEnqueueUnmapMemObject", {"[In GetLastYUVImageByGPU], Unable to unmap a buffer object from host memory"}},
      {"clEnqueueReadBuffer", {"[QuardModeImageProcess], Unable to enqueue a command to execute a kernel on a device"}},
  };
  return messages;
}

bool IsSetupMessage(const std::string& message) {
  return message == kSetupPlatform || message == kSetupContext || message == kSetupKernels || message == kSetupQueue;
}

// The lines of a text, each with its line end.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

struct FallbackCase {
  const char* name;
  uint32_t layout;
  uint32_t mount;
  ColorFormat format;
  int w, h;
  int ignoredWrites; // zeroing writes of new tables: not examined
  std::set<std::string> messages;
  // The device shares host memory: the source is read where the host holds
  // it, through buffers made over it, instead of being written up.
  bool unified = false;
};

class GpuFallback : public testing::TestWithParam<FallbackCase> {};

TEST_P(GpuFallback, EveryFailingCallIsReportedAndTheFrameIsFinishedOnTheProcessor) {
  if (!InFakeOpenCLChild()) {
    if (GetParam().unified) {
      RunInFakeOpenCL({{"FAKE_OPENCL_PLATFORMS", "FakePlatform:FakeDevice/gpu/0/1"}});
    } else {
      RunInFakeOpenCL({});
    }
    return;
  }
  const FallbackCase& c = GetParam();
  const FisheyeLens lens = SmallLens();
  SourceFrame source(lens.width, lens.height, c.format, false, &lens);
  const std::vector<uint8_t> original = source.bytes;

  testing::internal::CaptureStderr();
  EngineFrames cpu; // first: the device's core below holds the current directory
  EngineFrames gpu;
  gpu.engine->DeviceBackend().openCLProbe = [] { return true; };
  gpu.core.RequestOpenCL(true);
  for (EngineFrames* frames : {&cpu, &gpu}) {
    frames->SetEllipse(0.5f, 0.5f, 44.0f / 128.0f, 44.0f / 96.0f);
    frames->core.SetLayoutMode(c.layout);
    frames->core.SetMountMode(c.mount);
    frames->core.SetQualityLevel(4); // full density on every build
  }
  std::vector<uint8_t> expected, out;
  ASSERT_EQ(cpu.Run(source, c.w, c.h, c.format, &expected), 0);
  ASSERT_EQ(gpu.Run(source, c.w, c.h, c.format, &out), 0);
  ASSERT_TRUE(gpu.engine->DeviceBackend().enabled) << testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStderr();

  // Switched off through property id 1: everything goes, the next frame
  // sets the GPU path up again and builds everything anew.
  auto switchOff = [&] {
    bool off = false;
    const int32_t id = PropertyOpenCLEnabled;
    gpu.core.SetProperty(&id, &off);
    ASSERT_FALSE(gpu.engine->DeviceBackend().enabled);
    ASSERT_TRUE(FakeOpenCLBalanced(FakeOpenCLCounts()));
  };

  // The calls of one such frame.
  std::map<std::string, int> calls;
  testing::internal::CaptureStderr();
  switchOff();
  for (const auto& entry : MessagesOf()) calls[entry.first] = -FakeOpenCLCalls(entry.first.c_str());
  ASSERT_EQ(gpu.Run(source, c.w, c.h, c.format, &out), 0);
  for (const auto& entry : MessagesOf()) calls[entry.first] += FakeOpenCLCalls(entry.first.c_str());
  ASSERT_TRUE(gpu.engine->DeviceBackend().enabled) << testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStderr();
  EXPECT_GT(calls["clCreateBuffer"], 20);
  EXPECT_GT(calls["clEnqueueNDRangeKernel"], 2);

  std::set<std::string> seen;
  std::map<std::string, int> ignored;
  for (const auto& entry : MessagesOf()) {
    const std::string& name = entry.first;
    for (int n = 1; n <= calls[name]; ++n) {
      const std::string trace = name + " call " + std::to_string(n);
      testing::internal::CaptureStdout(); // build logs of failed builds
      testing::internal::CaptureStderr();
      switchOff();
      const size_t linesBefore = Lines(gpu.dir.ReadFile("error.txt")).size();
      FakeOpenCLFailures((name + "#" + std::to_string(n) + "=-5").c_str());
      ASSERT_EQ(gpu.Run(source, c.w, c.h, c.format, &out), 0) << trace;
      FakeOpenCLFailures("");
      const std::vector<std::string> lines = Lines(gpu.dir.ReadFile("error.txt"));
      const std::string log = testing::internal::GetCapturedStderr();
      testing::internal::GetCapturedStdout();
      EXPECT_EQ(source.bytes, original) << trace;

      if (lines.size() == linesBefore) {
        // A call whose status is not examined: the frame stays on the GPU.
        EXPECT_TRUE(gpu.engine->DeviceBackend().enabled) << trace << "\n" << log;
        ++ignored[name];
        continue;
      }
      ASSERT_EQ(lines.size(), linesBefore + 1) << trace;
      const std::string& line = lines.back();
      bool known = false;
      std::string message;
      for (const std::string& m : entry.second) {
        const std::string code = m == kSetupKernels ? "CL_BUILD_PROGRAM_FAILURE" : "CL_OUT_OF_RESOURCES";
        if (line == kLabel + m + "\tOpenCL Error Code:" + code + "\n") {
          known = true;
          message = m;
        }
      }
      ASSERT_TRUE(known) << trace << ": " << line;
      seen.insert(message);
      EXPECT_NE(log.find(message + "; OpenCL Error Code:"), std::string::npos) << trace;

      // The same frame, complete, from the processor; nothing left on the
      // device.
      EXPECT_FALSE(gpu.engine->DeviceBackend().enabled) << trace;
      EXPECT_TRUE(out == expected) << trace << ": the frame differs from the processor's";
      EXPECT_TRUE(FakeOpenCLBalanced(FakeOpenCLCounts())) << trace;

      // The next frame is on the GPU again; a failed set-up clears the
      // host's request, so that one waits for the host to ask again.
      testing::internal::CaptureStderr();
      if (IsSetupMessage(message)) {
        EXPECT_FALSE(gpu.core.IsOpenCLRequested()) << trace;
        ASSERT_EQ(gpu.Run(source, c.w, c.h, c.format, &out), 0);
        EXPECT_FALSE(gpu.engine->DeviceBackend().enabled) << trace;
        EXPECT_TRUE(out == expected) << trace;
        gpu.core.RequestOpenCL(true);
      }
      ASSERT_EQ(gpu.Run(source, c.w, c.h, c.format, &out), 0);
      testing::internal::GetCapturedStderr();
      EXPECT_TRUE(gpu.engine->DeviceBackend().enabled) << trace;
      EXPECT_EQ(Lines(gpu.dir.ReadFile("error.txt")).size(), linesBefore + 1) << trace;
    }
  }
  int total = 0, notExamined = 0;
  for (const auto& entry : calls) total += entry.second;
  for (const auto& entry : ignored) notExamined += entry.second;
  std::printf("%s: %d calls failed in turn, %d reported and finished on the processor, %d not examined\n", c.name,
              total, total - notExamined, notExamined);
  EXPECT_EQ(seen, c.messages);
  std::map<std::string, int> expectedIgnored = {{"clEnqueueWriteBuffer", c.ignoredWrites}};
  EXPECT_EQ(ignored, expectedIgnored);

  testing::internal::CaptureStderr();
  gpu.core.ReleaseInstance();
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(FakeOpenCLBalanced(FakeOpenCLCounts()));
}

// At quality level 0 a view's first table is built at full density and
// later ones coarsely. A kernel that fails in an engine's first frame
// leaves that frame to the processor as if it had run there from the
// start: its first, full-density table, whichever kernel failed.
TEST(GpuFallbackLevel0, AFailedFirstFrameIsTheProcessorsFirstFrame) {
  if (!InFakeOpenCLChild()) {
    RunInFakeOpenCL({});
    return;
  }
  const FisheyeLens lens = SmallLens();
  SourceFrame source(lens.width, lens.height, ColorFormatYUV420, false, &lens);
  auto prepare = [](EngineFrames& frames) {
    frames.SetEllipse(0.5f, 0.5f, 44.0f / 128.0f, 44.0f / 96.0f);
    frames.core.SetLayoutMode(LayoutSingle);
    frames.core.SetMountMode(MountCeiling);
    frames.core.SetQualityLevel(0);
    frames.core.SetViewAngles(0.0f, -45.0f, 0.0f, 1);
  };
  std::vector<uint8_t> first, coarse, out;
  testing::internal::CaptureStderr();
  {
    EngineFrames cpu;
    prepare(cpu);
    ASSERT_EQ(cpu.Run(source, 64, 48, ColorFormatYUV420, &first), 0);
    cpu.core.SetViewAngles(20.0f, -40.0f, 10.0f, 1);
    ASSERT_EQ(cpu.Run(source, 64, 48, ColorFormatYUV420, &coarse), 0);
    cpu.core.SetViewAngles(0.0f, -45.0f, 0.0f, 1);
    ASSERT_EQ(cpu.Run(source, 64, 48, ColorFormatYUV420, &coarse), 0);
  }
  testing::internal::GetCapturedStderr();
  ASSERT_NE(first, coarse); // the same view at the two densities

  // The kernels of the first frame: the table, the luma, the chroma.
  for (int n = 1; n <= 3; ++n) {
    const std::string trace = "kernel launch " + std::to_string(n);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
      EngineFrames gpu(true);
      prepare(gpu);
      FakeOpenCLFailures(("clEnqueueNDRangeKernel#" + std::to_string(n) + "=-5").c_str());
      ASSERT_EQ(gpu.Run(source, 64, 48, ColorFormatYUV420, &out), 0) << trace;
      FakeOpenCLFailures("");
      EXPECT_FALSE(gpu.engine->DeviceBackend().enabled) << trace;
      gpu.core.ReleaseInstance();
    }
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(out == first) << trace << ": not the processor's first frame";
  }
}

std::set<std::string> Messages(std::initializer_list<const char*> extra) {
  std::set<std::string> messages = {kSetupPlatform,
                                    kSetupContext,
                                    kSetupKernels,
                                    kSetupQueue,
                                    "Init GPU Buffer failed",
                                    "Create GPU Buffer(parameters) failed",
                                    "Create GPU Buffer(src data) failed",
                                    "Create GPU Buffer(dst data) failed",
                                    "[In SphereTransformByGPU], Unable to write buffer of GPU",
                                    "[In SphereTransformByGPU], Unable to set the argument value for a specific "
                                    "argument of a kernel",
                                    "[In SphereTransformByGPU], Unable to enqueue commands to read from a buffer "
                                    "object to host memory",
                                    "[In GetLastYUVImageByGPU], Unable to write buffer",
                                    "[In GetLastYUVImageByGPU], Unable to set the argument value for a specific "
                                    "argument of a kernel",
                                    "[In GetLastYUVImageByGPU], Unable to enqueue a command to execute a kernel on a "
                                    "device"};
  for (const char* m : extra) messages.insert(m);
  return messages;
}

// The same without the source upload, which a device that shares host
// memory does not make.
std::set<std::string> WithoutUpload(std::set<std::string> messages) {
  messages.erase("[In GetLastYUVImageByGPU], Unable to write buffer");
  return messages;
}

const char* const kMap = "[In GetLastYUVImageByGPU], Unable to map a buffer object into host memory";
const char* const kUnmap = "[In GetLastYUVImageByGPU], Unable to unmap a buffer object from host memory";

INSTANTIATE_TEST_SUITE_P(
    Layouts, GpuFallback,
    testing::Values(
        FallbackCase{"single", LayoutSingle, MountWall, ColorFormatYUV420, 64, 48, 4, Messages({kMap, kUnmap})},
        // A device that does not share host memory merges the quad views
        // into a frame of its own and reads it back.
        FallbackCase{"quad", LayoutQuad, MountWall, ColorFormatNV12, 66, 50, 16,
                     Messages({"[QuardModeImageProcess], Unable to set the argument value for a specific argument of "
                               "a kernel",
                               "[QuardModeImageProcess], Unable to enqueue a command to execute a kernel on a "
                               "device"})},
        FallbackCase{"dual", LayoutDualPerimeter, MountCeiling, ColorFormatYUV420, 64, 48, 8,
                     Messages({kMap, kUnmap,
                               "[DualPerimeterImageProcess], Unable to set the argument value for a specific argument "
                               "of a kernel",
                               "[DualPerimeterImageProcess], Unable to enqueue a command to execute a kernel on a "
                               "device"})},
        FallbackCase{"single_unified", LayoutSingle, MountWall, ColorFormatNV12, 64, 48, 4,
                     WithoutUpload(Messages({kMap, kUnmap})), true},
        // One that does writes them into one buffer over the frame, mapped
        // once where the mapping does not give the caller's memory back.
        FallbackCase{"quad_unified", LayoutQuad, MountWall, ColorFormatYUV420, 64, 48, 16,
                     WithoutUpload(Messages({kMap, kUnmap})), true}),
    [](const testing::TestParamInfo<FallbackCase>& info) { return std::string(info.param.name); });

} // namespace
