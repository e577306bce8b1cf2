// EngineSettings: everything a host sets or reads about an engine besides
// its frames: the options record (pending and applied), quality level,
// projection, field of view, the lens ellipse and where it came from, the
// configuration file, the navigation limits, the lens model, a drag in
// progress, the lens detection's back-off and the clock of the table
// refinement; and the operations on them (options and properties,
// coordinate conversion, navigation, calibration, configuration file,
// lens model, auto-detection).
//
// Threads: the core's lock covers the locked operations; the unlocked ones
// (quality, fov, projection, limits, the calibration text and ellipse, the
// lens model and status) write RelaxedFields or take the lens lock, so a
// frame on another thread sees each value old or new. A
// frame takes the settings once: ApplyPendingOptions puts the host's edits
// in force and says what changed, SettingsForFrame copies what the frame
// needs.
#ifndef ORU_ENGINE_ENGINE_SETTINGS_H
#define ORU_ENGINE_ENGINE_SETTINGS_H

#include <cstdint>
#include <memory>
#include <string>

#include "OruFishEye.h"
#include "config/config_lines.h"
#include "geometry/image_desc.h"
#include "geometry/lens_model.h"
#include "platform/core_lock.h"
#include "engine/frame_settings.h"
#include "engine/relaxed_field.h"

// The longest wait, in frames, between two detections that find no lens.
constexpr int32_t kMaxDetectionWait = 16;

// Milliseconds since process start; replaceable for tests.
typedef int32_t (*MillisecondClock)();

// The views of the last frame as the conversions see them: each view's
// source and destination descriptors, as the frame set them up.
struct FrameGeometry {
  SourceDesc source[kViewCount];
  ImageDesc view[kViewCount];
};

class EngineSettings {
public:
  EngineSettings();
  EngineSettings(const EngineSettings&) = delete;
  EngineSettings& operator=(const EngineSettings&) = delete;

  // --- options record and properties (engine/settings_options.cpp) ---
  // The record the host edits in place (GetViewOptions); the next frame
  // puts it in force.
  OruFEOption* PendingOptions();
  // The options the last frame put in force.
  const OruFEOption& AppliedOptions() const { return appliedOptions_; }
  void SetViewOptions(const OruFEOption* options);
  uint32_t SetLayoutMode(uint32_t mode);
  uint32_t SetMountMode(uint32_t mode);
  void SetQualityLevel(int32_t level);
  int32_t GetQualityLevel() const;
  uint32_t SetFisheyeFov(int32_t degrees);
  int32_t GetFisheyeFov() const;
  // ViewProjection numbers (1..5); ignored outside them.
  void SetProjectionType(int32_t type);
  int32_t GetProjectionType() const;
  void GetNavigationLimits(uint32_t* tilt, uint32_t* wallPan, uint32_t* zoom) const;
  void SetNavigationLimits(uint32_t tilt, uint32_t wallPan, uint32_t zoom);

  // --- the frame's side (engine/settings_options.cpp) ---
  // At the start of a frame of srcWidth x srcHeight: the lens model, the
  // pending options and a new ellipse (in pixels of that frame) put in
  // force, and what that changed. Each change is reported to one frame.
  SettingsChanges ApplyPendingOptions(int32_t srcWidth, int32_t srcHeight);
  // What the frame needs, copied once.
  FrameSettings SettingsForFrame() const;
  // View 1's projection as the frame set it up, for GetProjectionType.
  void NoteFrameProjection(int32_t projection);
  // The navigation limits are to be measured again after this frame (the
  // ellipse, mount or lens changed), in a layout of rectilinear views.
  bool NavigationLimitsDue() const;

  // --- coordinate conversion (engine/settings_conversion.cpp) ---
  uint32_t ViewToFisheye(const FrameGeometry& frame, int32_t x, int32_t y, int32_t* fx, int32_t* fy,
                         int32_t view) const;
  int32_t ViewToFisheyeWithOptions(const FrameGeometry& frame, const OruFEOption* options, int32_t view, int32_t x,
                                   int32_t y, int32_t* fx, int32_t* fy) const;
  // Unclamped, of a view-local point.
  void ConvertViewPoint(const FrameGeometry& frame, const OruFEOption* options, int32_t x, int32_t y, int32_t view,
                        int32_t* fx, int32_t* fy) const;

  // --- navigation (engine/settings_navigation.cpp) ---
  int32_t SetViewAngles(float pan, float tilt, float zoom, int32_t view);
  int32_t MoveView(float pan, float tilt, float zoom, int32_t view, int32_t step);
  int32_t GetViewAngles(float* pan, float* tilt, float* zoom, int32_t view) const;
  int32_t LookAtFisheyePoint(int32_t x, int32_t y, int32_t view);
  int32_t DragView(const FrameGeometry& frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t view);
  // The pending options' angles (or *options') clamped to the limits for
  // the applied mount.
  void ClampViewAngles();
  void ClampViewAngles(OruFEOption* options) const;
  // The tilt and wall-pan limits measured on view 1 of the frame.
  void ComputeNavigationLimits(const FrameGeometry& frame);
  // The view angles the current drag refers to (the applied options when
  // it began), and its start point; false while no drag began.
  bool DragSnapshot(OruFEOption* options, int32_t* x0, int32_t* y0) const;

  // --- calibration (engine/settings_calibration.cpp) ---
  void SetCalibrationEllipse(float centerX, float centerY, float horizontalRadius, float verticalRadius,
                             float rotateAngle);
  void GetCalibrationEllipse(float out[5]) const;
  void SetCalibrationString(const char* text);
  // The calibration text's entries; the lens model's entry is looked for
  // in lensText (null: text), which may be longer than the part parsed.
  // True when the text held an ellipse (set; the next frame takes it).
  bool ParseCalibrationText(const char* text, const char* lensText = nullptr);
  void GetCalibrationString(char* buffer) const;
  // The ellipse is written in fractions of the last frame's source size.
  void SaveCalibrationFile(const FrameGeometry& frame, const char* fileName, bool withEllipse) const;
  int32_t LoadCalibrationFile(const char* fileName);
  // The ellipse from the calibration text of a file (its first
  // kCalibrationTextLimit characters): 1 when the four ellipse keys are in it.
  // The lens model's entry comes from lensText when given (the whole file).
  int32_t ApplyCalibrationFileText(const char* fileName, const std::string& text,
                                   const std::string* lensText = nullptr);
  // The ellipse in pixels of a width x height frame (centre, radii, angle,
  // bounding box); the navigation limits are measured again.
  void SetEllipsePixels(const CalibrationEllipse& ellipse, int32_t width, int32_t height);
  // The ellipse in fractions of the frame, as set (zero until one is known).
  CalibrationEllipse Ellipse() const { return ellipse_; }
  bool EllipseSet() const { return ellipseSet_; }
  // The ellipse in pixels of the last frame, its rotation and box.
  const EllipsePixels& EllipseInPixels() const { return ellipsePixels_; }
  float EllipseAngle() const { return ellipseAngle_; }
  const EllipseBox& EllipseBoxInPixels() const { return ellipseBox_; }
  // Where the ellipse in force came from and how sure a detection was.
  void DescribeLensStatus(OruLensStatus* status) const;

  // --- configuration file (engine/settings_config_file.cpp) ---
  // Reads fileName once; openCLDefault is what the file's record starts from.
  void LoadConfigFile(const char* fileName, bool openCLDefault);
  void ApplyConfigQualityLevel(); // the file's quality level, at the first frame
  bool ConfigFileLoaded() const { return configFileLoaded_; }
  const IniSettings& ConfigFileSettings() const { return configFileSettings_; }
  // The file's lines joined, as far as they are parsed.
  const std::string& ConfigFileCalibrationText() const { return configFileCalibrationText_; }
  // Whether the file was read and what the first frame takes from it.
  void DescribeConfigFile(OruConfigFile* record) const;

  // --- auto-detection (engine/settings_lens_detection.cpp) ---
  // While no ellipse is known: the configuration file's, or one detected
  // in the frame. A detection that finds no lens leaves the ellipse unknown;
  // blank frames are passed over at once, and after each failed detection
  // the next waits longer (1, 2, 4, ... up to kMaxDetectionWait frames).
  void AutoDetectEllipse(const FrameDesc* frame);
  // Frames still to pass over before the next detection.
  int32_t DetectionWait() const { return detectionWait_; }

  // --- lens model (engine/settings_lens_model.cpp) ---
  // Any thread: stores a valid model for the next frame (false, nothing
  // changed, for an invalid one) and reads the stored one.
  bool SetLensModel(const LensModelParams& params);
  LensModelParams GetLensModel() const;
  // The curve in force (null: equidistant), kept alive by the copy.
  std::shared_ptr<const LensCurve> AppliedLensCurve() const;

  // --- clock of the table refinement ---
  int32_t Now() const;
  // Test hook: another clock (null: the process clock).
  void UseClock(MillisecondClock clock) { clock_ = clock; }

private:
  // The frame's thread, at the start of a frame: the stored model with the
  // field of view in force; true when that changed the curve.
  bool ApplyLensModel();

  // Changes the unlocked setters leave for the next frame, as bits.
  enum PendingChange : uint32_t {
    kEllipseChange = 1u << 0,
    kFovChange = 1u << 1,
    kProjectionChange = 1u << 2,
    kQualityChange = 1u << 3,
  };

  OruFEOption appliedOptions_;
  OruFEOption pendingOptions_;
  RelaxedField<int32_t> qualityLevel_{0};
  RelaxedField<int32_t> fisheyeFov_{180};
  RelaxedField<int32_t> projectionType_{-1};
  RelaxedField<int32_t> frameProjection_{4}; // view 1's at the last frame setup
  RelaxedField<uint32_t> pendingChanges_{0};

  // The ellipse in fractions of the frame, and in pixels of the last frame.
  RelaxedEllipse ellipse_;
  EllipsePixels ellipsePixels_;
  float ellipseAngle_ = 0.0f;
  EllipseBox ellipseBox_;
  RelaxedField<bool> ellipseSet_{false};
  // Where the ellipse in force came from (LensSource) and, for a
  // detection, its confidence.
  RelaxedField<int32_t> lensSource_{LensSourceNone};
  RelaxedField<float> lensConfidence_{0.0f};

  // "OruFishEye.ini", read once.
  IniSettings configFileSettings_;
  std::string configFileCalibrationText_;
  bool configFileLoaded_ = false;

  RelaxedField<int32_t> tiltLimit_{55};
  RelaxedField<int32_t> wallPanLimit_{36};
  RelaxedField<int32_t> zoomLimit_{85};
  bool limitsMeasured_ = false;

  // The lens model as set, and the one in force with its curve (null for
  // the equidistant model) and the field of view it was made for; all
  // under lensLock_, which no other lock is taken under.
  mutable CoreLock lensLock_;
  LensModelParams lensModel_;
  LensModelParams appliedLensModel_;
  float appliedLensFov_ = 180.0f;
  std::shared_ptr<const LensCurve> appliedLensCurve_;

  // Drag snapshot: the applied options when the current drag began.
  bool dragSnapshotTaken_ = false;
  int32_t dragStartX_ = 0;
  int32_t dragStartY_ = 0;
  OruFEOption dragSnapshot_;

  // While detection finds no lens: frames still to skip before the next
  // full detection, the wait after the next failure, and whether the
  // failure was logged.
  int32_t detectionWait_ = 0;
  int32_t detectionBackoff_ = 1;
  bool noLensLogged_ = false;

  MillisecondClock clock_ = nullptr;
};

#endif
