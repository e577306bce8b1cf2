#include <cstdio>
#include <string>

#include "platform/log_message.h"
#include "platform/log_texts.h"
#include "gpu/opencl_backend.h"
#include "gpu/device_label.h"
#include "gpu/opencl_wrapper.h"

namespace {

constexpr const char* kErrorFileName = "error.txt";

// Names of the codes -1 to -19, then of -30 to -68, as OpenCL 1.2 spells
// them.
const char* const kRuntimeErrorNames[] = {
    "CL_DEVICE_NOT_FOUND",
    "CL_DEVICE_NOT_AVAILABLE",
    "CL_COMPILER_NOT_AVAILABLE",
    "CL_MEM_OBJECT_ALLOCATION_FAILURE",
    "CL_OUT_OF_RESOURCES",
    "CL_OUT_OF_HOST_MEMORY",
    "CL_PROFILING_INFO_NOT_AVAILABLE",
    "CL_MEM_COPY_OVERLAP",
    "CL_IMAGE_FORMAT_MISMATCH",
    "CL_IMAGE_FORMAT_NOT_SUPPORTED",
    "CL_BUILD_PROGRAM_FAILURE",
    "CL_MAP_FAILURE",
    "CL_MISALIGNED_SUB_BUFFER_OFFSET",
    "CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST",
    "CL_COMPILE_PROGRAM_FAILURE",
    "CL_LINKER_NOT_AVAILABLE",
    "CL_LINK_PROGRAM_FAILURE",
    "CL_DEVICE_PARTITION_FAILED",
    "CL_KERNEL_ARG_INFO_NOT_AVAILABLE",
};

const char* const kInvalidErrorNames[] = {
    "CL_INVALID_VALUE",
    "CL_INVALID_DEVICE_TYPE",
    "CL_INVALID_PLATFORM",
    "CL_INVALID_DEVICE",
    "CL_INVALID_CONTEXT",
    "CL_INVALID_QUEUE_PROPERTIES",
    "CL_INVALID_COMMAND_QUEUE",
    "CL_INVALID_HOST_PTR",
    "CL_INVALID_MEM_OBJECT",
    "CL_INVALID_IMAGE_FORMAT_DESCRIPTOR",
    "CL_INVALID_IMAGE_SIZE",
    "CL_INVALID_SAMPLER",
    "CL_INVALID_BINARY",
    "CL_INVALID_BUILD_OPTIONS",
    "CL_INVALID_PROGRAM",
    "CL_INVALID_PROGRAM_EXECUTABLE",
    "CL_INVALID_KERNEL_NAME",
    "CL_INVALID_KERNEL_DEFINITION",
    "CL_INVALID_KERNEL",
    "CL_INVALID_ARG_INDEX",
    "CL_INVALID_ARG_VALUE",
    "CL_INVALID_ARG_SIZE",
    "CL_INVALID_KERNEL_ARGS",
    "CL_INVALID_WORK_DIMENSION",
    "CL_INVALID_WORK_GROUP_SIZE",
    "CL_INVALID_WORK_ITEM_SIZE",
    "CL_INVALID_GLOBAL_OFFSET",
    "CL_INVALID_EVENT_WAIT_LIST",
    "CL_INVALID_EVENT",
    "CL_INVALID_OPERATION",
    "CL_INVALID_GL_OBJECT",
    "CL_INVALID_BUFFER_SIZE",
    "CL_INVALID_MIP_LEVEL",
    "CL_INVALID_GLOBAL_WORK_SIZE",
    "CL_INVALID_PROPERTY",
    "CL_INVALID_IMAGE_DESCRIPTOR",
    "CL_INVALID_COMPILER_OPTIONS",
    "CL_INVALID_LINKER_OPTIONS",
    "CL_INVALID_DEVICE_PARTITION_COUNT",
};

constexpr int kRuntimeErrorCount = sizeof(kRuntimeErrorNames) / sizeof(kRuntimeErrorNames[0]);
constexpr int kInvalidErrorCount = sizeof(kInvalidErrorNames) / sizeof(kInvalidErrorNames[0]);
static_assert(kRuntimeErrorCount == 19, "codes -1 to -19");
static_assert(kInvalidErrorCount == 39, "codes -30 to -68");

} // namespace

std::string COpenCLWrapper::OpenCLErrorName(cl_int status) {
  if (status == 0) return "CL_NO_ERROR";
  if (status <= -1 && status >= -kRuntimeErrorCount) return kRuntimeErrorNames[-status - 1];
  if (status <= -30 && status > -30 - kInvalidErrorCount) return kInvalidErrorNames[-status - 30];
  char text[64];
  std::snprintf(text, sizeof(text), "Unknown error : %d", static_cast<int>(status));
  return text;
}

void OpenCLBackend::ReportOpenCLError(const char* message, int32_t status) {
  // While OpenCL is off there is nothing to switch off: no trace is left.
  if (!enabled) return;
  if (message == nullptr) message = "";

  char label[kDeviceLabelSize] = {0};
  if (state.clPlatform != nullptr && state.clDevice != nullptr) {
    FormatDeviceLabel(ReadPlatformName(runtime, state.clPlatform), ReadDeviceName(runtime, state.clDevice), label);
  }

  const std::string name = COpenCLWrapper::OpenCLErrorName(status);
  LogMessage(LogLevel::Error, LogText::kOpenCLError, message, name.c_str());

  // The line is written in one piece so that lines of two engines never mix.
  std::string line;
  if (label[0] != '\0') {
    line += "[";
    line += label;
    line += "] : ";
  }
  line += message;
  line += "\tOpenCL Error Code:";
  line += name;
  line += "\n";
  if (FILE* file = std::fopen(kErrorFileName, "a")) {
    std::fwrite(line.data(), 1, line.size(), file);
    std::fflush(file);
    std::fclose(file);
  }

  // Every OpenCL object goes, in the fixed order; the platform and device
  // stay selected so that the next enable rebuilds on the same device.
  TearDownGpu();
  enabled = false;
}
