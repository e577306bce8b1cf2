// OruFishEye: the public interface of the fisheye dewarping library.
//
// A host loads libOruFishEye.so, obtains one core per video stream from
// GetOruFishEyeCore(), calls CreateInstance() once, then ProcessFrame() for
// every decoded frame, and finally ReleaseInstance() and DeleteFishEyeCore().
//
// This header is self-contained: it needs no OpenCL headers. The two OpenCL
// handle types of slot 29 are declared as the standard opaque structs.
#ifndef ORU_FISHEYE_H
#define ORU_FISHEYE_H

#include <cstddef>
#include <cstdint>

struct _cl_context;
struct _cl_device_id;

// Pixel format of a source frame or of the destination buffer.
// Chroma planes are always ceil(w/2) x ceil(h/2).
enum ColorFormat : int32_t {
  ColorFormatYUV420 = 0,   // planar: Y plane, U plane, V plane
  ColorFormatPacked24 = 1, // one plane, 3 bytes per pixel
  ColorFormatPacked32 = 2, // one plane, 4 bytes per pixel
  ColorFormatNV12 = 3,     // Y plane, then one plane of interleaved U,V pairs
};

// Arrangement of the output picture (OruFEOption::layoutMode).
enum LayoutMode : int32_t {
  LayoutSingle = 0,        // one view filling the output
  LayoutQuad = 1,          // four views in a 2 x 2 grid
  LayoutDualPerimeter = 2, // the lens circle as two stacked panorama bands
};

// How the camera is mounted (OruFEOption::mountMode).
enum MountMode : int32_t {
  MountWall = 0,    // lens axis horizontal
  MountCeiling = 1, // lens looking down
  MountFloor = 2,   // lens looking up
};

// View projections as the interface numbers them (SetProjectionType).
enum ViewProjection : int32_t {
  ViewProjectionRectilinear = 1,
  ViewProjectionEquirectangular = 2,
  ViewProjectionMercator = 3,
  ViewProjectionMiller = 4,
  ViewProjectionPanini = 5,
};

// First argument of SetProperty / GetProperty, passed by address.
enum PropertyId : int32_t {
  PropertyQualityLevel = 0,       // int32
  PropertyOpenCLEnabled = 1,      // bool (8-bit); Set writes the resulting state back
  PropertyDeviceAmount = 2,       // Get: int32 device count
  PropertyDeviceName = 3,         // Set: device label; Get: DeviceNameRequest
  PropertyCurrentDevice = 4,      // Get: char buffer (1024 bytes)
  PropertyCalibrationEllipse = 5, // five floats
};

// Value record of GetProperty(PropertyDeviceName).
struct DeviceNameRequest {
  int32_t index;
  char* buffer; // 1024 bytes; nothing is written when null
};

// The host's description of a source frame.
struct FrameDesc {
  int32_t width;
  int32_t height;
  int32_t format;   // ColorFormat
  uint8_t* plane0;  // luma, or the packed pixels
  uint8_t* plane1;  // chroma plane(s); null: the chroma follows plane 0
};

// The lens image as an ellipse, in fractions of the frame size.
struct CalibrationEllipse {
  float centerX;
  float centerY;
  float horizontalRadius;
  float verticalRadius;
  float rotateAngle; // radians
};

// The view options record. Hosts read and write it in place by position:
// a virtual destructor, then 23 int32 fields in this fixed order.
class OruFEOption {
public:
  OruFEOption() = default;
  OruFEOption(const OruFEOption&) = default;
  OruFEOption& operator=(const OruFEOption&) = default;
  virtual ~OruFEOption() = default;

  int32_t reserved1 = 0;
  int32_t reserved2 = 0;
  int32_t reserved3 = 0;
  int32_t reserved4 = 180;
  int32_t reserved5 = 180;
  int32_t mountMode = MountCeiling;
  int32_t layoutMode = LayoutDualPerimeter;
  int32_t wallPan[4] = {0, 0, 0, 0};
  int32_t tilt[4] = {0, 0, 0, 0};
  int32_t pan[4] = {0, 0, 0, 0};
  int32_t zoom[4] = {1, 1, 1, 1};
};

// The 23 value fields of OruFEOption follow the pointer to the virtual table.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
static_assert(sizeof(int32_t) == 4, "int32_t must be 4 bytes");
static_assert(offsetof(OruFEOption, reserved1) == sizeof(void*) + 0 * 4, "reserved1 offset");
static_assert(offsetof(OruFEOption, reserved5) == sizeof(void*) + 4 * 4, "reserved5 offset");
static_assert(offsetof(OruFEOption, mountMode) == sizeof(void*) + 5 * 4, "mountMode offset");
static_assert(offsetof(OruFEOption, layoutMode) == sizeof(void*) + 6 * 4, "layoutMode offset");
static_assert(offsetof(OruFEOption, wallPan) == sizeof(void*) + 7 * 4, "wallPan offset");
static_assert(offsetof(OruFEOption, tilt) == sizeof(void*) + 11 * 4, "tilt offset");
static_assert(offsetof(OruFEOption, pan) == sizeof(void*) + 15 * 4, "pan offset");
static_assert(offsetof(OruFEOption, zoom) == sizeof(void*) + 19 * 4, "zoom offset");
static_assert(sizeof(OruFEOption) == sizeof(void*) + 23 * 4 + (sizeof(void*) == 8 ? 4 : 0),
              "OruFEOption size");
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
static_assert(sizeof(FrameDesc) == 3 * 4 + (sizeof(void*) == 8 ? 4 : 0) + 2 * sizeof(void*),
              "FrameDesc layout");
static_assert(sizeof(CalibrationEllipse) == 5 * 4, "CalibrationEllipse layout");

// The core: one per video stream. The order of the operations is part of
// the binary interface and must never change. Views are numbered 1 to 4.
class IOruFishEyeCore {
public:
  /* 0 */ virtual int32_t CreateInstance() = 0;
  /* 1 */ virtual int32_t ReleaseInstance() = 0;
  /* 2 */ virtual int32_t ProcessFrame(const FrameDesc* src, uint32_t dstWidth, uint32_t dstHeight,
                                       ColorFormat dstFormat, uint8_t* dstBuffer, uint32_t reserved) = 0;
  /* 3 */ virtual OruFEOption* GetViewOptions() = 0;
  /* 4 */ virtual void SetProperty(const int32_t* id, void* value) = 0;
  /* 5 */ virtual void GetProperty(const int32_t* id, void* value) = 0;
  /* 6 */ virtual void SetQualityLevel(uint32_t level) = 0;
  /* 7 */ virtual int32_t GetQualityLevel() = 0;
  /* 8 */ virtual void RequestOpenCL(bool enable) = 0;
  /* 9 */ virtual bool IsOpenCLRequested() = 0;
  /* 10 */ virtual int32_t GetDeviceAmount() = 0;
  /* 11 */ virtual void GetDeviceName(uint32_t index, char* buffer) = 0;
  /* 12 */ virtual void SetCurrentDevice(const char* name) = 0;
  /* 13 */ virtual void GetCurrentDevice(char* buffer) = 0;
  /* 14 */ virtual void GetCalibrationEllipse(float* out) = 0;
  /* 15 */ virtual void DetectEllipse(const FrameDesc* frame, CalibrationEllipse* out) = 0;
  /* 16 */ virtual void SetCalibrationEllipse(float centerX, float centerY, float radiusX,
                                               float radiusY, float angle) = 0;
  /* 17 */ virtual void GetNavigationLimits(uint32_t* tilt, uint32_t* wallPan, uint32_t* zoom) = 0;
  /* 18 */ virtual void SetNavigationLimits(uint32_t tilt, uint32_t wallPan, uint32_t zoom) = 0;
  /* 19 */ virtual uint32_t SetFisheyeFov(int32_t degrees) = 0;
  /* 20 */ virtual int32_t GetFisheyeFov() = 0;
  /* 21 */ virtual void SetProjectionType(int32_t type) = 0;
  /* 22 */ virtual int32_t GetProjectionType() = 0;
  /* 23 */ virtual uint32_t ViewToFisheye(int32_t x, int32_t y, int32_t* fisheyeX, int32_t* fisheyeY,
                                          int32_t view) = 0;
  /* 24 */ virtual int32_t ViewToFisheyeWithOptions(const OruFEOption* options, int32_t view, int32_t x,
                                                     int32_t y, int32_t* fisheyeX, int32_t* fisheyeY) = 0;
  /* 25 */ virtual int32_t LookAtFisheyePoint(int32_t x, int32_t y, int32_t view) = 0;
  /* 26 */ virtual void SaveCalibrationFile(const char* fileName, bool withEllipse) = 0;
  /* 27 */ virtual int32_t LoadCalibrationFile(const char* fileName) = 0;
  /* 28 */ virtual void SetCalibrationString(const char* text) = 0;
  /* 29 */ virtual int32_t CreateKernelFunctions(_cl_context* context, _cl_device_id* device) = 0;
  /* 30 */ virtual uint32_t ReleaseKernelFunctions() = 0;
  /* 31 */ virtual int32_t SetViewAngles(float pan, float tilt, float zoom, int32_t view) = 0;
  /* 32 */ virtual int32_t MoveView(float pan, float tilt, float zoom, int32_t view) = 0;
  /* 33 */ virtual uint32_t SetLayoutMode(uint32_t mode) = 0;
  /* 34 */ virtual uint32_t SetMountMode(uint32_t mode) = 0;
  /* 35 */ virtual int32_t DragView(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t view) = 0;
  /* 36 */ virtual void GetCalibrationString(char* buffer) = 0;
  /* 37 */ virtual void SetViewOptions(const OruFEOption* options) = 0;
  /* 38 */ virtual int32_t GetViewAngles(float* pan, float* tilt, float* zoom, int32_t view) = 0;
  /* 39 */ virtual ~IOruFishEyeCore() = default;
};

#define ORU_FISHEYE_EXPORT extern "C" __attribute__((visibility("default")))

// Creates a core without an engine. Never returns null unless memory runs out.
ORU_FISHEYE_EXPORT IOruFishEyeCore* GetOruFishEyeCore();
// Destroys a core obtained from GetOruFishEyeCore (its engine too). Null is ignored.
ORU_FISHEYE_EXPORT void DeleteFishEyeCore(IOruFishEyeCore* core);

// Types of the two exports, for hosts that resolve them with dlsym.
typedef IOruFishEyeCore* (*GetOruFishEyeCoreFn)();
typedef void (*DeleteFishEyeCoreFn)(IOruFishEyeCore*);

#endif // ORU_FISHEYE_H
