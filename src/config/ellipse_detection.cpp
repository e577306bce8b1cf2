// Automatic detection of the lens circle: for the host (DetectEllipse) and
// for the engine's first frame (AutoDetectEllipse).
#include "config/ellipse_detection.h"

#include "config/lens_detection.h"
#include "core/log_message.h"
#include "engine/fish_eye_instance.h"

namespace {

constexpr const char* kConfigFileName = "OruFishEye.ini";

// The circle in fractions of the frame size.
CalibrationEllipse NormalisedCircle(const LensCircle& circle, int s, int32_t width, int32_t height) {
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  // Multiplying by s brings the circle to frame pixels before the division. With s 2, radius 200
  // and a 1000 by 800 frame, the fractions are 400/1000 = 0.4 and 400/800 = 0.5, so one circle has
  // two different radii.
  const float radius = circle.radius * static_cast<float>(s);
  return CalibrationEllipse{static_cast<float>(circle.centerX * static_cast<uint32_t>(s)) / w,
                            static_cast<float>(circle.centerY * static_cast<uint32_t>(s)) / h, radius / w,
                            radius / h, 0.0f};
}

} // namespace

void DetectEllipse(const FrameDesc* frame, CalibrationEllipse* out) {
  LensCircle circle;
  int s = 0;
  // Without a circle the host gets five zeros, so out is written on both paths.
  if (!DetectLensCircle(*frame, &circle, &s)) {
    *out = CalibrationEllipse{0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    return;
  }
  *out = NormalisedCircle(circle, s, frame->width, frame->height);
}

void FishEyeInstance::AutoDetectEllipse(const FrameDesc* frame) {
  if (iniLoaded) {
    // With a configuration file the ellipse comes from its calibration entries.
    ImageDesc* source = views[0].src;
    source->frameWidth = source->width = frame->width;
    source->frameHeight = source->height = frame->height;
    // If one of the four required keys is absent, nothing is applied and ellipseSet stays false,
    // so ProcessFrame comes back here with the next frame.
    ApplyCalibrationFileText(kConfigFileName, iniCalibrationText);
    return;
  }
  LensCircle circle;
  int s = 0;
  if (!DetectLensCircle(*frame, &circle, &s)) return; // no samples: the ellipse stays unknown
  const int32_t width = frame->width;
  const int32_t height = frame->height;
  ellipse = NormalisedCircle(circle, s, width, height);

  // The centre is cut to whole pixels while the radii keep their fraction, and the box is built
  // from the cut centre. Centre 500 and radius 400.5 give the edges 99 and 900.
  ellipsePixels.centerX = static_cast<int32_t>(ellipse.centerX * static_cast<float>(width));
  ellipsePixels.centerY = static_cast<int32_t>(ellipse.centerY * static_cast<float>(height));
  ellipsePixels.radiusX = ellipse.horizontalRadius * static_cast<float>(width);
  ellipsePixels.radiusY = ellipse.verticalRadius * static_cast<float>(height);
  ellipseAngle = 0.0f;
  const float centerX = static_cast<float>(ellipsePixels.centerX);
  const float centerY = static_cast<float>(ellipsePixels.centerY);
  ellipseBox.left = static_cast<int32_t>(centerX - ellipsePixels.radiusX);
  ellipseBox.top = static_cast<int32_t>(centerY - ellipsePixels.radiusY);
  ellipseBox.right = static_cast<int32_t>(centerX + ellipsePixels.radiusX);
  ellipseBox.bottom = static_cast<int32_t>(centerY + ellipsePixels.radiusY);

  LogMessage("Calibration parameters from auto detection\n");
  // This ends the detection in ProcessFrame. Unlike SetCalibrationEllipse, this path has filled
  // the pixel values and the box itself and does not raise ellipseChanged.
  ellipseSet = true;
  limitsValid = false;
}
