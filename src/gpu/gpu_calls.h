// Small helpers of the GPU operations: argument lists, releases, and the
// failure exit that waits for the queue before reporting.
#ifndef ORU_GPU_GPU_CALLS_H
#define ORU_GPU_GPU_CALLS_H

#include <cstddef>
#include <initializer_list>

#include "engine/fish_eye_instance.h"
#include "gpu/opencl_state.h"


// Sets the kernel's arguments 0, 1, ... to the given buffers; the first
// failing status, or CL_SUCCESS.
cl_int SetKernelBuffers(COruOpenCLWrapper* openCL, cl_kernel kernel, std::initializer_list<cl_mem> buffers);

// Releases a buffer when present and clears the field.
void ReleaseBuffer(COruOpenCLWrapper* openCL, cl_mem* buffer);

// The failure exit of every GPU operation: the queue is drained first, so
// no transfer still reads host memory and no kernel still writes the
// caller's destination while the processor takes over; then the failure is
// reported (which releases everything). Returns false.
bool FailAfterWaiting(FishEyeInstance* self, const char* message, cl_int status);

#endif
