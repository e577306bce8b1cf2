// The GPU halves of the layout compositions: the quad frame, whose views the
// device writes straight into its quarters when it shares host memory, or
// merges into one frame of its own and reads back once otherwise, and the
// dual-perimeter tables spliced into one.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/log_texts.h"
#include "gpu/opencl_backend.h"
#include "gpu/opencl_wrapper.h"

bool OpenCLBackend::SpliceDualTablesByGPU(const FramePlan& plan) {
  const ImageDesc& out = plan.views[0].view;
  cl_int status = SetKernelBuffers(KernelMergeDualViewTable, {state.clY[0], state.clY[1], state.clDestWidth, state.clDestHeight});
  if (status == CL_SUCCESS) {
    status = SetKernelBuffers(KernelMergeDualViewUVTable, {state.clUV[0], state.clUV[1], state.clDestWidth, state.clDestHeight});
  }
  if (status != CL_SUCCESS) {
    return FailAfterWaiting(LogText::kDualArgumentsFailed,
        status);
  }

  const char* launchFailed = LogText::kDualLaunchFailed;
  runtime->Finish(state.clQueue);
  size_t tableItems = static_cast<size_t>(out.height >> 1) * out.width;
  size_t chromaItems = static_cast<size_t>(HalfUp(out.width)) * HalfUp(out.height >> 1);
  // A view of one row has no second band to splice.
  if (tableItems == 0) return true;
  status = runtime->EnqueueNDRangeKernel(state.clQueue, state.kernels[KernelMergeDualViewTable], 1, nullptr, &tableItems, nullptr, 0,
                                        nullptr, nullptr);
  if (status != CL_SUCCESS) return FailAfterWaiting(launchFailed, status);
  status = runtime->EnqueueNDRangeKernel(state.clQueue, state.kernels[KernelMergeDualViewUVTable], 1, nullptr, &chromaItems, nullptr, 0,
                                        nullptr, nullptr);
  if (status != CL_SUCCESS) return FailAfterWaiting(launchFailed, status);
  // Bilinear sampling also reads the positions: the lower band takes view
  // 1's, or its pixels would be weighted by view 0's fractions.
  if (plan.bilinear) {
    for (cl_mem* positions : {state.clY_x, state.clY_y}) {
      status = SetKernelBuffers(KernelMergeDualViewTable, {positions[0], positions[1], state.clDestWidth, state.clDestHeight});
      if (status != CL_SUCCESS) return FailAfterWaiting(LogText::kDualArgumentsFailed, status);
      status = runtime->EnqueueNDRangeKernel(state.clQueue, state.kernels[KernelMergeDualViewTable], 1, nullptr, &tableItems, nullptr,
                                            0, nullptr, nullptr);
      if (status != CL_SUCCESS) return FailAfterWaiting(launchFailed, status);
    }
  }
  runtime->Flush(state.clQueue);
  return true;
}

namespace {

// What of the W x H quad frame at `frame` no view wrote: black luma and
// neutral chroma there. The views are (W >> 1) x (H >> 1) and fill the
// quarters as QuadQuarterPlacement places them; rendered[v] false leaves view v's
// quarter to this fill as well. An even frame whose halves are even too is
// covered whole.
void FillQuadGaps(uint8_t* frame, int64_t W, int64_t H, bool nv12, const bool rendered[kViewCount]) {
  const int64_t w = W >> 1;
  const int64_t h = H >> 1;
  const int64_t CW = HalfUp(W);
  const int64_t CH = HalfUp(H);
  // The spans of one row that the quarters (left, right) cover, as [start, end).
  struct Spans {
    int64_t start[2], end[2];
  };
  // Fills the bytes of [0, size) outside the spans of the row's rendered quarters.
  auto fillRow = [](uint8_t* row, int64_t size, const Spans& spans, const bool done[2], int step, uint8_t value) {
    int64_t at = 0;
    for (int c = 0; c <= 2; ++c) {
      const int64_t end = c < 2 ? spans.start[c] : size;
      if (end > at) std::memset(row + at * step, value, static_cast<size_t>((end - at) * step));
      if (c == 2) break;
      at = done[c] ? spans.end[c] : spans.start[c];
    }
  };
  const Spans lumaSpans{{0, w}, {w, 2 * w}};
  const Spans chromaSpans{{0, HalfUp(w)}, {w >> 1, HalfUp(w) + (w >> 1)}};
  const bool none[2] = {false, false};
  for (int64_t y = 0; y < H; ++y) {
    const int r = h > 0 && y < 2 * h ? static_cast<int>(y / h) : -1;
    fillRow(frame + y * W, W, lumaSpans, r < 0 ? none : rendered + 2 * r, 1, 0);
  }
  uint8_t* const chroma = frame + W * H;
  const int64_t chromaRows = h >> 1;
  for (int64_t y = 0; y < CH; ++y) {
    int r = -1;
    if (y < chromaRows) r = 0;
    if (y >= HalfUp(h) && y < HalfUp(h) + chromaRows) r = 1;
    const bool* done = r < 0 ? none : rendered + 2 * r;
    if (nv12) {
      // Both samples of a pair are neutral: the pairs are filled as bytes.
      fillRow(chroma + y * 2 * CW, CW, chromaSpans, done, 2, 128);
    } else {
      fillRow(chroma + y * CW, CW, chromaSpans, done, 1, 128);
      fillRow(chroma + CW * CH + y * CW, CW, chromaSpans, done, 1, 128);
    }
  }
}

} // namespace

bool OpenCLBackend::MergeQuadViewsByGPU(const FramePlan& plan, const bool rendered[kGpuViewCount]) {
  const ImageDesc& out = plan.views[0].view;
  // A view that was not rendered lends the merge a rendered view's buffers:
  // its quarter is filled afterwards.
  int lender = 0;
  while (!rendered[lender]) ++lender;
  cl_mem luma[kGpuViewCount];
  cl_mem chroma[kGpuViewCount];
  for (int v = 0; v < kGpuViewCount; ++v) {
    luma[v] = state.clDstY[rendered[v] ? v : lender];
    chroma[v] = state.clDstUV[rendered[v] ? v : lender];
  }

  // The merge reads the frame's size from clMergedWidth and clMergedHeight,
  // which the table builds write; a frame that changed its size without
  // new tables (an odd side that halves to the same view) writes them here.
  const int32_t size[2] = {out.frameWidth, out.frameHeight};
  if (state.mergedSize[0] != size[0] || state.mergedSize[1] != size[1]) {
    state.mergedSize[0] = state.mergedSize[1] = -1;
    cl_int status = runtime->EnqueueWriteBuffer(state.clQueue, state.clMergedWidth, CL_TRUE, 0, 4, &size[0], 0, nullptr,
                                               nullptr);
    if (status == CL_SUCCESS) {
      status = runtime->EnqueueWriteBuffer(state.clQueue, state.clMergedHeight, CL_TRUE, 0, 4, &size[1], 0, nullptr,
                                          nullptr);
    }
    if (status != CL_SUCCESS) return FailAfterWaiting(LogText::kQuadLaunchFailed, status);
    state.mergedSize[0] = size[0];
    state.mergedSize[1] = size[1];
  }

  cl_int status = SetKernelBuffers(KernelMerge, {luma[0], luma[1], luma[2], luma[3], state.clFrame, state.clMergedWidth,
                                                 state.clMergedHeight});
  if (status == CL_SUCCESS) {
    status = SetKernelBuffers(KernelMergeUV, {chroma[0], chroma[1], chroma[2], chroma[3], state.clFrame,
                                              state.clMergedWidth, state.clMergedHeight, state.clColorFormat});
  }
  if (status != CL_SUCCESS) return FailAfterWaiting(LogText::kQuadArgumentsFailed, status);

  // The queue runs in order: the merge follows the views' kernels and the
  // read-back follows the merge, with one wait at the end.
  const char* launchFailed = LogText::kQuadLaunchFailed;
  size_t lumaItems[2] = {static_cast<size_t>(out.width), static_cast<size_t>(out.height)};
  size_t chromaItems[2] = {static_cast<size_t>(HalfUp(out.width)), static_cast<size_t>(HalfUp(out.height))};
  status = runtime->EnqueueNDRangeKernel(state.clQueue, state.kernels[KernelMerge], 2, nullptr, lumaItems, nullptr, 0,
                                        nullptr, nullptr);
  if (status != CL_SUCCESS) return FailAfterWaiting(launchFailed, status);
  status = runtime->EnqueueNDRangeKernel(state.clQueue, state.kernels[KernelMergeUV], 2, nullptr, chromaItems, nullptr, 0,
                                        nullptr, nullptr);
  if (status != CL_SUCCESS) return FailAfterWaiting(launchFailed, status);

  const size_t frameLuma = static_cast<size_t>(out.frameWidth) * out.frameHeight;
  const size_t frameChroma = 2 * static_cast<size_t>(HalfUp(out.frameWidth)) * HalfUp(out.frameHeight);
  status = runtime->EnqueueReadBuffer(state.clQueue, state.clFrame, CL_FALSE, 0, frameLuma, out.plane0, 0, nullptr,
                                     nullptr);
  if (status == CL_SUCCESS) {
    status = runtime->EnqueueReadBuffer(state.clQueue, state.clFrame, CL_FALSE, frameLuma, frameChroma,
                                       out.plane0 + frameLuma, 0, nullptr, nullptr);
  }
  if (status != CL_SUCCESS) return FailAfterWaiting(launchFailed, status);
  runtime->Finish(state.clQueue);
  return true;
}

// The quad views are written into their quarters of the frame (their
// kernels enqueued here, together), or were rendered on the device and are
// merged into the device's frame and read back: one wait for all of them,
// the results brought to the caller's memory where the device does not
// write it directly, and what no view covers filled.
bool OpenCLBackend::ComposeQuad(const FramePlan& plan, const bool rendered[kViewCount]) {
  const ImageDesc& out = plan.views[0].view;
  bool any = false;
  bool all = true;
  for (int v = 0; v < kViewCount; ++v) {
    any = any || rendered[v];
    all = all && rendered[v];
  }
  if (any && QuadMergedOnDevice()) {
    if (!MergeQuadViewsByGPU(plan, rendered)) return false;
  } else if (any) {
    if (!EnqueuePendingQuadViews(plan)) return false;
    runtime->Finish(state.clQueue);
    if (!state.clFrameInPlace &&
        !MapOutputsToHost({{state.clFrame, state.clFrameBytes, state.clFrameHost}}, &state.clFrameInPlace)) {
      return false;
    }
  }
  const int64_t W = out.frameWidth;
  const int64_t H = out.frameHeight;
  if (!all || W % 4 != 0 || H % 4 != 0) FillQuadGaps(out.plane0, W, H, out.formatClass == FormatClassNV12, rendered);
  return true;
}

namespace {

// The first `rows` rows (of `width` entries) of a dual band's table as the
// processor's band reads them: the own row from column s on, after
// width - s - keep columns the other view's row from column keep on (the
// last keep columns of one table and the first keep of the other are never
// shown), and past the other row's end its last entry.
void TurnBandRows(const int32_t* own, const int32_t* other, int64_t width, int64_t rows, int64_t s, int64_t keep,
                  int32_t* out) {
  const int64_t a = std::max<int64_t>(0, width - s - keep);
  const int64_t b = std::min<int64_t>(width, std::max<int64_t>(a, 2 * width - s - 2 * keep));
  const int64_t otherShift = s + 2 * keep - width;
  for (int64_t y = 0; y < rows; ++y) {
    const int32_t* ownRow = own + y * width;
    const int32_t* otherRow = other + y * width;
    int32_t* row = out + y * width;
    for (int64_t x = 0; x < width; ++x) {
      row[x] = x < a ? ownRow[s + x] : x < b ? otherRow[x + otherShift] : otherRow[width - 1];
    }
  }
}

} // namespace

bool OpenCLBackend::TurnDualTablesByGPU(const FramePlan& plan, int32_t shift) {
  const ImageDesc& out = plan.views[0].view;
  const int64_t w = out.width;
  const int64_t hh = out.height >> 1;
  int64_t rotation = plan.angles.pan[0];
  if (rotation < 0) rotation += 360;
  const bool exchanged = rotation >= 180;
  if (shift == 0 && !exchanged) return true; // the built tables are the bands already
  const bool chroma = out.formatClass != FormatClassPacked;
  // Luma offsets, chroma offsets, and the positions that bilinear sampling
  // reads, each a 32-bit word per entry.
  struct Tables {
    cl_mem* buffers;
    int64_t width, rows, s, keep;
    bool used;
  } sets[] = {{state.clY, w, hh, shift, 2, true},
              {state.clUV, HalfUp(w), HalfUp(hh), shift >> 1, 1, chroma},
              {state.clY_x, w, hh, shift, 2, plan.bilinear},
              {state.clY_y, w, hh, shift, 2, plan.bilinear}};
  for (const Tables& t : sets) {
    if (!t.used || t.width < 1 || t.rows < 1) continue;
    const size_t count = static_cast<size_t>(t.width * t.rows);
    std::vector<int32_t> natural[2] = {std::vector<int32_t>(count), std::vector<int32_t>(count)};
    for (int v = 0; v < 2; ++v) {
      const cl_int status = runtime->EnqueueReadBuffer(state.clQueue, t.buffers[v], CL_TRUE, 0, count * 4,
                                                      natural[v].data(), 0, nullptr, nullptr);
      if (status != CL_SUCCESS) return FailAfterWaiting(LogText::kDualLaunchFailed, status);
    }
    std::vector<int32_t> turned(count);
    for (int v = 0; v < 2; ++v) {
      const int own = exchanged ? 1 - v : v;
      TurnBandRows(natural[own].data(), natural[1 - own].data(), t.width, t.rows, t.s, t.keep, turned.data());
      const cl_int status = runtime->EnqueueWriteBuffer(state.clQueue, t.buffers[v], CL_TRUE, 0, count * 4,
                                                       turned.data(), 0, nullptr, nullptr);
      if (status != CL_SUCCESS) return FailAfterWaiting(LogText::kDualLaunchFailed, status);
    }
  }
  return true;
}

// The dual panorama on the device: the two half-turn tables, when they are
// new, turned by the rotation's column shift as on the processor and
// spliced into one, then one remap of the whole frame through them.
bool OpenCLBackend::SpliceDual(const FramePlan& plan, RemapTable*, bool built, int32_t shift) {
  if (built && !(TurnDualTablesByGPU(plan, shift) && SpliceDualTablesByGPU(plan))) return false;
  return GetLastYUVImageByGPU(plan, 0, plan.views[0].view.plane0);
}
