// Small helpers of the OpenCL backend's steps: kernel arguments, buffer
// releases, and the failure exit.
#include "gpu/opencl_backend.h"
#include "gpu/opencl_wrapper.h"

// Sets kernel arguments through a cache in state, so that an argument equal to the last one set
// costs no OpenCL call. Release keeps that cache true by forgetting each buffer it frees.
cl_int OpenCLBackend::SetKernelBuffers(KernelId kernel, std::initializer_list<cl_mem> buffers) {
  cl_mem* const set = state.kernelArgs[kernel];
  cl_uint index = 0;
  for (cl_mem buffer : buffers) {
    // Null in the cache means not set, so a null buffer is always passed on.
    if (set[index] != buffer || buffer == nullptr) {
      const cl_int status = runtime->SetKernelArg(state.kernels[kernel], index, sizeof(cl_mem), &buffer);
      if (status != CL_SUCCESS) {
        // Forgotten, so the next call sets this argument again.
        set[index] = nullptr;
        return status;
      }
      set[index] = buffer;
    }
    ++index;
  }
  return CL_SUCCESS;
}

cl_int OpenCLBackend::SetKernelValues(KernelId kernel, cl_uint first, std::initializer_list<cl_int> values) {
  // Entries are wider than cl_int, which leaves room for a marker outside its range.
  int64_t* const set = state.kernelValues[kernel];
  // Values follow the kernel's buffers: nearest luma has buffers 0 to 2 and values from 3.
  cl_uint index = first;
  for (cl_int value : values) {
    if (set[index] != value) {
      const cl_int status = runtime->SetKernelArg(state.kernels[kernel], index, sizeof(cl_int), &value);
      if (status != CL_SUCCESS) {
        set[index] = kArgumentUnset;
        return status;
      }
      set[index] = value;
    }
    ++index;
  }
  return CL_SUCCESS;
}

void OpenCLBackend::ForgetKernelArguments(cl_mem released) {
  for (auto& arguments : state.kernelArgs) {
    for (cl_mem& argument : arguments) {
      if (argument == released) argument = nullptr;
    }
  }
}

void OpenCLBackend::Release(cl_mem* buffer) {
  if (*buffer == nullptr) return;
  runtime->ReleaseMemObject(*buffer);
  // A later buffer may get the same handle, and a stale entry would then suppress the call that
  // sets it.
  ForgetKernelArguments(*buffer);
  *buffer = nullptr;
}

bool OpenCLBackend::FailAfterWaiting(const char* message, cl_int status) {
  // Non-blocking writes may still be reading the caller's local memory, which goes away once it
  // returns.
  if (state.clQueue != nullptr) runtime->Finish(state.clQueue);
  ReportOpenCLError(message, status);
  return false;
}
