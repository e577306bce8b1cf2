// The GPU halves of the layout compositions: the quad views merged into one
// frame on the device, and the dual-perimeter tables spliced into one.
#include "platform/log_texts.h"
#include "gpu/opencl_backend.h"
#include "gpu/opencl_wrapper.h"

bool OpenCLBackend::MergeQuadViewsByGPU(const FramePlan& plan) {
  const ImageDesc& out = plan.views[0].view;
  cl_int status = SetKernelBuffers(KernelMerge,
                                   {state.clDstY[0], state.clDstY[1], state.clDstY[2], state.clDstY[3], state.clFrame, state.clMergedWidth, state.clMergedHeight});
  if (status == CL_SUCCESS) {
    status = SetKernelBuffers(KernelMergeUV, {state.clDstUV[0], state.clDstUV[1], state.clDstUV[2], state.clDstUV[3], state.clFrame,
                                                      state.clMergedWidth, state.clMergedHeight, state.clColorFormat});
  }
  if (status != CL_SUCCESS) {
    return FailAfterWaiting(LogText::kQuadArgumentsFailed, status);
  }

  // The queue runs in order: the merge follows the views' kernels and the
  // read-back follows the merge, with one wait at the end.
  const char* launchFailed = LogText::kQuadLaunchFailed;
  size_t lumaItems[2] = {static_cast<size_t>(out.width), static_cast<size_t>(out.height)};
  size_t chromaItems[2] = {static_cast<size_t>(HalfUp(out.width)), static_cast<size_t>(HalfUp(out.height))};
  status = openCL->EnqueueNDRangeKernel(state.clQueue, state.kernels[KernelMerge], 2, nullptr, lumaItems, nullptr, 0, nullptr, nullptr);
  if (status != CL_SUCCESS) return FailAfterWaiting(launchFailed, status);
  status = openCL->EnqueueNDRangeKernel(state.clQueue, state.kernels[KernelMergeUV], 2, nullptr, chromaItems, nullptr, 0, nullptr, nullptr);
  if (status != CL_SUCCESS) return FailAfterWaiting(launchFailed, status);

  const size_t frameLuma = static_cast<size_t>(out.frameWidth) * out.frameHeight;
  const size_t frameChroma = 2 * static_cast<size_t>(HalfUp(out.frameWidth)) * HalfUp(out.frameHeight);
  status = openCL->EnqueueReadBuffer(state.clQueue, state.clFrame, CL_FALSE, 0, frameLuma, out.plane0, 0, nullptr, nullptr);
  if (status == CL_SUCCESS) {
    status = openCL->EnqueueReadBuffer(state.clQueue, state.clFrame, CL_FALSE, frameLuma, frameChroma, out.plane0 + frameLuma, 0,
                                       nullptr, nullptr);
  }
  if (status != CL_SUCCESS) return FailAfterWaiting(launchFailed, status);
  openCL->Finish(state.clQueue);
  return true;
}

bool OpenCLBackend::SpliceDualTablesByGPU(const FramePlan& plan) {
  const ImageDesc& out = plan.views[0].view;
  cl_int status = SetKernelBuffers(KernelMergeDualViewTable, {state.clY[0], state.clY[1], state.clDestWidth, state.clDestHeight});
  if (status == CL_SUCCESS) {
    status = SetKernelBuffers(KernelMergeDualViewUVTable, {state.clUV[0], state.clUV[1], state.clDestWidth, state.clDestHeight});
  }
  if (status != CL_SUCCESS) {
    return FailAfterWaiting(LogText::kDualArgumentsFailed,
        status);
  }

  const char* launchFailed = LogText::kDualLaunchFailed;
  openCL->Finish(state.clQueue);
  size_t tableItems = static_cast<size_t>(out.height >> 1) * out.width;
  size_t chromaItems = static_cast<size_t>(HalfUp(out.width)) * HalfUp(out.height >> 1);
  // A view of one row has no second band to splice.
  if (tableItems == 0) return true;
  status = openCL->EnqueueNDRangeKernel(state.clQueue, state.kernels[KernelMergeDualViewTable], 1, nullptr, &tableItems, nullptr, 0,
                                        nullptr, nullptr);
  if (status != CL_SUCCESS) return FailAfterWaiting(launchFailed, status);
  status = openCL->EnqueueNDRangeKernel(state.clQueue, state.kernels[KernelMergeDualViewUVTable], 1, nullptr, &chromaItems, nullptr, 0,
                                        nullptr, nullptr);
  if (status != CL_SUCCESS) return FailAfterWaiting(launchFailed, status);
  // Bilinear sampling also reads the positions: the lower band takes view
  // 1's, or its pixels would be weighted by view 0's fractions.
  if (plan.bilinear) {
    for (cl_mem* positions : {state.clY_x, state.clY_y}) {
      status = SetKernelBuffers(KernelMergeDualViewTable, {positions[0], positions[1], state.clDestWidth, state.clDestHeight});
      if (status != CL_SUCCESS) return FailAfterWaiting(LogText::kDualArgumentsFailed, status);
      status = openCL->EnqueueNDRangeKernel(state.clQueue, state.kernels[KernelMergeDualViewTable], 1, nullptr, &tableItems, nullptr,
                                            0, nullptr, nullptr);
      if (status != CL_SUCCESS) return FailAfterWaiting(launchFailed, status);
    }
  }
  openCL->Flush(state.clQueue);
  return true;
}

// The quad views stay on the device until they are merged into one frame.
bool OpenCLBackend::ComposeQuad(const FramePlan& plan, uint8_t* const[kViewCount]) {
  return MergeQuadViewsByGPU(plan);
}

// The dual panorama on the device: the two half-turn tables (built with the
// rotation as their roll) spliced into one when they are new, then one
// remap of the whole frame through them.
bool OpenCLBackend::SpliceDual(FramePlan& plan, RemapTable*, bool built, int32_t, uint8_t* frame,
                               uint8_t* const[2]) {
  if (built && !SpliceDualTablesByGPU(plan)) return false;
  plan.views[0].view.plane0 = frame;
  plan.views[1].view.plane0 = frame;
  return GetLastYUVImageByGPU(plan, 0);
}
