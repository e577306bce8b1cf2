#include "config/ellipse_detection.h"

#include "engine/fish_eye_instance.h"

// Not built yet.
void DetectEllipse(const FrameDesc*, CalibrationEllipse* out) { *out = CalibrationEllipse{0, 0, 0, 0, 0}; }
void FishEyeInstance::AutoDetectEllipse(const FrameDesc*) {}
