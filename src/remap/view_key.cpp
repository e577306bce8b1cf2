/*
 * Condenses one view of a frame plan into a ViewKey. ViewKeyOf copies the source's size, strides
 * and format, the view's and frame's size, the mount, angles, projection, lens and ellipse, then
 * adjusts what the dual layout does not depend on. Fields it skips keep the defaults of ViewKey,
 * so two keys that skip the same field still agree on it.
 */
#include "remap/view_key.h"

#include <cstring>

#include "remap/frame_plan.h"

namespace {

// Floats compare by their bits: a table built for NaN is built again.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

bool operator==(const ViewKey& a, const ViewKey& b) {
  return a.sourceWidth == b.sourceWidth && a.sourceHeight == b.sourceHeight && a.sourceStride == b.sourceStride &&
         a.sourceChromaStride == b.sourceChromaStride && a.sourceFormatClass == b.sourceFormatClass &&
         a.sourceBitsPerPixel == b.sourceBitsPerPixel && a.viewWidth == b.viewWidth && a.viewHeight == b.viewHeight &&
         a.frameWidth == b.frameWidth && a.frameHeight == b.frameHeight && a.layout == b.layout &&
         a.mount == b.mount && a.pan == b.pan && a.tilt == b.tilt && a.zoom == b.zoom && a.wallPan == b.wallPan &&
         a.projection == b.projection && a.lensModel == b.lensModel && SameBits(a.lensFov, b.lensFov) &&
         SameBits(a.fisheyeFov, b.fisheyeFov) && a.ellipseCenterX == b.ellipseCenterX &&
         a.ellipseCenterY == b.ellipseCenterY && SameBits(a.ellipseRadiusX, b.ellipseRadiusX) &&
         SameBits(a.ellipseRadiusY, b.ellipseRadiusY) && SameBits(a.ellipseAngle, b.ellipseAngle) &&
         a.regionLeft == b.regionLeft && a.regionTop == b.regionTop && a.regionRight == b.regionRight &&
         a.regionBottom == b.regionBottom && a.quality == b.quality;
}

// v must index a view of the plan. It is not stored in the key, so keys of two different views can
// be equal: compare a key only with one kept for the same view.
ViewKey ViewKeyOf(const FramePlan& plan, int v, bool dualTurnsByShift) {
  const ViewPlan& view = plan.views[v];
  const ImageDesc& s = view.source;
  const ImageDesc& d = view.view;
  ViewKey key;
  key.sourceWidth = s.frameWidth;
  key.sourceHeight = s.frameHeight;
  key.sourceStride = s.stride;
  key.sourceChromaStride = s.chromaStride;
  key.sourceFormatClass = s.formatClass;
  key.sourceBitsPerPixel = s.bitsPerPixel;
  key.viewWidth = d.width;
  key.viewHeight = d.height;
  key.frameWidth = d.frameWidth;
  key.frameHeight = d.frameHeight;
  key.layout = plan.layout;
  key.mount = plan.mount;
  const bool dual = plan.layout == LayoutDualPerimeter;
  // The dual views both look as view 0's angles say.
  const int a = dual ? 0 : v;
  // When the shift does the turning on a ceiling or floor mount, the angles stay 0: a pan from 30
  // to 40 then gives an equal key. In the other cases, a wall-mounted dual view included, a
  // changed angle must change the key.
  if (!(dual && dualTurnsByShift && (plan.mount == MountCeiling || plan.mount == MountFloor))) {
    key.pan = plan.angles.pan[a];
    key.tilt = plan.angles.tilt[a];
    key.zoom = plan.angles.zoom[a];
    key.wallPan = plan.angles.wallPan[a];
  }
  key.projection = view.projection;
  // A source without a lens keeps the default model and a lensFov of 0.
  if (s.lens != nullptr) {
    key.lensModel = s.lens->Params();
    key.lensFov = s.lens->FovDeg();
  }
  key.fisheyeFov = s.fovDeg;
  key.ellipseCenterX = plan.ellipse.centerX;
  key.ellipseCenterY = plan.ellipse.centerY;
  key.ellipseRadiusX = plan.ellipse.radiusX;
  key.ellipseRadiusY = plan.ellipse.radiusY;
  key.ellipseAngle = plan.ellipseAngle;
  key.regionLeft = s.regionLeft;
  key.regionTop = s.regionTop;
  key.regionRight = s.regionRight;
  key.regionBottom = s.regionBottom;
  // The constant -1 keeps a change of quality level from rebuilding the dual tables.
  key.quality = dual ? -1 : plan.quality;
  return key;
}
