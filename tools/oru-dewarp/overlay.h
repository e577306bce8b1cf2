// A picture to check the lens and the views: the first input frame with the
// lens ellipse in force drawn on it and the outline of each view (its border
// mapped onto the fisheye with the library's ViewToFisheye), numbered as the
// views are.
#ifndef ORU_DEWARP_OVERLAY_H
#define ORU_DEWARP_OVERLAY_H

#include <cstdint>
#include <string>

#include "OruFishEye.h"
#include "picture.h"

// Colours of the drawing (RGB): the lens ellipse, then views 1 to 4.
extern const uint8_t kOverlayEllipseColor[3];
extern const uint8_t kOverlayViewColors[4][3];

// frame: the source frame as the core last dewarped it, into an output of
// outWidth x outHeight in the given layout. The dual panorama has no view
// outlines (the conversion serves single and quad views); its ellipse is drawn.
bool WriteOverlay(const std::string& path, const Picture& frame, IOruFishEyeCore* core, LayoutMode layout,
                  int outWidth, int outHeight, bool overwrite, std::string* error);

#endif
