// ImageDesc: one image as one view sees it, and SourceDesc: the fisheye
// frame a view reads, with what only a source has (the view's direction,
// the third plane and chroma rows of their own, the lens model). Every view
// has a source descriptor (SourceDesc) and a destination descriptor (an
// ImageDesc of the view's part of the output).
#ifndef ORU_GEOMETRY_IMAGE_DESC_H
#define ORU_GEOMETRY_IMAGE_DESC_H

#include <cstdint>

#include "formats/image_format.h"

class LensCurve;

struct ImageDesc {
  int32_t frameWidth = 0;  // the whole frame the image lies in
  int32_t frameHeight = 0;
  int32_t width = 0;       // the image itself: the source frame, or the view
  int32_t height = 0;
  int32_t stride = 0;      // bytes per row of plane 0
  int32_t bitsPerPixel = 0; // 8, 24 or 32
  uint8_t* plane0 = nullptr;
  uint8_t* plane1 = nullptr; // chroma: the U plane or the NV12 pairs (null: right after plane 0)
  int32_t formatClass = FormatClassPacked;
  int32_t projection = 4;  // ProjectionType: source 0..3, view 4..8
  float fovDeg = 0.0f;
  // The part of the image the view's table works on: the lens's bounding
  // box in the source, the rows and columns drawn in the view.
  int32_t useRegion = 0;
  int32_t regionTop = 0;
  int32_t regionBottom = 0;
  int32_t regionLeft = 0;
  int32_t regionRight = 0;
};

struct SourceDesc : ImageDesc {
  // The V plane (null: right after the U plane) and the bytes from one
  // chroma row to the next, U and V alike (0: rows packed).
  uint8_t* plane2 = nullptr;
  int32_t chromaStride = 0;
  float yawDeg = 0.0f; // the view's direction
  float pitchDeg = 0.0f;
  float rollDeg = 0.0f;
  // The lens model other than equidistant (null: equidistant, projection
  // decides). Not owned; outlives the tables built from it.
  const LensCurve* lens = nullptr;
};

// The lens ellipse in pixels of the current source frame.
struct EllipsePixels {
  int32_t centerX = 0;
  int32_t centerY = 0;
  float radiusX = 0.0f;
  float radiusY = 0.0f;
};

#endif
