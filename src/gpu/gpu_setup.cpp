// The OpenCL backend's life: the set-up of context, kernels and queue on
// the selected device, and the release of every OpenCL object in one fixed
// order. Whether and when it is set up is the frame renderer's decision
// (engine/frame_renderer.cpp).
#include <cstring>
#include <vector>

#include "platform/log_message.h"
#include "platform/log_texts.h"
#include "gpu/opencl_backend.h"
#include "gpu/device_label.h"
#include "gpu/opencl_wrapper.h"

// Brings an OpenCL device to the point where frames can run on it, and takes it down again. Set-up
// passes through platform check, device and context, kernels, queue and device limits, and stops
// at the first of these steps that fails, after reporting it. The handles live in state, where
// null means absent, so a later set-up keeps an existing context and a full kernel set. The calls
// go through runtime, which therefore outlives them all.
OpenCLBackend::OpenCLBackend() : runtime(new COruOpenCLWrapper()) {}

OpenCLBackend::~OpenCLBackend() {
  // Releasing goes through runtime, so this must precede its deletion.
  TearDownGpu();
  delete runtime;
  runtime = nullptr;
}

bool OpenCLBackend::SetUp() {
  enabled = true;
  // Without a loaded runtime, && skips the device work; either way the result replaces the
  // provisional true.
  enabled = runtime->IsLoaded() && SetGPUBufferDefaults();
  return enabled;
}

bool OpenCLBackend::SetGPUBufferDefaults() {
  std::vector<cl_platform_id> platforms;
  cl_uint platformCount = 0;
  cl_int status = runtime->GetPlatformList(&platforms, &platformCount);
  if (status != CL_SUCCESS) {
    ReportOpenCLError(LogText::kSetUpNoPlatform, status);
    return false;
  }

  // A selected device is kept, and its context is made only if missing; with neither platform nor
  // device set, a default is chosen.
  if (state.clPlatform != nullptr || state.clDevice != nullptr) {
    if (state.clContext == nullptr) {
      cl_device_type type = 0;
      runtime->GetDeviceInfo(state.clDevice, CL_DEVICE_TYPE, sizeof(type), &type, nullptr);
      // Key and value pairs ended by 0, tying the context to the selected platform.
      cl_context_properties properties[] = {CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(state.clPlatform),
                                            0};
      state.clContext = runtime->CreateContextFromType(properties, type, &status);
      if (state.clContext == nullptr) {
        ReportOpenCLError(LogText::kSetUpNoContext, status);
        return false;
      }
    }
  } else if (!ChooseDefaultDevice(&status)) {
    ReportOpenCLError(LogText::kSetUpNoKernels, status);
    return false;
  }

  // Every kernel is needed by some layout; a set left incomplete by
  // an earlier build is built anew.
  bool kernelMissing = false;
  for (cl_kernel kernel : state.kernels) kernelMissing = kernelMissing || kernel == nullptr;
  if (kernelMissing) {
    ReleaseKernelFunctions();
    if (!CreateKernelFunctions(state.clContext, state.clDevice)) {
      // CreateKernelFunctions passes on no build status, so a fixed code is reported.
      ReportOpenCLError(LogText::kSetUpNoKernels, CL_BUILD_PROGRAM_FAILURE);
      return false;
    }
  }

  status = CL_SUCCESS;
  state.clQueue = runtime->CreateCommandQueue(state.clContext, state.clDevice, 0, &status);
  if (state.clQueue == nullptr) {
    ReportOpenCLError(LogText::kSetUpNoQueue, status);
    return false;
  }

  cl_bool unified = CL_FALSE;
  if (runtime->GetDeviceInfo(state.clDevice, CL_DEVICE_HOST_UNIFIED_MEMORY, sizeof(unified), &unified, nullptr) !=
      CL_SUCCESS) {
    unified = CL_FALSE;
  }
  // False makes QuadMergedOnDevice true: a device reporting CL_TRUE with ignoreHostUnifiedMemory
  // set still merges on the device.
  state.hostUnified = unified != CL_FALSE && !ignoreHostUnifiedMemory;
  if (runtime->GetDeviceInfo(state.clDevice, CL_DEVICE_MAX_WORK_GROUP_SIZE, sizeof(state.maxGroupItems),
                            &state.maxGroupItems, nullptr) != CL_SUCCESS) {
    // A failed query must not leave an earlier device's limit here.
    state.maxGroupItems = 0;
  }

  LogMessage(LogLevel::Info, LogText::kCurrentDevice, ReadPlatformName(runtime, state.clPlatform).c_str(),
             ReadDeviceName(runtime, state.clDevice).c_str());
  return true;
}

// The parameter buffers are shared, so releasing any view drops them for all; the source and frame
// go only with view 0. It does not wait for the queue, so callers must.
void OpenCLBackend::ReleaseViewGpuBuffers(int v) {
  cl_mem* perView[] = {&state.clY[v], &state.clY_x[v], &state.clY_y[v], &state.clUV[v]};
  for (cl_mem* buffer : perView) Release(buffer);
  cl_mem* parameters[] = {&state.clRot,         &state.clDistance,      &state.clMatrix,        &state.clScaleFactor,  &state.clVerticalShift,
                          &state.clHorizontalShift, &state.clSrcWidth,  &state.clSrcHeight,     &state.clDestWidth,    &state.clDestHeight,
                          &state.clMergedWidth, &state.clMergedHeight,  &state.clMode,          &state.clOffset,       &state.clSkippedFactor,
                          &state.clTheta,       &state.clEllipseCenter, &state.clColorFormat, &state.clLensCurve};
  for (cl_mem* buffer : parameters) Release(buffer);
  // No real size equals -1, so the old record cannot match once the buffers are gone.
  state.mergedSize[0] = state.mergedSize[1] = -1;
  Release(&state.clDstY[v]);
  Release(&state.clDstUV[v]);
  state.clDstHost[v] = nullptr;
  state.clDstInPlace[v] = false;
  if (v == 0) {
    Release(&state.clSrcY);
    Release(&state.clSrcUV);
    state.clSrcOverHost = false;
    Release(&state.clFrame);
    state.clFrameHost = nullptr;
    state.clFrameBytes = 0;
    state.clFrameInPlace = false;
  }
}

// Can be repeated, since released handles become null. The platform and device stay selected, so
// the next set-up makes a new context on them.
void OpenCLBackend::TearDownGpu() {
  if (runtime == nullptr) return;
  // Nothing may still run on objects about to go, nor on host memory.
  if (state.clQueue != nullptr) runtime->Finish(state.clQueue);
  for (int v = 0; v < kGpuViewCount; ++v) ReleaseViewGpuBuffers(v);
  if (state.clQueue != nullptr) {
    runtime->ReleaseCommandQueue(state.clQueue);
    state.clQueue = nullptr;
  }
  ReleaseKernelFunctions();
  // Last, because the buffers, queue and kernels were created in it.
  if (state.clContext != nullptr) {
    runtime->ReleaseContext(state.clContext);
    state.clContext = nullptr;
  }
}

void OpenCLBackend::WaitForGpu() {
  if (state.clQueue != nullptr) runtime->Finish(state.clQueue);
}
