// Small helpers of the GPU steps: argument lists and releases.
#ifndef ORU_GPU_GPU_CALLS_H
#define ORU_GPU_GPU_CALLS_H

#include <cstddef>
#include <initializer_list>

#include "gpu/opencl_api.h"

class COpenCLWrapper;

// Sets the kernel's arguments 0, 1, ... to the given buffers; the first
// failing status, or CL_SUCCESS.
cl_int SetKernelBuffers(COpenCLWrapper* openCL, cl_kernel kernel, std::initializer_list<cl_mem> buffers);

// Releases a buffer when present and clears the field.
void ReleaseBuffer(COpenCLWrapper* openCL, cl_mem* buffer);

#endif
