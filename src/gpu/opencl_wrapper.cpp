#include "gpu/opencl_wrapper.h"

// Not built yet: no OpenCL runtime is ever loaded, so no forwarder below is
// ever reached and the engine always works on the processor.
COpenCLWrapper::COpenCLWrapper() = default;
COpenCLWrapper::~COpenCLWrapper() = default;

cl_context COpenCLWrapper::CreateContextFromType(const cl_context_properties*, cl_device_type, cl_int* errcode) {
  if (errcode != nullptr) *errcode = CL_INVALID_PLATFORM;
  return nullptr;
}
cl_mem COpenCLWrapper::CreateBuffer(cl_context, cl_mem_flags, size_t, void*, cl_int* errcode) {
  if (errcode != nullptr) *errcode = CL_INVALID_CONTEXT;
  return nullptr;
}
cl_command_queue COpenCLWrapper::CreateCommandQueue(cl_context, cl_device_id, cl_command_queue_properties,
                                                    cl_int* errcode) {
  if (errcode != nullptr) *errcode = CL_INVALID_CONTEXT;
  return nullptr;
}
cl_int COpenCLWrapper::EnqueueReadBuffer(cl_command_queue, cl_mem, cl_bool, size_t, size_t, void*, cl_uint,
                                         const cl_event*, cl_event*) {
  return CL_INVALID_COMMAND_QUEUE;
}
cl_int COpenCLWrapper::EnqueueWriteBuffer(cl_command_queue, cl_mem, cl_bool, size_t, size_t, const void*, cl_uint,
                                          const cl_event*, cl_event*) {
  return CL_INVALID_COMMAND_QUEUE;
}
cl_int COpenCLWrapper::EnqueueNDRangeKernel(cl_command_queue, cl_kernel, cl_uint, const size_t*, const size_t*,
                                            const size_t*, cl_uint, const cl_event*, cl_event*) {
  return CL_INVALID_COMMAND_QUEUE;
}
void* COpenCLWrapper::EnqueueMapBuffer(cl_command_queue, cl_mem, cl_bool, cl_map_flags, size_t, size_t, cl_uint,
                                       const cl_event*, cl_event*, cl_int* errcode) {
  if (errcode != nullptr) *errcode = CL_INVALID_COMMAND_QUEUE;
  return nullptr;
}
cl_int COpenCLWrapper::EnqueueUnmapMemObject(cl_command_queue, cl_mem, void*, cl_uint, const cl_event*,
                                             cl_event*) {
  return CL_INVALID_COMMAND_QUEUE;
}
cl_int COpenCLWrapper::Finish(cl_command_queue) { return CL_INVALID_COMMAND_QUEUE; }
cl_int COpenCLWrapper::Flush(cl_command_queue) { return CL_INVALID_COMMAND_QUEUE; }
cl_int COpenCLWrapper::GetDeviceIDs(cl_platform_id, cl_device_type, cl_uint, cl_device_id*, cl_uint*) {
  return CL_INVALID_PLATFORM;
}
cl_int COpenCLWrapper::GetDeviceInfo(cl_device_id, cl_device_info, size_t, void*, size_t*) {
  return CL_INVALID_DEVICE;
}
cl_int COpenCLWrapper::GetPlatformInfo(cl_platform_id, cl_platform_info, size_t, void*, size_t*) {
  return CL_INVALID_PLATFORM;
}
cl_int COpenCLWrapper::ReleaseKernel(cl_kernel) { return CL_INVALID_KERNEL; }
cl_int COpenCLWrapper::ReleaseContext(cl_context) { return CL_INVALID_CONTEXT; }
cl_int COpenCLWrapper::ReleaseMemObject(cl_mem) { return CL_INVALID_MEM_OBJECT; }
cl_int COpenCLWrapper::ReleaseCommandQueue(cl_command_queue) { return CL_INVALID_COMMAND_QUEUE; }
cl_int COpenCLWrapper::SetKernelArg(cl_kernel, cl_uint, size_t, const void*) { return CL_INVALID_KERNEL; }
cl_int COpenCLWrapper::GetPlatformList(std::vector<cl_platform_id>*, cl_uint* count) {
  if (count != nullptr) *count = 0;
  return CL_INVALID_VALUE;
}
cl_int COpenCLWrapper::GetDeviceList(cl_platform_id, uint32_t, std::vector<cl_device_id>*, cl_uint* count) {
  if (count != nullptr) *count = 0;
  return CL_INVALID_VALUE;
}
cl_kernel COpenCLWrapper::BuildKernel(cl_context, cl_device_id, const char*, const char*, const char*,
                                      cl_int* status) {
  if (status != nullptr) *status = CL_INVALID_CONTEXT;
  return nullptr;
}
std::string COpenCLWrapper::OpenCLErrorName(cl_int status) { return "Unknown error : " + std::to_string(status); }
