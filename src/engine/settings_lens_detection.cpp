// The engine's lens ellipse while none is known: from the configuration
// file's calibration entries when it was read, otherwise by detection in
// the frames, until one holds a lens.
#include <algorithm>

#include "config/config_lines.h"
#include "engine/engine_settings.h"
#include "lens/ellipse_detection.h"
#include "platform/log_message.h"
#include "platform/log_texts.h"

void EngineSettings::AutoDetectEllipse(const FrameDesc* frame) {
  if (configFileLoaded_) {
    // With a configuration file the ellipse comes from its calibration
    // entries (in pixels of the frame when the frame puts it in force).
    if (ApplyCalibrationFileText(kConfigFileName, configFileCalibrationText_) != 0 && ellipseSet_) {
      lensSource_ = LensSourceConfigFile;
      lensConfidence_ = 1.0f;
    }
    return;
  }
  if (detectionWait_ > 0) {
    --detectionWait_; // the last detection found nothing: not yet again
    return;
  }
  // A black or grey frame (a camera starting, a fade) costs only the look
  // that tells it is one, and the next frame is tried.
  if (!FrameHasContent(*frame)) return;
  const EllipseDetection detection = DetectLensEllipse(*frame);
  if (!detection.sampled) return; // no samples: the ellipse stays unknown
  if (!detection.found) {
    detectionWait_ = detectionBackoff_;
    detectionBackoff_ = std::min(2 * detectionBackoff_, kMaxDetectionWait);
    if (!noLensLogged_) LogMessage(LogLevel::Warning, LogText::kNoLensDetected);
    noLensLogged_ = true;
    return;
  }
  ellipse_ = detection.ellipse;
  SetEllipsePixels(detection.ellipse, frame->width, frame->height);
  // Frames before this one may have built views without a lens: they are
  // built again, as after any change of the lens.
  pendingChanges_.Include(kEllipseChange);
  lensSource_ = LensSourceDetection;
  lensConfidence_ = detection.confidence;
  detectionWait_ = 0;
  detectionBackoff_ = 1;

  LogMessage(LogLevel::Info, LogText::kEllipseDetected);
  ellipseSet_ = true;
}
