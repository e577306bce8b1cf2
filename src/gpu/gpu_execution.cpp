// Per-view GPU work: the remap tables built on the device, and the view
// produced from the uploaded source frame through them; the backend steps
// of a view.
#include <cstring>

#include "OruFishEye.h"
#include "platform/log_texts.h"
#include "gpu/opencl_backend.h"
#include "gpu/opencl_wrapper.h"
#include "gpu/remap_launch.h"

namespace {

// The view's projection as the kernel numbers it: rectilinear 0,
// equirectangular 1, Mercator 2, Miller 3, Panini 4.
int32_t ProjectionMode(int32_t projection) {
  switch (projection) {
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

bool OpenCLBackend::SphereTransformByGPU(const FramePlan& plan, int v, int s) {
  const ImageDesc& src = plan.views[v].source;
  const ImageDesc& out = plan.views[v].view;
  const SphereTransformParams& p = plan.views[v].mapper.Params();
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
  values.mode = ProjectionMode(plan.views[v].projection);
  values.offset = out.regionTop;
  values.skippedFactor = s;
  values.theta = plan.ellipseAngle;
  values.ellipseCenter[0] = static_cast<float>(plan.ellipse.centerX);
  values.ellipseCenter[1] = static_cast<float>(plan.ellipse.centerY);
  values.colorFormat = src.formatClass;

  struct Write {
    cl_mem buffer;
    const void* value;
    size_t bytes;
  } writes[] = {
      {state.clRot, values.rot, 8},
      {state.clDistance, values.distance, 8},
      {state.clMatrix, values.matrix, 36},
      {state.clScaleFactor, values.scaleFactor, 8},
      {state.clVerticalShift, &values.verticalShift, 4},
      {state.clHorizontalShift, &values.horizontalShift, 4},
      {state.clSrcWidth, &values.srcWidth, 4},
      {state.clSrcHeight, &values.srcHeight, 4},
      {state.clDestWidth, &values.destWidth, 4},
      {state.clDestHeight, &values.destHeight, 4},
      {state.clMergedWidth, &values.mergedWidth, 4},
      {state.clMergedHeight, &values.mergedHeight, 4},
      {state.clMode, &values.mode, 4},
      {state.clOffset, &values.offset, 4},
      {state.clSkippedFactor, &values.skippedFactor, 4},
      {state.clTheta, &values.theta, 4},
      {state.clEllipseCenter, values.ellipseCenter, 8},
      {state.clColorFormat, &values.colorFormat, 4},
  };
  for (const Write& write : writes) {
    cl_int status =
        openCL->EnqueueWriteBuffer(state.clQueue, write.buffer, CL_FALSE, 0, write.bytes, write.value, 0, nullptr, nullptr);
    if (status != CL_SUCCESS) {
      return FailAfterWaiting(LogText::kTableWriteFailed, status);
    }
  }
  openCL->Flush(state.clQueue);

  cl_int status = SetKernelBuffers(KernelSphereTransform,
                                   {state.clY[v], state.clY_x[v], state.clY_y[v], state.clUV[v], state.clRot, state.clDistance, state.clMatrix, state.clScaleFactor,
                                    state.clVerticalShift, state.clHorizontalShift, state.clSrcWidth, state.clSrcHeight, state.clDestWidth,
                                    state.clDestHeight, state.clMode, state.clOffset, state.clSkippedFactor, state.clTheta, state.clEllipseCenter,
                                    state.clColorFormat});
  if (status != CL_SUCCESS) {
    return FailAfterWaiting(LogText::kTableArgumentsFailed,
        status);
  }

  // One item per s x s block, the partial blocks at the right and lower
  // edges included, as on the processor.
  size_t global[2] = {static_cast<size_t>((out.width + s - 1) / s), static_cast<size_t>((out.height + s - 1) / s)};
  openCL->Finish(state.clQueue); // the parameter values above may go now
  status = openCL->EnqueueNDRangeKernel(state.clQueue, state.kernels[KernelSphereTransform], 2, nullptr, global, nullptr, 0, nullptr,
                                        nullptr);
  if (status != CL_SUCCESS) {
    return FailAfterWaiting(LogText::kTableLaunchFailed,
        status);
  }
  openCL->Flush(state.clQueue);
  return true;
}

bool OpenCLBackend::GetLastYUVImageByGPU(const FramePlan& plan, int v) {
  const ImageDesc& src = plan.views[v].source;
  const ImageDesc& out = plan.views[v].view;
  const bool quad = plan.layout == LayoutQuad;
  const size_t pixels = static_cast<size_t>(out.width) * out.height;
  const size_t chromaCells = static_cast<size_t>(HalfUp(out.width)) * HalfUp(out.height);

  // Outputs over host memory follow the caller's destination: a new address
  // (or a view pointed elsewhere since they were made) gets new buffers.
  bool moved = plan.dstBufferChanged || (!quad && state.clDstHost[v] != out.plane0);
  if (state.clDstY[v] != nullptr && moved) {
    openCL->Finish(state.clQueue);
    Release(&state.clDstY[v]);
    Release(&state.clDstUV[v]);
    state.clDstHost[v] = nullptr;
    state.clDstInPlace[v] = false;
  }
  if (state.clDstY[v] == nullptr && !InitGPUBuffer(plan, v, static_cast<int32_t>(pixels))) return false;

  // The host's frame is read as it is: the kernels read table entry 0
  // (outside the lens) as black. A device that shares host memory reads it
  // in place, through buffers made over it for this frame; any other gets
  // a copy.
  const size_t sourceLuma = static_cast<size_t>(src.frameWidth) * src.frameHeight;
  const size_t sourceChroma = 2 * static_cast<size_t>(HalfUp(src.frameWidth)) * HalfUp(src.frameHeight);
  uint8_t* const sourceChromaPlane = src.plane1 != nullptr ? src.plane1 : src.plane0 + sourceLuma;
  if (state.hostUnified && (sourceUploadPending || state.clSrcY == nullptr)) {
    Release(&state.clSrcY);
    Release(&state.clSrcUV);
    cl_int status = CL_SUCCESS;
    const cl_mem_flags flags = CL_MEM_READ_ONLY | CL_MEM_USE_HOST_PTR;
    state.clSrcY = openCL->CreateBuffer(state.clContext, flags, sourceLuma, src.plane0, &status);
    if (state.clSrcY != nullptr) {
      state.clSrcUV = openCL->CreateBuffer(state.clContext, flags, sourceChroma, sourceChromaPlane, &status);
    }
    if (state.clSrcUV == nullptr) return FailAfterWaiting(LogText::kSourceBuffersFailed, status);
    state.clSrcOverHost = true;
    sourceUploadPending = false;
  } else if (sourceUploadPending) {
    cl_int status =
        openCL->EnqueueWriteBuffer(state.clQueue, state.clSrcY, CL_FALSE, 0, sourceLuma, src.plane0, 0, nullptr, nullptr);
    if (status == CL_SUCCESS) {
      status = openCL->EnqueueWriteBuffer(state.clQueue, state.clSrcUV, CL_FALSE, 0, sourceChroma, sourceChromaPlane, 0,
                                          nullptr, nullptr);
    }
    if (status != CL_SUCCESS) return FailAfterWaiting(LogText::kViewUploadFailed, status);
    openCL->Flush(state.clQueue);
    sourceUploadPending = false;
  }

  const bool bilinear = plan.bilinear;
  const KernelId luma = bilinear ? KernelBilinearInterpolation : KernelLookupTable;
  cl_int status = bilinear ? SetKernelBuffers(luma, {state.clSrcY, state.clDstY[v], state.clSrcWidth, state.clY[v],
                                                     state.clY_x[v], state.clY_y[v], state.clSrcHeight})
                           : SetKernelBuffers(luma, {state.clSrcY, state.clDstY[v], state.clY[v]});
  if (status != CL_SUCCESS) return FailAfterWaiting(LogText::kViewArgumentsFailed, status);

  // Nearest luma of a view whose rows cross the source rows runs over the
  // view's grid in tiles (see remap_launch.h); bilinear luma, whose vector
  // loops tiles break up, chroma, which reads a quarter of the source
  // bytes, and views along the source rows run over their item counts.
  size_t lumaItems = pixels;
  if (bilinear || !ViewRowsCrossSourceRows(plan.views[v].mapper, out.width, out.height)) {
    status = openCL->EnqueueNDRangeKernel(state.clQueue, state.kernels[luma], 1, nullptr, &lumaItems, nullptr, 0,
                                          nullptr, nullptr);
  } else {
    const RemapLaunch tiles =
        RemapLaunchFor(static_cast<size_t>(out.width), static_cast<size_t>(out.height), state.maxGroupItems);
    status = openCL->EnqueueNDRangeKernel(state.clQueue, state.kernels[luma], 2, nullptr, tiles.global,
                                          tiles.tiled ? tiles.local : nullptr, 0, nullptr, nullptr);
  }
  if (status != CL_SUCCESS) return FailAfterWaiting(LogText::kViewLaunchFailed, status);
  openCL->Flush(state.clQueue);

  status = SetKernelBuffers(KernelSetChroma, {state.clSrcUV, state.clDstUV[v], state.clUV[v], state.clSrcWidth,
                                              state.clSrcHeight, state.clColorFormat});
  if (status != CL_SUCCESS) return FailAfterWaiting(LogText::kViewArgumentsFailed, status);
  size_t chromaItems = chromaCells;
  status = openCL->EnqueueNDRangeKernel(state.clQueue, state.kernels[KernelSetChroma], 1, nullptr, &chromaItems, nullptr,
                                        0, nullptr, nullptr);
  if (status != CL_SUCCESS) return FailAfterWaiting(LogText::kViewLaunchFailed, status);
  openCL->Flush(state.clQueue);

  // The quad views stay on the device for the merge.
  if (quad) return true;

  // Outputs that are the caller's memory itself hold the results once the
  // queue has finished.
  openCL->Finish(state.clQueue);
  if (state.clDstInPlace[v]) return true;

  // Otherwise mapping the buffers that wrap the caller's memory brings the
  // results there. A mapping that fails leaves the view incomplete in the
  // caller's memory, so it fails the view like any other call: the
  // processor then produces it.
  cl_int statusY = CL_SUCCESS;
  cl_int statusUV = CL_SUCCESS;
  void* mappedY = openCL->EnqueueMapBuffer(state.clQueue, state.clDstY[v], CL_FALSE, CL_MAP_READ, 0, pixels, 0, nullptr,
                                           nullptr, &statusY);
  void* mappedUV = openCL->EnqueueMapBuffer(state.clQueue, state.clDstUV[v], CL_FALSE, CL_MAP_READ, 0, 2 * chromaCells, 0,
                                            nullptr, nullptr, &statusUV);
  openCL->Finish(state.clQueue);
  cl_int unmapY = CL_SUCCESS;
  cl_int unmapUV = CL_SUCCESS;
  if (mappedY != nullptr) unmapY = openCL->EnqueueUnmapMemObject(state.clQueue, state.clDstY[v], mappedY, 0, nullptr, nullptr);
  if (mappedUV != nullptr) {
    unmapUV = openCL->EnqueueUnmapMemObject(state.clQueue, state.clDstUV[v], mappedUV, 0, nullptr, nullptr);
  }
  openCL->Finish(state.clQueue);
  if (mappedY == nullptr || mappedUV == nullptr) {
    cl_int failed = statusY != CL_SUCCESS ? statusY : statusUV;
    return FailAfterWaiting(LogText::kViewMapFailed, failed != CL_SUCCESS ? failed : CL_MAP_FAILURE);
  }
  if (unmapY != CL_SUCCESS || unmapUV != CL_SUCCESS) {
    return FailAfterWaiting(LogText::kViewUnmapFailed, unmapY != CL_SUCCESS ? unmapY : unmapUV);
  }
  // A device that shares host memory and maps the buffers at the caller's
  // own addresses writes there directly: later frames skip the mapping.
  state.clDstInPlace[v] = state.hostUnified && mappedY == out.plane0 && mappedUV == out.plane0 + pixels;
  return true;
}

void OpenCLBackend::EndFrame() {
  if (!state.clSrcOverHost) return;
  // Every step finished its work on the queue before it returned.
  Release(&state.clSrcY);
  Release(&state.clSrcUV);
  state.clSrcOverHost = false;
}

bool OpenCLBackend::BuildTable(FramePlan& plan, int v, RemapTable& table, int skip) {
  return InitGPUBuffer(plan, v, table.pixelCount) && SphereTransformByGPU(plan, v, skip);
}

bool OpenCLBackend::RenderView(FramePlan& plan, int v, const RemapTable&) { return GetLastYUVImageByGPU(plan, v); }
