// Building the backend's kernels, one per KernelId, from the sources built
// into the library.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/interprocess_lock.h"
#include "platform/log_message.h"
#include "platform/log_texts.h"
#include "gpu/opencl_backend.h"
#include "gpu/kernel_sources.h"
#include "gpu/opencl_wrapper.h"

namespace {
constexpr const char* kBuildLogFileName = "BuildLog.txt";

// A build that fails without a word from the compiler did not reach the
// compiler: PoCL reports a clash in its kernel cache (another process
// writing the same entry) that way. Such a build is tried again, up to
// this many times in all, after a short pause that grows.
constexpr int kBuildAttempts = 3;
constexpr int kRetryPauseMs = 50;

// The kernel set is built under this lock, held by one process of the user
// at a time, so that the processes that start together build the program
// one after the other and all but the first find it in the runtime's cache.
// A cold build takes about 2 s on PoCL; a lock held longer than this wait
// (a hung build elsewhere) is not waited for.
constexpr const char* kBuildLockName = "opencl-build";
constexpr int kBuildLockWaitMs = 20000;

bool BlankLog(const std::vector<char>& log) {
  for (char c : log) {
    if (c != '\0' && !std::isspace(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Each line of the compiler's log as a diagnostic line of its own. The
// host's standard output is left alone: it is often the host's data.
void LogBuildLog(const char* log) {
  while (*log != '\0') {
    const char* end = std::strchr(log, '\n');
    const size_t length = end != nullptr ? static_cast<size_t>(end - log) : std::strlen(log);
    LogMessage(LogLevel::Error, LogText::kBuildLogLine, static_cast<int>(length), log);
    log += length;
    if (*log == '\n') ++log;
  }
}
} // namespace

const char* const kKernelBuildOptions =
    "-cl-unsafe-math-optimizations -cl-finite-math-only -cl-fast-relaxed-math -D pi=3.14159f -D pi_2=1.57097f";

cl_kernel COpenCLWrapper::BuildKernel(cl_context context, cl_device_id device, const char* source, const char* name,
                                      const char* options, cl_int* status) {
  cl_int localStatus = CL_SUCCESS;
  if (status == nullptr) status = &localStatus;
  if (!loaded) {
    *status = kNotLoadedStatus;
    return nullptr;
  }
  for (int attempt = 1;; ++attempt) {
    cl_program program = clCreateProgramWithSource(context, 1, &source, nullptr, status);
    if (program == nullptr) return nullptr;

    const cl_int buildStatus = UsesVersion10() ? clBuildProgram10(program, 0, nullptr, options, nullptr, nullptr)
                                               : clBuildProgram11(program, 0, nullptr, options, nullptr, nullptr);
    if (buildStatus == CL_SUCCESS) {
      cl_kernel kernel = clCreateKernel(program, name, status);
      clReleaseProgram(program);
      return kernel;
    }

    size_t logSize = 0;
    clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &logSize);
    std::vector<char> log(logSize + 1, '\0');
    if (logSize > 0) clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, logSize, log.data(), nullptr);
    log[logSize] = '\0';
    if (buildStatus == CL_BUILD_PROGRAM_FAILURE && BlankLog(log) && attempt < kBuildAttempts) {
      clReleaseProgram(program);
      std::this_thread::sleep_for(std::chrono::milliseconds(kRetryPauseMs * attempt));
      continue;
    }

    // The compiler's log goes to the diagnostic lines and is appended to the
    // build log file.
    LogBuildLog(log.data());
    if (FILE* file = std::fopen(kBuildLogFileName, "a")) {
      std::fputs(log.data(), file);
      std::fclose(file);
    }
    clReleaseProgram(program);
    *status = buildStatus;
    return nullptr;
  }
}

bool OpenCLBackend::CreateKernelSet(cl_context context, cl_device_id device, cl_int* status) {
  LogMessage(LogLevel::Debug, LogText::kCreateKernels);
  const InterProcessLock buildLock(kBuildLockName, kBuildLockWaitMs);
  cl_kernel* const fields = state.kernels;
  for (int k = 0; k < kKernelCount; ++k) {
    cl_int buildStatus = CL_SUCCESS;
    state.ForgetKernelArguments(k); // a new kernel has none
    // A kernel still held from an earlier build is replaced, not leaked.
    if (fields[k] != nullptr) {
      runtime->ReleaseKernel(fields[k]);
      fields[k] = nullptr;
    }
    fields[k] = runtime->BuildKernel(context, device, kKernelSources[k].text, kKernelSources[k].name,
                                             kKernelBuildOptions, &buildStatus);
    if (fields[k] == nullptr) {
      LogMessage(LogLevel::Error, LogText::kCreateKernelsFailed);
      if (status != nullptr) *status = buildStatus != CL_SUCCESS ? buildStatus : CL_INVALID_KERNEL;
      return false;
    }
  }
  if (status != nullptr) *status = CL_SUCCESS;
  return true;
}

bool OpenCLBackend::CreateKernelFunctions(cl_context context, cl_device_id device) {
  return CreateKernelSet(context, device, nullptr);
}

uint32_t OpenCLBackend::ReleaseKernelFunctions() {
  uint32_t released = 0;
  for (int k = 0; k < kKernelCount; ++k) {
    state.ForgetKernelArguments(k);
    if (state.kernels[k] == nullptr) continue;
    runtime->ReleaseKernel(state.kernels[k]);
    state.kernels[k] = nullptr;
    ++released;
  }
  return released;
}
