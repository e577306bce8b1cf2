// GPU set-up and teardown: context, kernels and queue on the selected
// device, and the release of every OpenCL object in one fixed order.
#include <vector>

#include "platform/log_message.h"
#include "platform/log_texts.h"
#include "engine/fish_eye_instance.h"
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

  if (clPlatform != nullptr || clDevice != nullptr) {
    if (clContext == nullptr) {
      cl_device_type type = 0;
      openCL->GetDeviceInfo(clDevice, CL_DEVICE_TYPE, sizeof(type), &type, nullptr);
      cl_context_properties properties[] = {CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(clPlatform),
                                            0};
      clContext = openCL->CreateContextFromType(properties, type, &status);
      if (clContext == nullptr) {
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
  for (cl_kernel kernel : kernels) kernelMissing = kernelMissing || kernel == nullptr;
  if (kernelMissing) {
    ReleaseKernelFunctions();
    if (!CreateKernelFunctions(clContext, clDevice)) {
      ReportOpenCLError("[In SetGPUBufferDefaults], CreateKernelFunctions failed", CL_BUILD_PROGRAM_FAILURE);
      return false;
    }
  }

  status = CL_SUCCESS;
  clQueue = openCL->CreateCommandQueue(clContext, clDevice, 0, &status);
  if (clQueue == nullptr) {
    ReportOpenCLError("[In SetGPUBufferDefaults], Can't create command queue", status);
    return false;
  }

  LogMessage(LogText::kCurrentDevice, ReadPlatformName(openCL, clPlatform).c_str(),
             ReadDeviceName(openCL, clDevice).c_str());
  return true;
}

void FishEyeInstance::ReleaseViewGpuBuffers(int v) {
  cl_mem* perView[] = {&clY[v], &clY_x[v], &clY_y[v], &clUV[v]};
  for (cl_mem* buffer : perView) ReleaseBuffer(openCL, buffer);
  cl_mem* parameters[] = {&clRot,         &clDistance,      &clMatrix,        &clScaleFactor,  &clVerticalShift,
                          &clHorizontalShift, &clSrcWidth,  &clSrcHeight,     &clDestWidth,    &clDestHeight,
                          &clMergedWidth, &clMergedHeight,  &clMode,          &clOffset,       &clSkippedFactor,
                          &clTheta,       &clEllipseCenter, &clColorFormat};
  for (cl_mem* buffer : parameters) ReleaseBuffer(openCL, buffer);
  ReleaseBuffer(openCL, &clDstY[v]);
  ReleaseBuffer(openCL, &clDstUV[v]);
  clDstHost[v] = nullptr;
  if (v == 0) {
    ReleaseBuffer(openCL, &clSrcY);
    ReleaseBuffer(openCL, &clSrcUV);
    ReleaseBuffer(openCL, &clFrame);
  }
}

void FishEyeInstance::TearDownGpu() {
  if (openCL == nullptr) return;
  // Nothing may still run on objects about to go, nor on host memory.
  if (clQueue != nullptr) openCL->Finish(clQueue);
  for (int v = 0; v < kViewCount; ++v) ReleaseViewGpuBuffers(v);
  if (clQueue != nullptr) {
    openCL->ReleaseCommandQueue(clQueue);
    clQueue = nullptr;
  }
  ReleaseKernelFunctions();
  if (clContext != nullptr) {
    openCL->ReleaseContext(clContext);
    clContext = nullptr;
  }
}
