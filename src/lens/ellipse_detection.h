// Automatic detection of the lens circle in a frame's first plane, as an
// ellipse in fractions of the frame size.
#ifndef ORU_LENS_ELLIPSE_DETECTION_H
#define ORU_LENS_ELLIPSE_DETECTION_H

#include "OruFishEye.h"

// What a detection reports.
struct EllipseDetection {
  bool sampled = false;  // the frame had samples to look at
  bool found = false;    // a lens circle was found
  float confidence = 0.0f; // 0 to 1, also for a refused circle
  CalibrationEllipse ellipse{0.0f, 0.0f, 0.0f, 0.0f, 0.0f}; // the circle found (angle 0); all 0 when none
};

EllipseDetection DetectLensEllipse(const FrameDesc& frame);

// The same for the host: a frame without a lens or without samples gives
// all zeros.
void DetectEllipse(const FrameDesc* frame, CalibrationEllipse* out);

// Whether a frame is worth a detection: false for a frame whose samples
// (a sparse grid of them) all lie within a few levels of each other, as a
// black or grey frame's do. Costs a few thousand reads.
bool FrameHasContent(const FrameDesc& frame);

#endif
