// ViewKey: everything a view's remap table depends on, compared with ==.
// A backend keeps beside each view's table the key it was built for and
// uses the table again while the frame's key is equal; any change of what
// the table reads (the source's size, strides and format, the view's and
// the frame's size, the view's angles and the mount, the projection, the
// lens model and its field of view, the ellipse, the quality level, the
// dual layout's half turns) gives another key, and the table is built anew.
#ifndef ORU_REMAP_VIEW_KEY_H
#define ORU_REMAP_VIEW_KEY_H

#include <cstdint>
#include <cstring>

#include "geometry/lens_model.h"

struct ViewKey {
  // The source frame as table offsets address it.
  int32_t sourceWidth = 0;
  int32_t sourceHeight = 0;
  int32_t sourceStride = 0;
  int32_t sourceChromaStride = 0;
  int32_t sourceFormatClass = 0;
  int32_t sourceBitsPerPixel = 0;
  // The view and the output frame it is part of.
  int32_t viewWidth = 0;
  int32_t viewHeight = 0;
  int32_t frameWidth = 0;
  int32_t frameHeight = 0;
  // Where the view looks: the layout, the mount and the view's angles (a
  // dual panorama the processor turns by a column shift keeps its tables
  // whatever its angles: they are left at 0 there).
  int32_t layout = 0;
  int32_t mount = 0;
  int32_t pan = 0;
  int32_t tilt = 0;
  int32_t zoom = 0;
  int32_t wallPan = 0;
  int32_t projection = 0;
  // The lens: its model (equidistant without a curve) and the field of
  // view its curve was made for, the fisheye field of view, the ellipse in
  // pixels, its angle, and the lens region.
  LensModelParams lensModel;
  float lensFov = 0.0f;
  float fisheyeFov = 0.0f;
  int32_t ellipseCenterX = 0;
  int32_t ellipseCenterY = 0;
  float ellipseRadiusX = 0.0f;
  float ellipseRadiusY = 0.0f;
  float ellipseAngle = 0.0f;
  int32_t regionLeft = 0;
  int32_t regionTop = 0;
  int32_t regionRight = 0;
  int32_t regionBottom = 0;
  // The quality level for the single and quad layouts (its skip factor and
  // bilinear sampling); -1 for the dual layout, whose tables are built at
  // full density with positions whatever the level.
  int32_t quality = -1;
};

// Floats compare by their bits: a table built for NaN is built again.
inline bool SameFloatBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Compared every frame for every view: inline.
inline bool operator==(const ViewKey& a, const ViewKey& b) {
  return a.sourceWidth == b.sourceWidth && a.sourceHeight == b.sourceHeight && a.sourceStride == b.sourceStride &&
         a.sourceChromaStride == b.sourceChromaStride && a.sourceFormatClass == b.sourceFormatClass &&
         a.sourceBitsPerPixel == b.sourceBitsPerPixel && a.viewWidth == b.viewWidth && a.viewHeight == b.viewHeight &&
         a.frameWidth == b.frameWidth && a.frameHeight == b.frameHeight && a.layout == b.layout &&
         a.mount == b.mount && a.pan == b.pan && a.tilt == b.tilt && a.zoom == b.zoom && a.wallPan == b.wallPan &&
         a.projection == b.projection && a.lensModel == b.lensModel && SameFloatBits(a.lensFov, b.lensFov) &&
         SameFloatBits(a.fisheyeFov, b.fisheyeFov) && a.ellipseCenterX == b.ellipseCenterX &&
         a.ellipseCenterY == b.ellipseCenterY && SameFloatBits(a.ellipseRadiusX, b.ellipseRadiusX) &&
         SameFloatBits(a.ellipseRadiusY, b.ellipseRadiusY) && SameFloatBits(a.ellipseAngle, b.ellipseAngle) &&
         a.regionLeft == b.regionLeft && a.regionTop == b.regionTop && a.regionRight == b.regionRight &&
         a.regionBottom == b.regionBottom && a.quality == b.quality;
}
inline bool operator!=(const ViewKey& a, const ViewKey& b) { return !(a == b); }

#endif
