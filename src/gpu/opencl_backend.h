// OpenCLBackend: the frame's steps on an OpenCL device, and everything that
// belongs to them: the OpenCL objects (OpenCLState) and the runtime loader,
// device selection, the set-up and teardown the frame renderer's backend
// choice asks for (engine/frame_renderer.cpp decides when), and the error
// report that switches the path off until the next frame's enable step.
#ifndef ORU_GPU_OPENCL_BACKEND_H
#define ORU_GPU_OPENCL_BACKEND_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "remap/backend.h"
#include "gpu/opencl_api.h"
#include "gpu/opencl_probe.h"
#include "gpu/opencl_state.h"

class COruOpenCLWrapper;

class OpenCLBackend final : public Backend {
public:
  OpenCLBackend(); // loads the runtime; nothing is created on a device yet
  ~OpenCLBackend() override;
  OpenCLBackend(const OpenCLBackend&) = delete;
  OpenCLBackend& operator=(const OpenCLBackend&) = delete;

  // --- the frame's steps (gpu/gpu_execution.cpp, gpu/gpu_composition.cpp) ---
  // Tables and views live on the device: each view goes to its own place
  // in the frame, and the dual tables are built for the rotation.
  BackendCapabilities Capabilities() const override { return BackendCapabilities{FrameBackendKind::Device, false, true}; }
  bool BuildTable(const FramePlan& plan, int v, ViewMapper& mapper, RemapTable& table, int skip) override;
  ViewResult RenderView(const FramePlan& plan, int v, const RemapTable& table) override;
  bool ComposeQuad(const FramePlan& plan, const bool rendered[kViewCount]) override;
  bool SpliceDual(const FramePlan& plan, RemapTable* tables, bool built, int32_t shift) override;
  // The base's check, and the view's table is still on the device (a
  // teardown, a failure or a frame left to the processor released it).
  bool TableFits(const FramePlan& plan, int v, const RemapTable& table, int64_t entries) const override {
    return Backend::TableFits(plan, v, table, entries) && state.clY[v] != nullptr;
  }
  // Whether any view's buffers are on the device.
  bool HoldsViewBuffers() const;

  // The device buffers of view v (tables of n entries), the shared
  // parameter buffers, the source frame and the outputs, which wrap
  // `output` (null: the view's plane0) outside the quad layout
  // (gpu/gpu_buffers.cpp).
  bool InitGPUBuffer(const FramePlan& plan, int v, int32_t n, uint8_t* output = nullptr);
  // View v's tables built on the device with skip factor s from the
  // view's mapper; notes whether the view's rows cross the source rows.
  bool SphereTransformByGPU(const FramePlan& plan, int v, const ViewMapper& mapper, int s);
  // View v produced from the source frame through its device tables: in
  // the quad layout into its quarter of the frame, by kernels that
  // ComposeQuad enqueues for all the views together (or, where the views
  // are merged on the device, into its device buffers, which ComposeQuad
  // waits for), otherwise into its own outputs at `output` (null: the
  // view's plane0), finished when this returns.
  bool GetLastYUVImageByGPU(const FramePlan& plan, int v, uint8_t* output = nullptr);
  // Packs the rows of a source with row strides of their own into
  // stagedSource (as large as the packed frame).
  void StageSourceRows(const SourceDesc& src);
  // View v's luma and chroma kernels enqueued: into its outputs, or in the
  // quad layout into its quarter of clFrame unless the views are merged on
  // the device (the outputs it writes must exist).
  bool EnqueueRemapKernels(const FramePlan& plan, int v);
  // The luma and chroma kernels of all four quad views in one launch each,
  // each view into its quarter of clFrame (gpu/quad_launch.cpp); every
  // view's tables must be on the device.
  bool EnqueueQuadRemapKernels(const FramePlan& plan);
  bool SpliceDualTablesByGPU(const FramePlan& plan);
  // The two half-turn dual tables on the device turned as the processor's
  // bands turn them: each band's rows shifted by the panorama's columns
  // and continued by the other view's, the views exchanged from 180
  // degrees on. Runs before the splice.
  bool TurnDualTablesByGPU(const FramePlan& plan, int32_t shift);

  // A new frame: its source is uploaded once, by the first view that needs it.
  void BeginFrame() {
    sourceUploadPending = true;
    for (bool& pending : quadViewPending_) pending = false;
  }
  // The frame is done: source buffers over the host's frame are released,
  // since the host may free that memory now.
  void EndFrame();

  // --- set-up and teardown (gpu/gpu_setup.cpp) ---
  // OpenCL on when the runtime is loaded and the device is set up; enabled
  // stays set during the set-up so that its failures are reported.
  bool SetUp();
  bool SetGPUBufferDefaults();
  void ReleaseViewGpuBuffers(int v);
  void TearDownGpu();
  void WaitForGpu(); // until the queue, if any, has finished
  // Reports a failed step (gpu/opencl_errors.cpp): the log line and
  // "error.txt", then every OpenCL object is released and the path is off.
  void ReportOpenCLError(const char* message, int32_t status);

  // --- kernels (gpu/kernel_program.cpp) ---
  bool CreateKernelFunctions(cl_context context, cl_device_id device);
  // The same, with the status of the build that failed in *status (may be null).
  bool CreateKernelSet(cl_context context, cl_device_id device, cl_int* status);
  uint32_t ReleaseKernelFunctions();

  // --- devices (gpu/device_selection.cpp) ---
  int32_t GetDeviceAmount();
  void GetDeviceName(int32_t index, char* buffer);
  void GetCurrentDevice(char* buffer);
  void SetCurrentDevice(const char* label);
  bool ChooseDefaultDevice(cl_int* lastStatus);

  // OpenCL is on for this engine (it may still leave a frame to the processor).
  bool enabled = true;
  // A device was selected since the last set-up: the next enable step rebuilds on it.
  bool deviceChanged = false;
  // The frame's source has not been uploaded yet.
  bool sourceUploadPending = false;
  // The rows of the frame in progress packed, for a source with row
  // strides of its own: what the device reads instead (kept from frame to
  // frame, as large as the last such frame).
  std::vector<uint8_t> stagedSource;
  // Treat the device as one that does not share host memory, whatever it
  // reports: the source is copied up and the quad views are merged on the
  // device. Read when the device is set up; tests set it to take those
  // paths on a runtime whose device shares host memory.
  bool ignoreHostUnifiedMemory = false;
  // The availability probe the first frame runs; tests may replace it.
  bool (*openCLProbe)() = RunOpenCLProbe;
  OpenCLState state;
  COruOpenCLWrapper* runtime = nullptr; // owned, never null

private:
  // Per view: the rows of the table built last cross the source rows
  // (ViewRowsCrossSourceRows of its mapper), so its nearest luma runs in
  // tiles.
  bool rowsCross_[kViewCount] = {false, false, false, false};
  // Per view: a quad view to be written into its quarter of the frame
  // whose kernels wait for ComposeQuad (cleared by it and by BeginFrame).
  bool quadViewPending_[kViewCount] = {false, false, false, false};
  // The kernels of the pending quad views enqueued: one launch each for
  // luma and chroma when all four are pending, each view's own otherwise.
  bool EnqueuePendingQuadViews(const FramePlan& plan);
  struct HostOutput {
    cl_mem buffer; // made with CL_MEM_USE_HOST_PTR over host
    size_t bytes;
    uint8_t* host;
  };
  // Brings the results of one or two outputs to the host memory they wrap,
  // by mapping and unmapping them; *inPlace tells whether the device writes
  // that memory directly (no mapping needed after this).
  bool MapOutputsToHost(std::initializer_list<HostOutput> outputs, bool* inPlace);
  // The quad frame buffer of view 0's frame: over its destination when
  // the views are written into their quarters, the device's own when they
  // are merged; made anew when the destination moved or changed its size.
  bool QuadFrameBuffer(const ImageDesc& out);
  // The quad views rendered into clDstY[v] and clDstUV[v] merged into
  // clFrame by the Merge and MergeUV kernels and read back into the
  // caller's frame; rendered[v] false lends another view's buffers to the
  // merge (that quarter is filled afterwards).
  bool MergeQuadViewsByGPU(const FramePlan& plan, const bool rendered[kGpuViewCount]);
  // The quad views are merged on the device and read back once (a device
  // that does not share host memory), instead of being written into their
  // quarters of a frame over the caller's memory.
  bool QuadMergedOnDevice() const { return !state.hostUnified; }
  // Sets the kernel's arguments 0, 1, ... to the given buffers, calling
  // the runtime only for those that differ from the ones set last; the
  // first failing status, or CL_SUCCESS.
  cl_int SetKernelBuffers(KernelId kernel, std::initializer_list<cl_mem> buffers);
  // Sets the kernel's arguments first, first + 1, ... to the given
  // integers, likewise only those that differ from the ones set last.
  cl_int SetKernelValues(KernelId kernel, cl_uint first, std::initializer_list<cl_int> values);
  // Forgets the arguments set to a released buffer, since a new buffer may
  // come back with its handle.
  void ForgetKernelArguments(cl_mem released);
  // Releases a buffer when present and clears the field.
  void Release(cl_mem* buffer);
  // The failure exit of every step: the queue is drained first, so no
  // transfer still reads host memory and no kernel still writes the
  // caller's destination while the processor takes over; then the failure
  // is reported (which releases everything). Returns false.
  bool FailAfterWaiting(const char* message, cl_int status);
};

#endif
