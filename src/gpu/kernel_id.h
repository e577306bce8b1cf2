// The OpenCL kernels, in the order in which they are built. Each KernelId
// names its kernel function and its file gpu/kernels/<name>.cl in the
// comment beside it: src/CMakeLists.txt reads these comments to build the
// kernel sources into the library, so that this enum is the one list.
#ifndef ORU_GPU_KERNEL_ID_H
#define ORU_GPU_KERNEL_ID_H

enum KernelId : int {
  KernelSphereTransform,        // kernel: sphereTransform
  KernelBilinearInterpolation,  // kernel: BilinearInterpolation
  KernelSetChroma,              // kernel: SetChroma
  KernelLookupTable,            // kernel: LookupTable
  KernelMerge,                  // kernel: Merge
  KernelMergeUV,                // kernel: MergeUV
  KernelMergeDualViewTable,     // kernel: MergeDualViewTable
  KernelMergeDualViewUVTable,   // kernel: MergeDualViewUVTable
  KernelQuadLookupTable,        // kernel: QuadLookupTable
  KernelQuadBilinear,           // kernel: QuadBilinearInterpolation
  KernelQuadSetChroma,          // kernel: QuadSetChroma
  kKernelCount
};

#endif
