// COpenCLWrapper / COruOpenCLWrapper: the OpenCL runtime, loaded by name at
// run time, and the entry points every other GPU operation calls through.
// When the runtime is missing or any entry point does not resolve, the
// wrapper is not loaded and no entry point is ever called.
#ifndef ORU_GPU_OPENCL_WRAPPER_H
#define ORU_GPU_OPENCL_WRAPPER_H

#include <string>
#include <vector>

#include "gpu/opencl_api.h"
#include "platform/dynamic_library.h"

// The loaded runtime library and the major and minor parts of its file
// version (both 0 when the version cannot be read, as on Linux); the
// wrapper tells a 1.0 runtime by them.
struct OpenCLLibrary {
  LibraryHandle module = nullptr;
  int32_t versionMajor = 0;
  int32_t versionMinor = 0;
};

// Loads the runtime library of the given base name ("OpenCL") with the
// standard search and reads its version. Never null; module is null when
// loading failed.
OpenCLLibrary* OpenOpenCLLibrary(const char* baseName);

class COpenCLWrapper {
public:
  // Loads "OpenCL" and resolves the entry points.
  COpenCLWrapper();
  // Resolves the entry points from a library record made by the caller
  // (owned from now on, may be null). Tests use it to present a given
  // version, such as 1.0, for the runtime they loaded.
  explicit COpenCLWrapper(OpenCLLibrary* library);
  virtual ~COpenCLWrapper();
  COpenCLWrapper(const COpenCLWrapper&) = delete;
  COpenCLWrapper& operator=(const COpenCLWrapper&) = delete;

  // The status a forwarder returns, calling nothing, while the wrapper is
  // not loaded.
  static constexpr cl_int kNotLoadedStatus = CL_INVALID_OPERATION;

  bool IsLoaded() const { return loaded; }
  int32_t VersionMajor() const { return versionMajor; }
  int32_t VersionMinor() const { return versionMinor; }

  // Forwarders: arguments passed on unchanged, results returned unchanged.
  cl_context CreateContextFromType(const cl_context_properties* properties, cl_device_type deviceType,
                                   cl_int* errcode);
  cl_mem CreateBuffer(cl_context context, cl_mem_flags flags, size_t size, void* hostPtr, cl_int* errcode);
  cl_command_queue CreateCommandQueue(cl_context context, cl_device_id device,
                                      cl_command_queue_properties properties, cl_int* errcode);
  cl_int EnqueueReadBuffer(cl_command_queue queue, cl_mem buffer, cl_bool blocking, size_t offset, size_t size,
                           void* ptr, cl_uint numEvents, const cl_event* waitList, cl_event* event);
  cl_int EnqueueWriteBuffer(cl_command_queue queue, cl_mem buffer, cl_bool blocking, size_t offset, size_t size,
                            const void* ptr, cl_uint numEvents, const cl_event* waitList, cl_event* event);
  cl_int EnqueueNDRangeKernel(cl_command_queue queue, cl_kernel kernel, cl_uint workDim, const size_t* globalOffset,
                              const size_t* globalSize, const size_t* localSize, cl_uint numEvents,
                              const cl_event* waitList, cl_event* event);
  void* EnqueueMapBuffer(cl_command_queue queue, cl_mem buffer, cl_bool blocking, cl_map_flags flags,
                         size_t offset, size_t size, cl_uint numEvents, const cl_event* waitList, cl_event* event,
                         cl_int* errcode);
  cl_int EnqueueUnmapMemObject(cl_command_queue queue, cl_mem memobj, void* mappedPtr, cl_uint numEvents,
                               const cl_event* waitList, cl_event* event);
  cl_int Finish(cl_command_queue queue);
  cl_int Flush(cl_command_queue queue);
  cl_int GetDeviceIDs(cl_platform_id platform, cl_device_type deviceType, cl_uint numEntries, cl_device_id* devices,
                      cl_uint* numDevices);
  cl_int GetDeviceInfo(cl_device_id device, cl_device_info name, size_t size, void* value, size_t* sizeRet);
  cl_int GetPlatformInfo(cl_platform_id platform, cl_platform_info name, size_t size, void* value,
                         size_t* sizeRet);
  cl_int ReleaseKernel(cl_kernel kernel);
  cl_int ReleaseContext(cl_context context);
  cl_int ReleaseMemObject(cl_mem memobj);
  cl_int ReleaseCommandQueue(cl_command_queue queue);
  cl_int SetKernelArg(cl_kernel kernel, cl_uint index, size_t size, const void* value);

  // Lists: the count first, then the entries; CL_INVALID_VALUE for none.
  cl_int GetPlatformList(std::vector<cl_platform_id>* platforms, cl_uint* count);
  cl_int GetDeviceList(cl_platform_id platform, uint32_t deviceType, std::vector<cl_device_id>* devices,
                       cl_uint* count);

  // Builds one kernel from one source text; null on failure with the status.
  cl_kernel BuildKernel(cl_context context, cl_device_id device, const char* source, const char* name,
                        const char* options, cl_int* status);

  // The name of an OpenCL status code.
  static std::string OpenCLErrorName(cl_int status);

  // True when the runtime's version is exactly 1.0: the doubled functions
  // then go through their 1.0 fields, otherwise through the 1.1 fields.
  bool UsesVersion10() const { return versionMajor == 1 && versionMinor == 0; }

protected:
  int32_t versionMajor = 0;
  int32_t versionMinor = 0;
  OpenCLLibrary* library = nullptr; // owned
  bool loaded = false;

public:
  // The entry points, in their fixed order, with the standard prototypes.
  // Public so that tests can see which of the doubled fields is filled.
  decltype(&::clBuildProgram) clBuildProgram10 = nullptr;
  decltype(&::clCreateContext) clCreateContext10 = nullptr;
  decltype(&::clCreateContextFromType) clCreateContextFromType10 = nullptr;
  decltype(&::clCreateKernel) clCreateKernel = nullptr;
  decltype(&::clCreateBuffer) clCreateBuffer = nullptr;
  decltype(&::clCreateCommandQueue) clCreateCommandQueue = nullptr;
  decltype(&::clCreateProgramWithSource) clCreateProgramWithSource = nullptr;
  decltype(&::clEnqueueReadBuffer) clEnqueueReadBuffer = nullptr;
  decltype(&::clEnqueueWriteBuffer) clEnqueueWriteBuffer = nullptr;
  decltype(&::clEnqueueNDRangeKernel) clEnqueueNDRangeKernel = nullptr;
  decltype(&::clEnqueueMapBuffer) clEnqueueMapBuffer = nullptr;
  decltype(&::clEnqueueUnmapMemObject) clEnqueueUnmapMemObject = nullptr;
  decltype(&::clFinish) clFinish = nullptr;
  decltype(&::clFlush) clFlush = nullptr;
  decltype(&::clGetDeviceIDs) clGetDeviceIDs = nullptr;
  decltype(&::clGetDeviceInfo) clGetDeviceInfo = nullptr;
  decltype(&::clGetCommandQueueInfo) clGetCommandQueueInfo = nullptr;
  decltype(&::clGetContextInfo) clGetContextInfo = nullptr;
  decltype(&::clGetKernelInfo) clGetKernelInfo = nullptr;
  decltype(&::clGetMemObjectInfo) clGetMemObjectInfo = nullptr;
  decltype(&::clGetPlatformIDs) clGetPlatformIDs = nullptr;
  decltype(&::clGetPlatformInfo) clGetPlatformInfo = nullptr;
  decltype(&::clGetProgramBuildInfo) clGetProgramBuildInfo = nullptr;
  decltype(&::clGetEventProfilingInfo) clGetEventProfilingInfo = nullptr;
  decltype(&::clReleaseKernel) clReleaseKernel = nullptr;
  decltype(&::clReleaseContext) clReleaseContext = nullptr;
  decltype(&::clReleaseMemObject) clReleaseMemObject = nullptr;
  decltype(&::clReleaseCommandQueue) clReleaseCommandQueue = nullptr;
  decltype(&::clReleaseProgram) clReleaseProgram = nullptr;
  decltype(&::clSetKernelArg) clSetKernelArg = nullptr;
  decltype(&::clWaitForEvents) clWaitForEvents = nullptr;
  decltype(&::clBuildProgram) clBuildProgram11 = nullptr;
  decltype(&::clCreateContext) clCreateContext11 = nullptr;
  decltype(&::clCreateContextFromType) clCreateContextFromType11 = nullptr;

private:
  void Load(OpenCLLibrary* record);
};

class COruOpenCLWrapper final : public COpenCLWrapper {
public:
  using COpenCLWrapper::COpenCLWrapper;
};

#endif
