/*
 * Turns user navigation into whole-degree angles in a caller-owned ViewAngles, which is the only
 * state the functions share. The layout mode decides which views and fields take part, and the
 * mount mode decides whether panning uses wallPan or pan and which sign it has. Storing, moving
 * and turning write results without applying the navigation limits; ClampOptionAngles applies
 * those in a separate pass. LimitFromViewEdges derives such a limit from the mapped edges of a
 * view.
 */
#include "geometry/view_navigation.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kDegreesPerRadian = 57.295776f;

int32_t Saturate(int64_t value) {
  return static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, value)));
}

// The upper bound is applied last, so it wins if low exceeds high. The 64-bit bounds let callers
// add limits without int32 overflow.
int32_t Clamp(int32_t value, int64_t low, int64_t high) {
  int64_t v = std::max<int64_t>(value, low);
  return Saturate(std::min<int64_t>(v, high));
}

bool SingleOrQuad(int32_t layoutMode) { return layoutMode == LayoutSingle || layoutMode == LayoutQuad; }

} // namespace

// Widening a to 64 bits first makes the whole subtraction 64-bit, so INT32_MIN - 1 stays INT32_MIN
// instead of overflowing.
int32_t SaturatingSubtract(int32_t a, int32_t b) { return Saturate(static_cast<int64_t>(a) - b); }

void ClampOptionAngles(ViewAngles* o, int32_t appliedMountMode, const NavigationLimits& limits) {
  if (SingleOrQuad(o->layoutMode)) {
    const int n = o->layoutMode == LayoutSingle ? 1 : 4;
    for (int i = 0; i < n; ++i) {
      // The remainder keeps its sign, so pan ends within -359 to 359: -370 becomes -10.
      o->pan[i] %= 360;
      const int64_t halfZoom = o->zoom[i] / 2;
      // Half the zoom widens the tilt range: a limit of 55 with zoom 40 gives h = 75. Wall views
      // may tilt both ways, ceiling views only to negative and floor views only to positive
      // angles.
      const int64_t h = limits.tilt + halfZoom;
      switch (o->mountMode) {
        case MountWall:
          o->tilt[i] = Clamp(o->tilt[i], -h, h);
          break;
        case MountCeiling:
          o->tilt[i] = Clamp(o->tilt[i], -h, 0);
          break;
        case MountFloor:
          o->tilt[i] = Clamp(o->tilt[i], 0, h);
          break;
        default:
          o->tilt[i] = 0;
          break;
      }
      const int64_t p = halfZoom + limits.wallPan;
      o->wallPan[i] = Clamp(o->wallPan[i], -p, p);
      o->zoom[i] = Clamp(o->zoom[i], 0, limits.zoom);
    }
  } else if (o->layoutMode == LayoutDualPerimeter) {
    for (int i = 0; i < 2; ++i) {
      o->pan[i] %= 360;
      // This branch tests the mount mode in force, not the pending one used for single and quad
      // layouts.
      if (appliedMountMode == MountWall) {
        o->tilt[i] = 0;
        o->wallPan[i] = 0;
        o->pan[i] = 0;
      }
    }
  }
}

void StoreViewAngles(ViewAngles* o, float pan, float tilt, float zoom, int i) {
  if (SingleOrQuad(o->layoutMode)) {
    if (o->mountMode == MountWall) {
      o->wallPan[i] = TruncateToInt32(pan);
    } else if (o->mountMode == MountCeiling || o->mountMode == MountFloor) {
      o->pan[i] = TruncateToInt32(pan);
    }
    o->tilt[i] = TruncateToInt32(tilt);
    o->zoom[i] = TruncateToInt32(zoom);
  } else if (o->layoutMode == LayoutDualPerimeter) {
    o->pan[i] = TruncateToInt32(pan);
  }
}

// Wall pan and tilt are subtracted as given, while the other pans and the zoom change scale with
// step. Ceiling pan runs opposite to floor pan, except in the dual perimeter layout, where pan is
// added for every mount.
void MoveViewAngles(ViewAngles* o, float pan, float tilt, float zoom, int i, int32_t step) {
  const float s = static_cast<float>(step);
  if (SingleOrQuad(o->layoutMode)) {
    if (o->mountMode == MountWall) {
      o->wallPan[i] = SaturatingSubtract(o->wallPan[i], TruncateToInt32(pan));
    } else if (o->mountMode == MountFloor) {
      o->pan[i] = TruncateToInt32(static_cast<float>(o->pan[i]) + pan * s);
    } else if (o->mountMode == MountCeiling) {
      o->pan[i] = TruncateToInt32(static_cast<float>(o->pan[i]) - pan * s);
    }
    o->tilt[i] = SaturatingSubtract(o->tilt[i], TruncateToInt32(tilt));
    const int32_t z = TruncateToInt32(static_cast<float>(o->zoom[i]) - s * zoom);
    // A negative zoom becomes 1, but exactly 0 is kept.
    o->zoom[i] = z < 0 ? 1 : z;
  } else if (o->layoutMode == LayoutDualPerimeter) {
    o->pan[i] = TruncateToInt32(static_cast<float>(o->pan[i]) + pan * s);
  }
}

// Callers must initialise the outputs they use, since the dual perimeter layout writes only pan.
void ReadViewAngles(const ViewAngles& o, float* pan, float* tilt, float* zoom, int i) {
  if (SingleOrQuad(o.layoutMode)) {
    if (o.mountMode == MountWall) {
      *pan = static_cast<float>(o.wallPan[i]);
    } else if (o.mountMode == MountCeiling || o.mountMode == MountFloor) {
      *pan = static_cast<float>(o.pan[i]);
    }
    *tilt = static_cast<float>(o.tilt[i]);
    *zoom = static_cast<float>(o.zoom[i]);
  } else if (o.layoutMode == LayoutDualPerimeter) {
    *pan = static_cast<float>(o.pan[i]);
  }
}

void TurnViewTowards(ViewAngles* o, int64_t dx, int64_t dy, float rx, float ry, int i) {
  const float fdx = static_cast<float>(dx);
  const float fdy = static_cast<float>(dy);
  if (SingleOrQuad(o->layoutMode)) {
    if (o->mountMode == MountWall) {
      // Each axis is scaled on its own: with ry = 500, dy = -250 gives a tilt of -45. Pan takes
      // the opposite sign to dx.
      float tilt = ry > 0.0f ? 90.0f * std::fabs(fdy) / ry : 0.0f;
      if (dy < 0) tilt = -tilt;
      float pan = rx > 0.0f ? 90.0f * std::fabs(fdx) / rx : 0.0f;
      if (dx > 0) pan = -pan;
      o->wallPan[i] = TruncateToInt32(pan);
      o->tilt[i] = TruncateToInt32(tilt);
      return;
    }
    float tilt = 0.0f;
    if (rx > 0.0f && ry > 0.0f) {
      const float phi = std::atan2(fdy, fdx);
      // Polar form of the ellipse about its centre. With rx = 400 and ry = 300, e is 0.4375; along
      // x the edge is 300 / 0.75 = 400, and along y it is 300.
      const float e = 1.0f - ry * ry / (rx * rx);
      const float c = std::cos(phi);
      const float edge = ry / std::sqrt(1.0f - c * c * e); // the ellipse radius in that direction
      // Squaring in double avoids int64 overflow for large offsets.
      tilt = 90.0f * std::sqrt(static_cast<float>(static_cast<double>(dx) * static_cast<double>(dx) + static_cast<double>(dy) * static_cast<double>(dy))) / edge;
    }
    float pan = std::atan2(fdx, fdy) * kDegreesPerRadian; // measured from the +y axis
    // Ceiling tilt is negative, matching the range ClampOptionAngles allows.
    if (o->mountMode == MountCeiling) {
      pan -= 180.0f;
      tilt = -tilt;
    }
    o->pan[i] = TruncateToInt32(pan);
    o->tilt[i] = TruncateToInt32(tilt);
  } else if (o->layoutMode == LayoutDualPerimeter) {
    const float deg = std::atan2(fdx, fdy) * kDegreesPerRadian;
    if (o->mountMode == MountCeiling) {
      // The sense is the reverse of the single and quad ceiling case: 90 degrees gives 90 here but
      // -90 there.
      o->pan[i] = TruncateToInt32(180.0f - deg);
    } else if (o->mountMode == MountFloor) {
      o->pan[i] = TruncateToInt32(deg);
    }
  }
}

void TurnFirstViewBy(ViewAngles* o, float delta) {
  if (SingleOrQuad(o->layoutMode)) {
    if (o->mountMode == MountWall) {
      o->wallPan[0] = SaturatingSubtract(o->wallPan[0], TruncateToInt32(delta));
    } else if (o->mountMode == MountFloor) {
      o->pan[0] = TruncateToInt32(static_cast<float>(o->pan[0]) + delta);
    } else if (o->mountMode == MountCeiling) {
      o->pan[0] = TruncateToInt32(static_cast<float>(o->pan[0]) - delta);
    }
    if (o->zoom[0] < 0) o->zoom[0] = 1;
  } else if (o->layoutMode == LayoutDualPerimeter) {
    o->pan[0] = TruncateToInt32(static_cast<float>(o->pan[0]) + delta);
  }
}

int32_t LimitFromViewEdges(int x0, int y0, int x1, int y1, float radius, int32_t current) {
  // The negated test also catches a NaN radius.
  if (!(radius > 0.0f)) return current;
  const int64_t dx = static_cast<int64_t>(x1) - x0;
  const int64_t dy = static_cast<int64_t>(y1) - y0;
  const float distance = std::sqrt(static_cast<float>(static_cast<double>(dx) * static_cast<double>(dx) + static_cast<double>(dy) * static_cast<double>(dy)));
  // Half the edge distance is cut to whole pixels before use. With radius 400 and edges 400 apart,
  // half is 200 and the limit is 200 / 400 * 90 = 45.
  const int32_t half = TruncateToInt32(0.5f * distance);
  return TruncateToInt32(std::fabs(radius - static_cast<float>(half)) / radius * 90.0f);
}
