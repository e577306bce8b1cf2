// Per-view GPU work: the remap tables built on the device, and the view
// produced from the uploaded source frame through them.
#include <cstring>

#include "OruFishEye.h"
#include "engine/fish_eye_instance.h"
#include "gpu/opencl_state.h"
#include "geometry/projection_stages.h"
#include "gpu/gpu_calls.h"
#include "gpu/opencl_wrapper.h"
#include "gpu/remap_launch.h"

namespace {

// The view projection of the mapper's chain, as the kernel numbers it:
// rectilinear 0, equirectangular 1, Mercator 2, Miller 3, Panini 4.
int32_t ProjectionMode(const ViewMapper& mapper) {
  switch (mapper.ViewProjection()) {
  case ProjectionEquirectangular: return 1;
  case ProjectionMercator: return 2;
  case ProjectionMiller: return 3;
  case ProjectionPanini: return 4;
  default: return 0;
  }
}

// The values the parameter buffers receive. They are written without
// blocking, so they live here until the queue has finished with them.
struct SphereParameters {
  float rot[2];
  float distance[2];
  float matrix[9];
  float scaleFactor[2];
  float verticalShift;
  float horizontalShift;
  int32_t srcWidth, srcHeight, destWidth, destHeight, mergedWidth, mergedHeight;
  int32_t mode, offset, skippedFactor;
  float theta;
  float ellipseCenter[2];
  int32_t colorFormat;
};

} // namespace

bool FishEyeInstance::SphereTransformByGPU(ViewSlot* slot, const ViewMapper& mapper, int v, int s) {
  const ImageDesc& src = *slot->src;
  const ImageDesc& out = *slot->dst;
  const SphereTransformParams& p = mapper.Params();
  if (s < 1) s = 1;

  SphereParameters values{};
  std::memcpy(values.rot, p.Rot, sizeof(values.rot));
  std::memcpy(values.distance, p.Distance, sizeof(values.distance));
  std::memcpy(values.matrix, p.matrix, sizeof(values.matrix));
  std::memcpy(values.scaleFactor, p.scaleFactor, sizeof(values.scaleFactor));
  values.verticalShift = p.verticalShift;
  values.horizontalShift = p.horizontalShift;
  values.srcWidth = src.frameWidth;
  values.srcHeight = src.frameHeight;
  values.destWidth = out.width;
  values.destHeight = out.height;
  values.mergedWidth = out.frameWidth;
  values.mergedHeight = out.frameHeight;
  values.mode = ProjectionMode(mapper);
  values.offset = out.regionTop;
  values.skippedFactor = s;
  values.theta = ellipseAngle;
  values.ellipseCenter[0] = static_cast<float>(ellipsePixels.centerX);
  values.ellipseCenter[1] = static_cast<float>(ellipsePixels.centerY);
  values.colorFormat = src.formatClass;

  struct Write {
    cl_mem buffer;
    const void* value;
    size_t bytes;
  } writes[] = {
      {gpu->clRot, values.rot, 8},
      {gpu->clDistance, values.distance, 8},
      {gpu->clMatrix, values.matrix, 36},
      {gpu->clScaleFactor, values.scaleFactor, 8},
      {gpu->clVerticalShift, &values.verticalShift, 4},
      {gpu->clHorizontalShift, &values.horizontalShift, 4},
      {gpu->clSrcWidth, &values.srcWidth, 4},
      {gpu->clSrcHeight, &values.srcHeight, 4},
      {gpu->clDestWidth, &values.destWidth, 4},
      {gpu->clDestHeight, &values.destHeight, 4},
      {gpu->clMergedWidth, &values.mergedWidth, 4},
      {gpu->clMergedHeight, &values.mergedHeight, 4},
      {gpu->clMode, &values.mode, 4},
      {gpu->clOffset, &values.offset, 4},
      {gpu->clSkippedFactor, &values.skippedFactor, 4},
      {gpu->clTheta, &values.theta, 4},
      {gpu->clEllipseCenter, values.ellipseCenter, 8},
      {gpu->clColorFormat, &values.colorFormat, 4},
  };
  for (const Write& write : writes) {
    cl_int status =
        openCL->EnqueueWriteBuffer(gpu->clQueue, write.buffer, CL_FALSE, 0, write.bytes, write.value, 0, nullptr, nullptr);
    if (status != CL_SUCCESS) {
      return FailAfterWaiting(this, "[In SphereTransformByGPU], Unable to write buffer of GPU", status);
    }
  }
  openCL->Flush(gpu->clQueue);

  cl_int status = SetKernelBuffers(openCL, gpu->kernels[KernelSphereTransform],
                                   {gpu->clY[v], gpu->clY_x[v], gpu->clY_y[v], gpu->clUV[v], gpu->clRot, gpu->clDistance, gpu->clMatrix, gpu->clScaleFactor,
                                    gpu->clVerticalShift, gpu->clHorizontalShift, gpu->clSrcWidth, gpu->clSrcHeight, gpu->clDestWidth,
                                    gpu->clDestHeight, gpu->clMode, gpu->clOffset, gpu->clSkippedFactor, gpu->clTheta, gpu->clEllipseCenter,
                                    gpu->clColorFormat});
  if (status != CL_SUCCESS) {
    return FailAfterWaiting(
        this, "[In SphereTransformByGPU], Unable to set the argument value for a specific argument of a kernel",
        status);
  }

  // One item per s x s block, the partial blocks at the right and lower
  // edges included, as on the processor.
  size_t global[2] = {static_cast<size_t>((out.width + s - 1) / s), static_cast<size_t>((out.height + s - 1) / s)};
  openCL->Finish(gpu->clQueue); // the parameter values above may go now
  status = openCL->EnqueueNDRangeKernel(gpu->clQueue, gpu->kernels[KernelSphereTransform], 2, nullptr, global, nullptr, 0, nullptr,
                                        nullptr);
  if (status != CL_SUCCESS) {
    return FailAfterWaiting(
        this, "[In SphereTransformByGPU], Unable to enqueue commands to read from a buffer object to host memory",
        status);
  }
  openCL->Flush(gpu->clQueue);
  return true;
}

bool FishEyeInstance::GetLastYUVImageByGPU(ViewSlot* slot, int v) {
  const ImageDesc& src = *slot->src;
  const ImageDesc& out = *slot->dst;
  const bool quad = appliedOptions.layoutMode == LayoutQuad;
  const size_t pixels = static_cast<size_t>(out.width) * out.height;
  const size_t chromaCells = static_cast<size_t>(HalfUp(out.width)) * HalfUp(out.height);

  // Outputs over host memory follow the caller's destination: a new address
  // (or a view pointed elsewhere since they were made) gets new buffers.
  bool moved = dstBufferChanged || (!quad && gpu->clDstHost[v] != out.plane0);
  if (gpu->clDstY[v] != nullptr && moved) {
    openCL->Finish(gpu->clQueue);
    ReleaseBuffer(openCL, &gpu->clDstY[v]);
    ReleaseBuffer(openCL, &gpu->clDstUV[v]);
    gpu->clDstHost[v] = nullptr;
  }
  if (gpu->clDstY[v] == nullptr && !InitGPUBuffer(v, static_cast<int32_t>(pixels))) return false;

  // The host's frame is uploaded as it is: the kernels read table entry 0
  // (outside the lens) as black.

  if (sourceUploadPending) {
    const size_t lumaBytes = static_cast<size_t>(src.frameWidth) * src.frameHeight;
    const size_t chromaBytes = 2 * static_cast<size_t>(HalfUp(src.frameWidth)) * HalfUp(src.frameHeight);
    const uint8_t* chroma = src.plane1 != nullptr ? src.plane1 : src.plane0 + lumaBytes;
    cl_int status =
        openCL->EnqueueWriteBuffer(gpu->clQueue, gpu->clSrcY, CL_FALSE, 0, lumaBytes, src.plane0, 0, nullptr, nullptr);
    if (status == CL_SUCCESS) {
      status = openCL->EnqueueWriteBuffer(gpu->clQueue, gpu->clSrcUV, CL_FALSE, 0, chromaBytes, chroma, 0, nullptr, nullptr);
    }
    if (status != CL_SUCCESS) return FailAfterWaiting(this, "[In GetLastYUVImageByGPU], Unable to write buffer", status);
    openCL->Flush(gpu->clQueue);
    sourceUploadPending = false;
  }

  const bool bilinear = qualityLevel == 5;
  cl_kernel luma = bilinear ? gpu->kernels[KernelBilinearInterpolation] : gpu->kernels[KernelLookupTable];
  cl_int status = bilinear ? SetKernelBuffers(openCL, luma,
                                              {gpu->clSrcY, gpu->clDstY[v], gpu->clSrcWidth, gpu->clY[v], gpu->clY_x[v], gpu->clY_y[v], gpu->clSrcHeight})
                           : SetKernelBuffers(openCL, luma, {gpu->clSrcY, gpu->clDstY[v], gpu->clY[v]});
  if (status != CL_SUCCESS) {
    return FailAfterWaiting(
        this, "[In GetLastYUVImageByGPU], Unable to set the argument value for a specific argument of a kernel", status);
  }

  // Nearest luma of a view whose rows cross the source rows runs over the
  // view's grid in tiles (see remap_launch.h); bilinear luma, whose vector
  // loops tiles break up, chroma, which reads a quarter of the source
  // bytes, and views along the source rows run over their item counts.
  size_t lumaItems = pixels;
  if (bilinear || !ViewRowsCrossSourceRows(viewMapper[v], out.width, out.height)) {
    status = openCL->EnqueueNDRangeKernel(gpu->clQueue, luma, 1, nullptr, &lumaItems, nullptr, 0, nullptr, nullptr);
  } else {
    size_t maxGroupItems = 0;
    if (openCL->GetDeviceInfo(gpu->clDevice, CL_DEVICE_MAX_WORK_GROUP_SIZE, sizeof(maxGroupItems), &maxGroupItems,
                              nullptr) != CL_SUCCESS) {
      maxGroupItems = 0;
    }
    const RemapLaunch tiles =
        RemapLaunchFor(static_cast<size_t>(out.width), static_cast<size_t>(out.height), maxGroupItems);
    status = openCL->EnqueueNDRangeKernel(gpu->clQueue, luma, 2, nullptr, tiles.global, tiles.tiled ? tiles.local : nullptr,
                                          0, nullptr, nullptr);
  }
  if (status != CL_SUCCESS) {
    return FailAfterWaiting(this, "[In GetLastYUVImageByGPU], Unable to enqueue a command to execute a kernel on a device",
                            status);
  }
  openCL->Flush(gpu->clQueue);

  status = SetKernelBuffers(openCL, gpu->kernels[KernelSetChroma], {gpu->clSrcUV, gpu->clDstUV[v], gpu->clUV[v], gpu->clSrcWidth, gpu->clSrcHeight,
                                                      gpu->clColorFormat});
  if (status != CL_SUCCESS) {
    return FailAfterWaiting(
        this, "[In GetLastYUVImageByGPU], Unable to set the argument value for a specific argument of a kernel",
        status);
  }
  size_t chromaItems = chromaCells;
  status =
      openCL->EnqueueNDRangeKernel(gpu->clQueue, gpu->kernels[KernelSetChroma], 1, nullptr, &chromaItems, nullptr, 0, nullptr, nullptr);
  if (status != CL_SUCCESS) {
    return FailAfterWaiting(this, "[In GetLastYUVImageByGPU], Unable to enqueue a command to execute a kernel on a device",
                            status);
  }
  openCL->Flush(gpu->clQueue);

  // The quad views stay on the device for the merge.
  if (quad) return true;

  // Mapping the buffers that wrap the caller's memory brings the results
  // there. A mapping that fails leaves the view incomplete in the caller's
  // memory, so it fails the view like any other call: the processor then
  // produces it.
  openCL->Finish(gpu->clQueue);
  cl_int statusY = CL_SUCCESS;
  cl_int statusUV = CL_SUCCESS;
  void* mappedY = openCL->EnqueueMapBuffer(gpu->clQueue, gpu->clDstY[v], CL_FALSE, CL_MAP_READ, 0, pixels, 0, nullptr, nullptr,
                                           &statusY);
  void* mappedUV = openCL->EnqueueMapBuffer(gpu->clQueue, gpu->clDstUV[v], CL_FALSE, CL_MAP_READ, 0, 2 * chromaCells, 0,
                                            nullptr, nullptr, &statusUV);
  openCL->Finish(gpu->clQueue);
  cl_int unmapY = CL_SUCCESS;
  cl_int unmapUV = CL_SUCCESS;
  if (mappedY != nullptr) unmapY = openCL->EnqueueUnmapMemObject(gpu->clQueue, gpu->clDstY[v], mappedY, 0, nullptr, nullptr);
  if (mappedUV != nullptr) unmapUV = openCL->EnqueueUnmapMemObject(gpu->clQueue, gpu->clDstUV[v], mappedUV, 0, nullptr, nullptr);
  openCL->Finish(gpu->clQueue);
  if (mappedY == nullptr || mappedUV == nullptr) {
    cl_int status = statusY != CL_SUCCESS ? statusY : statusUV;
    return FailAfterWaiting(this, "[In GetLastYUVImageByGPU], Unable to map a buffer object into host memory",
                            status != CL_SUCCESS ? status : CL_MAP_FAILURE);
  }
  if (unmapY != CL_SUCCESS || unmapUV != CL_SUCCESS) {
    return FailAfterWaiting(this, "[In GetLastYUVImageByGPU], Unable to unmap a buffer object from host memory",
                            unmapY != CL_SUCCESS ? unmapY : unmapUV);
  }
  return true;
}
