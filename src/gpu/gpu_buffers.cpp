// InitGPUBuffer: the device buffers of one view, the parameter buffers
// shared by all views, the source frame and the outputs.
#include <cstdint>
#include <vector>

#include "OruFishEye.h"
#include "platform/log_texts.h"
#include "gpu/opencl_backend.h"
#include "gpu/opencl_wrapper.h"

// Creates the OpenCL buffers that the other steps fill and read. InitGPUBuffer works group by
// group (tables, parameters, source, outputs) and makes a group only while its first handle is
// null, so BuildTable and GetLastYUVImageByGPU can both call it for the same view. QuadFrameBuffer
// keeps the single buffer for a whole quad frame and replaces it when its address or size changes.
// A failed creation leaves through FailAfterWaiting, which empties the queue before false is
// returned.
bool OpenCLBackend::InitGPUBuffer(const FramePlan& plan, int v, int32_t n, uint8_t* output) {
  const ImageDesc& out = plan.views[v].view;
  // BuildTable passes no output, so the view's own plane0 stands in for it.
  uint8_t* const target = output != nullptr ? output : out.plane0;
  const int32_t w = out.width;
  const int32_t h = out.height;
  const size_t uvCells = static_cast<size_t>(HalfUp(w)) * HalfUp(h);
  cl_int status = CL_SUCCESS;

  // clY[v] stands for the view's four tables. Their size is not compared here, so tables for a
  // view of another size need the old ones released first.
  if (state.clY[v] == nullptr) {
    // One 32-bit entry per pixel: a 640 x 480 view has n = 307200 and gets 1228800 bytes per
    // table. A negative n counts as 0.
    const size_t tableBytes = static_cast<size_t>(n > 0 ? n : 0) * 4;
    cl_mem* tables[] = {&state.clY[v], &state.clY_x[v], &state.clY_y[v]};
    for (cl_mem* table : tables) {
      *table = runtime->CreateBuffer(state.clContext, CL_MEM_READ_WRITE, tableBytes, nullptr, &status);
      if (*table == nullptr) return FailAfterWaiting(LogText::kTableBuffersFailed, status);
    }
    state.clUV[v] = runtime->CreateBuffer(state.clContext, CL_MEM_READ_WRITE, uvCells * 4, nullptr, &status);
    if (state.clUV[v] == nullptr) return FailAfterWaiting(LogText::kTableBuffersFailed, status);

    // The zero block is written without blocking and freed only after the
    // queue has finished with it.
    std::vector<uint8_t> zeros(tableBytes > uvCells * 4 ? tableBytes : uvCells * 4, 0);
    // The kernels read table entry 0 as black, so a zeroed table shows nothing until the transform
    // has written it.
    runtime->EnqueueWriteBuffer(state.clQueue, state.clY[v], CL_FALSE, 0, tableBytes, zeros.data(), 0, nullptr, nullptr);
    runtime->EnqueueWriteBuffer(state.clQueue, state.clY_x[v], CL_FALSE, 0, tableBytes, zeros.data(), 0, nullptr, nullptr);
    runtime->EnqueueWriteBuffer(state.clQueue, state.clY_y[v], CL_FALSE, 0, tableBytes, zeros.data(), 0, nullptr, nullptr);
    runtime->EnqueueWriteBuffer(state.clQueue, state.clUV[v], CL_FALSE, 0, uvCells * 4, zeros.data(), 0, nullptr, nullptr);
    runtime->Finish(state.clQueue);
  }

  // clRot stands for all the parameter buffers, which the first view to arrive creates for every
  // view. The sizes must hold what SphereTransformByGPU writes: 8 bytes for two floats, 36 for the
  // nine of the matrix, 4 for a single float or int.
  if (state.clRot == nullptr) {
    struct Parameter {
      cl_mem* buffer;
      size_t bytes;
    } parameters[] = {
        {&state.clRot, 8},          {&state.clDistance, 8},      {&state.clMatrix, 36},       {&state.clScaleFactor, 8},
        {&state.clVerticalShift, 4}, {&state.clHorizontalShift, 4}, {&state.clSrcWidth, 4},    {&state.clSrcHeight, 4},
        {&state.clDestWidth, 4},    {&state.clDestHeight, 4},    {&state.clMergedWidth, 4},   {&state.clMergedHeight, 4},
        {&state.clMode, 4},         {&state.clOffset, 4},        {&state.clSkippedFactor, 4}, {&state.clTheta, 4},
        {&state.clEllipseCenter, 8}, {&state.clColorFormat, 4}, {&state.clLensCurve, kLensCurveFloats * 4},
    };
    for (const Parameter& p : parameters) {
      *p.buffer = runtime->CreateBuffer(state.clContext, CL_MEM_READ_ONLY, p.bytes, nullptr, &status);
      if (*p.buffer == nullptr) return FailAfterWaiting(LogText::kParameterBuffersFailed, status);
    }
  }

  // A device that shares host memory reads the source where the host holds
  // it (GetLastYUVImageByGPU makes those buffers for each frame).
  if (state.clSrcY == nullptr && v == 0 && !state.hostUnified) {
    const SourceDesc& src = plan.views[0].source;
    size_t lumaBytes = static_cast<size_t>(src.frameWidth) * src.frameHeight;
    // Two bytes per chroma cell, as NV12 pairs or as a U and a V plane: 1920 x 1080 gives 2073600
    // luma and 1036800 chroma bytes.
    size_t chromaBytes = 2 * static_cast<size_t>(HalfUp(src.frameWidth)) * HalfUp(src.frameHeight);
    state.clSrcY = runtime->CreateBuffer(state.clContext, CL_MEM_READ_ONLY, lumaBytes, nullptr, &status);
    if (state.clSrcY == nullptr) return FailAfterWaiting(LogText::kSourceBuffersFailed, status);
    state.clSrcUV = runtime->CreateBuffer(state.clContext, CL_MEM_READ_ONLY, chromaBytes, nullptr, &status);
    if (state.clSrcUV == nullptr) return FailAfterWaiting(LogText::kSourceBuffersFailed, status);
  }

  // Outside the quad layout, GetLastYUVImageByGPU has already released outputs whose destination
  // moved, so those still here fit the target.
  if (state.clDstY[v] != nullptr) return true;
  const size_t lumaBytes = static_cast<size_t>(w) * h;
  const size_t chromaBytes = 2 * uvCells;
  if (plan.layout == LayoutQuad) {
    // A device that shares host memory writes the quad views into the
    // frame (QuadFrameBuffer); any other keeps them in buffers of its own
    // until they are merged.
    if (!QuadMergedOnDevice()) return true;
    // Read and write, because the view's kernels write these buffers and the merge kernels read
    // them.
    state.clDstY[v] = runtime->CreateBuffer(state.clContext, CL_MEM_READ_WRITE, lumaBytes, nullptr, &status);
    // Chroma is tried only after luma succeeded, so status still belongs to the call that failed.
    if (state.clDstY[v] != nullptr) {
      state.clDstUV[v] = runtime->CreateBuffer(state.clContext, CL_MEM_READ_WRITE, chromaBytes, nullptr, &status);
    }
    if (state.clDstY[v] == nullptr || state.clDstUV[v] == nullptr) {
      return FailAfterWaiting(LogText::kOutputBuffersFailed, status);
    }
    return true;
  }

  // The outputs wrap the caller's memory: the view's luma, its chroma
  // right behind it.
  state.clDstY[v] = runtime->CreateBuffer(state.clContext, CL_MEM_WRITE_ONLY | CL_MEM_USE_HOST_PTR, lumaBytes, target,
                                         &status);
  // For 640 x 480 the chroma starts at target + 307200 and takes 153600 bytes. The caller's memory
  // must stay valid as long as these buffers wrap it.
  if (state.clDstY[v] != nullptr) {
    state.clDstUV[v] = runtime->CreateBuffer(state.clContext, CL_MEM_WRITE_ONLY | CL_MEM_USE_HOST_PTR, chromaBytes,
                                            target + lumaBytes, &status);
  }
  // Remembered so that GetLastYUVImageByGPU can tell when a view's destination has changed.
  state.clDstHost[v] = target;
  if (state.clDstY[v] == nullptr || state.clDstUV[v] == nullptr) {
    return FailAfterWaiting(LogText::kOutputBuffersFailed, status);
  }
  return true;
}

bool OpenCLBackend::QuadFrameBuffer(const ImageDesc& out) {
  const size_t bytes = static_cast<size_t>(ImageBytes(out.formatClass, 1, out.frameWidth, out.frameHeight));
  // A null host means a frame in the device's own memory; then only the size decides whether the
  // buffer below can be kept.
  uint8_t* const host = QuadMergedOnDevice() ? nullptr : out.plane0;
  if (state.clFrame != nullptr && state.clFrameHost == host && state.clFrameBytes == bytes) return true;
  if (state.clFrame != nullptr) {
    // Queued commands may still use the old frame.
    runtime->Finish(state.clQueue);
    Release(&state.clFrame);
  }
  // Cleared before the new buffer is tried, so a failure leaves no address or size of a frame that
  // is gone. MapOutputsToHost has to establish again whether the new one is written in place.
  state.clFrameHost = nullptr;
  state.clFrameBytes = 0;
  state.clFrameInPlace = false;
  // The kernels address the frame with int offsets.
  if (bytes > static_cast<size_t>(INT32_MAX)) return FailAfterWaiting(LogText::kOutputBuffersFailed, CL_INVALID_BUFFER_SIZE);
  cl_int status = CL_SUCCESS;
  state.clFrame = host != nullptr ? runtime->CreateBuffer(state.clContext, CL_MEM_WRITE_ONLY | CL_MEM_USE_HOST_PTR,
                                                         bytes, host, &status)
                                  : runtime->CreateBuffer(state.clContext, CL_MEM_READ_WRITE, bytes, nullptr, &status);
  if (state.clFrame == nullptr) return FailAfterWaiting(LogText::kOutputBuffersFailed, status);
  state.clFrameHost = host;
  state.clFrameBytes = bytes;
  return true;
}

// Testing one handle per group is enough, since InitGPUBuffer creates clY, clDstY, clRot and
// clSrcY before the rest of their groups.
bool OpenCLBackend::HoldsViewBuffers() const {
  for (int v = 0; v < kGpuViewCount; ++v) {
    if (state.clY[v] != nullptr || state.clDstY[v] != nullptr) return true;
  }
  return state.clRot != nullptr || state.clSrcY != nullptr || state.clFrame != nullptr;
}
