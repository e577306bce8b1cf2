/*
 * Maps points of the output frame back to pixels of the source frame. Both public conversions
 * check their arguments, turn the frame point into a point local to its view, then convert it on a
 * private copy of that view's geometry. A call that returns 0 leaves *fx and *fy unwritten.
 */
#include "config/view_options.h"
#include "engine/fish_eye_instance.h"
#include "geometry/coordinate_conversion.h"

#include <algorithm>

namespace {

// Private copies of view k's descriptors and the lens ellipse: a conversion
// never touches the engine's own descriptors, records or tables.
ConversionGeometry CopyGeometry(FishEyeInstance& engine, int view) {
  ConversionGeometry geometry;
  geometry.source = engine.plan.views[view - 1].source;
  // The lens in force, held by the copy: a frame on another thread may put
  // another in force meanwhile.
  geometry.lens = engine.AppliedLensCurve();
  // Replaces the plan's raw pointer, so the curve lives as long as this copy holds it.
  geometry.source.lens = geometry.lens.get();
  geometry.view = engine.plan.views[view - 1].view;
  geometry.ellipse = engine.ellipsePixels;
  geometry.ellipseAngle = engine.ellipseAngle;
  return geometry;
}

// Views count from 1 here but plan.views from 0: view 1 reads views[0], and 0 would index before
// the array.
bool ValidView(int32_t view) { return view >= 1 && view <= kViewCount; }

bool QuadrantLayout(int32_t layoutMode) { return layoutMode == LayoutSingle || layoutMode == LayoutQuad; }

} // namespace

uint32_t FishEyeInstance::ViewToFisheye(int32_t x, int32_t y, int32_t* fx, int32_t* fy, int32_t view) {
  if (fx == nullptr || fy == nullptr || !ValidView(view) || !QuadrantLayout(appliedOptions.layoutMode)) return 0;
  const ImageDesc& dst = plan.views[view - 1].view;
  int localX = 0;
  int localY = 0;
  if (!FramePointToViewPoint(appliedOptions.layoutMode, dst.width, dst.height, x, y, view, &localX, &localY)) {
    return 0;
  }
  int px = 0;
  int py = 0;
  ConvertViewPoint(&appliedOptions, localX, localY, view, &px, &py);
  // Bounds the result to the source: with frameWidth 1920, px 2000 gives 1919 and -5 gives 0.
  const ImageDesc& src = plan.views[view - 1].source;
  *fx = std::max(0, std::min(px, src.frameWidth - 1));
  *fy = std::max(0, std::min(py, src.frameHeight - 1));
  return 1;
}

int32_t FishEyeInstance::ViewToFisheyeWithOptions(const OruFEOption* options, int32_t view, int32_t x, int32_t y,
                                                  int32_t* fx, int32_t* fy) {
  if (options == nullptr || fx == nullptr || fy == nullptr || !ValidView(view) ||
      !QuadrantLayout(options->layoutMode)) {
    return 0;
  }
  const ImageDesc& dst = plan.views[view - 1].view;
  int localX = 0;
  int localY = 0;
  // The applied layout splits the frame point; the caller's options supply only the angles.
  if (!FramePointToViewPoint(appliedOptions.layoutMode, dst.width, dst.height, x, y, view, &localX, &localY)) {
    return 0;
  }
  ConvertViewPointClampedWith(CopyGeometry(*this, view), AnglesOf(*options), localX, localY, view, fx, fy);
  return 1;
}

// Takes view-local coordinates and writes nothing on a bad argument, so callers preset their
// outputs.
void FishEyeInstance::ConvertViewPoint(const OruFEOption* options, int32_t x, int32_t y, int32_t view, int32_t* fx,
                                       int32_t* fy) {
  if (options == nullptr || fx == nullptr || fy == nullptr || !ValidView(view)) return;
  ConvertViewPointWith(CopyGeometry(*this, view), AnglesOf(*options), x, y, view, fx, fy);
}
