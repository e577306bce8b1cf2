// Automatic detection of the lens circle in a frame's first plane.
#ifndef ORU_CONFIG_ELLIPSE_DETECTION_H
#define ORU_CONFIG_ELLIPSE_DETECTION_H

#include "OruFishEye.h"

// Detects the lens circle and writes it normalised; needs no engine.
void DetectEllipse(const FrameDesc* frame, CalibrationEllipse* out);

#endif
