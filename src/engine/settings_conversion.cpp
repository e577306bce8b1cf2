// View points to fisheye pixels, on copies of the last frame's view
// descriptors and the lens ellipse: a conversion never touches the
// frame's own descriptors, records or tables.
#include <algorithm>
#include <utility>

#include "config/view_options.h"
#include "engine/engine_settings.h"
#include "geometry/coordinate_conversion.h"

namespace {

bool ValidView(int32_t view) { return view >= 1 && view <= kViewCount; }

bool QuadrantLayout(int32_t layoutMode) { return layoutMode == LayoutSingle || layoutMode == LayoutQuad; }

// Copies of view k's descriptors, the lens ellipse and the lens in force,
// held by the copy: a frame on another thread may put another in force
// meanwhile.
ConversionGeometry GeometryOf(const FrameGeometry& frame, int view, const EllipsePixels& ellipse, float ellipseAngle,
                              std::shared_ptr<const LensCurve> lens) {
  ConversionGeometry geometry;
  geometry.source = frame.source[view - 1];
  geometry.view = frame.view[view - 1];
  geometry.lens = std::move(lens);
  geometry.source.lens = geometry.lens.get();
  geometry.ellipse = ellipse;
  geometry.ellipseAngle = ellipseAngle;
  return geometry;
}

} // namespace

uint32_t EngineSettings::ViewToFisheye(const FrameGeometry& frame, int32_t x, int32_t y, int32_t* fx, int32_t* fy,
                                       int32_t view) const {
  const OruFEOption& applied = appliedOptions_;
  if (fx == nullptr || fy == nullptr || !ValidView(view) || !QuadrantLayout(applied.layoutMode)) return 0;
  const ImageDesc& dst = frame.view[view - 1];
  int localX = 0;
  int localY = 0;
  if (!FramePointToViewPoint(applied.layoutMode, dst.width, dst.height, x, y, view, &localX, &localY)) return 0;
  int px = 0;
  int py = 0;
  ConvertViewPoint(frame, &applied, localX, localY, view, &px, &py);
  const SourceDesc& src = frame.source[view - 1];
  *fx = std::max(0, std::min(px, src.frameWidth - 1));
  *fy = std::max(0, std::min(py, src.frameHeight - 1));
  return 1;
}

int32_t EngineSettings::ViewToFisheyeWithOptions(const FrameGeometry& frame, const OruFEOption* options, int32_t view,
                                                 int32_t x, int32_t y, int32_t* fx, int32_t* fy) const {
  if (options == nullptr || fx == nullptr || fy == nullptr || !ValidView(view) ||
      !QuadrantLayout(options->layoutMode)) {
    return 0;
  }
  const ImageDesc& dst = frame.view[view - 1];
  int localX = 0;
  int localY = 0;
  if (!FramePointToViewPoint(appliedOptions_.layoutMode, dst.width, dst.height, x, y, view, &localX, &localY)) {
    return 0;
  }
  ConvertViewPointClampedWith(GeometryOf(frame, view, ellipsePixels_, ellipseAngle_, AppliedLensCurve()),
                              AnglesOf(*options), localX, localY, view, fx, fy);
  return 1;
}

void EngineSettings::ConvertViewPoint(const FrameGeometry& frame, const OruFEOption* options, int32_t x, int32_t y,
                                      int32_t view, int32_t* fx, int32_t* fy) const {
  if (options == nullptr || fx == nullptr || fy == nullptr || !ValidView(view)) return;
  ConvertViewPointWith(GeometryOf(frame, view, ellipsePixels_, ellipseAngle_, AppliedLensCurve()), AnglesOf(*options), x,
                       y, view, fx, fy);
}
