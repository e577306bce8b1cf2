// Where a view's pixels go on the device: offsets and strides, in bytes,
// that the remap kernels take as their placement arguments, for a view
// written into outputs of its own or into its quarter of the quad frame.
#ifndef ORU_GPU_DEVICE_PLACEMENT_H
#define ORU_GPU_DEVICE_PLACEMENT_H

#include <cstddef>
#include <cstdint>

#include "geometry/image_desc.h"

struct DevicePlacement {
  int32_t lumaOffset = 0;
  int32_t lumaStride = 0;
  int32_t chromaU = 0; // the first U sample written (NV12: the first pair)
  int32_t chromaV = 0;
  int32_t chromaStride = 0;
  // The chroma cells of each row and column of the view that it gives.
  size_t chromaColumns = 0;
  size_t chromaRows = 0;
  // A part of a larger frame: the kernels run over the view's grid, so
  // that each item knows its row.
  bool inFrame = false;
};

// A view of out.width x out.height with outputs of its own: its luma from
// byte 0 of the luma output, its chroma from byte 0 of the chroma output
// (planar U, then V, or NV12 pairs), every cell.
DevicePlacement OwnOutputsPlacement(const ImageDesc& out);

// View v (0 top left .. 3 bottom right) of the quad frame out.frameWidth x
// out.frameHeight, whose views are (frameWidth >> 1) x (frameHeight >> 1),
// in one buffer over the whole frame (luma, then the chroma planes or
// pairs).
DevicePlacement QuadQuarterPlacement(const ImageDesc& out, int v);

#endif
