/*
 * Turns a view's angles into descriptor fields and carries points from the output frame back to
 * fisheye pixels. FramePointToViewPoint first makes a frame point local to a view; either
 * conversion then measures it from the view's centre, runs it through the view's transform chain
 * and adds the source frame's centre. The chain works on copies of the descriptors, so a
 * conversion leaves the caller's geometry unchanged. The two conversions differ in where they
 * place the centres and in whether the result is held inside the frame.
 */
#include "geometry/coordinate_conversion.h"

#include <algorithm>

#include "geometry/saturating_cast.h"
#include "geometry/view_mapper.h"

namespace {

bool ValidView(int view) { return view >= 1 && view <= 4; }

// Runs view k's private chain on a view-plane point; the output starts at
// (0, 0) and a failing stage leaves the point it wrote.
void RunPrivateChain(const ConversionGeometry& geometry, const ViewAngles& options, int view, float x, float y,
                     SourceDesc* source, ImageDesc* dest, float* ox, float* oy) {
  *source = geometry.source;
  *dest = geometry.view;
  // View numbers start at 1 and indices at 0. The direction has to be in the descriptors before
  // the mapper is constructed from them.
  ApplyViewDirection(options, view - 1, source, dest);
  const ViewMapper mapper(source, dest, &geometry.ellipse, &geometry.ellipseAngle, ViewMapper::Use::Points);
  const TransformStage chain = mapper.Stage();
  *ox = 0.0f;
  *oy = 0.0f;
  chain.function(x, y, ox, oy, chain.param);
}

} // namespace

void ApplyViewDirection(const ViewAngles& options, int viewIndex, SourceDesc* source, ImageDesc* view) {
  // An index outside 0..3 leaves both descriptors as they were and never reaches the per-view
  // angle arrays.
  if (viewIndex < 0 || viewIndex >= 4) return;
  const int i = viewIndex;
  if (options.layoutMode == LayoutSingle || options.layoutMode == LayoutQuad) {
    // A zoom of 30 narrows the view to 60 degrees. The subtraction is done in 64 bits because a
    // large negative zoom would overflow 32.
    view->fovDeg = static_cast<float>(90 - static_cast<int64_t>(options.zoom[i])); // zoom is unchecked
    source->pitchDeg = static_cast<float>(options.tilt[i]);
    // On a wall, panning turns the yaw; on a ceiling or floor it turns the roll. The other angle
    // is zeroed so no earlier value lingers, while any other mount mode leaves both alone.
    if (options.mountMode == MountWall) {
      source->yawDeg = static_cast<float>(options.wallPan[i]);
      source->rollDeg = 0.0f;
    } else if (options.mountMode == MountCeiling || options.mountMode == MountFloor) {
      source->yawDeg = 0.0f;
      source->rollDeg = static_cast<float>(options.pan[i]);
    }
  } else if (options.layoutMode == LayoutDualPerimeter) {
    // The layout sets the view's field of view; only the lens turns here.
    if (options.mountMode == MountCeiling || options.mountMode == MountFloor) {
      source->yawDeg = 0.0f;
      source->pitchDeg = options.mountMode == MountCeiling ? -90.0f : 90.0f;
      // Every view index takes the first pan here, so the views of this layout share one lens
      // direction.
      source->rollDeg = static_cast<float>(options.pan[0]);
    } else if (options.mountMode == MountWall) {
      source->yawDeg = 0.0f;
      source->pitchDeg = 0.0f;
      source->rollDeg = 0.0f;
    }
  }
}

bool FramePointToViewPoint(int32_t appliedLayoutMode, int viewWidth, int viewHeight, int x, int y, int view,
                           int* localX, int* localY) {
  const int w = viewWidth;
  const int h = viewHeight;
  if (appliedLayoutMode == LayoutSingle) {
    if (x < 0 || x >= w || y < 0 || y >= h) return false;
    *localX = x;
    *localY = y;
    return true;
  }
  if (appliedLayoutMode == LayoutQuad) {
    // The doubled sizes are formed in 64 bits so that a large view cannot overflow the comparison.
    if (x < 0 || static_cast<int64_t>(x) >= 2 * static_cast<int64_t>(w) || y < 0 ||
        static_cast<int64_t>(y) >= 2 * static_cast<int64_t>(h)) {
      return false;
    }
    // Views 1 and 3 are on the left, 2 and 4 on the right; 1 and 2 on top.
    // A point in another view's quadrant is pulled to the nearest edge.
    const bool rightColumn = view == 2 || view == 4;
    // With w = 640, x = 700 becomes 60 for view 2 but 639 for view 1, and x = 100 becomes 0 for
    // view 2. Rows work the same way with h.
    const bool bottomRow = view == 3 || view == 4;
    *localX = rightColumn ? (x < w ? 0 : x - w) : std::min(x, w - 1);
    *localY = bottomRow ? (y < h ? 0 : y - h) : std::min(y, h - 1);
    return true;
  }
  // Other layouts have no quadrants: the point is used as it is.
  *localX = x;
  *localY = y;
  return true;
}

void ConvertViewPointWith(const ConversionGeometry& geometry, const ViewAngles& options, int x, int y, int view,
                          int* fx, int* fy) {
  // An invalid view number leaves *fx and *fy unwritten, so callers should set them beforehand.
  if (!ValidView(view)) return;
  SourceDesc source;
  ImageDesc dest;
  // Pixel centres are the reference: a width of 640 gives 319.5, so columns 319 and 320 lie half a
  // pixel either side of the axis.
  const float cx = static_cast<float>(geometry.view.width >> 1) - 0.5f;
  const float cy = static_cast<float>(geometry.view.height >> 1) - 0.5f;
  float ox = 0.0f;
  float oy = 0.0f;
  // This call also fills source, whose frame size is read just below to move the result from the
  // centre to the frame's corner. Nothing limits the result to the frame.
  RunPrivateChain(geometry, options, view, static_cast<float>(x) - cx, static_cast<float>(y) - cy, &source, &dest,
                  &ox, &oy);
  *fx = TruncateToInt32(ox + static_cast<float>(source.frameWidth >> 1) - 0.5f);
  *fy = TruncateToInt32(oy + static_cast<float>(source.frameHeight >> 1) - 0.5f);
}

void ConvertViewPointClampedWith(const ConversionGeometry& geometry, const ViewAngles& options, int x, int y,
                                 int view, int* fx, int* fy) {
  if (!ValidView(view)) return;
  SourceDesc source;
  ImageDesc dest;
  // Without the half-pixel shift, column 320 of a 640-wide view lies exactly on the axis, so the
  // two conversions can give different pixels for one point.
  const float cx = static_cast<float>(geometry.view.width >> 1);
  const float cy = static_cast<float>(geometry.view.height >> 1);
  float ox = 0.0f;
  float oy = 0.0f;
  RunPrivateChain(geometry, options, view, static_cast<float>(x) - cx, static_cast<float>(y) - cy, &source, &dest,
                  &ox, &oy);
  auto clampToFrame = [](float p, int size) {
    if (!(p > 0.0f)) p = 0.0f; // also a NaN
    // Positions between size - 1 and size pass through and truncate to the last pixel: for a size
    // of 1920, both 1919.7 and 2500 end at 1919.
    if (p >= static_cast<float>(size)) p = static_cast<float>(size - 1);
    return TruncateToInt32(p);
  };
  *fx = clampToFrame(static_cast<float>(source.frameWidth >> 1) + ox, source.frameWidth);
  *fy = clampToFrame(static_cast<float>(source.frameHeight >> 1) + oy, source.frameHeight);
}
