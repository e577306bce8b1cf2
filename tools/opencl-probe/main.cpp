// OpenCLProbe: exits 0 only when the OpenCL runtime loads, a device is
// found, and a tiny kernel builds, runs and returns the expected values on
// it. Any other outcome gives a non-zero exit code:
//   1 runtime library or an entry point missing, 2 no platform or device,
//   3 no device could build and run the kernel correctly.
// It runs in a child process of the library with a 2000 ms limit, so it
// checks no more than that: one small kernel, the first device that works.
//
// With --survey it builds nothing: it lists every device on standard
// output, "C name" for a processor (CL_DEVICE_TYPE_CPU) and "O name" for
// any other type, then "END", and exits 0 (1 and 2 as above, with nothing
// listed). The hosts ask it so before they choose between OpenCL and the
// processor path.
//
// The kernel is built under a lock shared by the user's processes (up to
// 1500 ms of waiting): probes started together build it one after the
// other, so that all but the first find it in the runtime's kernel cache
// instead of racing each other to write it there.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/interprocess_lock.h"

namespace {

struct Api {
  decltype(&::clGetPlatformIDs) getPlatformIDs;
  decltype(&::clGetDeviceIDs) getDeviceIDs;
  decltype(&::clGetDeviceInfo) getDeviceInfo;
  decltype(&::clCreateContext) createContext;
  decltype(&::clCreateCommandQueue) createCommandQueue;
  decltype(&::clCreateProgramWithSource) createProgramWithSource;
  decltype(&::clBuildProgram) buildProgram;
  decltype(&::clCreateKernel) createKernel;
  decltype(&::clCreateBuffer) createBuffer;
  decltype(&::clSetKernelArg) setKernelArg;
  decltype(&::clEnqueueNDRangeKernel) enqueueNDRangeKernel;
  decltype(&::clEnqueueReadBuffer) enqueueReadBuffer;
  decltype(&::clFinish) finish;
  decltype(&::clReleaseMemObject) releaseMemObject;
  decltype(&::clReleaseKernel) releaseKernel;
  decltype(&::clReleaseProgram) releaseProgram;
  decltype(&::clReleaseCommandQueue) releaseCommandQueue;
  decltype(&::clReleaseContext) releaseContext;
};

template <typename T>
bool Resolve(void* library, const char* name, T* out) {
  *out = reinterpret_cast<T>(dlsym(library, name));
  return *out != nullptr;
}

bool LoadApi(void* library, Api* api) {
  return Resolve(library, "clGetPlatformIDs", &api->getPlatformIDs) &&
         Resolve(library, "clGetDeviceIDs", &api->getDeviceIDs) &&
         Resolve(library, "clGetDeviceInfo", &api->getDeviceInfo) &&
         Resolve(library, "clCreateContext", &api->createContext) &&
         Resolve(library, "clCreateCommandQueue", &api->createCommandQueue) &&
         Resolve(library, "clCreateProgramWithSource", &api->createProgramWithSource) &&
         Resolve(library, "clBuildProgram", &api->buildProgram) &&
         Resolve(library, "clCreateKernel", &api->createKernel) &&
         Resolve(library, "clCreateBuffer", &api->createBuffer) &&
         Resolve(library, "clSetKernelArg", &api->setKernelArg) &&
         Resolve(library, "clEnqueueNDRangeKernel", &api->enqueueNDRangeKernel) &&
         Resolve(library, "clEnqueueReadBuffer", &api->enqueueReadBuffer) &&
         Resolve(library, "clFinish", &api->finish) &&
         Resolve(library, "clReleaseMemObject", &api->releaseMemObject) &&
         Resolve(library, "clReleaseKernel", &api->releaseKernel) &&
         Resolve(library, "clReleaseProgram", &api->releaseProgram) &&
         Resolve(library, "clReleaseCommandQueue", &api->releaseCommandQueue) &&
         Resolve(library, "clReleaseContext", &api->releaseContext);
}

const char* kSource =
    "__kernel void probe(__global int* values) {\n"
    "  int i = (int)get_global_id(0);\n"
    "  values[i] = i * 3 + 1;\n"
    "}\n";
constexpr size_t kItems = 64;
constexpr int kBuildLockWaitMs = 1500;

cl_int BuildUnderLock(const Api& api, cl_program program, cl_device_id device) {
  const InterProcessLock lock("opencl-probe", kBuildLockWaitMs);
  return api.buildProgram(program, 1, &device, "", nullptr, nullptr);
}

// Builds and runs the kernel on one device; true when every value is right.
bool DeviceWorks(const Api& api, cl_platform_id platform, cl_device_id device) {
  cl_context_properties properties[] = {CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(platform), 0};
  cl_int status = CL_SUCCESS;
  cl_context context = api.createContext(properties, 1, &device, nullptr, nullptr, &status);
  if (context == nullptr || status != CL_SUCCESS) return false;

  bool works = false;
  cl_command_queue queue = api.createCommandQueue(context, device, 0, &status);
  cl_program program = api.createProgramWithSource(context, 1, &kSource, nullptr, &status);
  cl_kernel kernel = nullptr;
  cl_mem buffer = api.createBuffer(context, CL_MEM_WRITE_ONLY, kItems * sizeof(cl_int), nullptr, &status);
  if (queue != nullptr && program != nullptr && buffer != nullptr &&
      BuildUnderLock(api, program, device) == CL_SUCCESS) {
    kernel = api.createKernel(program, "probe", &status);
  }
  if (kernel != nullptr && api.setKernelArg(kernel, 0, sizeof(cl_mem), &buffer) == CL_SUCCESS) {
    size_t global = kItems;
    std::vector<cl_int> values(kItems, -1);
    if (api.enqueueNDRangeKernel(queue, kernel, 1, nullptr, &global, nullptr, 0, nullptr, nullptr) == CL_SUCCESS &&
        api.enqueueReadBuffer(queue, buffer, CL_TRUE, 0, kItems * sizeof(cl_int), values.data(), 0, nullptr,
                              nullptr) == CL_SUCCESS) {
      works = true;
      for (size_t i = 0; i < kItems; ++i) works = works && values[i] == static_cast<cl_int>(i * 3 + 1);
    }
  }
  if (queue != nullptr) api.finish(queue);
  if (kernel != nullptr) api.releaseKernel(kernel);
  if (buffer != nullptr) api.releaseMemObject(buffer);
  if (program != nullptr) api.releaseProgram(program);
  if (queue != nullptr) api.releaseCommandQueue(queue);
  api.releaseContext(context);
  return works;
}

// A device's name on one line.
void PrintDevice(const Api& api, cl_device_id device) {
  cl_device_type type = 0;
  if (api.getDeviceInfo(device, CL_DEVICE_TYPE, sizeof(type), &type, nullptr) != CL_SUCCESS) type = 0;
  char name[256] = {};
  if (api.getDeviceInfo(device, CL_DEVICE_NAME, sizeof(name) - 1, name, nullptr) != CL_SUCCESS) name[0] = '\0';
  name[sizeof(name) - 1] = '\0';
  for (char* c = name; *c != '\0'; ++c) {
    if (*c == '\n' || *c == '\r') *c = ' ';
  }
  // A device of type 0 (the runtime did not say) counts as not a processor.
  std::printf("%c %s\n", type == CL_DEVICE_TYPE_CPU ? 'C' : 'O', name);
}

} // namespace

int main(int argc, char** argv) {
  const bool survey = argc > 1 && std::strcmp(argv[1], "--survey") == 0;
  void* library = dlopen("libOpenCL.so.1", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return 1;
  Api api{};
  if (!LoadApi(library, &api)) return 1;

  cl_uint platformCount = 0;
  if (api.getPlatformIDs(0, nullptr, &platformCount) != CL_SUCCESS || platformCount == 0) return 2;
  std::vector<cl_platform_id> platforms(platformCount);
  if (api.getPlatformIDs(platformCount, platforms.data(), nullptr) != CL_SUCCESS) return 2;

  bool anyDevice = false;
  for (cl_platform_id platform : platforms) {
    cl_uint deviceCount = 0;
    if (api.getDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &deviceCount) != CL_SUCCESS || deviceCount == 0) {
      continue;
    }
    std::vector<cl_device_id> devices(deviceCount);
    if (api.getDeviceIDs(platform, CL_DEVICE_TYPE_ALL, deviceCount, devices.data(), nullptr) != CL_SUCCESS) continue;
    anyDevice = true;
    if (survey) {
      for (cl_device_id device : devices) PrintDevice(api, device);
      continue;
    }
    for (cl_device_id device : devices) {
      if (DeviceWorks(api, platform, device)) return 0;
    }
  }
  if (survey) {
    std::printf("END\n");
    std::fflush(stdout);
    // The survey's answer is out: skip the runtime's exit handlers, which
    // some runtimes spend long in.
    _exit(0);
  }
  // The runtime stays loaded until exit: some runtimes do not survive
  // being unloaded while their threads still run.
  return anyDevice ? 3 : 2;
}
