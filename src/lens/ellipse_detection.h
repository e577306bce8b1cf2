// Automatic detection of the lens circle in a frame's first plane, as an
// ellipse in fractions of the frame size.
#ifndef ORU_LENS_ELLIPSE_DETECTION_H
#define ORU_LENS_ELLIPSE_DETECTION_H

#include "OruFishEye.h"

// The lens circle of the frame, normalised (angle 0); false for a frame
// with no samples (then *out is unchanged).
bool DetectCalibrationEllipse(const FrameDesc& frame, CalibrationEllipse* out);

// The same for the host: a frame with no samples gives all zeros.
void DetectEllipse(const FrameDesc* frame, CalibrationEllipse* out);

#endif
