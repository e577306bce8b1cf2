// FishEyeInstance: the dewarping engine. A core owns at most one and
// forwards its operations to it. The engine has no lock of its own: the
// core's lock covers construction, destruction and the locked operations.
//
// The road of one frame through the engine and its backends is mapped in
// README.md ("Layout of the source").
// Everything else an engine does (options, navigation, calibration) lives in engine/.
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
#include "engine/relaxed_field.h"
#include "engine/view_pass.h"

class OpenCLBackend;
struct _cl_context;
struct _cl_device_id;

struct EllipseBox {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// The longest wait, in frames, between two detections that find no lens.
constexpr int32_t kMaxDetectionWait = 16;

// Milliseconds since process start; replaceable for tests.
typedef int32_t (*MillisecondClock)();

// Quality level 0 builds a view's first table at full density, later ones
// coarse while the view moves, and refines a coarse table once the view has
// rested.
enum RefineState : int32_t {
  RefineNotBuilt,  // no table built yet: the next is full
  RefineFirstFull, // the first table, full density
  RefineCoarse,    // a coarse table, refined after a rest
  RefineRefined,   // the coarse table rebuilt at full density
};

class FishEyeInstance : private ViewPass {
public:
  FishEyeInstance();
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
  // Fills `plan` for the frame: descriptors of every view of the layout,
  // angles, quality, ellipse; drops tables that no longer fit the frame.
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
  // Whether view v's table stays as it is and is used again on the backend.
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
  void EnsureTransformChain(int v);

  // The per-view pass and its helpers for the layouts (engine/process_view.cpp,
  // engine/layout.cpp).
  bool ProduceView(Backend& backend, int v) override;
  bool EnsureViewTables(int v, int64_t entries, int64_t chromaEntries) override;
  bool BuildViewTable(Backend& backend, int v, int skip) override;
  uint8_t* ViewBuffer(int v, int64_t bytes) override;

  // --- options record and properties (engine/option_accessors.cpp) ---
  OruFEOption* GetViewOptions();
  void SetViewOptions(const OruFEOption* options);
  uint32_t SetLayoutMode(uint32_t mode);
  uint32_t SetMountMode(uint32_t mode);
  void SetQualityLevel(int32_t level);
  int32_t GetQualityLevel() const;
  bool GetOpenCLEnabled() const;
  uint32_t SetFisheyeFov(int32_t degrees);
  int32_t GetFisheyeFov() const;
  void SetProjectionType(int32_t type);
  int32_t GetProjectionType() const;
  void GetNavigationLimits(uint32_t* tilt, uint32_t* wallPan, uint32_t* zoom) const;
  void SetNavigationLimits(uint32_t tilt, uint32_t wallPan, uint32_t zoom);

  // --- coordinate conversion (engine/instance_conversion.cpp) ---
  uint32_t ViewToFisheye(int32_t x, int32_t y, int32_t* fx, int32_t* fy, int32_t view);
  int32_t ViewToFisheyeWithOptions(const OruFEOption* options, int32_t view, int32_t x, int32_t y, int32_t* fx,
                                   int32_t* fy);
  void ConvertViewPoint(const OruFEOption* options, int32_t x, int32_t y, int32_t view, int32_t* fx, int32_t* fy);

  // --- navigation (engine/navigation.cpp) ---
  int32_t SetViewAngles(float pan, float tilt, float zoom, int32_t view);
  int32_t MoveView(float pan, float tilt, float zoom, int32_t view, int32_t step);
  int32_t GetViewAngles(float* pan, float* tilt, float* zoom, int32_t view);
  int32_t LookAtFisheyePoint(int32_t x, int32_t y, int32_t view);
  int32_t DragView(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t view);
  void ClampViewAngles();
  void ClampViewAngles(OruFEOption* options);
  void ComputeNavigationLimits();

  // --- calibration (engine/calibration.cpp, engine/config_file.cpp, engine/lens_calibration.cpp) ---
  void SetCalibrationEllipse(float centerX, float centerY, float horizontalRadius, float verticalRadius,
                             float rotateAngle);
  void GetCalibrationEllipse(float out[5]) const;
  void SetCalibrationString(const char* text);
  // The calibration text's entries; the lens model's entry is looked for
  // in lensText (null: text), which may be longer than the part parsed.
  // True when the text held an ellipse (then in force).
  bool ParseCalibrationText(const char* text, const char* lensText = nullptr);
  void GetCalibrationString(char* buffer) const;
  void SaveCalibrationFile(const char* fileName, bool withEllipse);
  int32_t LoadCalibrationFile(const char* fileName);
  // The ellipse from the calibration text of a file (its first
  // kCalibrationTextLimit characters): 1 when the four ellipse keys are in it.
  // The lens model's entry comes from lensText when given (the whole file).
  int32_t ApplyCalibrationFileText(const char* fileName, const std::string& text,
                                   const std::string* lensText = nullptr);
  void LoadConfigFile(const char* fileName);
  void ApplyConfigQualityLevel(); // the file's quality level, at the first frame
  // Whether the file was read and what the first frame takes from it.
  void DescribeConfigFile(OruConfigFile* record) const;
  // While no ellipse is known: the configuration file's, or one detected
  // in the frame. A detection that finds no lens leaves the ellipse unknown;
  // blank frames are passed over at once, and after each failed detection
  // the next waits longer (1, 2, 4, ... up to kMaxDetectionWait frames).
  void AutoDetectEllipse(const FrameDesc* frame);

  // --- lens model (engine/lens_model.cpp) ---
  // Any thread: stores a valid model for the next frame (false, nothing
  // changed, for an invalid one) and reads the stored one.
  bool SetLensModel(const LensModelParams& params);
  LensModelParams GetLensModel() const;
  // The frame's thread, at the start of a frame: the stored model with the
  // field of view in force; true when that changed the curve.
  bool ApplyLensModel();
  // The curve in force (null: equidistant), kept alive by the copy.
  std::shared_ptr<const LensCurve> AppliedLensCurve();
  // The ellipse in pixels of a width x height frame (centre, radii, angle,
  // bounding box); invalidates the navigation limits.
  void SetEllipsePixels(const CalibrationEllipse& ellipse, int32_t width, int32_t height);

  // --- backend choice (engine/frame_backend.cpp) ---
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
  // Fields that unlocked operations write are RelaxedFields.
  OruFEOption appliedOptions;
  OruFEOption pendingOptions;
  // What frame setup decided for the frame in progress (or the last one).
  FramePlan plan;
  RemapTable remap[kViewCount];
  EllipseBox ellipseBox;
  uint8_t* viewBuffer[kViewCount] = {nullptr, nullptr, nullptr, nullptr};
  int32_t viewBufferSize[kViewCount] = {0, 0, 0, 0}; // bytes allocated in viewBuffer
  int32_t lastDualRotation = 180;
  RefineState refineState[kViewCount] = {RefineNotBuilt, RefineNotBuilt, RefineNotBuilt, RefineNotBuilt};
  RelaxedField<int32_t> qualityLevel{0};
  // The processing path (processor or GPU) or the quality level changed
  // since the tables were built: the next frame rebuilds them.
  bool backendSwitched = false;
  RelaxedField<bool> qualityChanged{false};
  int32_t lastPassTime[kViewCount] = {0, 0, 0, 0};
  EllipsePixels ellipsePixels;
  float ellipseAngle = 0.0f;
  RelaxedEllipse ellipse;
  RelaxedField<int32_t> fisheyeFov{180};
  RelaxedField<int32_t> projectionType{-1};
  RelaxedField<bool> projectionChanged{false}; // the next frame frees the tables
  RelaxedField<int32_t> appliedProjection{0};   // view 1's projection at the last frame setup
  RelaxedField<int32_t> tiltLimit{55};
  RelaxedField<int32_t> wallPanLimit{36};
  RelaxedField<int32_t> zoomLimit{85};
  IniSettings iniSettings;
  std::string iniCalibrationText; // the file's lines joined, as far as they are parsed
  RelaxedField<bool> ellipseSet{false};
  // Where the ellipse in force came from (LensSource) and, for a
  // detection, its confidence.
  RelaxedField<int32_t> lensSource{LensSourceNone};
  RelaxedField<float> lensConfidence{0.0f};
  // While detection finds no lens: frames still to skip before the next
  // full detection, the wait after the next failure, and whether the
  // failure was logged.
  int32_t detectionWait = 0;
  int32_t detectionBackoff = 1;
  bool noLensLogged = false;
  bool iniLoaded = false;
  bool limitsValid = false;
  RelaxedField<bool> ellipseChanged{false};
  RelaxedField<bool> fovChanged{false};
  // The lens model as set, and the one in force with its curve (null for
  // the equidistant model) and the field of view it was made for; all
  // under lensLock, which no other lock is taken under.
  mutable CoreLock lensLock;
  LensModelParams lensModel;
  LensModelParams appliedLensModel;
  float appliedLensFov = 180.0f;
  std::shared_ptr<const LensCurve> appliedLensCurve;

  // Drag snapshot: the applied options when the current drag began.
  bool dragSnapshotTaken = false;
  int32_t dragStartX = 0;
  int32_t dragStartY = 0;
  OruFEOption dragSnapshot;

  // Clock of the level-0 refinement; tests may replace it.
  MillisecondClock clock = nullptr;

  // The frame in progress (or the last one) has formats the kernels do not
  // produce: it runs on the processor while OpenCL stays set up.
  bool frameOnProcessor = false;
  // Number of table builds per view (processor or GPU); read by tests.
  int32_t tableBuilds[kViewCount] = {0, 0, 0, 0};
  // Tables with more entries than this fail as an allocation failure
  // (bounds the memory a view may take; tests lower it).
  int64_t maxTableEntries = INT64_MAX;

  // The two backends and the one that runs the frame in progress.
  ProcessorBackend processor;
  OpenCLBackend* opencl = nullptr; // owned, never null
  Backend* backend = &processor;
};

#endif
