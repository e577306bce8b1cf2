// FrameRenderer: the frame road's state and steps. It holds the frame's
// plan, the views' tables, mappers and view buffers, the refinement state
// of quality level 0, the two backends (the processor and the OpenCL
// backend, or a device backend given to it) and the one that runs the
// frame, and decides that backend in one place (ChooseFrameBackend). It
// reads the host-facing settings it is given (EngineSettings) and writes
// back only what a frame measures (the navigation limits, the projection
// in force). The engine owns one and forwards its frame operations to it.
#ifndef ORU_ENGINE_FRAME_RENDERER_H
#define ORU_ENGINE_FRAME_RENDERER_H

#include <cstdint>
#include <memory>

#include "OruFishEye.h"
#include "geometry/remap_table.h"
#include "geometry/view_mapper.h"
#include "remap/frame_plan.h"
#include "remap/processor_backend.h"
#include "remap/view_placement.h"
#include "engine/engine_settings.h"
#include "engine/render_stats.h"
#include "engine/view_pass.h"

class OpenCLBackend;

class FrameRenderer : private ViewPass {
public:
  // With `device`, the frames the OpenCL backend would produce (OpenCL on,
  // formats the kernels produce) go to that backend instead; the OpenCL
  // backend still keeps the enable policy and the device.
  FrameRenderer(EngineSettings& settings, std::unique_ptr<Backend> device);
  ~FrameRenderer();
  FrameRenderer(const FrameRenderer&) = delete;
  FrameRenderer& operator=(const FrameRenderer&) = delete;

  // One frame, after the core's checks and its first-frame set-up: the
  // frame's backend (from the host's request, kept in *openCLRequest), the
  // pending options, the frame plan, the layout's views on the chosen
  // backend, then the navigation limits. With `direct` (the host's
  // destination planes, when they do not lie as one packed frame) a frame
  // of one view (or of quadrants tiling it) on the processor is written
  // there instead, row by row through its strides: true when it was.
  bool ProcessFrame(const OruPlanes& src, uint32_t dstWidth, uint32_t dstHeight, ColorFormat dstFormat,
                    uint8_t* dstBuffer, bool* openCLRequest, const ViewPlacement* direct = nullptr);
  // The pending options put in force; a new layout frees the memory of the
  // views it had.
  void ApplyPendingOptions(int32_t srcWidth, int32_t srcHeight);
  // The frame's plan (PlanFrame) takes the place of the last one; the
  // arrays of views whose source or shape changed are freed.
  void SetupFrame(const OruPlanes& src, uint32_t dstWidth, uint32_t dstHeight, ColorFormat dstFormat,
                  uint8_t* dstBuffer);

  // --- the frame's backend, decided here only ---
  // The first frame: the configuration file's choice (or the host's), the
  // probe and the set-up; *request takes the outcome.
  void ConfigureFirstFrame(bool* request);
  // The host's request applied: a switch sets the device up or tears it
  // down, a newly selected device is set up anew.
  void SetOpenCLEnabled(bool* request);
  // The host's switch between frames: OpenCL only where the process's
  // probe allows it (ProbeAllowsOpenCL), then SetOpenCLEnabled.
  void SwitchOpenCL(bool* request);
  bool GetOpenCLEnabled() const;
  // The backend of this frame: the probe run when the host wants OpenCL
  // and none ran in the process yet, the host's request applied, then the
  // processor for pairs of formats the kernels do not produce.
  void ChooseFrameBackend(bool* openCLRequest, int32_t srcFormat, int32_t dstFormat);

  // The destination's black luma and neutral chroma, when setup left them
  // to do: in the packed frame, or in the rows of `direct`.
  void ClearDestination(const ViewPlacement* direct = nullptr);
  // After a frame: the navigation limits measured again when they are due.
  void RefreshNavigationLimits();

  // What the frame road did and what each view holds.
  RenderStats Stats() const;
  // The last frame's views, copied for a conversion, a drag or a save.
  FrameGeometry LastFrameGeometry() const;
  // Before the frame, while no ellipse is known (EngineSettings::AutoDetectEllipse).
  void AutoDetectEllipse(const FrameDesc* frame);

  // The OpenCL backend (a component with its own interface,
  // gpu/opencl_backend.h): the engine's OpenCL operations go to it, and it
  // is the one seam through which tests drive the device.
  OpenCLBackend& DeviceBackend() { return *openclBackend; }
  const OpenCLBackend& DeviceBackend() const { return *openclBackend; }

  // Tables with more entries than this fail as an allocation failure
  // (bounds the memory a view may take).
  void LimitTableEntries(int64_t entries) { maxTableEntries = entries; }

  // Test seam for the tests that stage a frame's state by hand (a plan
  // without a frame, tables of their own, the processor's walk cache):
  // the plan in force, a view's host-side table and mapper, the processor.
  FramePlan& Plan() { return plan; }
  const FramePlan& Plan() const { return plan; }
  RemapTable& Table(int v) { return remap[v]; }
  const RemapTable& Table(int v) const { return remap[v]; }
  ViewMapper& Mapper(int v) { return mappers[v]; }
  ProcessorBackend& Processor() { return processor; }

private:
  // The layout on the frame's backend; when a step on the device fails,
  // the whole frame again on the processor. With `direct`, see ProcessFrame.
  bool ProcessLayout(const ViewPlacement* direct);
  // The applied layout's views on one backend; false when a step failed.
  bool RunLayout(Backend& backend);
  // Whether the backend's table of view v was built for the view's key in
  // the plan (and can be read by this frame).
  bool ViewTableReusable(const Backend& backend, int v) const;
  void FreeViewTables(int v); // the four remap arrays, set to null
  // The view's tables wherever they live: the host's arrays and the
  // view's device buffers.
  void DropViewTables(int v);
  void FreeViewBuffer(int v);
  int32_t Now() const;

  // The per-view pass for the layouts (ViewPass).
  ViewResult ProduceView(Backend& backend, int v) override;
  bool EnsureViewTables(int v, int64_t entries, int64_t chromaEntries) override;
  void ResolveMapper(int v) override;
  bool BuildViewTable(Backend& backend, int v, int skip) override;
  uint8_t* ViewBuffer(int v, int64_t bytes) override;

  EngineSettings& settings_;
  // What frame setup decided for the frame in progress (or the last one).
  FramePlan plan;
  RemapTable remap[kViewCount];
  // Each view's transform chain resolved for the table built last.
  ViewMapper mappers[kViewCount];
  uint8_t* viewBuffer[kViewCount] = {nullptr, nullptr, nullptr, nullptr};
  int32_t viewBufferSize[kViewCount] = {0, 0, 0, 0}; // bytes allocated in viewBuffer
  int32_t lastDualRotation = 180;
  RefineState refineState[kViewCount] = {RefineNotBuilt, RefineNotBuilt, RefineNotBuilt, RefineNotBuilt};
  int32_t lastPassTime[kViewCount] = {0, 0, 0, 0};
  // The two backends and the one that runs the frame in progress.
  ProcessorBackend processor;
  std::unique_ptr<OpenCLBackend> openclBackend; // never null
  Backend* backend = &processor;
  // Table builds per view (either backend) and the backend that produced
  // the last frame, for Stats.
  int32_t tableBuilds[kViewCount] = {0, 0, 0, 0};
  FrameBackendKind lastBackend = FrameBackendKind::None;
  // The backend of the device's frames: the OpenCL backend, or the one
  // given to the constructor.
  std::unique_ptr<Backend> injectedDevice_;
  Backend* device_ = nullptr;
  int64_t maxTableEntries = INT64_MAX; // LimitTableEntries
};

#endif
