// View angles to view geometry, and view points to fisheye pixels.
#ifndef ORU_GEOMETRY_COORDINATE_CONVERSION_H
#define ORU_GEOMETRY_COORDINATE_CONVERSION_H

#include <memory>

#include "geometry/image_desc.h"
#include "geometry/lens_model.h"
#include "geometry/view_angles.h"

// Writes the direction of view index i (0..3) of the options into the
// descriptors, as the frame path does: view fovDeg and source yaw/pitch/roll.
void ApplyViewDirection(const ViewAngles& options, int viewIndex, SourceDesc* source, ImageDesc* view);

// Makes a frame point local to view number k (1..4) for the applied layout.
// Returns false when the point lies outside the accepted area.
bool FramePointToViewPoint(int32_t appliedLayoutMode, int viewWidth, int viewHeight, int x, int y, int view,
                           int* localX, int* localY);

// The geometry a conversion needs from the engine: copies of view k's two
// descriptors and the lens ellipse.
struct ConversionGeometry {
  SourceDesc source;
  ImageDesc view;
  EllipsePixels ellipse;
  float ellipseAngle = 0.0f;
  // Holds the lens curve source.lens points to while the copy lives.
  std::shared_ptr<const LensCurve> lens;
};

// Unclamped conversion of a view-local point (centres at (size >> 1) - 0.5).
void ConvertViewPointWith(const ConversionGeometry& geometry, const ViewAngles& options, int x, int y, int view,
                          int* fx, int* fy);

// The options-supplied conversion of a view-local point (centres at size >> 1),
// clamped to the source frame.
void ConvertViewPointClampedWith(const ConversionGeometry& geometry, const ViewAngles& options, int x, int y,
                                 int view, int* fx, int* fy);

#endif
