// View navigation: every operation edits the pending options and clamps
// them; the next frame applies them.
#include <cmath>

#include "config/view_options.h"
#include "engine/engine_settings.h"
#include "geometry/projection_stages.h"
#include "geometry/view_navigation.h"

namespace {

bool ValidView(int32_t view) { return view >= 1 && view <= kViewCount; }

// TurnViewTowards counts the lens edge as 90 degrees from the axis and the
// angle as growing with the distance from the centre (the equidistant
// lens at 180 degrees). For another lens model the ellipse's radii are
// scaled so that the point's relative distance becomes its angle from the
// axis, by the model's inverse, over 90 degrees; a point past the model's
// reach counts as its last angle.
void LensRadiiForTurn(const LensCurve* lens, int64_t dx, int64_t dy, float* rx, float* ry) {
  if (lens == nullptr || !(*rx > 0.0f) || !(*ry > 0.0f) || (dx == 0 && dy == 0)) return;
  const double ux = static_cast<double>(dx) / *rx;
  const double uy = static_cast<double>(dy) / *ry;
  const float r = static_cast<float>(std::sqrt(ux * ux + uy * uy));
  float theta = lens->MaxAngle();
  if (!lens->AngleAt(r, &theta)) theta = lens->MaxAngle();
  const float equivalent = theta / 1.5707964f;
  if (!(equivalent > 0.0f)) return;
  *rx *= r / equivalent;
  *ry *= r / equivalent;
}

// The radius LimitFromViewEdges is to take for another lens model than the
// equidistant one, which it assumes as TurnViewTowards does: scaled so that
// the view edges' relative distance from the centre becomes their angle
// from the axis over 90 degrees.
float LensRadiusForLimit(const LensCurve* lens, int x0, int y0, int x1, int y1, float radius) {
  if (lens == nullptr || !(radius > 0.0f)) return radius;
  const double dx = static_cast<double>(x1) - x0;
  const double dy = static_cast<double>(y1) - y0;
  const float half = 0.5f * static_cast<float>(std::sqrt(dx * dx + dy * dy));
  const float r = half / radius;
  float theta = lens->MaxAngle();
  if (!lens->AngleAt(r, &theta)) theta = lens->MaxAngle();
  const float equivalent = theta / 1.5707964f;
  if (!(equivalent > 0.0f) || !(r > 0.0f)) return radius;
  return radius * r / equivalent;
}

} // namespace

int32_t EngineSettings::SetViewAngles(float pan, float tilt, float zoom, int32_t view) {
  if (!ValidView(view)) return 0;
  ViewAngles angles = AnglesOf(pendingOptions_);
  StoreViewAngles(&angles, pan, tilt, zoom, view - 1);
  StoreAngles(angles, &pendingOptions_);
  ClampViewAngles();
  return 1;
}

int32_t EngineSettings::MoveView(float pan, float tilt, float zoom, int32_t view, int32_t step) {
  if (!ValidView(view)) return 0;
  ViewAngles angles = AnglesOf(pendingOptions_);
  MoveViewAngles(&angles, pan, tilt, zoom, view - 1, step);
  StoreAngles(angles, &pendingOptions_);
  ClampViewAngles();
  return 1;
}

int32_t EngineSettings::GetViewAngles(float* pan, float* tilt, float* zoom, int32_t view) const {
  if (!ValidView(view)) return 0;
  ReadViewAngles(AnglesOf(pendingOptions_), pan, tilt, zoom, view - 1);
  return 1;
}

int32_t EngineSettings::LookAtFisheyePoint(int32_t x, int32_t y, int32_t view) {
  if (!ValidView(view)) return 0;
  const int centre[2] = {ellipsePixels_.centerX, ellipsePixels_.centerY};
  if (ellipseAngle_ != 0.0f) {
    // Undo the lens rotation about the ellipse centre.
    float radius = 0.0f;
    float angle = 0.0f;
    ToPolar(x, y, centre, &radius, &angle);
    FromPolar(radius, angle - ellipseAngle_, centre, &x, &y);
  }
  const int64_t dx = static_cast<int64_t>(x) - centre[0];
  const int64_t dy = static_cast<int64_t>(y) - centre[1];
  // An unlocked operation: the record is read and written back one field
  // at a time, as a frame reads it.
  OruFEOption options;
  LoadOptionValuesRelaxed(&options, pendingOptions_);
  ViewAngles angles = AnglesOf(options);
  float rx = ellipsePixels_.radiusX;
  float ry = ellipsePixels_.radiusY;
  LensRadiiForTurn(AppliedLensCurve().get(), dx, dy, &rx, &ry);
  TurnViewTowards(&angles, dx, dy, rx, ry, view - 1);
  StoreAngles(angles, &options);
  ClampViewAngles(&options);
  StoreOptionValuesRelaxed(&pendingOptions_, options);
  return 1;
}

int32_t EngineSettings::DragView(const FrameGeometry& frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                 int32_t view) {
  const OruFEOption& applied = appliedOptions_;
  const SourceDesc& source = frame.source[0];
  if (applied.layoutMode == LayoutDualPerimeter) {
    // The panorama turns by half a turn per frame width dragged.
    const int32_t frameWidth = source.frameWidth;
    if (frameWidth > 0) {
      const float dragged = static_cast<float>(static_cast<int64_t>(x1) - x0);
      ViewAngles angles = AnglesOf(pendingOptions_);
      TurnFirstViewBy(&angles, -dragged * 180.0f / static_cast<float>(frameWidth));
      StoreAngles(angles, &pendingOptions_);
      ClampViewAngles();
    }
    return 1;
  }
  if (!ValidView(view)) return 0;

  // Every step of a drag refers to the view as it was when the drag began.
  if (!dragSnapshotTaken_ || x0 != dragStartX_ || y0 != dragStartY_) {
    dragSnapshot_ = applied;
    dragStartX_ = x0;
    dragStartY_ = y0;
    dragSnapshotTaken_ = true;
  }

  const int32_t w = frame.view[0].width;
  const int32_t h = frame.view[0].height;
  int cx = 0;
  int cy = 0;
  if (applied.layoutMode == LayoutSingle || applied.layoutMode == LayoutQuad) {
    const bool right = applied.layoutMode == LayoutQuad && (view == 2 || view == 4);
    const bool lower = applied.layoutMode == LayoutQuad && (view == 3 || view == 4);
    cx = (right ? w : 0) + (w >> 1) - 1;
    cy = (lower ? h : 0) + (h >> 1) - 1;
  }
  int p0[2], p1[2], pc[2];
  if (ViewToFisheyeWithOptions(frame, &dragSnapshot_, view, x0, y0, &p0[0], &p0[1]) == 0 ||
      ViewToFisheyeWithOptions(frame, &dragSnapshot_, view, x1, y1, &p1[0], &p1[1]) == 0 ||
      ViewToFisheyeWithOptions(frame, &dragSnapshot_, view, cx, cy, &pc[0], &pc[1]) == 0) {
    return 1;
  }

  if (applied.mountMode == MountWall) {
    // The view centre moves on the fisheye picture by P0 - P1 (all three lie
    // within the frame, so the sums cannot overflow).
    LookAtFisheyePoint(pc[0] - p1[0] + p0[0], pc[1] - p1[1] + p0[1], view);
    return 1;
  }
  // Ceiling and floor: the same in polar coordinates about the lens centre.
  const int centre[2] = {ellipsePixels_.centerX, ellipsePixels_.centerY};
  float r0, a0, r1, a1, rc, ac;
  ToPolar(p0[0], p0[1], centre, &r0, &a0);
  ToPolar(p1[0], p1[1], centre, &r1, &a1);
  ToPolar(pc[0], pc[1], centre, &rc, &ac);
  const float radius = rc - (r1 - r0);
  int tx = 0;
  int ty = 0;
  FromPolar(radius, ac - (a1 - a0), centre, &tx, &ty);
  if (radius > 0.0f && tx >= 0 && tx < source.frameWidth && ty >= 0 && ty < source.frameHeight) {
    LookAtFisheyePoint(tx, ty, view);
  }
  return 1;
}

bool EngineSettings::DragSnapshot(OruFEOption* options, int32_t* x0, int32_t* y0) const {
  if (!dragSnapshotTaken_) return false;
  CopyOptionValues(options, dragSnapshot_);
  *x0 = dragStartX_;
  *y0 = dragStartY_;
  return true;
}

void EngineSettings::ClampViewAngles() { ClampViewAngles(&pendingOptions_); }

void EngineSettings::ClampViewAngles(OruFEOption* options) const {
  NavigationLimits limits;
  limits.tilt = tiltLimit_;
  limits.wallPan = wallPanLimit_;
  limits.zoom = zoomLimit_;
  ViewAngles angles = AnglesOf(*options);
  ClampOptionAngles(&angles, appliedOptions_.mountMode, limits);
  StoreAngles(angles, options);
}

void EngineSettings::ComputeNavigationLimits(const FrameGeometry& frame) {
  // An unzoomed view looking along its default direction.
  OruFEOption straight = appliedOptions_;
  for (int i = 0; i < kViewCount; ++i) {
    straight.wallPan[i] = straight.tilt[i] = straight.pan[i] = straight.zoom[i] = 0;
  }
  const int32_t w = frame.view[0].width;
  const int32_t h = frame.view[0].height;
  int top[2], bottom[2];
  ConvertViewPoint(frame, &straight, w >> 1, 0, 1, &top[0], &top[1]);
  ConvertViewPoint(frame, &straight, w >> 1, h - 1, 1, &bottom[0], &bottom[1]);
  const std::shared_ptr<const LensCurve> lens = AppliedLensCurve();
  tiltLimit_ = LimitFromViewEdges(
      top[0], top[1], bottom[0], bottom[1],
      LensRadiusForLimit(lens.get(), top[0], top[1], bottom[0], bottom[1], ellipsePixels_.radiusY), tiltLimit_);
  if (appliedOptions_.mountMode == MountWall) {
    int left[2], right[2];
    ConvertViewPoint(frame, &straight, 0, h >> 1, 1, &left[0], &left[1]);
    ConvertViewPoint(frame, &straight, w - 1, h >> 1, 1, &right[0], &right[1]);
    wallPanLimit_ = LimitFromViewEdges(
        left[0], left[1], right[0], right[1],
        LensRadiusForLimit(lens.get(), left[0], left[1], right[0], right[1], ellipsePixels_.radiusX),
        wallPanLimit_);
  }
  limitsMeasured_ = true;
}
