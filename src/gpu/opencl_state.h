// The OpenCL objects of one engine's OpenCL backend (null when not
// created): platform, device, context, queue, kernels and buffers.
#ifndef ORU_GPU_OPENCL_STATE_H
#define ORU_GPU_OPENCL_STATE_H

#include <cstddef>
#include <cstdint>

#include "gpu/kernel_id.h"
#include "gpu/opencl_api.h"

constexpr int kGpuViewCount = 4;
// The lens curve buffer: a header of three floats, then the samples.
constexpr int kLensCurveFloats = 3 + 2049;
constexpr int kMaxKernelBuffers = 21; // the most arguments a kernel takes (sphereTransform)
constexpr int64_t kArgumentUnset = INT64_MIN; // no cl_int argument has this value

struct OpenCLState {
  cl_platform_id clPlatform = nullptr;
  cl_device_id clDevice = nullptr;
  cl_context clContext = nullptr;
  cl_command_queue clQueue = nullptr;
  cl_kernel kernels[kKernelCount] = {}; // by KernelId
  cl_mem clY[kGpuViewCount] = {};
  cl_mem clY_x[kGpuViewCount] = {};
  cl_mem clY_y[kGpuViewCount] = {};
  cl_mem clUV[kGpuViewCount] = {};
  cl_mem clRot = nullptr;
  cl_mem clDistance = nullptr;
  cl_mem clMatrix = nullptr;
  cl_mem clScaleFactor = nullptr;
  cl_mem clVerticalShift = nullptr;
  cl_mem clHorizontalShift = nullptr;
  cl_mem clSrcWidth = nullptr;
  cl_mem clSrcHeight = nullptr;
  cl_mem clDestWidth = nullptr;
  cl_mem clDestHeight = nullptr;
  cl_mem clMergedWidth = nullptr;
  cl_mem clMergedHeight = nullptr;
  cl_mem clMode = nullptr;
  cl_mem clOffset = nullptr;
  cl_mem clSkippedFactor = nullptr;
  cl_mem clTheta = nullptr;
  cl_mem clEllipseCenter = nullptr;
  cl_mem clColorFormat = nullptr;
  cl_mem clLensCurve = nullptr; // kLensCurveFloats: intervals, samples per radian, largest angle, samples
  cl_mem clSrcY = nullptr;
  cl_mem clSrcUV = nullptr;
  cl_mem clDstY[kGpuViewCount] = {};
  cl_mem clDstUV[kGpuViewCount] = {};
  // The host memory clDstY[v] and clDstUV[v] wrap (outside the quad layout),
  // and whether they are that memory itself (mapping them gave it back on a
  // device that shares host memory): then the results need no mapping.
  uint8_t* clDstHost[kGpuViewCount] = {};
  bool clDstInPlace[kGpuViewCount] = {};
  // The quad layout's whole output frame (clFrameBytes bytes). On a device
  // that shares host memory it is made over the caller's destination
  // (clFrameHost), the four views are written into its quarters, and it is
  // in place as the view outputs are. On any other device it is the
  // device's own (clFrameHost null): the views are rendered into clDstY[v]
  // and clDstUV[v] on the device, merged into it and read back once.
  cl_mem clFrame = nullptr;
  uint8_t* clFrameHost = nullptr;
  size_t clFrameBytes = 0;
  bool clFrameInPlace = false;
  // The frame size last written to clMergedWidth and clMergedHeight (-1:
  // none).
  int32_t mergedSize[2] = {-1, -1};
  // The device shares host memory (CL_DEVICE_HOST_UNIFIED_MEMORY): the
  // source frame is read where the host holds it, through clSrcY and
  // clSrcUV made over it for one frame, instead of being copied up.
  bool hostUnified = false;
  size_t maxGroupItems = 0; // CL_DEVICE_MAX_WORK_GROUP_SIZE (0: unknown)
  bool clSrcOverHost = false;
  // The buffers last set as each kernel's arguments (null: not set), and
  // the integers last set as its value arguments (kArgumentUnset: not set).
  cl_mem kernelArgs[kKernelCount][kMaxKernelBuffers] = {};
  int64_t kernelValues[kKernelCount][kMaxKernelBuffers];
  OpenCLState() { ForgetAllKernelArguments(); }
  void ForgetKernelArguments(int kernel) {
    for (cl_mem& argument : kernelArgs[kernel]) argument = nullptr;
    for (int64_t& value : kernelValues[kernel]) value = kArgumentUnset;
  }
  void ForgetAllKernelArguments() {
    for (int k = 0; k < kKernelCount; ++k) ForgetKernelArguments(k);
  }
};

#endif
