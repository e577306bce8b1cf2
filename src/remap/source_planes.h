// The planes of the host's source frame as a view's source descriptor
// describes them. The frame is the host's and is only read.
#ifndef ORU_REMAP_SOURCE_PLANES_H
#define ORU_REMAP_SOURCE_PLANES_H

#include <cstdint>

#include "geometry/image_desc.h"

struct SourcePlanes {
  const uint8_t* luma = nullptr;    // plane 0: luma, or the packed pixels
  const uint8_t* chromaU = nullptr; // planar: U plane; NV12: the pair plane (U bytes)
  const uint8_t* chromaV = nullptr; // planar: V plane; NV12: the pair plane + 1 (V bytes)
  int32_t bytesPerPixel = 1;  // packed: 3 or 4
  bool packed = false;
  // Bytes that may be read from luma, and from each of chromaU and chromaV,
  // by a loop that reads several bytes at once.
  int64_t lumaBytes = 0;
  int64_t chromaBytes = 0;
  // Bytes from one row to the next in the luma (or packed) plane and in
  // the chroma plane(s).
  int64_t lumaStride = 0;
  int64_t chromaStride = 0;
};

// Chroma follows the luma plane when plane1 is null.
SourcePlanes SourcePlanesOf(const SourceDesc& source);

// Bytes per pixel of a descriptor: 3 or 4 for packed frames, else 1.
int32_t BytesPerPixelOf(const ImageDesc& desc);

#endif
