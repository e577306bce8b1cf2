// A fake OpenCL vendor (an ICD) for the oru-dewarp tests: the system's ICD
// loader (libOpenCL.so.1, which FFmpeg's libavutil already links into the
// tool) loads it when OCL_ICD_VENDORS names a folder whose .icd file points
// at it. It has one platform whose devices come from FAKE_ICD_DEVICES,
// "type:name,type:name" with type cpu, gpu or accelerator. It answers the
// platform and device queries only; everything else of the dispatch table
// is left empty, so a program that goes further (the library's OpenCL
// probe) fails in its own child process.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>
#include <CL/cl_ext.h>
#include <CL/cl_icd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The ICD loader forwards each call through the table it finds at the start of the handle, so
// dispatch must stay the first member here and in _cl_device_id.
struct _cl_platform_id {
  cl_icd_dispatch* dispatch;
};
struct _cl_device_id {
  cl_icd_dispatch* dispatch;
  cl_device_type type;
  std::string name;
};

namespace {

// Static storage makes every entry null until clIcdGetPlatformIDsKHR fills in four of them.
cl_icd_dispatch g_dispatch;
_cl_platform_id g_platform = {&g_dispatch};
// Filled by ReadDevices and kept until the process ends, because the device handles given to
// callers are these very pointers.
std::vector<_cl_device_id*> g_devices;

// Follows the OpenCL query protocol for strings, with the terminator counted in the size. For
// "FAKE" it reports 5. A null buffer makes it a size query, and a buffer of 4 bytes gets
// CL_INVALID_VALUE with nothing copied, though the size has been reported by then.
cl_int Answer(const std::string& value, size_t size, void* out, size_t* sizeOut) {
  if (sizeOut != nullptr) *sizeOut = value.size() + 1;
  if (out == nullptr) return CL_SUCCESS;
  if (size < value.size() + 1) return CL_INVALID_VALUE;
  std::memcpy(out, value.c_str(), value.size() + 1);
  return CL_SUCCESS;
}

// Splits the list at commas and each item at its first colon, so a name may hold further colons
// but no comma. An unset or empty variable gives no devices.
void ReadDevices() {
  const char* text = std::getenv("FAKE_ICD_DEVICES");
  std::string list = text != nullptr ? text : "";
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(',', start);
    // The last item has no comma after it and runs to the end of the text.
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(start, end - start);
    size_t colon = item.find(':');
    std::string type = item.substr(0, colon);
    // An item without a colon serves as both type and name: "cpu" alone becomes a CPU device named
    // "cpu". A type that matches neither comparison below stays a GPU.
    auto* device = new _cl_device_id{&g_dispatch, CL_DEVICE_TYPE_GPU, colon == std::string::npos ? item : item.substr(colon + 1)};
    if (type == "cpu") device->type = CL_DEVICE_TYPE_CPU;
    if (type == "accelerator") device->type = CL_DEVICE_TYPE_ACCELERATOR;
    g_devices.push_back(device);
    // Steps over the comma. For "cpu:A,gpu:B" start goes from 0 to 6 and then to 12, past the
    // length of 11, which ends the loop.
    start = end + 1;
  }
}

cl_int CL_API_CALL GetPlatformIDs(cl_uint count, cl_platform_id* platforms, cl_uint* found) {
  if (found != nullptr) *found = 1;
  if (platforms != nullptr && count > 0) platforms[0] = &g_platform;
  return CL_SUCCESS;
}

cl_int CL_API_CALL GetPlatformInfo(cl_platform_id, cl_platform_info what, size_t size, void* out, size_t* sizeOut) {
  switch (what) {
  case CL_PLATFORM_ICD_SUFFIX_KHR: return Answer("FAKE", size, out, sizeOut);
  case CL_PLATFORM_NAME: return Answer("Fake ICD", size, out, sizeOut);
  case CL_PLATFORM_VENDOR: return Answer("OruFishEye tests", size, out, sizeOut);
  case CL_PLATFORM_VERSION: return Answer("OpenCL 1.2 fake", size, out, sizeOut);
  case CL_PLATFORM_PROFILE: return Answer("FULL_PROFILE", size, out, sizeOut);
  case CL_PLATFORM_EXTENSIONS: return Answer("cl_khr_icd", size, out, sizeOut);
  default: return CL_INVALID_VALUE;
  }
}

// The type is a bit mask, so one call can ask for several kinds. n counts every match even when
// the array is missing or full: with three matches and a count of 2, two handles are written and 3
// is reported.
cl_int CL_API_CALL GetDeviceIDs(cl_platform_id, cl_device_type type, cl_uint count, cl_device_id* devices, cl_uint* found) {
  cl_uint n = 0;
  for (_cl_device_id* device : g_devices) {
    if ((device->type & type) == 0) continue;
    if (devices != nullptr && n < count) devices[n] = device;
    ++n;
  }
  if (found != nullptr) *found = n;
  return n == 0 ? CL_DEVICE_NOT_FOUND : CL_SUCCESS;
}

cl_int CL_API_CALL GetDeviceInfo(cl_device_id device, cl_device_info what, size_t size, void* out, size_t* sizeOut) {
  switch (what) {
  case CL_DEVICE_TYPE:
    // The type is a binary value, so it is copied here by its own size and not through Answer,
    // which would add a terminator.
    if (sizeOut != nullptr) *sizeOut = sizeof(cl_device_type);
    if (out == nullptr) return CL_SUCCESS;
    if (size < sizeof(cl_device_type)) return CL_INVALID_VALUE;
    std::memcpy(out, &device->type, sizeof(cl_device_type));
    return CL_SUCCESS;
  case CL_DEVICE_NAME: return Answer(device->name, size, out, sizeOut);
  case CL_DEVICE_VENDOR: return Answer("OruFishEye tests", size, out, sizeOut);
  case CL_DEVICE_VERSION: return Answer("OpenCL 1.2 fake", size, out, sizeOut);
  case CL_DRIVER_VERSION: return Answer("1.0", size, out, sizeOut);
  default: return CL_INVALID_VALUE;
  }
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) cl_int clIcdGetPlatformIDsKHR(cl_uint count, cl_platform_id* platforms,
                                                                      cl_uint* found) {
  // The null entry marks the first call. The table must be filled before a platform handle goes
  // out, and the devices are read just once, or each further call would append them again.
  if (g_dispatch.clGetPlatformIDs == nullptr) {
    g_dispatch.clGetPlatformIDs = &GetPlatformIDs;
    g_dispatch.clGetPlatformInfo = &GetPlatformInfo;
    g_dispatch.clGetDeviceIDs = &GetDeviceIDs;
    g_dispatch.clGetDeviceInfo = &GetDeviceInfo;
    ReadDevices();
  }
  return GetPlatformIDs(count, platforms, found);
}

// The loader asks for the extension's entry point by name through this function. Any other name
// gets null, which means unsupported.
__attribute__((visibility("default"))) void* clGetExtensionFunctionAddress(const char* name) {
  if (std::strcmp(name, "clIcdGetPlatformIDsKHR") == 0) return reinterpret_cast<void*>(&clIcdGetPlatformIDsKHR);
  return nullptr;
}

// Calls the same function as the dispatch table holds, so a lookup by symbol and a call through a
// handle give equal answers.
__attribute__((visibility("default"))) cl_int clGetPlatformInfo(cl_platform_id platform, cl_platform_info what,
                                                                 size_t size, void* out, size_t* sizeOut) {
  return GetPlatformInfo(platform, what, size, out, sizeOut);
}
}
