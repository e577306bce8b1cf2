// The source texts of the OpenCL kernels, built into the library from the
// files in gpu/kernels/ (each behind the shared preamble), indexed by
// KernelId.
#ifndef ORU_GPU_KERNEL_SOURCES_H
#define ORU_GPU_KERNEL_SOURCES_H

struct KernelSource {
  const char* name; // the kernel function's name
  const char* text; // the whole program text
};

#include "gpu/kernel_id.h"

extern const KernelSource kKernelSources[kKernelCount];

// The options every kernel program is built with.
extern const char* const kKernelBuildOptions;

#endif
