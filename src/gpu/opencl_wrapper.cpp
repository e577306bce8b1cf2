#include "gpu/opencl_wrapper.h"

namespace {

// The ICD loader's interface version on Linux (its soname is libOpenCL.so.1).
constexpr int32_t kOpenCLInterfaceVersion = 1;

constexpr cl_int kNotLoaded = COpenCLWrapper::kNotLoadedStatus;

template <typename Fn>
void Resolve(LibraryHandle module, const char* name, Fn* field) {
  *field = reinterpret_cast<Fn>(FindLibrarySymbol(module, name));
}

} // namespace

OpenCLLibrary* OpenOpenCLLibrary(const char* baseName) {
  OpenCLLibrary* record = new OpenCLLibrary();
  record->module = LoadDynamicLibrary(SharedLibraryFileName(baseName, kOpenCLInterfaceVersion).c_str());
  if (record->module != nullptr) {
    int32_t version[4] = {0, 0, 0, 0};
    if (ReadLibraryFileVersion(LoadedLibraryPath(record->module), version)) {
      record->versionMajor = version[0];
      record->versionMinor = version[1];
    }
  }
  return record;
}

COpenCLWrapper::COpenCLWrapper() { Load(OpenOpenCLLibrary("OpenCL")); }

COpenCLWrapper::COpenCLWrapper(OpenCLLibrary* record) { Load(record); }

void COpenCLWrapper::Load(OpenCLLibrary* record) {
  versionMajor = 0;
  versionMinor = 0;
  library = record;
  loaded = false;
  if (library == nullptr || library->module == nullptr) return;

  versionMajor = library->versionMajor;
  versionMinor = library->versionMinor;
  LibraryHandle module = library->module;

  // Exactly one field of each doubled function is filled: the 1.0 field for
  // a runtime of version 1.0, the 1.1 field for any other.
  const bool v10 = UsesVersion10();
  Resolve(module, "clBuildProgram", v10 ? &clBuildProgram10 : &clBuildProgram11);
  Resolve(module, "clCreateContext", v10 ? &clCreateContext10 : &clCreateContext11);
  Resolve(module, "clCreateContextFromType", v10 ? &clCreateContextFromType10 : &clCreateContextFromType11);
  Resolve(module, "clCreateKernel", &clCreateKernel);
  Resolve(module, "clCreateBuffer", &clCreateBuffer);
  Resolve(module, "clCreateCommandQueue", &clCreateCommandQueue);
  Resolve(module, "clCreateProgramWithSource", &clCreateProgramWithSource);
  Resolve(module, "clEnqueueReadBuffer", &clEnqueueReadBuffer);
  Resolve(module, "clEnqueueWriteBuffer", &clEnqueueWriteBuffer);
  Resolve(module, "clEnqueueNDRangeKernel", &clEnqueueNDRangeKernel);
  Resolve(module, "clEnqueueMapBuffer", &clEnqueueMapBuffer);
  Resolve(module, "clEnqueueUnmapMemObject", &clEnqueueUnmapMemObject);
  Resolve(module, "clFinish", &clFinish);
  Resolve(module, "clFlush", &clFlush);
  Resolve(module, "clGetDeviceIDs", &clGetDeviceIDs);
  Resolve(module, "clGetDeviceInfo", &clGetDeviceInfo);
  Resolve(module, "clGetCommandQueueInfo", &clGetCommandQueueInfo);
  Resolve(module, "clGetContextInfo", &clGetContextInfo);
  Resolve(module, "clGetKernelInfo", &clGetKernelInfo);
  Resolve(module, "clGetMemObjectInfo", &clGetMemObjectInfo);
  Resolve(module, "clGetPlatformIDs", &clGetPlatformIDs);
  Resolve(module, "clGetPlatformInfo", &clGetPlatformInfo);
  Resolve(module, "clGetProgramBuildInfo", &clGetProgramBuildInfo);
  Resolve(module, "clGetEventProfilingInfo", &clGetEventProfilingInfo);
  Resolve(module, "clReleaseKernel", &clReleaseKernel);
  Resolve(module, "clReleaseContext", &clReleaseContext);
  Resolve(module, "clReleaseMemObject", &clReleaseMemObject);
  Resolve(module, "clReleaseCommandQueue", &clReleaseCommandQueue);
  Resolve(module, "clReleaseProgram", &clReleaseProgram);
  Resolve(module, "clSetKernelArg", &clSetKernelArg);
  Resolve(module, "clWaitForEvents", &clWaitForEvents);

  const bool doubledResolved = v10 ? (clBuildProgram10 != nullptr && clCreateContext10 != nullptr &&
                                      clCreateContextFromType10 != nullptr)
                                   : (clBuildProgram11 != nullptr && clCreateContext11 != nullptr &&
                                      clCreateContextFromType11 != nullptr);
  loaded = doubledResolved && clCreateKernel != nullptr && clCreateBuffer != nullptr &&
           clCreateCommandQueue != nullptr && clCreateProgramWithSource != nullptr &&
           clEnqueueReadBuffer != nullptr && clEnqueueWriteBuffer != nullptr &&
           clEnqueueNDRangeKernel != nullptr && clEnqueueMapBuffer != nullptr &&
           clEnqueueUnmapMemObject != nullptr && clFinish != nullptr && clFlush != nullptr &&
           clGetDeviceIDs != nullptr && clGetDeviceInfo != nullptr && clGetCommandQueueInfo != nullptr &&
           clGetContextInfo != nullptr && clGetKernelInfo != nullptr && clGetMemObjectInfo != nullptr &&
           clGetPlatformIDs != nullptr && clGetPlatformInfo != nullptr && clGetProgramBuildInfo != nullptr &&
           clGetEventProfilingInfo != nullptr && clReleaseKernel != nullptr && clReleaseContext != nullptr &&
           clReleaseMemObject != nullptr && clReleaseCommandQueue != nullptr && clReleaseProgram != nullptr &&
           clSetKernelArg != nullptr && clWaitForEvents != nullptr;
}

COpenCLWrapper::~COpenCLWrapper() {
  if (library != nullptr) {
    UnloadDynamicLibrary(library->module);
    delete library;
    library = nullptr;
  }
}

// Every forwarder calls nothing while the wrapper is not loaded: then some
// entry points may be missing, and none of them is to be used.

cl_context COpenCLWrapper::CreateContextFromType(const cl_context_properties* properties,
                                                 cl_device_type deviceType, cl_int* errcode) {
  if (!loaded) {
    if (errcode != nullptr) *errcode = kNotLoaded;
    return nullptr;
  }
  if (UsesVersion10()) return clCreateContextFromType10(properties, deviceType, nullptr, nullptr, errcode);
  return clCreateContextFromType11(properties, deviceType, nullptr, nullptr, errcode);
}

cl_mem COpenCLWrapper::CreateBuffer(cl_context context, cl_mem_flags flags, size_t size, void* hostPtr,
                                    cl_int* errcode) {
  if (!loaded) {
    if (errcode != nullptr) *errcode = kNotLoaded;
    return nullptr;
  }
  return clCreateBuffer(context, flags, size, hostPtr, errcode);
}

cl_command_queue COpenCLWrapper::CreateCommandQueue(cl_context context, cl_device_id device,
                                                    cl_command_queue_properties properties, cl_int* errcode) {
  if (!loaded) {
    if (errcode != nullptr) *errcode = kNotLoaded;
    return nullptr;
  }
  return clCreateCommandQueue(context, device, properties, errcode);
}

cl_int COpenCLWrapper::EnqueueReadBuffer(cl_command_queue queue, cl_mem buffer, cl_bool blocking, size_t offset,
                                         size_t size, void* ptr, cl_uint numEvents, const cl_event* waitList,
                                         cl_event* event) {
  if (!loaded) return kNotLoaded;
  return clEnqueueReadBuffer(queue, buffer, blocking, offset, size, ptr, numEvents, waitList, event);
}

cl_int COpenCLWrapper::EnqueueWriteBuffer(cl_command_queue queue, cl_mem buffer, cl_bool blocking, size_t offset,
                                          size_t size, const void* ptr, cl_uint numEvents,
                                          const cl_event* waitList, cl_event* event) {
  if (!loaded) return kNotLoaded;
  return clEnqueueWriteBuffer(queue, buffer, blocking, offset, size, ptr, numEvents, waitList, event);
}

cl_int COpenCLWrapper::EnqueueNDRangeKernel(cl_command_queue queue, cl_kernel kernel, cl_uint workDim,
                                            const size_t* globalOffset, const size_t* globalSize,
                                            const size_t* localSize, cl_uint numEvents, const cl_event* waitList,
                                            cl_event* event) {
  if (!loaded) return kNotLoaded;
  return clEnqueueNDRangeKernel(queue, kernel, workDim, globalOffset, globalSize, localSize, numEvents, waitList,
                                event);
}

void* COpenCLWrapper::EnqueueMapBuffer(cl_command_queue queue, cl_mem buffer, cl_bool blocking, cl_map_flags flags,
                                       size_t offset, size_t size, cl_uint numEvents, const cl_event* waitList,
                                       cl_event* event, cl_int* errcode) {
  if (!loaded) {
    if (errcode != nullptr) *errcode = kNotLoaded;
    return nullptr;
  }
  return clEnqueueMapBuffer(queue, buffer, blocking, flags, offset, size, numEvents, waitList, event, errcode);
}

cl_int COpenCLWrapper::EnqueueUnmapMemObject(cl_command_queue queue, cl_mem memobj, void* mappedPtr,
                                             cl_uint numEvents, const cl_event* waitList, cl_event* event) {
  if (!loaded) return kNotLoaded;
  return clEnqueueUnmapMemObject(queue, memobj, mappedPtr, numEvents, waitList, event);
}

cl_int COpenCLWrapper::Finish(cl_command_queue queue) { return loaded ? clFinish(queue) : kNotLoaded; }

cl_int COpenCLWrapper::Flush(cl_command_queue queue) { return loaded ? clFlush(queue) : kNotLoaded; }

cl_int COpenCLWrapper::GetDeviceIDs(cl_platform_id platform, cl_device_type deviceType, cl_uint numEntries,
                                    cl_device_id* devices, cl_uint* numDevices) {
  if (!loaded) return kNotLoaded;
  return clGetDeviceIDs(platform, deviceType, numEntries, devices, numDevices);
}

cl_int COpenCLWrapper::GetDeviceInfo(cl_device_id device, cl_device_info name, size_t size, void* value,
                                     size_t* sizeRet) {
  if (!loaded) return kNotLoaded;
  return clGetDeviceInfo(device, name, size, value, sizeRet);
}

cl_int COpenCLWrapper::GetPlatformInfo(cl_platform_id platform, cl_platform_info name, size_t size, void* value,
                                       size_t* sizeRet) {
  if (!loaded) return kNotLoaded;
  return clGetPlatformInfo(platform, name, size, value, sizeRet);
}

cl_int COpenCLWrapper::ReleaseKernel(cl_kernel kernel) { return loaded ? clReleaseKernel(kernel) : kNotLoaded; }

cl_int COpenCLWrapper::ReleaseContext(cl_context context) {
  return loaded ? clReleaseContext(context) : kNotLoaded;
}

cl_int COpenCLWrapper::ReleaseMemObject(cl_mem memobj) { return loaded ? clReleaseMemObject(memobj) : kNotLoaded; }

cl_int COpenCLWrapper::ReleaseCommandQueue(cl_command_queue queue) {
  return loaded ? clReleaseCommandQueue(queue) : kNotLoaded;
}

cl_int COpenCLWrapper::SetKernelArg(cl_kernel kernel, cl_uint index, size_t size, const void* value) {
  if (!loaded) return kNotLoaded;
  return clSetKernelArg(kernel, index, size, value);
}

cl_int COpenCLWrapper::GetPlatformList(std::vector<cl_platform_id>* platforms, cl_uint* count) {
  if (!loaded) return kNotLoaded;
  cl_uint found = 0;
  cl_int status = clGetPlatformIDs(0, nullptr, &found);
  if (count != nullptr) *count = found;
  if (status != CL_SUCCESS) return status;
  if (found == 0) return CL_INVALID_VALUE;
  platforms->assign(found, nullptr);
  return clGetPlatformIDs(found, platforms->data(), nullptr);
}

cl_int COpenCLWrapper::GetDeviceList(cl_platform_id platform, uint32_t deviceType,
                                     std::vector<cl_device_id>* devices, cl_uint* count) {
  if (!loaded) return kNotLoaded;
  // The 32-bit type is widened with zero high bits.
  const cl_device_type type = static_cast<cl_device_type>(deviceType);
  cl_uint found = 0;
  cl_int status = clGetDeviceIDs(platform, type, 0, nullptr, &found);
  if (count != nullptr) *count = found;
  if (status != CL_SUCCESS) return status;
  if (found == 0) return CL_INVALID_VALUE;
  devices->assign(found, nullptr);
  return clGetDeviceIDs(platform, type, found, devices->data(), nullptr);
}
