// Bilinear sampling of the luma of the four quad views in one launch, each
// into its quarter of the frame: item (x, y, q) is pixel y * w + x of view
// q (0 top left .. 3 bottom right), whose views are w x h (the grid's
// first two sides), read through view q's offsets and float positions as
// BilinearInterpolation reads a view's, and written to the frame byte at
// column (q & 1) w + x, row (q >> 1) h + y of rows dstStride bytes apart.
// Both sample through BilinearLuma, so that each quarter holds the bytes
// BilinearInterpolation gives the view.
__kernel void QuadBilinearInterpolation(__global const uchar* restrict src, __global uchar* restrict dst,
                                        __global const int* restrict srcWidth, __global const int* restrict srcHeight,
                                        __global const int* restrict index0, __global const int* restrict index1,
                                        __global const int* restrict index2, __global const int* restrict index3,
                                        __global const float* restrict x0, __global const float* restrict x1,
                                        __global const float* restrict x2, __global const float* restrict x3,
                                        __global const float* restrict y0, __global const float* restrict y1,
                                        __global const float* restrict y2, __global const float* restrict y3,
                                        const int dstStride) {
  const size_t viewX = get_global_id(0);
  const size_t viewY = get_global_id(1);
  const int q = get_global_id(2);
  const size_t viewWidth = get_global_size(0);
  const size_t viewHeight = get_global_size(1);
  const size_t i = viewY * viewWidth + viewX;
  __global const int* restrict iYIndex = q == 0 ? index0 : q == 1 ? index1 : q == 2 ? index2 : index3;
  __global const float* restrict fYIndex_x = q == 0 ? x0 : q == 1 ? x1 : q == 2 ? x2 : x3;
  __global const float* restrict fYIndex_y = q == 0 ? y0 : q == 1 ? y1 : q == 2 ? y2 : y3;
  const float x = fYIndex_x[i];
  const float y = fYIndex_y[i];
  const size_t frameRow = (size_t)(q >> 1) * viewHeight + viewY;
  const uchar value = BilinearLuma(src, iYIndex[i], x, y, *srcWidth, *srcHeight);
  dst[frameRow * (size_t)dstStride + (size_t)(q & 1) * viewWidth + viewX] = value;
}
