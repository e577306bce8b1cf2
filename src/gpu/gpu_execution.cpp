// Per-view GPU work: the remap tables built on the device, and the view
// produced from the uploaded source frame through them; the backend steps
// of a view.
#include <cstring>
#include <new>

#include "OruFishEye.h"
#include "platform/log_texts.h"
#include "geometry/lens_model.h"
#include "gpu/device_placement.h"
#include "gpu/opencl_backend.h"
#include "gpu/opencl_wrapper.h"
#include "gpu/remap_launch.h"
#include "remap/source_planes.h"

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
  float lensHeader[3]; // the lens curve's intervals (0: equidistant), samples per radian, largest angle
};

static_assert(kLensCurveFloats == 3 + LensCurve::kSamples, "the lens curve buffer holds the header and the samples");

} // namespace

bool OpenCLBackend::SphereTransformByGPU(const FramePlan& plan, int v, const ViewMapper& mapper, int s) {
  const SourceDesc& src = plan.views[v].source;
  const ImageDesc& out = plan.views[v].view;
  const SphereTransformParams& p = mapper.Params();
  if (s < 1) s = 1;
  rowsCross_[v] = ViewRowsCrossSourceRows(mapper, out.width, out.height);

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
  const LensCurve* lens = p.lens;
  values.lensHeader[0] = lens != nullptr ? static_cast<float>(LensCurve::kIntervals) : 0.0f;
  values.lensHeader[1] = lens != nullptr ? lens->InverseStep() : 0.0f;
  values.lensHeader[2] = lens != nullptr ? lens->MaxAngle() : 0.0f;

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
      {state.clLensCurve, values.lensHeader, sizeof values.lensHeader},
  };
  for (const Write& write : writes) {
    cl_int status =
        runtime->EnqueueWriteBuffer(state.clQueue, write.buffer, CL_FALSE, 0, write.bytes, write.value, 0, nullptr, nullptr);
    if (status != CL_SUCCESS) {
      return FailAfterWaiting(LogText::kTableWriteFailed, status);
    }
  }
  if (lens != nullptr) {
    // The samples after the header; the curve outlives the frame's queue.
    cl_int status = runtime->EnqueueWriteBuffer(state.clQueue, state.clLensCurve, CL_FALSE, sizeof values.lensHeader,
                                               LensCurve::kSamples * sizeof(float), lens->Samples(), 0, nullptr, nullptr);
    if (status != CL_SUCCESS) return FailAfterWaiting(LogText::kTableWriteFailed, status);
  }
  runtime->Flush(state.clQueue);
  state.mergedSize[0] = values.mergedWidth;
  state.mergedSize[1] = values.mergedHeight;

  cl_int status = SetKernelBuffers(KernelSphereTransform,
                                   {state.clY[v], state.clY_x[v], state.clY_y[v], state.clUV[v], state.clRot, state.clDistance, state.clMatrix, state.clScaleFactor,
                                    state.clVerticalShift, state.clHorizontalShift, state.clSrcWidth, state.clSrcHeight, state.clDestWidth,
                                    state.clDestHeight, state.clMode, state.clOffset, state.clSkippedFactor, state.clTheta, state.clEllipseCenter,
                                    state.clColorFormat, state.clLensCurve});
  if (status != CL_SUCCESS) {
    return FailAfterWaiting(LogText::kTableArgumentsFailed,
        status);
  }

  // One item per s x s block, the partial blocks at the right and lower
  // edges included, as on the processor.
  size_t global[2] = {static_cast<size_t>((out.width + s - 1) / s), static_cast<size_t>((out.height + s - 1) / s)};
  runtime->Finish(state.clQueue); // the parameter values above may go now
  status = runtime->EnqueueNDRangeKernel(state.clQueue, state.kernels[KernelSphereTransform], 2, nullptr, global, nullptr, 0, nullptr,
                                        nullptr);
  if (status != CL_SUCCESS) {
    return FailAfterWaiting(LogText::kTableLaunchFailed,
        status);
  }
  runtime->Flush(state.clQueue);
  return true;
}

bool OpenCLBackend::EnqueueRemapKernels(const FramePlan& plan, int v) {
  const ImageDesc& out = plan.views[v].view;
  // A quad view goes into its quarter of the frame unless the views are
  // merged on the device.
  const bool quad = plan.layout == LayoutQuad && !QuadMergedOnDevice();
  const DevicePlacement place = quad ? QuadQuarterPlacement(out, v) : OwnOutputsPlacement(out);
  cl_mem const lumaOutput = quad ? state.clFrame : state.clDstY[v];
  cl_mem const chromaOutput = quad ? state.clFrame : state.clDstUV[v];
  const bool bilinear = plan.bilinear;
  const KernelId luma = bilinear ? KernelBilinearInterpolation : KernelLookupTable;
  cl_int status = bilinear ? SetKernelBuffers(luma, {state.clSrcY, lumaOutput, state.clSrcWidth, state.clY[v],
                                                     state.clY_x[v], state.clY_y[v], state.clSrcHeight})
                           : SetKernelBuffers(luma, {state.clSrcY, lumaOutput, state.clY[v]});
  if (status == CL_SUCCESS) status = SetKernelValues(luma, bilinear ? 7 : 3, {place.lumaOffset, place.lumaStride});
  if (status != CL_SUCCESS) return FailAfterWaiting(LogText::kViewArgumentsFailed, status);

  // Nearest luma of a view whose rows cross the source rows runs over the
  // view's grid in tiles (see remap_launch.h); bilinear luma, whose vector
  // loops tiles break up, chroma, which reads a quarter of the source
  // bytes, and views along the source rows run over their item counts, or
  // over whole rows of the view's grid where the view is a part of a frame.
  const size_t width = static_cast<size_t>(out.width);
  const size_t height = static_cast<size_t>(out.height);
  if (bilinear || !rowsCross_[v]) {
    size_t items[2] = {place.inFrame ? width : width * height, height};
    status = runtime->EnqueueNDRangeKernel(state.clQueue, state.kernels[luma], place.inFrame ? 2 : 1, nullptr, items,
                                          nullptr, 0, nullptr, nullptr);
  } else {
    const RemapLaunch tiles = RemapLaunchFor(width, height, state.maxGroupItems);
    status = runtime->EnqueueNDRangeKernel(state.clQueue, state.kernels[luma], 2, nullptr, tiles.global,
                                          tiles.tiled ? tiles.local : nullptr, 0, nullptr, nullptr);
  }
  if (status != CL_SUCCESS) return FailAfterWaiting(LogText::kViewLaunchFailed, status);

  // A quarter of a quad frame one column or row wide gives no chroma.
  if (place.chromaColumns == 0 || place.chromaRows == 0) return true;
  status = SetKernelBuffers(KernelSetChroma, {state.clSrcUV, chromaOutput, state.clUV[v], state.clSrcWidth,
                                              state.clSrcHeight, state.clColorFormat});
  if (status == CL_SUCCESS) {
    status = SetKernelValues(KernelSetChroma, 6,
                             {static_cast<cl_int>(HalfUp(out.width)), place.chromaU, place.chromaV, place.chromaStride});
  }
  if (status != CL_SUCCESS) return FailAfterWaiting(LogText::kViewArgumentsFailed, status);
  size_t cells[2] = {place.chromaColumns, place.chromaRows};
  if (!place.inFrame) cells[0] *= cells[1];
  status = runtime->EnqueueNDRangeKernel(state.clQueue, state.kernels[KernelSetChroma], place.inFrame ? 2 : 1, nullptr,
                                        cells, nullptr, 0, nullptr, nullptr);
  if (status != CL_SUCCESS) return FailAfterWaiting(LogText::kViewLaunchFailed, status);
  return true;
}

bool OpenCLBackend::MapOutputsToHost(std::initializer_list<HostOutput> outputs, bool* inPlace) {
  // Mapping a buffer that wraps the caller's memory for reading brings the
  // results there (a device with memory of its own copies them). A mapping
  // that fails leaves the results incomplete in the caller's memory, so it
  // fails the step like any other call: the processor then produces the
  // frame.
  constexpr size_t kMaxOutputs = 2;
  void* mapped[kMaxOutputs] = {nullptr, nullptr};
  cl_int mapStatus = CL_SUCCESS;
  size_t n = 0;
  for (const HostOutput& output : outputs) {
    cl_int status = CL_SUCCESS;
    mapped[n] = runtime->EnqueueMapBuffer(state.clQueue, output.buffer, CL_FALSE, CL_MAP_READ, 0, output.bytes, 0,
                                         nullptr, nullptr, &status);
    if (mapped[n] == nullptr && mapStatus == CL_SUCCESS) mapStatus = status != CL_SUCCESS ? status : CL_MAP_FAILURE;
    if (++n == kMaxOutputs) break;
  }
  runtime->Finish(state.clQueue);
  cl_int unmapStatus = CL_SUCCESS;
  bool atHost = true;
  n = 0;
  for (const HostOutput& output : outputs) {
    if (mapped[n] != nullptr) {
      const cl_int status = runtime->EnqueueUnmapMemObject(state.clQueue, output.buffer, mapped[n], 0, nullptr, nullptr);
      if (unmapStatus == CL_SUCCESS) unmapStatus = status;
    }
    atHost = atHost && mapped[n] == output.host;
    if (++n == kMaxOutputs) break;
  }
  runtime->Finish(state.clQueue);
  if (mapStatus != CL_SUCCESS) return FailAfterWaiting(LogText::kViewMapFailed, mapStatus);
  if (unmapStatus != CL_SUCCESS) return FailAfterWaiting(LogText::kViewUnmapFailed, unmapStatus);
  // A device that shares host memory and maps the buffers at the caller's
  // own addresses writes there directly: later frames skip the mapping.
  *inPlace = state.hostUnified && atHost;
  return true;
}

namespace {

// Whether the source's rows and planes lie as the device buffers hold them:
// luma rows packed, chroma rows packed, and a planar frame's V plane right
// after its U plane.
bool SourceRowsPacked(const SourceDesc& src) {
  const bool pairs = src.formatClass == FormatClassNV12;
  const int64_t chromaRow = (pairs ? 2 : 1) * HalfUp(src.frameWidth);
  if (src.stride != src.frameWidth || (src.chromaStride != 0 && src.chromaStride != chromaRow)) return false;
  if (pairs || src.plane2 == nullptr) return true;
  const uint8_t* chroma =
      src.plane1 != nullptr ? src.plane1 : src.plane0 + static_cast<int64_t>(src.frameWidth) * src.frameHeight;
  return src.plane2 == chroma + chromaRow * HalfUp(src.frameHeight);
}

} // namespace

void OpenCLBackend::StageSourceRows(const SourceDesc& src) {
  const SourcePlanes planes = SourcePlanesOf(src);
  const bool pairs = src.formatClass == FormatClassNV12;
  const size_t width = static_cast<size_t>(src.frameWidth);
  const size_t chromaRow = (pairs ? 2 : 1) * static_cast<size_t>(HalfUp(src.frameWidth));
  const size_t chromaRows = static_cast<size_t>(HalfUp(src.frameHeight));
  uint8_t* at = stagedSource.data();
  auto pack = [&at](const uint8_t* plane, size_t row, size_t rows, int64_t stride) {
    for (size_t y = 0; y < rows; ++y, at += row) std::memcpy(at, plane + static_cast<int64_t>(y) * stride, row);
  };
  pack(planes.luma, width, static_cast<size_t>(src.frameHeight), planes.lumaStride);
  pack(planes.chromaU, chromaRow, chromaRows, planes.chromaStride);
  if (!pairs) pack(planes.chromaV, chromaRow, chromaRows, planes.chromaStride);
}

bool OpenCLBackend::GetLastYUVImageByGPU(const FramePlan& plan, int v, uint8_t* output) {
  const SourceDesc& src = plan.views[v].source;
  const ImageDesc& out = plan.views[v].view;
  uint8_t* const target = output != nullptr ? output : out.plane0;
  const bool quad = plan.layout == LayoutQuad;
  const size_t pixels = static_cast<size_t>(out.width) * out.height;
  const size_t chromaCells = static_cast<size_t>(HalfUp(out.width)) * HalfUp(out.height);

  // Outputs over host memory follow the caller's destination: a new address
  // (or a view pointed elsewhere since they were made) gets new buffers.
  bool moved = !quad && (plan.dstBufferChanged || state.clDstHost[v] != target);
  if (state.clDstY[v] != nullptr && moved) {
    runtime->Finish(state.clQueue);
    Release(&state.clDstY[v]);
    Release(&state.clDstUV[v]);
    state.clDstHost[v] = nullptr;
    state.clDstInPlace[v] = false;
  }
  const bool ownOutputs = !quad || QuadMergedOnDevice();
  if ((state.clY[v] == nullptr || (ownOutputs && state.clDstY[v] == nullptr)) &&
      !InitGPUBuffer(plan, v, static_cast<int32_t>(pixels), target)) {
    return false;
  }
  if (quad && !QuadFrameBuffer(out)) return false;

  // The host's frame is read as it is: the kernels read table entry 0
  // (outside the lens) as black. A device that shares host memory reads it
  // in place, through buffers made over it for this frame; any other gets
  // a copy. A frame whose rows have strides of their own has its rows
  // packed once into the staging frame, which is then read the same way
  // (a write a row would cost the queue a command a row).
  const size_t sourceLuma = static_cast<size_t>(src.frameWidth) * src.frameHeight;
  const size_t sourceChroma = 2 * static_cast<size_t>(HalfUp(src.frameWidth)) * HalfUp(src.frameHeight);
  uint8_t* sourceLumaPlane = src.plane0;
  uint8_t* sourceChromaPlane = src.plane1 != nullptr ? src.plane1 : src.plane0 + sourceLuma;
  if (!SourceRowsPacked(src)) {
    if (sourceUploadPending) {
      try {
        stagedSource.resize(sourceLuma + sourceChroma);
      } catch (const std::bad_alloc&) {
        return FailAfterWaiting(LogText::kSourceBuffersFailed, CL_OUT_OF_HOST_MEMORY);
      }
      StageSourceRows(src);
    }
    sourceLumaPlane = stagedSource.data();
    sourceChromaPlane = stagedSource.data() + sourceLuma;
  }
  if (state.hostUnified && (sourceUploadPending || state.clSrcY == nullptr)) {
    Release(&state.clSrcY);
    Release(&state.clSrcUV);
    cl_int status = CL_SUCCESS;
    const cl_mem_flags flags = CL_MEM_READ_ONLY | CL_MEM_USE_HOST_PTR;
    state.clSrcY = runtime->CreateBuffer(state.clContext, flags, sourceLuma, sourceLumaPlane, &status);
    if (state.clSrcY != nullptr) {
      state.clSrcUV = runtime->CreateBuffer(state.clContext, flags, sourceChroma, sourceChromaPlane, &status);
    }
    if (state.clSrcUV == nullptr) return FailAfterWaiting(LogText::kSourceBuffersFailed, status);
    state.clSrcOverHost = true;
    sourceUploadPending = false;
  } else if (sourceUploadPending) {
    cl_int status = runtime->EnqueueWriteBuffer(state.clQueue, state.clSrcY, CL_FALSE, 0, sourceLuma, sourceLumaPlane, 0,
                                               nullptr, nullptr);
    if (status == CL_SUCCESS) {
      status = runtime->EnqueueWriteBuffer(state.clQueue, state.clSrcUV, CL_FALSE, 0, sourceChroma, sourceChromaPlane, 0,
                                          nullptr, nullptr);
    }
    if (status != CL_SUCCESS) return FailAfterWaiting(LogText::kViewUploadFailed, status);
    sourceUploadPending = false;
  }

  // The quad views written into their quarters of the frame are launched
  // together by ComposeQuad, once every view has its tables.
  if (quad && !QuadMergedOnDevice()) {
    quadViewPending_[v] = true;
    return true;
  }
  if (!EnqueueRemapKernels(plan, v)) return false;
  // The quad views merged on the device stay there for the merge:
  // ComposeQuad waits for them once.
  if (quad) {
    runtime->Flush(state.clQueue);
    return true;
  }

  // Outputs that are the caller's memory itself hold the results once the
  // queue has finished.
  runtime->Finish(state.clQueue);
  if (state.clDstInPlace[v]) return true;
  return MapOutputsToHost({{state.clDstY[v], pixels, target}, {state.clDstUV[v], 2 * chromaCells, target + pixels}},
                          &state.clDstInPlace[v]);
}

void OpenCLBackend::EndFrame() {
  if (!state.clSrcOverHost) return;
  // Every step finished its work on the queue before it returned.
  Release(&state.clSrcY);
  Release(&state.clSrcUV);
  state.clSrcOverHost = false;
}

bool OpenCLBackend::BuildTable(const FramePlan& plan, int v, ViewMapper& mapper, RemapTable& table, int skip) {
  return InitGPUBuffer(plan, v, table.pixelCount) && SphereTransformByGPU(plan, v, mapper, skip);
}

ViewResult OpenCLBackend::RenderView(const FramePlan& plan, int v, const RemapTable&) {
  return GetLastYUVImageByGPU(plan, v) ? ViewResult::Written : ViewResult::Failed;
}
