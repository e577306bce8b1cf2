// The steps of the lens-circle detection on a reduced luma picture:
// reduction, 3 x 3 median, 3 x 3 Gaussian, Laplacian edges and the search
// for the farthest pair of edge points. Pictures are w x h bytes, rows of
// w bytes; the filters need w >= 3 and h >= 3.
#ifndef ORU_LENS_LENS_DETECTION_H
#define ORU_LENS_LENS_DETECTION_H

#include <cstdint>
#include <vector>

#include "OruFishEye.h"

// Edge threshold of the Laplacian.
constexpr int kEdgeThreshold = 50;

// The circle found, in reduced pixels.
struct LensCircle {
  uint32_t centerX = 0;
  uint32_t centerY = 0;
  float radius = 0.0f;
};

// 4 for frames narrower than 2400 pixels, else 8.
int ReductionFactor(int32_t frameWidth);

// out(x, y) = plane(x * s, y * s), the plane having rows of planeWidth bytes.
void ReducePlane(const uint8_t* plane, int32_t planeWidth, int s, int w, int h, uint8_t* out);

// The same for packed pixels of bytesPerPixel (3 or 4) bytes in rows of
// planeWidth pixels: out(x, y) = the mean of the first three bytes of pixel
// (x * s, y * s), truncated (the fourth byte of 32-bit pixels is alpha or
// padding). A grey pixel thus gives its grey value, in RGB or BGR order.
void ReducePackedPlane(const uint8_t* plane, int32_t planeWidth, int bytesPerPixel, int s, int w, int h,
                       uint8_t* out);

// Median of the 3 x 3 neighbourhood for interior samples; the border copies
// its inner neighbours (columns first, then rows).
void MedianFilter3x3(const uint8_t* in, int w, int h, uint8_t* out);

// Normalised Gaussian weights exp(-(dx^2 + dy^2) / (2/9)), row by row.
void GaussianWeights3x3(float weights[9]);

// Interior samples: weighted sum, truncated; the border keeps the input.
void GaussianFilter3x3(const uint8_t* in, int w, int h, uint8_t* out);

// 255 where 8 x centre minus the eight neighbours exceeds kEdgeThreshold,
// else 0; the border is 0.
void LaplacianEdges(const uint8_t* in, int w, int h, uint8_t* out);

// The lens circle as the mean midpoint of the edge pairs sharing the largest
// distance within the ring rmin < distance < rmax about the picture centre.
// No qualifying pair: centre ((w/2)/2, (h/2)/2) and radius 0.
LensCircle FindLensCircle(const uint8_t* edges, int w, int h);

// The whole detection on a frame's first plane: the luma plane of YUV
// frames, the pixels' channel mean of packed ones. Returns false for a frame
// with no samples (width or height 0 or less, or no plane). A reduced picture
// smaller than 3 x 3 has no interior to filter: it yields the no-pair result.
bool DetectLensCircle(const FrameDesc& frame, LensCircle* circle, int* factor);

#endif
