#include "gpu/device_label.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "gpu/opencl_wrapper.h"

namespace {

// A name longer than this is taken as unreadable rather than allocated.
constexpr size_t kLargestName = 1 << 20;

// Turns the bytes the runtime wrote into a text: it ends at the first zero
// or at the reported size, whichever comes first.
std::string NameFromBytes(const std::vector<char>& bytes) {
  return std::string(bytes.data(), strnlen(bytes.data(), bytes.size()));
}

} // namespace

std::string ReadPlatformName(COpenCLWrapper* runtime, cl_platform_id platform) {
  size_t size = 0;
  if (runtime->GetPlatformInfo(platform, CL_PLATFORM_NAME, 0, nullptr, &size) != CL_SUCCESS || size == 0 ||
      size > kLargestName) {
    return std::string();
  }
  std::vector<char> bytes(size, '\0');
  if (runtime->GetPlatformInfo(platform, CL_PLATFORM_NAME, size, bytes.data(), nullptr) != CL_SUCCESS) {
    return std::string();
  }
  return NameFromBytes(bytes);
}

std::string ReadDeviceName(COpenCLWrapper* runtime, cl_device_id device) {
  size_t size = 0;
  if (runtime->GetDeviceInfo(device, CL_DEVICE_NAME, 0, nullptr, &size) != CL_SUCCESS || size == 0 ||
      size > kLargestName) {
    return std::string();
  }
  std::vector<char> bytes(size, '\0');
  if (runtime->GetDeviceInfo(device, CL_DEVICE_NAME, size, bytes.data(), nullptr) != CL_SUCCESS) {
    return std::string();
  }
  return NameFromBytes(bytes);
}

void FormatDeviceLabel(const std::string& platformName, const std::string& deviceName, char* buffer) {
  std::snprintf(buffer, kDeviceLabelSize, "%s_%s", platformName.c_str(), deviceName.c_str());
}
