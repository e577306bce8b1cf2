/*
 * Counts, names and picks OpenCL devices for an engine, either by a label the caller gives or by
 * trying the process-wide ranking from best to worst. A label pick stores the platform and device
 * in the engine's state and raises deviceChanged, while the default pick also creates a context
 * and, for untried devices, the kernels. The ranking is built under its lock on first need.
 * Results of each trial are written back to it, so later engines skip kernel builds whose outcome
 * is known.
 */
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/log_message.h"
#include "platform/log_texts.h"
#include "gpu/opencl_backend.h"
#include "gpu/device_label.h"
#include "gpu/device_ranking.h"
#include "gpu/opencl_wrapper.h"

std::vector<DeviceCandidate> deviceRanking;
std::mutex g_deviceRankingLock;

namespace {

// All device types: the 32 low bits set.
constexpr uint32_t kAllDeviceTypes = 0xFFFFFFFFu;
constexpr uint32_t kIntelVendorId = 0x8086;

// The devices of one platform; empty when they cannot be listed.
std::vector<cl_device_id> ListDevices(COpenCLWrapper* runtime, cl_platform_id platform, cl_int* status = nullptr) {
  std::vector<cl_device_id> devices;
  cl_uint count = 0;
  const cl_int listed = runtime->GetDeviceList(platform, kAllDeviceTypes, &devices, &count);
  if (status != nullptr) *status = listed;
  // A failed listing may have left entries behind, so callers get either the full list or none.
  // The status tells a failed listing from a platform with no devices.
  if (listed != CL_SUCCESS) devices.clear();
  return devices;
}

} // namespace

int32_t ScoreDevice(uint32_t vendorId, uint64_t deviceType, cl_bool hostUnifiedMemory) {
  int32_t score = 0;
  if (vendorId != kIntelVendorId) ++score;
  // An exact comparison, not a bit test: a type of GPU plus the default bit (4 + 1 = 5) earns no
  // point.
  if (deviceType == CL_DEVICE_TYPE_GPU) ++score;
  if (hostUnifiedMemory == 0) ++score;
  return score;
}

void SortDeviceRanking(std::vector<DeviceCandidate>* ranking) {
  const size_t n = ranking->size();
  if (n < 2) return;
  for (size_t i = 0; i + 1 < n; ++i) {
    for (size_t j = i + 1; j < n; ++j) {
      // Equal scores are never exchanged directly, yet their order can change: A1 B1 C2 becomes C2
      // B1 A1, where a stable sort would give C2 A1 B1.
      if ((*ranking)[i].score < (*ranking)[j].score) std::swap((*ranking)[i], (*ranking)[j]);
    }
  }
}

int32_t OpenCLBackend::GetDeviceAmount() {
  if (!enabled) return 0;
  std::vector<cl_platform_id> platforms;
  cl_uint platformCount = 0;
  const cl_int status = runtime->GetPlatformList(&platforms, &platformCount);
  if (status != CL_SUCCESS) {
    ReportOpenCLError(LogText::kGetDeviceAmountNoPlatform, status);
    return 0;
  }
  int32_t total = 0;
  for (cl_platform_id platform : platforms) {
    cl_uint count = 0;
    if (runtime->GetDeviceIDs(platform, kAllDeviceTypes, 0, nullptr, &count) == CL_SUCCESS) {
      // A platform whose count fails adds nothing, just as ListDevices gives GetDeviceName an
      // empty list on failure.
      total += static_cast<int32_t>(count);
    }
  }
  return total;
}

void OpenCLBackend::GetDeviceName(int32_t index, char* buffer) {
  if (!enabled || buffer == nullptr) return;
  std::vector<cl_platform_id> platforms;
  cl_uint platformCount = 0;
  const cl_int status = runtime->GetPlatformList(&platforms, &platformCount);
  if (status != CL_SUCCESS) {
    ReportOpenCLError(LogText::kGetDeviceNameNoPlatforms, status);
    return;
  }
  // One index runs over the devices of all platforms, in listing order.
  int64_t base = 0;
  for (cl_platform_id platform : platforms) {
    const std::vector<cl_device_id> devices = ListDevices(runtime, platform);
    // With platforms of 2 and 3 devices, index 3 gives local 3 on the first, which is out of
    // range, then 3 - 2 = 1, the second platform's second device. A negative or too large index
    // matches nowhere and leaves the buffer unwritten.
    const int64_t local = static_cast<int64_t>(index) - base;
    if (local >= 0 && local < static_cast<int64_t>(devices.size())) {
      FormatDeviceLabel(ReadPlatformName(runtime, platform), ReadDeviceName(runtime, devices[local]), buffer);
    }
    base += static_cast<int64_t>(devices.size());
  }
}

void OpenCLBackend::GetCurrentDevice(char* buffer) {
  if (!enabled || buffer == nullptr) return;
  buffer[0] = '\0';
  if (state.clPlatform != nullptr && state.clDevice != nullptr) {
    FormatDeviceLabel(ReadPlatformName(runtime, state.clPlatform), ReadDeviceName(runtime, state.clDevice), buffer);
  }
}

void OpenCLBackend::SetCurrentDevice(const char* label) {
  if (!enabled || label == nullptr) return;

  // The label is split at its first "_" (leading "_" skipped): the platform
  // name before it, the device name, which may hold "_" itself, after it.
  char work[kDeviceLabelSize] = {0};
  // At most kDeviceLabelSize - 1 bytes are copied into the zeroed array, so the text stays
  // terminated.
  std::memcpy(work, label, strnlen(label, kDeviceLabelSize - 1));
  const char* platformPart = work;
  while (*platformPart == '_') ++platformPart;
  const char* separator = std::strchr(platformPart, '_');
  // Both parts must be non-empty: "_P_dev_1" gives "P" and "dev_1", while "P" and "P_" are
  // malformed and match no device.
  bool wellFormed = *platformPart != '\0' && separator != nullptr && separator[1] != '\0';
  std::string wantedPlatform;
  std::string wantedDevice;
  if (wellFormed) {
    wantedPlatform.assign(platformPart, separator);
    wantedDevice.assign(separator + 1);
  }

  std::vector<cl_platform_id> platforms;
  cl_uint platformCount = 0;
  const cl_int status = runtime->GetPlatformList(&platforms, &platformCount);
  if (status != CL_SUCCESS) {
    ReportOpenCLError(LogText::kSetCurrentDeviceNoPlatforms, status);
    return;
  }

  bool found = false;
  for (size_t p = 0; p < platforms.size() && !found; ++p) {
    cl_int listed = CL_SUCCESS;
    const std::vector<cl_device_id> devices = ListDevices(runtime, platforms[p], &listed);
    if (listed != CL_SUCCESS) {
      LogMessage(LogLevel::Warning, LogText::kPlatformWithoutDevices, static_cast<int>(p));
      continue;
    }
    if (!wellFormed || devices.empty() || ReadPlatformName(runtime, platforms[p]) != wantedPlatform) continue;
    for (cl_device_id device : devices) {
      if (ReadDeviceName(runtime, device) == wantedDevice) {
        state.clPlatform = platforms[p];
        state.clDevice = device;
        found = true;
        break;
      }
    }
  }
  // Without a match the flag is cleared, but the platform and device chosen earlier stay in the
  // state.
  deviceChanged = found;
  if (!found) LogMessage(LogLevel::Warning, LogText::kNoSuchDevice, work);
}

bool OpenCLBackend::ChooseDefaultDevice(cl_int* lastStatus) {
  cl_int localStatus = CL_SUCCESS;
  // With a null argument the status goes to a local, so later writes need no check. An empty
  // ranking returns the value set next.
  if (lastStatus == nullptr) lastStatus = &localStatus;
  *lastStatus = CL_DEVICE_NOT_FOUND;

  std::vector<DeviceCandidate> candidates;
  {
    std::lock_guard<std::mutex> lock(g_deviceRankingLock);
    // A search that found no device leaves the ranking empty, so the next call searches again.
    if (deviceRanking.empty()) {
      const int32_t n = GetDeviceAmount();
      std::vector<DeviceCandidate> ranking(n > 0 ? static_cast<size_t>(n) : 0);
      std::vector<cl_platform_id> platforms;
      cl_uint platformCount = 0;
      size_t filled = 0;
      if (n > 0 && runtime->GetPlatformList(&platforms, &platformCount) == CL_SUCCESS) {
        for (cl_platform_id platform : platforms) {
          for (cl_device_id device : ListDevices(runtime, platform)) {
            // The records were sized by an earlier count, and the listing may now return more
            // devices; the surplus is dropped.
            if (filled == ranking.size()) break;
            cl_uint vendorId = 0;
            cl_device_type type = 0;
            cl_bool unified = 0;
            runtime->GetDeviceInfo(device, CL_DEVICE_VENDOR_ID, sizeof(vendorId), &vendorId, nullptr);
            runtime->GetDeviceInfo(device, CL_DEVICE_TYPE, sizeof(type), &type, nullptr);
            if (runtime->GetDeviceInfo(device, CL_DEVICE_HOST_UNIFIED_MEMORY, sizeof(unified), &unified, nullptr) !=
                CL_SUCCESS) {
              // A failed query counts as memory not unified, which earns the point in ScoreDevice.
              unified = 0;
            }
            DeviceCandidate& record = ranking[filled++];
            record.platform = platform;
            record.device = device;
            record.deviceType = type;
            record.score = ScoreDevice(vendorId, type, unified);
            record.state = DeviceUntried;
          }
        }
      }
      // Records that no listed device filled would name no device.
      ranking.resize(filled);
      SortDeviceRanking(&ranking);
      deviceRanking = std::move(ranking);
    }
    // Trials run on a copy so that the lock is not held during slow kernel builds. The shared
    // ranking keeps its order once filled, so index r names the same device in both.
    candidates = deviceRanking;
  }
  if (candidates.empty()) return false;

  // If every candidate fails, the state still names the best-ranked device, though its context is
  // null.
  state.clPlatform = candidates[0].platform;
  state.clDevice = candidates[0].device;
  for (size_t r = 0; r < candidates.size(); ++r) {
    const DeviceCandidate& candidate = candidates[r];
    const cl_context_properties properties[] = {
        CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(candidate.platform), 0};
    cl_int status = CL_SUCCESS;
    state.clContext = runtime->CreateContextFromType(properties, candidate.deviceType, &status);
    if (state.clContext == nullptr) {
      ReportOpenCLError(LogText::kSetUpNoContext, status);
      *lastStatus = status != CL_SUCCESS ? status : CL_INVALID_CONTEXT;
      std::lock_guard<std::mutex> lock(g_deviceRankingLock);
      deviceRanking[r].state = DeviceFails;
      continue;
    }
    int32_t known;
    {
      std::lock_guard<std::mutex> lock(g_deviceRankingLock);
      // Read afresh rather than from the copy, since another engine may have settled this device
      // in the meantime.
      known = deviceRanking[r].state;
    }
    // A device known to work is taken with its context alone; CreateKernelSet is not called here
    // for it.
    bool take = known == DeviceWorks;
    if (known == DeviceUntried) {
      take = CreateKernelSet(state.clContext, candidate.device, &status);
      if (!take) *lastStatus = status;
    } else if (known == DeviceFails) {
      // Known to fail: tried again only as far as its context.
      *lastStatus = CL_DEVICE_NOT_AVAILABLE;
    }
    if (take) {
      std::lock_guard<std::mutex> lock(g_deviceRankingLock);
      deviceRanking[r].state = DeviceWorks;
      state.clPlatform = candidate.platform;
      state.clDevice = candidate.device;
      // The new context stays in state.clContext for the engine to use.
      return true;
    }
    {
      std::lock_guard<std::mutex> lock(g_deviceRankingLock);
      deviceRanking[r].state = DeviceFails;
    }
    // Kernels go before the context they were built in, and the handle is then nulled so that no
    // released context remains in the state.
    ReleaseKernelFunctions();
    runtime->ReleaseContext(state.clContext);
    state.clContext = nullptr;
  }
  return false;
}
