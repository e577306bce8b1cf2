// The tool's default OpenCL choice: with processor devices only, the
// processor path; with any other device, the library's OpenCL path. The
// devices come from a fake vendor that the system's ICD loader takes from
// OCL_ICD_VENDORS; the library's OpenCL probe names itself on standard
// error (a debug line, shown with -v) whenever OpenCL is asked for.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "support/temp_dir.h"
#include "tool_helpers.h"

namespace {

const char kNote[] = "the only OpenCL devices here are processors";
// A debug line of the library: shown with -v (also beside --quiet).
const char kProbeLine[] = "[OruFishEye] Try to execute OpenCL probe";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

RunResult RunWithDevices(const std::string& devices, const std::string& arguments) {
  return RunShell("OCL_ICD_VENDORS=" + Quote(ORU_FAKE_ICD_DIR) + " FAKE_ICD_DEVICES=" + Quote(devices) + " " +
                  Quote(ORU_TOOL_PATH) + " " + arguments);
}

struct DeviceCase {
  const char* devices;     // FAKE_ICD_DEVICES
  const char* options;     // OpenCL options given to the tool
  bool processorChosen;    // the tool settles on the processor path
  const char* namesInNote; // the device list in the note, when one is printed
};

TEST(ToolOpenCLChoice, ProcessorDevicesOnlyGiveTheProcessorPathUnlessOpenCLIsAskedFor) {
  const DeviceCase cases[] = {
      {"cpu:Cpu0", "", true, "(Cpu0)"},
      {"cpu:Cpu0,cpu:Cpu1", "", true, "(Cpu0, Cpu1)"},
      {"cpu:Cpu0", "--quiet -v", true, nullptr},
      {"cpu:Cpu0", "--opencl on", false, nullptr},
      {"gpu:Gpu0", "", false, nullptr},
      {"cpu:Cpu0,gpu:Gpu0", "", false, nullptr},
      {"accelerator:Acc0", "", false, nullptr},
      {"", "", false, nullptr}, // a platform without devices
  };
  // A file with the lens given: the tool starts its engines for the
  // processor path before the device survey answers, and drops them when
  // the survey chooses OpenCL.
  const DeviceCase fileCases[] = {cases[0], cases[4], cases[5]};
  ScopedTempDir dir;
  const std::string fisheye = dir.path() + "/fisheye.png";
  RunResult wrote = RunTool("--write-sample " + Quote(fisheye));
  ASSERT_EQ(wrote.exitCode, 0) << wrote.err;
  const struct {
    std::string input;
    const DeviceCase* begin;
    const DeviceCase* end;
  } inputs[] = {{"--sample", std::begin(cases), std::end(cases)},
                {"--circle 640,640,602 " + Quote(fisheye), std::begin(fileCases), std::end(fileCases)}};
  for (const auto& [input, begin, end] : inputs) {
    const std::string arguments = "-v --no-progress -s 64x48 -l quad " + input + " ";
    RunResult reference = RunTool("--opencl off " + arguments + Quote(dir.path() + "/off.png"));
    ASSERT_EQ(reference.exitCode, 0) << reference.err;
    const std::string processorPicture = ReadFile(dir.path() + "/off.png");
    ASSERT_FALSE(processorPicture.empty());

    for (const DeviceCase* each = begin; each != end; ++each) {
      const DeviceCase& c = *each;
      SCOPED_TRACE(input + ", devices '" + c.devices + "', options '" + c.options + "'");
      const std::string out = dir.path() + "/out.png";
      RunResult run = RunWithDevices(c.devices, std::string(c.options) + " " + arguments + Quote(out));
      ASSERT_EQ(run.exitCode, 0) << run.err;
      EXPECT_EQ(run.err.find(kProbeLine) == std::string::npos, c.processorChosen) << run.err;
      const size_t note = run.err.find(kNote);
      EXPECT_EQ(note != std::string::npos, c.namesInNote != nullptr) << run.err;
      if (c.namesInNote != nullptr && note != std::string::npos) {
        EXPECT_EQ(run.err.compare(note + sizeof(kNote), std::string(c.namesInNote).size(), c.namesInNote), 0) << run.err;
      }
      // The fake cannot run kernels, so every run dewarps on the processor: the
      // same picture whichever path was asked for.
      EXPECT_TRUE(ReadFile(out) == processorPicture);
    }
  }
}

} // namespace
