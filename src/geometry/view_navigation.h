// Navigation rules on the view angles: storing, moving, reading and
// clamping the per-view angles, and the angles that turn a view towards a
// fisheye pixel. Angles are whole degrees; floats are truncated toward zero.
#ifndef ORU_GEOMETRY_VIEW_NAVIGATION_H
#define ORU_GEOMETRY_VIEW_NAVIGATION_H

#include <cstdint>

#include "geometry/saturating_cast.h"
#include "geometry/view_angles.h"

struct NavigationLimits {
  int32_t tilt = 55;
  int32_t wallPan = 36;
  int32_t zoom = 85;
};

// a - b, saturated to the int32 range.
int32_t SaturatingSubtract(int32_t a, int32_t b);

// Clamps the views of the pending layout (view 1 for the single layout,
// 1 to 4 for the quad layout, 1 and 2 for the dual perimeter).
// appliedMountMode is the mount mode of the options in force.
void ClampOptionAngles(ViewAngles* pending, int32_t appliedMountMode, const NavigationLimits& limits);

// Stores absolute angles for view index i (0..3), by layout and mount mode.
void StoreViewAngles(ViewAngles* pending, float pan, float tilt, float zoom, int i);

// Moves view index i by the given amounts; pan and zoom scaled by step.
void MoveViewAngles(ViewAngles* pending, float pan, float tilt, float zoom, int i, int32_t step);

// Reads the angles of view index i; leaves unwritten what the layout and
// mount mode do not define.
void ReadViewAngles(const ViewAngles& pending, float* pan, float* tilt, float* zoom, int i);

// Turns view index i towards a fisheye pixel at (dx, dy) from the lens
// centre of an ellipse with radii rx, ry: the lens edge counts as 90
// degrees from the axis. A radius that is not positive gives angle 0 along it.
void TurnViewTowards(ViewAngles* pending, int64_t dx, int64_t dy, float rx, float ry, int i);

// Turns the first view of a horizontal drag by delta degrees.
void TurnFirstViewBy(ViewAngles* pending, float delta);

// The navigation limit of one direction: the angle, at 90 degrees on the
// lens edge, between the edge of an unzoomed view whose edge points map to
// (x0, y0) and (x1, y1) and the lens edge of the given radius. A radius
// that is not positive leaves the current limit.
int32_t LimitFromViewEdges(int x0, int y0, int x1, int y1, float radius, int32_t current);

#endif
