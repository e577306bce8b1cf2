// The process-wide ranking of every OpenCL device, from which engines that
// were given no device take the best one that builds the kernels. Built
// once, never cleared; the states engines write into it last as long as
// the process.
#ifndef ORU_GPU_DEVICE_RANKING_H
#define ORU_GPU_DEVICE_RANKING_H

#include <cstdint>
#include <mutex>
#include <vector>

#include "gpu/opencl_api.h"

// What engines have learnt of a device.
enum DeviceState : int32_t { DeviceUntried = -1, DeviceWorks = 0, DeviceFails = 1 };

struct DeviceCandidate {
  cl_platform_id platform = nullptr;
  cl_device_id device = nullptr;
  uint64_t deviceType = 0;
  int32_t score = 0;  // 0 to 3, higher is better
  int32_t state = DeviceUntried;
};

extern std::vector<DeviceCandidate> deviceRanking;

// Guards building deviceRanking and every read or write of a state.
extern std::mutex g_deviceRankingLock;

// One point for a vendor other than 0x8086, one for a device of exactly
// the GPU type, one for memory not unified with the host.
int32_t ScoreDevice(uint32_t vendorId, uint64_t deviceType, cl_bool hostUnifiedMemory);

// Best first, by the fixed exchange sort: for i < j, records i and j are
// exchanged whenever score[i] < score[j].
void SortDeviceRanking(std::vector<DeviceCandidate>* ranking);

#endif
