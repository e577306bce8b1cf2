// The engine's lens ellipse while none is known: from the configuration
// file's calibration entries when it was read, otherwise by detection in
// the frames, until one holds a lens.
#include <algorithm>

#include "config/config_lines.h"
#include "engine/fish_eye_instance.h"
#include "lens/ellipse_detection.h"
#include "platform/log_message.h"
#include "platform/log_texts.h"

void FishEyeInstance::AutoDetectEllipse(const FrameDesc* frame) {
  if (iniLoaded) {
    // With a configuration file the ellipse comes from its calibration entries.
    ImageDesc* source = &plan.views[0].source;
    source->frameWidth = source->width = frame->width;
    source->frameHeight = source->height = frame->height;
    if (ApplyCalibrationFileText(kConfigFileName, iniCalibrationText) != 0 && ellipseSet) {
      lensSource = LensSourceConfigFile;
      lensConfidence = 1.0f;
    }
    return;
  }
  if (detectionWait > 0) {
    --detectionWait; // the last detection found nothing: not yet again
    return;
  }
  // A black or grey frame (a camera starting, a fade) costs only the look
  // that tells it is one, and the next frame is tried.
  if (!FrameHasContent(*frame)) return;
  const EllipseDetection detection = DetectLensEllipse(*frame);
  if (!detection.sampled) return; // no samples: the ellipse stays unknown
  if (!detection.found) {
    detectionWait = detectionBackoff;
    detectionBackoff = std::min(2 * detectionBackoff, kMaxDetectionWait);
    if (!noLensLogged) LogMessage(LogLevel::Warning, LogText::kNoLensDetected);
    noLensLogged = true;
    return;
  }
  ellipse = detection.ellipse;
  SetEllipsePixels(detection.ellipse, frame->width, frame->height);
  // Frames before this one may have built views without a lens: they are
  // built again, as after any change of the lens.
  ellipseChanged = true;
  lensSource = LensSourceDetection;
  lensConfidence = detection.confidence;
  detectionWait = 0;
  detectionBackoff = 1;

  LogMessage(LogLevel::Info, LogText::kEllipseDetected);
  ellipseSet = true;
}
