// InitGPUBuffer: the device buffers of one view, the parameter buffers
// shared by all views, the source frame and the outputs.
#include <cstring>
#include <vector>

#include "OruFishEye.h"
#include "engine/fish_eye_instance.h"
#include "gpu/gpu_calls.h"
#include "gpu/opencl_wrapper.h"

bool FishEyeInstance::InitGPUBuffer(int v, int32_t n) {
  const ImageDesc& out = *views[v].dst;
  const int32_t w = out.width;
  const int32_t h = out.height;
  const size_t uvCells = static_cast<size_t>(HalfUp(w)) * HalfUp(h);
  cl_int status = CL_SUCCESS;

  if (clY[v] == nullptr) {
    const size_t tableBytes = static_cast<size_t>(n > 0 ? n : 0) * 4;
    cl_mem* tables[] = {&clY[v], &clY_x[v], &clY_y[v]};
    for (cl_mem* table : tables) {
      *table = openCL->CreateBuffer(clContext, CL_MEM_READ_WRITE, tableBytes, nullptr, &status);
      if (*table == nullptr) return FailAfterWaiting(this, "Init GPU Buffer failed", status);
    }
    clUV[v] = openCL->CreateBuffer(clContext, CL_MEM_READ_WRITE, uvCells * 4, nullptr, &status);
    if (clUV[v] == nullptr) return FailAfterWaiting(this, "Init GPU Buffer failed", status);

    // The zero block is written without blocking and freed only after the
    // queue has finished with it.
    std::vector<uint8_t> zeros(tableBytes > uvCells * 4 ? tableBytes : uvCells * 4, 0);
    openCL->EnqueueWriteBuffer(clQueue, clY[v], CL_FALSE, 0, tableBytes, zeros.data(), 0, nullptr, nullptr);
    openCL->EnqueueWriteBuffer(clQueue, clY_x[v], CL_FALSE, 0, tableBytes, zeros.data(), 0, nullptr, nullptr);
    openCL->EnqueueWriteBuffer(clQueue, clY_y[v], CL_FALSE, 0, tableBytes, zeros.data(), 0, nullptr, nullptr);
    openCL->EnqueueWriteBuffer(clQueue, clUV[v], CL_FALSE, 0, uvCells * 4, zeros.data(), 0, nullptr, nullptr);
    openCL->Finish(clQueue);
  }

  if (clRot == nullptr) {
    struct Parameter {
      cl_mem* buffer;
      size_t bytes;
    } parameters[] = {
        {&clRot, 8},          {&clDistance, 8},      {&clMatrix, 36},       {&clScaleFactor, 8},
        {&clVerticalShift, 4}, {&clHorizontalShift, 4}, {&clSrcWidth, 4},    {&clSrcHeight, 4},
        {&clDestWidth, 4},    {&clDestHeight, 4},    {&clMergedWidth, 4},   {&clMergedHeight, 4},
        {&clMode, 4},         {&clOffset, 4},        {&clSkippedFactor, 4}, {&clTheta, 4},
        {&clEllipseCenter, 8}, {&clColorFormat, 4},
    };
    for (const Parameter& p : parameters) {
      *p.buffer = openCL->CreateBuffer(clContext, CL_MEM_READ_ONLY, p.bytes, nullptr, &status);
      if (*p.buffer == nullptr) return FailAfterWaiting(this, "Create GPU Buffer(parameters) failed", status);
    }
  }

  if (clSrcY == nullptr && v == 0) {
    const ImageDesc& src = *views[0].src;
    size_t lumaBytes = static_cast<size_t>(src.frameWidth) * src.frameHeight;
    size_t chromaBytes = 2 * static_cast<size_t>(HalfUp(src.frameWidth)) * HalfUp(src.frameHeight);
    clSrcY = openCL->CreateBuffer(clContext, CL_MEM_READ_ONLY, lumaBytes, nullptr, &status);
    if (clSrcY == nullptr) return FailAfterWaiting(this, "Create GPU Buffer(src data) failed", status);
    clSrcUV = openCL->CreateBuffer(clContext, CL_MEM_READ_ONLY, chromaBytes, nullptr, &status);
    if (clSrcUV == nullptr) return FailAfterWaiting(this, "Create GPU Buffer(src data) failed", status);
  }

  if (clDstY[v] != nullptr) return true;

  const size_t lumaBytes = static_cast<size_t>(w) * h;
  const size_t chromaBytes = 2 * uvCells;
  if (appliedOptions.layoutMode == LayoutQuad) {
    // The views stay on the device until they are merged into clFrame.
    clDstY[v] = openCL->CreateBuffer(clContext, CL_MEM_READ_WRITE, lumaBytes, nullptr, &status);
    if (clDstY[v] != nullptr) {
      clDstUV[v] = openCL->CreateBuffer(clContext, CL_MEM_READ_WRITE, chromaBytes, nullptr, &status);
    }
    if (v == 0 && clDstUV[v] != nullptr) {
      ReleaseBuffer(openCL, &clFrame);
      const size_t frameLuma = static_cast<size_t>(out.frameWidth) * out.frameHeight;
      const size_t frameBytes = frameLuma + 2 * static_cast<size_t>(HalfUp(out.frameWidth)) * HalfUp(out.frameHeight);
      clFrame = openCL->CreateBuffer(clContext, CL_MEM_READ_WRITE, frameBytes, nullptr, &status);
      if (clFrame == nullptr) return FailAfterWaiting(this, "Create GPU Buffer(dst data) failed", status);
      // Whatever no view covers stays black with neutral chroma.
      std::vector<uint8_t> blank(frameBytes, 128);
      std::memset(blank.data(), 0, frameLuma);
      openCL->EnqueueWriteBuffer(clQueue, clFrame, CL_TRUE, 0, frameBytes, blank.data(), 0, nullptr, nullptr);
    }
  } else {
    // The outputs wrap the caller's memory: the view's luma, its chroma
    // right behind it.
    clDstY[v] = openCL->CreateBuffer(clContext, CL_MEM_WRITE_ONLY | CL_MEM_USE_HOST_PTR, lumaBytes, out.plane0,
                                     &status);
    if (clDstY[v] != nullptr) {
      clDstUV[v] = openCL->CreateBuffer(clContext, CL_MEM_WRITE_ONLY | CL_MEM_USE_HOST_PTR, chromaBytes,
                                        out.plane0 + lumaBytes, &status);
    }
    clDstHost[v] = out.plane0;
  }
  if (clDstY[v] == nullptr || clDstUV[v] == nullptr) {
    return FailAfterWaiting(this, "Create GPU Buffer(dst data) failed", status);
  }
  return true;
}
