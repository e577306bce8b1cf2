// The source texts of the eight OpenCL kernels, built into the library from
// the files in gpu/kernels/ (each behind the shared preamble), in the order
// in which they are built.
#ifndef ORU_GPU_KERNEL_SOURCES_H
#define ORU_GPU_KERNEL_SOURCES_H

struct KernelSource {
  const char* name; // the kernel function's name
  const char* text; // the whole program text
};

constexpr int kKernelCount = 8;

extern const KernelSource kKernelSources[kKernelCount];

// The options every kernel program is built with.
extern const char* const kKernelBuildOptions;

#endif
