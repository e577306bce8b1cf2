// Names of OpenCL status codes, and the error report while OpenCL is off.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/fish_eye_instance.h"
#include "gpu/opencl_backend.h"
#include "gpu/opencl_wrapper.h"
#include "support/temp_dir.h"

namespace {

// The table mixes codes that have a name with codes that must fall through to the text "Unknown
// error : " plus the number. The unnamed ones are the gap between the two named ranges (-20, -25,
// -29), a positive value (5) and values below the last name (-69, -1001). Status 0 has a name too,
// so a report made with it still reads as text.
TEST(OpenCLErrorNameTest, NamesTheListedCodes) {
  const struct {
    cl_int status;
    const char* name;
  } cases[] = {
      {0, "CL_NO_ERROR"},
      {-5, "CL_OUT_OF_RESOURCES"},
      {-11, "CL_BUILD_PROGRAM_FAILURE"},
      {-25, "Unknown error : -25"},
      {-52, "CL_INVALID_KERNEL_ARGS"},
      {-63, "CL_INVALID_GLOBAL_WORK_SIZE"},
      {5, "Unknown error : 5"},
      {-69, "Unknown error : -69"},
      {-20, "Unknown error : -20"},
      {-29, "Unknown error : -29"},
      {-1001, "Unknown error : -1001"},
  };
  for (const auto& c : cases) EXPECT_EQ(COpenCLWrapper::OpenCLErrorName(c.status), c.name) << c.status;
}

// Every named code against the macro of the same name in the OpenCL 1.2
// headers.
TEST(OpenCLErrorNameTest, EveryNamedCodeIsSpelledLikeItsHeaderMacro) {
// The # operator takes the argument as written, while the plain use expands to the header's
// number, so ORU_CODE(CL_INVALID_VALUE) becomes {-30, "CL_INVALID_VALUE"}. A name therefore can't
// drift from its value in this table.
#define ORU_CODE(name) {name, #name}
  const struct {
    cl_int status;
    const char* name;
  } codes[] = {
      ORU_CODE(CL_DEVICE_NOT_FOUND), ORU_CODE(CL_DEVICE_NOT_AVAILABLE), ORU_CODE(CL_COMPILER_NOT_AVAILABLE),
      ORU_CODE(CL_MEM_OBJECT_ALLOCATION_FAILURE), ORU_CODE(CL_OUT_OF_RESOURCES), ORU_CODE(CL_OUT_OF_HOST_MEMORY),
      ORU_CODE(CL_PROFILING_INFO_NOT_AVAILABLE), ORU_CODE(CL_MEM_COPY_OVERLAP), ORU_CODE(CL_IMAGE_FORMAT_MISMATCH),
      ORU_CODE(CL_IMAGE_FORMAT_NOT_SUPPORTED), ORU_CODE(CL_BUILD_PROGRAM_FAILURE), ORU_CODE(CL_MAP_FAILURE),
      ORU_CODE(CL_MISALIGNED_SUB_BUFFER_OFFSET), ORU_CODE(CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST),
      ORU_CODE(CL_COMPILE_PROGRAM_FAILURE), ORU_CODE(CL_LINKER_NOT_AVAILABLE), ORU_CODE(CL_LINK_PROGRAM_FAILURE),
      ORU_CODE(CL_DEVICE_PARTITION_FAILED), ORU_CODE(CL_KERNEL_ARG_INFO_NOT_AVAILABLE), ORU_CODE(CL_INVALID_VALUE),
      ORU_CODE(CL_INVALID_DEVICE_TYPE), ORU_CODE(CL_INVALID_PLATFORM), ORU_CODE(CL_INVALID_DEVICE),
      ORU_CODE(CL_INVALID_CONTEXT), ORU_CODE(CL_INVALID_QUEUE_PROPERTIES), ORU_CODE(CL_INVALID_COMMAND_QUEUE),
      ORU_CODE(CL_INVALID_HOST_PTR), ORU_CODE(CL_INVALID_MEM_OBJECT), ORU_CODE(CL_INVALID_IMAGE_FORMAT_DESCRIPTOR),
      ORU_CODE(CL_INVALID_IMAGE_SIZE), ORU_CODE(CL_INVALID_SAMPLER), ORU_CODE(CL_INVALID_BINARY),
      ORU_CODE(CL_INVALID_BUILD_OPTIONS), ORU_CODE(CL_INVALID_PROGRAM), ORU_CODE(CL_INVALID_PROGRAM_EXECUTABLE),
      ORU_CODE(CL_INVALID_KERNEL_NAME), ORU_CODE(CL_INVALID_KERNEL_DEFINITION), ORU_CODE(CL_INVALID_KERNEL),
      ORU_CODE(CL_INVALID_ARG_INDEX), ORU_CODE(CL_INVALID_ARG_VALUE), ORU_CODE(CL_INVALID_ARG_SIZE),
      ORU_CODE(CL_INVALID_KERNEL_ARGS), ORU_CODE(CL_INVALID_WORK_DIMENSION), ORU_CODE(CL_INVALID_WORK_GROUP_SIZE),
      ORU_CODE(CL_INVALID_WORK_ITEM_SIZE), ORU_CODE(CL_INVALID_GLOBAL_OFFSET), ORU_CODE(CL_INVALID_EVENT_WAIT_LIST),
      ORU_CODE(CL_INVALID_EVENT), ORU_CODE(CL_INVALID_OPERATION), ORU_CODE(CL_INVALID_GL_OBJECT),
      ORU_CODE(CL_INVALID_BUFFER_SIZE), ORU_CODE(CL_INVALID_MIP_LEVEL), ORU_CODE(CL_INVALID_GLOBAL_WORK_SIZE),
      ORU_CODE(CL_INVALID_PROPERTY), ORU_CODE(CL_INVALID_IMAGE_DESCRIPTOR), ORU_CODE(CL_INVALID_COMPILER_OPTIONS),
      ORU_CODE(CL_INVALID_LINKER_OPTIONS), ORU_CODE(CL_INVALID_DEVICE_PARTITION_COUNT),
  };
#undef ORU_CODE
  // The named codes form two unbroken runs, -1 to -19 (19 codes) and -30 to -68 (39 codes). The
  // sum catches an entry dropped from the table. Code 0 is left out because the wrapper calls it
  // CL_NO_ERROR and the header CL_SUCCESS.
  ASSERT_EQ(sizeof(codes) / sizeof(codes[0]), 19u + 39u);
  for (const auto& c : codes) EXPECT_EQ(COpenCLWrapper::OpenCLErrorName(c.status), c.name);
}

TEST(OpenCLErrorReportTest, ReportWhileOpenCLIsOffLeavesNoTrace) {
  ScopedTempDir dir;
  FishEyeInstance engine;
  // A fresh engine starts with this flag on, as the next test shows by reporting at once, so it
  // has to be cleared here.
  engine.DeviceBackend().enabled = false;
  testing::internal::CaptureStderr();
  engine.ReportOpenCLError("Init GPU Buffer failed", -5);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(dir.ReadFile("error.txt"), "");
}

// Status 0 is reported like any other and still switches OpenCL off.
TEST(OpenCLErrorReportTest, ReportWithoutDeviceWritesTheLineWithoutLabelAndKeepsGoingWithoutAFile) {
  ScopedTempDir dir;
  FishEyeInstance engine;
  testing::internal::CaptureStderr();
  engine.ReportOpenCLError("Create GPU Buffer(src data) failed", 0);
  // The two outputs differ in form: standard error gets a prefix and "; ", the file gets a tab and
  // no prefix.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[OruFishEye] Create GPU Buffer(src data) failed; OpenCL Error Code:CL_NO_ERROR\n");
  EXPECT_EQ(dir.ReadFile("error.txt"), "Create GPU Buffer(src data) failed\tOpenCL Error Code:CL_NO_ERROR\n");
  EXPECT_FALSE(engine.DeviceBackend().enabled);

  // "error.txt" that cannot be opened (a directory) is skipped.
  ScopedTempDir other;
  // A directory of that name makes opening the file for writing fail. The relative path works only
  // while the newest ScopedTempDir is the working directory.
  ASSERT_TRUE(std::filesystem::create_directory("error.txt"));
  // The first report switched OpenCL off, and the second would be silent without this.
  engine.DeviceBackend().enabled = true;
  testing::internal::CaptureStderr();
  engine.ReportOpenCLError("Init GPU Buffer failed", 5);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[OruFishEye] Init GPU Buffer failed; OpenCL Error Code:Unknown error : 5\n");
  // Losing the file must not cut the report short: the line still reaches standard error and
  // OpenCL still goes off.
  EXPECT_FALSE(engine.DeviceBackend().enabled);
}

} // namespace
