// Frames as the library lays them out (FrameDesc): the planes one after
// the other without padding, the chroma of an odd size rounded up, as
// FFmpeg's av_image_fill_arrays lays them with alignment 1. And the lens
// circle of a host's command line turned into the library's ellipse.
#ifndef ORU_HOSTS_HOST_FRAMES_H
#define ORU_HOSTS_HOST_FRAMES_H

#include <cstddef>

#include "OruFishEye.h"

namespace host_kit {

struct PlaneShape {
  size_t rowBytes = 0;
  int rows = 0;
  size_t Bytes() const { return rowBytes * static_cast<size_t>(rows); }
};

inline int ChromaWidth(int width) { return (width + 1) / 2; }
inline int ChromaHeight(int height) { return (height + 1) / 2; }

// Planes of a format: three for planar 4:2:0, two for NV12, one for packed.
inline int PlaneCount(int format) {
  switch (format) {
    case ColorFormatYUV420: return 3;
    case ColorFormatNV12: return 2;
    default: return 1;
  }
}

// Bytes of one pixel of a packed format, 1 for the luma of YUV.
inline int PixelBytes(int format) {
  switch (format) {
    case ColorFormatPacked24: return 3;
    case ColorFormatPacked32: return 4;
    default: return 1;
  }
}

// Plane `plane` (0 to PlaneCount - 1) of a width x height frame.
inline PlaneShape FramePlane(int format, int width, int height, int plane) {
  PlaneShape shape;
  if (plane == 0) {
    shape.rowBytes = static_cast<size_t>(width) * static_cast<size_t>(PixelBytes(format));
    shape.rows = height;
  } else if (plane < PlaneCount(format)) {
    shape.rowBytes = static_cast<size_t>(ChromaWidth(width)) * (format == ColorFormatNV12 ? 2u : 1u);
    shape.rows = ChromaHeight(height);
  }
  return shape;
}

// Offset of a plane from the frame's first byte.
inline size_t PlaneOffset(int format, int width, int height, int plane) {
  size_t offset = 0;
  for (int p = 0; p < plane; ++p) offset += FramePlane(format, width, height, p).Bytes();
  return offset;
}

// Bytes of the whole frame.
inline size_t FrameBytes(int format, int width, int height) {
  return PlaneOffset(format, width, height, PlaneCount(format));
}

// The lens circle (x, y, r in pixels) of a width x height frame as the
// library's ellipse: centre and radii as fractions of the frame size, no
// rotation.
inline void CircleToEllipse(const float circle[3], int width, int height, float ellipse[5]) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  ellipse[0] = circle[0] / w;
  ellipse[1] = circle[1] / h;
  ellipse[2] = circle[2] / w;
  ellipse[3] = circle[2] / h;
  ellipse[4] = 0.0f;
}

} // namespace host_kit

#endif
