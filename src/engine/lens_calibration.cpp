// The engine's first frame finds its lens ellipse: from the configuration
// file's calibration entries when it was read, otherwise by detection.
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
    ApplyCalibrationFileText(kConfigFileName, iniCalibrationText);
    return;
  }
  CalibrationEllipse found;
  if (!DetectCalibrationEllipse(*frame, &found)) return; // no samples: the ellipse stays unknown
  ellipse = found;
  SetEllipsePixels(found, frame->width, frame->height);

  LogMessage(LogLevel::Info, LogText::kEllipseDetected);
  ellipseSet = true;
}
