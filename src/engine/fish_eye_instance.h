// FishEyeInstance: the dewarping engine. A core owns at most one and
// forwards its operations to it. The engine has no lock of its own: the
// core's lock covers construction, destruction and the locked operations.
//
// The road of one frame through the engine and its backends is mapped in
// README.md ("Layout of the source"); its state and steps are the
// engine's FrameRenderer (engine/frame_renderer.h).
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
#include "engine/frame_renderer.h"

class OpenCLBackend;
struct _cl_context;
struct _cl_device_id;

class FishEyeInstance {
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

  // --- frame road (engine/frame_renderer.h) ---
  // One frame after the core's checks and its first-frame set-up
  // (FrameRenderer::ProcessFrame); the packed frame of a FrameDesc, or
  // planes with strides of their own checked by the core.
  void ProcessFrame(const FrameDesc* src, uint32_t dstWidth, uint32_t dstHeight, ColorFormat dstFormat,
                    uint8_t* dstBuffer, bool* openCLRequest);
  bool ProcessFrame(const OruPlanes& src, uint32_t dstWidth, uint32_t dstHeight, ColorFormat dstFormat,
                    uint8_t* dstBuffer, bool* openCLRequest, const ViewPlacement* direct = nullptr) {
    return renderer_.ProcessFrame(src, dstWidth, dstHeight, dstFormat, dstBuffer, openCLRequest, direct);
  }
  void ApplyPendingOptions(int32_t srcWidth, int32_t srcHeight) { renderer_.ApplyPendingOptions(srcWidth, srcHeight); }
  void SetupFrame(const FrameDesc* src, uint32_t dstWidth, uint32_t dstHeight, ColorFormat dstFormat,
                  uint8_t* dstBuffer);
  void SetupFrame(const OruPlanes& src, uint32_t dstWidth, uint32_t dstHeight, ColorFormat dstFormat,
                  uint8_t* dstBuffer) {
    renderer_.SetupFrame(src, dstWidth, dstHeight, dstFormat, dstBuffer);
  }
  void ClearDestination() { renderer_.ClearDestination(); }
  // What the frame road did: builds per view, the last frame's backend,
  // the views' keys, what each view holds.
  RenderStats Stats() const { return renderer_.Stats(); }
  // Tables with more entries than this fail as an allocation failure.
  void LimitTableEntries(int64_t entries) { renderer_.LimitTableEntries(entries); }
  // The frame road itself: the OpenCL backend (DeviceBackend) and the
  // documented test seam for staged states are reached through it.
  FrameRenderer& Renderer() { return renderer_; }
  const FrameRenderer& Renderer() const { return renderer_; }
  OpenCLBackend& DeviceBackend() { return renderer_.DeviceBackend(); }
  const OpenCLBackend& DeviceBackend() const { return renderer_.DeviceBackend(); }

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
  void AutoDetectEllipse(const FrameDesc* frame) { renderer_.AutoDetectEllipse(frame); }
  // The last frame's views, copied for a conversion, a drag or a save.
  FrameGeometry LastFrameGeometry() const { return renderer_.LastFrameGeometry(); }
  // After a frame: the navigation limits measured again when they are due.
  void RefreshNavigationLimits() { renderer_.RefreshNavigationLimits(); }

  // --- backend choice (FrameRenderer) ---
  bool GetOpenCLEnabled() const { return renderer_.GetOpenCLEnabled(); }
  void ConfigureFirstFrame(bool* request) { renderer_.ConfigureFirstFrame(request); }
  void SetOpenCLEnabled(bool* request) { renderer_.SetOpenCLEnabled(request); }
  void SwitchOpenCL(bool* request) { renderer_.SwitchOpenCL(request); }
  // The OpenCL operations of the core's interface, forwarded to the OpenCL backend.
  void ReportOpenCLError(const char* message, int32_t status);
  bool CreateKernelFunctions(_cl_context* context, _cl_device_id* device);
  uint32_t ReleaseKernelFunctions();
  int32_t GetDeviceAmount();
  void GetDeviceName(int32_t index, char* buffer);
  void GetCurrentDevice(char* buffer);
  void SetCurrentDevice(const char* label);

private:
  // The host-facing settings, then the frame road that reads them (made
  // after them and gone before them).
  EngineSettings settings_;
  FrameRenderer renderer_;
};

#endif
