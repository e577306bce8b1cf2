// InitGPUBuffer: the device buffers of one view, the parameter buffers
// shared by all views, the source frame and the outputs.
#include <cstring>
#include <vector>

#include "OruFishEye.h"
#include "engine/fish_eye_instance.h"
#include "gpu/opencl_state.h"
#include "gpu/gpu_calls.h"
#include "gpu/opencl_wrapper.h"

bool FishEyeInstance::InitGPUBuffer(int v, int32_t n) {
  const ImageDesc& out = *views[v].dst;
  const int32_t w = out.width;
  const int32_t h = out.height;
  const size_t uvCells = static_cast<size_t>(HalfUp(w)) * HalfUp(h);
  cl_int status = CL_SUCCESS;

  if (gpu->clY[v] == nullptr) {
    const size_t tableBytes = static_cast<size_t>(n > 0 ? n : 0) * 4;
    cl_mem* tables[] = {&gpu->clY[v], &gpu->clY_x[v], &gpu->clY_y[v]};
    for (cl_mem* table : tables) {
      *table = openCL->CreateBuffer(gpu->clContext, CL_MEM_READ_WRITE, tableBytes, nullptr, &status);
      if (*table == nullptr) return FailAfterWaiting(this, "Init GPU Buffer failed", status);
    }
    gpu->clUV[v] = openCL->CreateBuffer(gpu->clContext, CL_MEM_READ_WRITE, uvCells * 4, nullptr, &status);
    if (gpu->clUV[v] == nullptr) return FailAfterWaiting(this, "Init GPU Buffer failed", status);

    // The zero block is written without blocking and freed only after the
    // queue has finished with it.
    std::vector<uint8_t> zeros(tableBytes > uvCells * 4 ? tableBytes : uvCells * 4, 0);
    openCL->EnqueueWriteBuffer(gpu->clQueue, gpu->clY[v], CL_FALSE, 0, tableBytes, zeros.data(), 0, nullptr, nullptr);
    openCL->EnqueueWriteBuffer(gpu->clQueue, gpu->clY_x[v], CL_FALSE, 0, tableBytes, zeros.data(), 0, nullptr, nullptr);
    openCL->EnqueueWriteBuffer(gpu->clQueue, gpu->clY_y[v], CL_FALSE, 0, tableBytes, zeros.data(), 0, nullptr, nullptr);
    openCL->EnqueueWriteBuffer(gpu->clQueue, gpu->clUV[v], CL_FALSE, 0, uvCells * 4, zeros.data(), 0, nullptr, nullptr);
    openCL->Finish(gpu->clQueue);
  }

  if (gpu->clRot == nullptr) {
    struct Parameter {
      cl_mem* buffer;
      size_t bytes;
    } parameters[] = {
        {&gpu->clRot, 8},          {&gpu->clDistance, 8},      {&gpu->clMatrix, 36},       {&gpu->clScaleFactor, 8},
        {&gpu->clVerticalShift, 4}, {&gpu->clHorizontalShift, 4}, {&gpu->clSrcWidth, 4},    {&gpu->clSrcHeight, 4},
        {&gpu->clDestWidth, 4},    {&gpu->clDestHeight, 4},    {&gpu->clMergedWidth, 4},   {&gpu->clMergedHeight, 4},
        {&gpu->clMode, 4},         {&gpu->clOffset, 4},        {&gpu->clSkippedFactor, 4}, {&gpu->clTheta, 4},
        {&gpu->clEllipseCenter, 8}, {&gpu->clColorFormat, 4},
    };
    for (const Parameter& p : parameters) {
      *p.buffer = openCL->CreateBuffer(gpu->clContext, CL_MEM_READ_ONLY, p.bytes, nullptr, &status);
      if (*p.buffer == nullptr) return FailAfterWaiting(this, "Create GPU Buffer(parameters) failed", status);
    }
  }

  if (gpu->clSrcY == nullptr && v == 0) {
    const ImageDesc& src = *views[0].src;
    size_t lumaBytes = static_cast<size_t>(src.frameWidth) * src.frameHeight;
    size_t chromaBytes = 2 * static_cast<size_t>(HalfUp(src.frameWidth)) * HalfUp(src.frameHeight);
    gpu->clSrcY = openCL->CreateBuffer(gpu->clContext, CL_MEM_READ_ONLY, lumaBytes, nullptr, &status);
    if (gpu->clSrcY == nullptr) return FailAfterWaiting(this, "Create GPU Buffer(src data) failed", status);
    gpu->clSrcUV = openCL->CreateBuffer(gpu->clContext, CL_MEM_READ_ONLY, chromaBytes, nullptr, &status);
    if (gpu->clSrcUV == nullptr) return FailAfterWaiting(this, "Create GPU Buffer(src data) failed", status);
  }

  if (gpu->clDstY[v] != nullptr) return true;

  const size_t lumaBytes = static_cast<size_t>(w) * h;
  const size_t chromaBytes = 2 * uvCells;
  if (appliedOptions.layoutMode == LayoutQuad) {
    // The views stay on the device until they are merged into clFrame.
    gpu->clDstY[v] = openCL->CreateBuffer(gpu->clContext, CL_MEM_READ_WRITE, lumaBytes, nullptr, &status);
    if (gpu->clDstY[v] != nullptr) {
      gpu->clDstUV[v] = openCL->CreateBuffer(gpu->clContext, CL_MEM_READ_WRITE, chromaBytes, nullptr, &status);
    }
    if (v == 0 && gpu->clDstUV[v] != nullptr) {
      ReleaseBuffer(openCL, &gpu->clFrame);
      const size_t frameLuma = static_cast<size_t>(out.frameWidth) * out.frameHeight;
      const size_t frameBytes = frameLuma + 2 * static_cast<size_t>(HalfUp(out.frameWidth)) * HalfUp(out.frameHeight);
      gpu->clFrame = openCL->CreateBuffer(gpu->clContext, CL_MEM_READ_WRITE, frameBytes, nullptr, &status);
      if (gpu->clFrame == nullptr) return FailAfterWaiting(this, "Create GPU Buffer(dst data) failed", status);
      // Whatever no view covers stays black with neutral chroma.
      std::vector<uint8_t> blank(frameBytes, 128);
      std::memset(blank.data(), 0, frameLuma);
      openCL->EnqueueWriteBuffer(gpu->clQueue, gpu->clFrame, CL_TRUE, 0, frameBytes, blank.data(), 0, nullptr, nullptr);
    }
  } else {
    // The outputs wrap the caller's memory: the view's luma, its chroma
    // right behind it.
    gpu->clDstY[v] = openCL->CreateBuffer(gpu->clContext, CL_MEM_WRITE_ONLY | CL_MEM_USE_HOST_PTR, lumaBytes, out.plane0,
                                     &status);
    if (gpu->clDstY[v] != nullptr) {
      gpu->clDstUV[v] = openCL->CreateBuffer(gpu->clContext, CL_MEM_WRITE_ONLY | CL_MEM_USE_HOST_PTR, chromaBytes,
                                        out.plane0 + lumaBytes, &status);
    }
    gpu->clDstHost[v] = out.plane0;
  }
  if (gpu->clDstY[v] == nullptr || gpu->clDstUV[v] == nullptr) {
    return FailAfterWaiting(this, "Create GPU Buffer(dst data) failed", status);
  }
  return true;
}
