// The GPU halves of the layout compositions: the quad views merged into one
// frame on the device, and the dual-perimeter tables spliced into one.
#include "engine/fish_eye_instance.h"
#include "gpu/opencl_state.h"
#include "gpu/gpu_calls.h"
#include "gpu/opencl_wrapper.h"

bool FishEyeInstance::MergeQuadViewsByGPU() {
  const ImageDesc& out = *views[0].dst;
  cl_int status = SetKernelBuffers(openCL, gpu->kernels[KernelMerge],
                                   {gpu->clDstY[0], gpu->clDstY[1], gpu->clDstY[2], gpu->clDstY[3], gpu->clFrame, gpu->clMergedWidth, gpu->clMergedHeight});
  if (status == CL_SUCCESS) {
    status = SetKernelBuffers(openCL, gpu->kernels[KernelMergeUV], {gpu->clDstUV[0], gpu->clDstUV[1], gpu->clDstUV[2], gpu->clDstUV[3], gpu->clFrame,
                                                      gpu->clMergedWidth, gpu->clMergedHeight, gpu->clColorFormat});
  }
  if (status != CL_SUCCESS) {
    return FailAfterWaiting(
        this, "[QuardModeImageProcess], Unable to set the argument value for a specific argument of a kernel", status);
  }

  const char* launchFailed = "[QuardModeImageProcess], Unable to enqueue a command to execute a kernel on a device";
  openCL->Finish(gpu->clQueue);
  size_t lumaItems[2] = {static_cast<size_t>(out.width), static_cast<size_t>(out.height)};
  size_t chromaItems[2] = {static_cast<size_t>(HalfUp(out.width)), static_cast<size_t>(HalfUp(out.height))};
  status = openCL->EnqueueNDRangeKernel(gpu->clQueue, gpu->kernels[KernelMerge], 2, nullptr, lumaItems, nullptr, 0, nullptr, nullptr);
  if (status != CL_SUCCESS) return FailAfterWaiting(this, launchFailed, status);
  status = openCL->EnqueueNDRangeKernel(gpu->clQueue, gpu->kernels[KernelMergeUV], 2, nullptr, chromaItems, nullptr, 0, nullptr, nullptr);
  if (status != CL_SUCCESS) return FailAfterWaiting(this, launchFailed, status);
  openCL->Finish(gpu->clQueue);

  const size_t frameLuma = static_cast<size_t>(out.frameWidth) * out.frameHeight;
  const size_t frameChroma = 2 * static_cast<size_t>(HalfUp(out.frameWidth)) * HalfUp(out.frameHeight);
  status = openCL->EnqueueReadBuffer(gpu->clQueue, gpu->clFrame, CL_FALSE, 0, frameLuma, out.plane0, 0, nullptr, nullptr);
  if (status == CL_SUCCESS) {
    status = openCL->EnqueueReadBuffer(gpu->clQueue, gpu->clFrame, CL_FALSE, frameLuma, frameChroma, out.plane0 + frameLuma, 0,
                                       nullptr, nullptr);
  }
  if (status != CL_SUCCESS) return FailAfterWaiting(this, launchFailed, status);
  openCL->Finish(gpu->clQueue);
  return true;
}

bool FishEyeInstance::SpliceDualTablesByGPU() {
  const ImageDesc& out = *views[0].dst;
  cl_int status = SetKernelBuffers(openCL, gpu->kernels[KernelMergeDualViewTable], {gpu->clY[0], gpu->clY[1], gpu->clDestWidth, gpu->clDestHeight});
  if (status == CL_SUCCESS) {
    status = SetKernelBuffers(openCL, gpu->kernels[KernelMergeDualViewUVTable], {gpu->clUV[0], gpu->clUV[1], gpu->clDestWidth, gpu->clDestHeight});
  }
  if (status != CL_SUCCESS) {
    return FailAfterWaiting(
        this, "[DualPerimeterImageProcess], Unable to set the argument value for a specific argument of a kernel",
        status);
  }

  const char* launchFailed = "[DualPerimeterImageProcess], Unable to enqueue a command to execute a kernel on a device";
  openCL->Finish(gpu->clQueue);
  size_t tableItems = static_cast<size_t>(out.height >> 1) * out.width;
  size_t chromaItems = static_cast<size_t>(HalfUp(out.width)) * HalfUp(out.height >> 1);
  // A view of one row has no second band to splice.
  if (tableItems == 0) return true;
  status = openCL->EnqueueNDRangeKernel(gpu->clQueue, gpu->kernels[KernelMergeDualViewTable], 1, nullptr, &tableItems, nullptr, 0,
                                        nullptr, nullptr);
  if (status != CL_SUCCESS) return FailAfterWaiting(this, launchFailed, status);
  status = openCL->EnqueueNDRangeKernel(gpu->clQueue, gpu->kernels[KernelMergeDualViewUVTable], 1, nullptr, &chromaItems, nullptr, 0,
                                        nullptr, nullptr);
  if (status != CL_SUCCESS) return FailAfterWaiting(this, launchFailed, status);
  openCL->Flush(gpu->clQueue);
  return true;
}
