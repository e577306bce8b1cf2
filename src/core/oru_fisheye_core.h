// OruFishEyeCore: the object behind IOruFishEyeCore. It owns at most one
// engine, checks the host's arguments, takes its lock for the operations
// that touch shared engine state and forwards everything to the engine.
#ifndef ORU_CORE_ORU_FISHEYE_CORE_H
#define ORU_CORE_ORU_FISHEYE_CORE_H

#include <cstdint>
#include <vector>

#include "OruFishEye.h"
#include "platform/core_lock.h"
#include "platform/diagnostic_sink.h"

class FishEyeInstance;
struct ViewPlacement;

class OruFishEyeCore final : public IOruFishEyeCore {
public:
  OruFishEyeCore();
  ~OruFishEyeCore() override;
  OruFishEyeCore(const OruFishEyeCore&) = delete;
  OruFishEyeCore& operator=(const OruFishEyeCore&) = delete;

  int32_t CreateInstance() override;
  int32_t ReleaseInstance() override;
  int32_t ProcessFrame(const FrameDesc* src, uint32_t dstWidth, uint32_t dstHeight, ColorFormat dstFormat,
                       uint8_t* dstBuffer, uint32_t reserved) override;
  OruFEOption* GetViewOptions() override;
  void SetProperty(const int32_t* id, void* value) override;
  void GetProperty(const int32_t* id, void* value) override;
  void SetQualityLevel(uint32_t level) override;
  int32_t GetQualityLevel() override;
  void RequestOpenCL(bool enable) override;
  bool IsOpenCLRequested() override;
  int32_t GetDeviceAmount() override;
  void GetDeviceName(uint32_t index, char* buffer) override;
  void SetCurrentDevice(const char* name) override;
  void GetCurrentDevice(char* buffer) override;
  void GetCalibrationEllipse(float* out) override;
  void DetectEllipse(const FrameDesc* frame, CalibrationEllipse* out) override;
  void SetCalibrationEllipse(float centerX, float centerY, float radiusX, float radiusY, float angle) override;
  void GetNavigationLimits(uint32_t* tilt, uint32_t* wallPan, uint32_t* zoom) override;
  void SetNavigationLimits(uint32_t tilt, uint32_t wallPan, uint32_t zoom) override;
  uint32_t SetFisheyeFov(int32_t degrees) override;
  int32_t GetFisheyeFov() override;
  void SetProjectionType(int32_t type) override;
  int32_t GetProjectionType() override;
  uint32_t ViewToFisheye(int32_t x, int32_t y, int32_t* fisheyeX, int32_t* fisheyeY, int32_t view) override;
  int32_t ViewToFisheyeWithOptions(const OruFEOption* options, int32_t view, int32_t x, int32_t y,
                                   int32_t* fisheyeX, int32_t* fisheyeY) override;
  int32_t LookAtFisheyePoint(int32_t x, int32_t y, int32_t view) override;
  void SaveCalibrationFile(const char* fileName, bool withEllipse) override;
  int32_t LoadCalibrationFile(const char* fileName) override;
  void SetCalibrationString(const char* text) override;
  int32_t CreateKernelFunctions(_cl_context* context, _cl_device_id* device) override;
  uint32_t ReleaseKernelFunctions() override;
  int32_t SetViewAngles(float pan, float tilt, float zoom, int32_t view) override;
  int32_t MoveView(float pan, float tilt, float zoom, int32_t view) override;
  uint32_t SetLayoutMode(uint32_t mode) override;
  uint32_t SetMountMode(uint32_t mode) override;
  int32_t DragView(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t view) override;
  void GetCalibrationString(char* buffer) override;
  void SetViewOptions(const OruFEOption* options) override;
  int32_t GetViewAngles(float* pan, float* tilt, float* zoom, int32_t view) override;

  // Read by tests through the internal library.
  FishEyeInstance* Instance() const { return instance; }
  bool FirstFramePending() const { return firstFrame; }

private:
  // The ids from 100 on (PropertyExtensionId), each with its versioned
  // record; core/extension_properties.cpp.
  void SetExtensionProperty(int32_t id, void* value);
  void GetExtensionProperty(int32_t id, void* value);

  // Holds the core lock for one locked operation, on every exit path, and
  // sends the lines the operation writes to the core's channel.
  class Guard {
  public:
    explicit Guard(OruFishEyeCore* core);
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

  private:
    OruFishEyeCore* core_;
    LogScope scope_;
  };

  // Where the lines of this core's calls go (PropertyLogSink). Unlocked
  // operations set it as the thread's channel with a LogScope of their own.
  LogChannel logChannel;

  // PropertyProcessPlanes: the frame's checks, then the frame; false when
  // it was refused (nothing written). Locked.
  bool ProcessPlanes(const OruPlanesFrame& frame);

  CoreLock lock;
  FishEyeInstance* instance = nullptr;
  bool openCLRequested = true;
  bool firstFrame = true;
  // Room, kept from frame to frame, for what a frame of planes cannot be
  // read or written in place as: a planar source whose U and V strides
  // differ (its chroma repacked), a destination whose planes do not lie as
  // one packed frame, for the layouts and paths that do not write the
  // host's rows themselves (written here, then copied out row by row).
  std::vector<uint8_t> planesScratch;

private:
  // One checked frame: lens detection, the first frame's set-up, the
  // probe, then the engine (with `direct`, see FishEyeInstance::ProcessFrame:
  // true when the frame was written there).
  bool RunFrame(const OruPlanes& src, uint32_t dstWidth, uint32_t dstHeight, ColorFormat dstFormat,
                uint8_t* dstBuffer, const ViewPlacement* direct = nullptr);
};

// The checks ProcessFrame makes before touching anything: the source frame
// and the destination must be described completely, their byte sizes
// must fit the 32-bit offsets of the remap tables, and the pair of formats
// must be one the remap can copy (YUV into YUV, packed into the same
// packed format).
bool IsValidFrameRequest(const FrameDesc* src, uint32_t dstWidth, uint32_t dstHeight, int32_t dstFormat,
                         const uint8_t* dstBuffer);

#endif
