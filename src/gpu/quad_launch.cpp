// The four quad views' remap kernels in one launch each: the luma of all
// four views (nearest or bilinear) and their chroma, each item writing
// into its view's quarter of the frame over the caller's memory. A quad
// frame on a device that shares host memory thus costs two launches
// instead of two per view; on a processor device such as PoCL every
// launch wakes all its worker threads and waits for the slowest of them.
#include "platform/log_texts.h"
#include "gpu/device_placement.h"
#include "gpu/opencl_backend.h"
#include "gpu/opencl_wrapper.h"
#include "gpu/remap_launch.h"

bool OpenCLBackend::EnqueueQuadRemapKernels(const FramePlan& plan) {
  const ImageDesc& out = plan.views[0].view;
  const size_t width = static_cast<size_t>(out.width);
  const size_t height = static_cast<size_t>(out.height);
  const cl_int frameStride = out.frameWidth;
  cl_int status = CL_SUCCESS;
  const KernelId luma = plan.bilinear ? KernelQuadBilinear : KernelQuadLookupTable;
  if (plan.bilinear) {
    status = SetKernelBuffers(luma, {state.clSrcY, state.clFrame, state.clSrcWidth, state.clSrcHeight, state.clY[0],
                                     state.clY[1], state.clY[2], state.clY[3], state.clY_x[0], state.clY_x[1],
                                     state.clY_x[2], state.clY_x[3], state.clY_y[0], state.clY_y[1], state.clY_y[2],
                                     state.clY_y[3]});
    if (status == CL_SUCCESS) status = SetKernelValues(luma, 16, {frameStride});
  } else {
    status = SetKernelBuffers(luma, {state.clSrcY, state.clFrame, state.clY[0], state.clY[1], state.clY[2],
                                     state.clY[3]});
    if (status == CL_SUCCESS) status = SetKernelValues(luma, 6, {frameStride});
  }
  if (status != CL_SUCCESS) return FailAfterWaiting(LogText::kViewArgumentsFailed, status);

  // Nearest luma runs in tiles, each within one view, when a view's rows
  // cross the source rows (as a single view's does, see remap_launch.h);
  // otherwise, and for bilinear luma and the chroma, the runtime chooses
  // the work-groups.
  bool crossing = false;
  for (int v = 0; v < kGpuViewCount; ++v) crossing = crossing || rowsCross_[v];
  size_t items[3] = {width, height, kGpuViewCount};
  size_t local[3] = {1, 1, 1};
  bool tiled = false;
  if (!plan.bilinear && crossing) {
    const RemapLaunch tiles = RemapLaunchFor(width, height, state.maxGroupItems);
    tiled = tiles.tiled;
    local[0] = tiles.local[0];
    local[1] = tiles.local[1];
  }
  status = runtime->EnqueueNDRangeKernel(state.clQueue, state.kernels[luma], 3, nullptr, items, tiled ? local : nullptr,
                                        0, nullptr, nullptr);
  if (status != CL_SUCCESS) return FailAfterWaiting(LogText::kViewLaunchFailed, status);

  // The chroma placements of the four quarters differ by a column and a
  // row offset from the top left one's. A quarter one column or row wide
  // gives no chroma.
  const DevicePlacement first = QuadQuarterPlacement(out, 0);
  if (first.chromaColumns == 0 || first.chromaRows == 0) return true;
  const cl_int quarterColumn = QuadQuarterPlacement(out, 1).chromaU - first.chromaU;
  const cl_int quarterRow = QuadQuarterPlacement(out, 2).chromaU - first.chromaU;
  status = SetKernelBuffers(KernelQuadSetChroma, {state.clSrcUV, state.clFrame, state.clUV[0], state.clUV[1],
                                                  state.clUV[2], state.clUV[3], state.clSrcWidth, state.clSrcHeight,
                                                  state.clColorFormat});
  if (status == CL_SUCCESS) {
    status = SetKernelValues(KernelQuadSetChroma, 9,
                             {static_cast<cl_int>(HalfUp(out.width)), first.chromaU, quarterColumn, quarterRow,
                              first.chromaV - first.chromaU, first.chromaStride});
  }
  if (status != CL_SUCCESS) return FailAfterWaiting(LogText::kViewArgumentsFailed, status);
  size_t cells[3] = {first.chromaColumns, first.chromaRows, kGpuViewCount};
  status = runtime->EnqueueNDRangeKernel(state.clQueue, state.kernels[KernelQuadSetChroma], 3, nullptr, cells, nullptr,
                                        0, nullptr, nullptr);
  if (status != CL_SUCCESS) return FailAfterWaiting(LogText::kViewLaunchFailed, status);
  return true;
}

bool OpenCLBackend::EnqueuePendingQuadViews(const FramePlan& plan) {
  bool all = true;
  for (bool pending : quadViewPending_) all = all && pending;
  bool ok = true;
  if (all) {
    ok = EnqueueQuadRemapKernels(plan);
  } else {
    for (int v = 0; v < kGpuViewCount && ok; ++v) {
      if (quadViewPending_[v]) ok = EnqueueRemapKernels(plan, v);
    }
  }
  for (bool& pending : quadViewPending_) pending = false;
  return ok;
}
