// ImageDesc: one image as one view sees it. Every view has a source
// descriptor (the fisheye frame with the view direction) and a destination
// descriptor (the view's part of the output).
#ifndef ORU_GEOMETRY_IMAGE_DESC_H
#define ORU_GEOMETRY_IMAGE_DESC_H

#include <cstdint>

#include "formats/image_format.h"

class LensCurve;

struct ImageDesc {
  int32_t frameWidth = 0;  // source: frame width; destination: whole output frame width
  int32_t frameHeight = 0;
  int32_t width = 0;       // source: frame width; destination: view width
  int32_t height = 0;
  int32_t stride = 0;      // bytes per row of plane 0
  int32_t bitsPerPixel = 0; // 8, 24 or 32
  uint8_t* plane0 = nullptr;
  uint8_t* plane1 = nullptr; // chroma: the U plane or the NV12 pairs (null: right after plane 0)
  // Source only: the V plane (null: right after the U plane) and the bytes
  // from one chroma row to the next, U and V alike (0: rows packed).
  uint8_t* plane2 = nullptr;
  int32_t chromaStride = 0;
  int32_t formatClass = FormatClassPacked;
  int32_t projection = 4;  // ProjectionType: source 0..3, view 4..8
  float fovDeg = 0.0f;
  float yawDeg = 0.0f;     // source only: view direction
  float pitchDeg = 0.0f;
  float rollDeg = 0.0f;
  int32_t useRegion = 0;
  int32_t regionTop = 0;
  int32_t regionBottom = 0;
  int32_t regionLeft = 0;
  int32_t regionRight = 0;
  // Source only: the lens model other than equidistant (null: equidistant,
  // projection decides). Not owned; outlives the tables built from it.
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
