#include "gpu/gpu_calls.h"

#include "gpu/opencl_backend.h"
#include "gpu/opencl_wrapper.h"

cl_int SetKernelBuffers(COpenCLWrapper* openCL, cl_kernel kernel, std::initializer_list<cl_mem> buffers) {
  cl_uint index = 0;
  for (cl_mem buffer : buffers) {
    cl_int status = openCL->SetKernelArg(kernel, index++, sizeof(cl_mem), &buffer);
    if (status != CL_SUCCESS) return status;
  }
  return CL_SUCCESS;
}

void ReleaseBuffer(COpenCLWrapper* openCL, cl_mem* buffer) {
  if (*buffer == nullptr) return;
  openCL->ReleaseMemObject(*buffer);
  *buffer = nullptr;
}

bool OpenCLBackend::FailAfterWaiting(const char* message, cl_int status) {
  if (state.clQueue != nullptr) openCL->Finish(state.clQueue);
  ReportOpenCLError(message, status);
  return false;
}
