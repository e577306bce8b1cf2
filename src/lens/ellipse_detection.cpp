/*
 * Scales the circle found on the reduced picture back to frame pixels, then divides by the frame's
 * width and height.
 */
#include "lens/ellipse_detection.h"

#include "lens/lens_detection.h"

bool DetectCalibrationEllipse(const FrameDesc& frame, CalibrationEllipse* out) {
  LensCircle circle;
  int s = 0;
  if (!DetectLensCircle(frame, &circle, &s)) return false;
  const float w = static_cast<float>(frame.width);
  const float h = static_cast<float>(frame.height);
  // One radius becomes two fractions: a reduced radius of 120 at factor 8 is 960, giving 0.25 and
  // 0.5 on a 3840 x 1920 frame.
  const float radius = circle.radius * static_cast<float>(s);
  *out = CalibrationEllipse{static_cast<float>(circle.centerX * static_cast<uint32_t>(s)) / w,
                            static_cast<float>(circle.centerY * static_cast<uint32_t>(s)) / h, radius / w,
                            radius / h, 0.0f};
  return true;
}

void DetectEllipse(const FrameDesc* frame, CalibrationEllipse* out) {
  if (!DetectCalibrationEllipse(*frame, out)) *out = CalibrationEllipse{0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
}
