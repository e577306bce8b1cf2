// FishEyeInstance: the dewarping engine. A core owns at most one and
// forwards its operations to it. The engine has no lock of its own: the
// core's lock covers construction, destruction and the locked operations.
//
// The road of one frame through the engine and its backends is mapped in
// README.md ("Layout of the source").
// The host-facing settings (options, navigation, calibration, conversions)
// are an EngineSettings the engine forwards to; a frame reads them as
// plain records (engine/frame_settings.h).
#ifndef ORU_ENGINE_FISH_EYE_INSTANCE_H
#define ORU_ENGINE_FISH_EYE_INSTANCE_H

#include <cstdint>
#include <memory>
#include <string>

#include "OruFishEye.h"
#include "config/config_lines.h"
#include "geometry/image_desc.h"
#include "geometry/lens_model.h"
#include "geometry/remap_table.h"
#include "remap/frame_plan.h"
#include "remap/processor_backend.h"
#include "remap/view_placement.h"
#include "platform/core_lock.h"
#include "engine/engine_settings.h"
#include "engine/frame_settings.h"
#include "engine/render_stats.h"
#include "engine/view_pass.h"

class OpenCLBackend;
struct _cl_context;
struct _cl_device_id;

class FishEyeInstance : private ViewPass {
public:
  FishEyeInstance();
  // With `device`, the frames the OpenCL backend would produce (OpenCL on,
  // formats the kernels produce) go to that backend instead; the OpenCL
  // backend still keeps the enable policy and the device. For tests that
  // inject a backend that fails on purpose.
  explicit FishEyeInstance(std::unique_ptr<Backend> device);
  virtual ~FishEyeInstance();
  FishEyeInstance(const FishEyeInstance&) = delete;
  FishEyeInstance& operator=(const FishEyeInstance&) = delete;

  // --- frame road (engine/) ---
  // One frame, after the core's checks and its first-frame set-up: the
  // frame's backend (from the host's request, kept in *openCLRequest), the
  // pending options, the frame plan, the layout's views on the chosen
  // backend, then the navigation limits.
  void ProcessFrame(const FrameDesc* src, uint32_t dstWidth, uint32_t dstHeight, ColorFormat dstFormat,
                    uint8_t* dstBuffer, bool* openCLRequest);
  // The same for a source whose planes lie anywhere with strides of their
  // own (the U and V planes of a planar frame sharing one stride), checked
  // by the core; the destination laid out as ProcessFrame writes it. With
  // `direct` (the host's destination planes, when they do not lie as one
  // packed frame) a frame of one view on the processor is written there
  // instead, row by row through its strides: true when it was.
  bool ProcessFrame(const OruPlanes& src, uint32_t dstWidth, uint32_t dstHeight, ColorFormat dstFormat,
                    uint8_t* dstBuffer, bool* openCLRequest, const ViewPlacement* direct = nullptr);
  void ApplyPendingOptions(int32_t srcWidth, int32_t srcHeight);
  // The frame's plan (PlanFrame) takes the place of the last one; the
  // arrays of views whose source or shape changed are freed.
  void SetupFrame(const FrameDesc* src, uint32_t dstWidth, uint32_t dstHeight, ColorFormat dstFormat,
                  uint8_t* dstBuffer);
  void SetupFrame(const OruPlanes& src, uint32_t dstWidth, uint32_t dstHeight, ColorFormat dstFormat,
                  uint8_t* dstBuffer);
  // The layout on the frame's backend; when a step on the device fails,
  // the whole frame again on the processor.
  // With `direct`, a frame of one view on the processor goes there (see
  // ProcessFrame): true when it did.
  bool ProcessLayout(const ViewPlacement* direct = nullptr);
  // The applied layout's views on one backend; false when a step failed.
  bool RunLayout(Backend& backend);
  // Whether the backend's table of view v was built for the view's key in
  // the plan (and can be read by this frame).
  bool ViewTableReusable(const Backend& backend, int v) const;
  // The destination's black luma and neutral chroma, when setup left them
  // to do: in the packed frame, or in the rows of `direct`.
  void ClearDestination(const ViewPlacement* direct = nullptr);
  void FreeViewTables(int v);          // the four remap arrays, set to null
  // The view's tables wherever they live: the host's arrays and the
  // view's device buffers.
  void DropViewTables(int v);
  void FreeViewBuffer(int v);
  int32_t Now() const;

  // What the frame road did: builds per view, the last frame's backend,
  // the views' keys.
  RenderStats Stats() const;

  // The per-view pass and its helpers for the layouts (engine/process_view.cpp,
  // engine/layout.cpp).
  ViewResult ProduceView(Backend& backend, int v) override;
  bool EnsureViewTables(int v, int64_t entries, int64_t chromaEntries) override;
  void ResolveMapper(int v) override;
  bool BuildViewTable(Backend& backend, int v, int skip) override;
  uint8_t* ViewBuffer(int v, int64_t bytes) override;

  // --- host-facing settings (engine/engine_settings.h) ---
  // The interface's operations on the settings, forwarded; the ones that
  // convert or save take the last frame's views (LastFrameGeometry).
  EngineSettings& Settings() { return settings_; }
  const EngineSettings& Settings() const { return settings_; }
  OruFEOption* GetViewOptions() { return settings_.PendingOptions(); }
  void SetViewOptions(const OruFEOption* options) { settings_.SetViewOptions(options); }
  uint32_t SetLayoutMode(uint32_t mode) { return settings_.SetLayoutMode(mode); }
  uint32_t SetMountMode(uint32_t mode) { return settings_.SetMountMode(mode); }
  void SetQualityLevel(int32_t level) { settings_.SetQualityLevel(level); }
  int32_t GetQualityLevel() const { return settings_.GetQualityLevel(); }
  uint32_t SetFisheyeFov(int32_t degrees) { return settings_.SetFisheyeFov(degrees); }
  int32_t GetFisheyeFov() const { return settings_.GetFisheyeFov(); }
  void SetProjectionType(int32_t type) { settings_.SetProjectionType(type); }
  int32_t GetProjectionType() const { return settings_.GetProjectionType(); }
  void GetNavigationLimits(uint32_t* tilt, uint32_t* wallPan, uint32_t* zoom) const {
    settings_.GetNavigationLimits(tilt, wallPan, zoom);
  }
  void SetNavigationLimits(uint32_t tilt, uint32_t wallPan, uint32_t zoom) {
    settings_.SetNavigationLimits(tilt, wallPan, zoom);
  }
  uint32_t ViewToFisheye(int32_t x, int32_t y, int32_t* fx, int32_t* fy, int32_t view) const {
    return settings_.ViewToFisheye(LastFrameGeometry(), x, y, fx, fy, view);
  }
  int32_t ViewToFisheyeWithOptions(const OruFEOption* options, int32_t view, int32_t x, int32_t y, int32_t* fx,
                                   int32_t* fy) const {
    return settings_.ViewToFisheyeWithOptions(LastFrameGeometry(), options, view, x, y, fx, fy);
  }
  int32_t SetViewAngles(float pan, float tilt, float zoom, int32_t view) {
    return settings_.SetViewAngles(pan, tilt, zoom, view);
  }
  int32_t MoveView(float pan, float tilt, float zoom, int32_t view, int32_t step) {
    return settings_.MoveView(pan, tilt, zoom, view, step);
  }
  int32_t GetViewAngles(float* pan, float* tilt, float* zoom, int32_t view) const {
    return settings_.GetViewAngles(pan, tilt, zoom, view);
  }
  int32_t LookAtFisheyePoint(int32_t x, int32_t y, int32_t view) { return settings_.LookAtFisheyePoint(x, y, view); }
  int32_t DragView(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t view) {
    return settings_.DragView(LastFrameGeometry(), x0, y0, x1, y1, view);
  }
  void SetCalibrationEllipse(float centerX, float centerY, float horizontalRadius, float verticalRadius,
                             float rotateAngle) {
    settings_.SetCalibrationEllipse(centerX, centerY, horizontalRadius, verticalRadius, rotateAngle);
  }
  void GetCalibrationEllipse(float out[5]) const { settings_.GetCalibrationEllipse(out); }
  void SetCalibrationString(const char* text) { settings_.SetCalibrationString(text); }
  void GetCalibrationString(char* buffer) const { settings_.GetCalibrationString(buffer); }
  void SaveCalibrationFile(const char* fileName, bool withEllipse) const {
    settings_.SaveCalibrationFile(LastFrameGeometry(), fileName, withEllipse);
  }
  int32_t LoadCalibrationFile(const char* fileName) { return settings_.LoadCalibrationFile(fileName); }
  // The extension ids' settings: the configuration file's record, the
  // lens model and the lens status.
  void DescribeConfigFile(OruConfigFile* record) const { settings_.DescribeConfigFile(record); }
  bool SetLensModel(const LensModelParams& params) { return settings_.SetLensModel(params); }
  LensModelParams GetLensModel() const { return settings_.GetLensModel(); }
  void DescribeLensStatus(OruLensStatus* status) const { settings_.DescribeLensStatus(status); }
  // Before the frame, while no ellipse is known (EngineSettings::AutoDetectEllipse).
  void AutoDetectEllipse(const FrameDesc* frame);
  // The last frame's views, copied for a conversion, a drag or a save.
  FrameGeometry LastFrameGeometry() const;
  // After a frame: the navigation limits measured again when they are due.
  void RefreshNavigationLimits();

  // --- backend choice (engine/frame_backend.cpp) ---
  bool GetOpenCLEnabled() const; // engine/instance_settings.cpp
  void ConfigureFirstFrame(bool* request);
  void SetOpenCLEnabled(bool* request);
  // The backend of this frame: the host's request applied (set-up or
  // teardown, a new device), then the processor for pairs of formats the
  // kernels do not produce.
  void ChooseFrameBackend(bool* openCLRequest, int32_t srcFormat, int32_t dstFormat);
  // The OpenCL operations of the core's interface, forwarded to the OpenCL backend.
  void ReportOpenCLError(const char* message, int32_t status);
  bool CreateKernelFunctions(_cl_context* context, _cl_device_id* device);
  uint32_t ReleaseKernelFunctions();
  int32_t GetDeviceAmount();
  void GetDeviceName(int32_t index, char* buffer);
  void GetCurrentDevice(char* buffer);
  void SetCurrentDevice(const char* label);

  // --- fields ---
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

  // Test hook: tables with more entries than this fail as an allocation
  // failure (bounds the memory a view may take).
  void LimitTableEntries(int64_t entries) { maxTableEntries = entries; }

  // The OpenCL backend (a component with its own interface,
  // gpu/opencl_backend.h): the one seam through which tests drive the
  // device, its runtime and its enable policy.
  OpenCLBackend& DeviceBackend() { return *openclBackend; }
  const OpenCLBackend& DeviceBackend() const { return *openclBackend; }

  // The two backends and the one that runs the frame in progress.
  ProcessorBackend processor;
  OpenCLBackend* openclBackend = nullptr; // owned, never null
  Backend* backend = &processor;

private:
  // --- host-facing settings ---
  EngineSettings settings_;
  // --- frame road ---
  // Table builds per view (either backend) and the backend that produced
  // the last frame, for Stats.
  int32_t tableBuilds[kViewCount] = {0, 0, 0, 0};
  FrameBackendKind lastBackend = FrameBackendKind::None;
  // The backend of the device's frames: the OpenCL backend, or the one
  // given to the constructor.
  std::unique_ptr<Backend> injectedDevice_;
  Backend* device_ = nullptr;
  // The table-entry limit (LimitTableEntries).
  int64_t maxTableEntries = INT64_MAX;
};

#endif
