// GPU set-up and teardown: context, kernels and queue on the selected
// device, and the release of every OpenCL object in one fixed order.
#include <vector>

#include "platform/log_message.h"
#include "platform/log_texts.h"
#include "engine/fish_eye_instance.h"
#include "gpu/opencl_state.h"
#include "gpu/device_label.h"
#include "gpu/gpu_calls.h"
#include "gpu/opencl_wrapper.h"

bool FishEyeInstance::SetGPUBufferDefaults() {
  std::vector<cl_platform_id> platforms;
  cl_uint platformCount = 0;
  cl_int status = openCL->GetPlatformList(&platforms, &platformCount);
  if (status != CL_SUCCESS) {
    ReportOpenCLError("[In SetGPUBufferDefaults], Unable to get platform ID", status);
    return false;
  }

  if (gpu->clPlatform != nullptr || gpu->clDevice != nullptr) {
    if (gpu->clContext == nullptr) {
      cl_device_type type = 0;
      openCL->GetDeviceInfo(gpu->clDevice, CL_DEVICE_TYPE, sizeof(type), &type, nullptr);
      cl_context_properties properties[] = {CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(gpu->clPlatform),
                                            0};
      gpu->clContext = openCL->CreateContextFromType(properties, type, &status);
      if (gpu->clContext == nullptr) {
        ReportOpenCLError("[In SetGPUBufferDefaults], Unable to create context", status);
        return false;
      }
    }
  } else if (!ChooseDefaultDevice(&status)) {
    ReportOpenCLError("[In SetGPUBufferDefaults], CreateKernelFunctions failed", status);
    return false;
  }

  // Every kernel is needed by some layout; a set left incomplete by
  // an earlier build is built anew.
  bool kernelMissing = false;
  for (cl_kernel kernel : gpu->kernels) kernelMissing = kernelMissing || kernel == nullptr;
  if (kernelMissing) {
    ReleaseKernelFunctions();
    if (!CreateKernelFunctions(gpu->clContext, gpu->clDevice)) {
      ReportOpenCLError("[In SetGPUBufferDefaults], CreateKernelFunctions failed", CL_BUILD_PROGRAM_FAILURE);
      return false;
    }
  }

  status = CL_SUCCESS;
  gpu->clQueue = openCL->CreateCommandQueue(gpu->clContext, gpu->clDevice, 0, &status);
  if (gpu->clQueue == nullptr) {
    ReportOpenCLError("[In SetGPUBufferDefaults], Can't create command queue", status);
    return false;
  }

  LogMessage(LogText::kCurrentDevice, ReadPlatformName(openCL, gpu->clPlatform).c_str(),
             ReadDeviceName(openCL, gpu->clDevice).c_str());
  return true;
}

void FishEyeInstance::ReleaseViewGpuBuffers(int v) {
  cl_mem* perView[] = {&gpu->clY[v], &gpu->clY_x[v], &gpu->clY_y[v], &gpu->clUV[v]};
  for (cl_mem* buffer : perView) ReleaseBuffer(openCL, buffer);
  cl_mem* parameters[] = {&gpu->clRot,         &gpu->clDistance,      &gpu->clMatrix,        &gpu->clScaleFactor,  &gpu->clVerticalShift,
                          &gpu->clHorizontalShift, &gpu->clSrcWidth,  &gpu->clSrcHeight,     &gpu->clDestWidth,    &gpu->clDestHeight,
                          &gpu->clMergedWidth, &gpu->clMergedHeight,  &gpu->clMode,          &gpu->clOffset,       &gpu->clSkippedFactor,
                          &gpu->clTheta,       &gpu->clEllipseCenter, &gpu->clColorFormat};
  for (cl_mem* buffer : parameters) ReleaseBuffer(openCL, buffer);
  ReleaseBuffer(openCL, &gpu->clDstY[v]);
  ReleaseBuffer(openCL, &gpu->clDstUV[v]);
  gpu->clDstHost[v] = nullptr;
  if (v == 0) {
    ReleaseBuffer(openCL, &gpu->clSrcY);
    ReleaseBuffer(openCL, &gpu->clSrcUV);
    ReleaseBuffer(openCL, &gpu->clFrame);
  }
}

void FishEyeInstance::TearDownGpu() {
  if (openCL == nullptr) return;
  // Nothing may still run on objects about to go, nor on host memory.
  if (gpu->clQueue != nullptr) openCL->Finish(gpu->clQueue);
  for (int v = 0; v < kViewCount; ++v) ReleaseViewGpuBuffers(v);
  if (gpu->clQueue != nullptr) {
    openCL->ReleaseCommandQueue(gpu->clQueue);
    gpu->clQueue = nullptr;
  }
  ReleaseKernelFunctions();
  if (gpu->clContext != nullptr) {
    openCL->ReleaseContext(gpu->clContext);
    gpu->clContext = nullptr;
  }
}

void FishEyeInstance::WaitForGpu() {
  if (gpu->clQueue != nullptr) openCL->Finish(gpu->clQueue);
}
