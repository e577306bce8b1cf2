// Device labels: a platform's name and a device's name joined by "%s_%s",
// held in text buffers of kDeviceLabelSize bytes (terminating zero
// included). Names are read from the runtime, size first, then the text;
// whatever length the runtime reports, labels are cut to fit their buffer.
#ifndef ORU_GPU_DEVICE_LABEL_H
#define ORU_GPU_DEVICE_LABEL_H

#include <string>

#include "gpu/opencl_api.h"

class COpenCLWrapper;

constexpr size_t kDeviceLabelSize = 1024;

// The platform's CL_PLATFORM_NAME; empty when it cannot be read.
std::string ReadPlatformName(COpenCLWrapper* runtime, cl_platform_id platform);

// The device's CL_DEVICE_NAME; empty when it cannot be read.
std::string ReadDeviceName(COpenCLWrapper* runtime, cl_device_id device);

// Writes "platform_device" into buffer (kDeviceLabelSize bytes), cut at
// the end of the buffer.
void FormatDeviceLabel(const std::string& platformName, const std::string& deviceName, char* buffer);

#endif
