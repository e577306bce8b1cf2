// Building the engine's eight kernels.
#ifndef ORU_GPU_KERNEL_PROGRAM_H
#define ORU_GPU_KERNEL_PROGRAM_H

#include "gpu/opencl_api.h"

class FishEyeInstance;

// CreateKernelFunctions with the status of the build that failed written
// to *status (may be null): the default-device trial reports it.
bool CreateKernelSet(FishEyeInstance* engine, cl_context context, cl_device_id device, cl_int* status);

#endif
