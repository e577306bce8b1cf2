// Where a view's pixels go: its luma (or packed pixel) rows and its chroma
// rows, each with its own stride, so that a layout can have a view written
// straight into its part of the output frame.
#ifndef ORU_REMAP_VIEW_PLACEMENT_H
#define ORU_REMAP_VIEW_PLACEMENT_H

#include <cstdint>

struct ViewPlacement {
  uint8_t* luma = nullptr;   // first row of luma or packed pixels
  int64_t lumaStride = 0;    // bytes from one row to the next
  uint8_t* chromaU = nullptr; // first chroma row: U plane, or the NV12 pairs
  uint8_t* chromaV = nullptr; // V plane, or the pairs + 1
  int64_t chromaStride = 0;
  int chromaStep = 1;        // 1 planar, 2 NV12 pairs
};

// A width x height view contiguous at `pixels` in the given format
// (formatClass of image_desc.h; packed: bytesPerPixel 3 or 4).
ViewPlacement ContiguousPlacement(uint8_t* pixels, int32_t formatClass, int64_t bytesPerPixel, int64_t width,
                                  int64_t height);

// Quadrant v (0 top left .. 3 bottom right) of a frame twice as wide and
// high as the view.
ViewPlacement QuadrantPlacement(uint8_t* frame, int32_t formatClass, int64_t bytesPerPixel, int64_t frameWidth,
                                int64_t frameHeight, int64_t viewWidth, int64_t viewHeight, int v);

// Quadrant v of a frame twice as wide and high as the view, whose rows
// lie as `frame` places them.
ViewPlacement QuadrantOf(const ViewPlacement& frame, int32_t formatClass, int64_t bytesPerPixel, int64_t viewWidth,
                         int64_t viewHeight, int v);

#endif
