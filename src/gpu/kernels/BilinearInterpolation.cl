// Bilinear sampling of the luma: view pixel i mixes the source byte its
// table entry names with its right, lower and lower-right neighbours by the
// fractions of the float source position. One item per view pixel: over
// the view's width x height (item (x, y) is pixel y * width + x), or over
// the pixel count in one dimension. Item (x, y) writes
// dst[dstOffset + y * dstStride + x], as LookupTable does.
//
// Arguments 0 to 5 as for the other remap kernels; argument 6, srcHeight,
// is the source luma height (one int32, like srcWidth): on the last source
// column and row the missing neighbours are taken from that column and row,
// so that no read leaves the width x height source plane. The first source
// byte (entry 0, outside the lens image) reads as black wherever one of the
// four samples lands on it; the others are read as they are. Arguments 7
// and 8 place the output (dstOffset, dstStride).
__kernel void BilinearInterpolation(__global const uchar* restrict src, __global uchar* restrict dst,
                                    __global const int* restrict srcWidth, __global const int* restrict iYIndex,
                                    __global const float* restrict fYIndex_x, __global const float* restrict fYIndex_y,
                                    __global const int* restrict srcHeight, const int dstOffset,
                                    const int dstStride) {
  const size_t viewX = get_global_id(0);
  const size_t viewY = get_global_id(1);
  const size_t i = viewY * get_global_size(0) + viewX;
  const float x = fYIndex_x[i];
  const float y = fYIndex_y[i];
  const uchar value = BilinearLuma(src, iYIndex[i], x, y, *srcWidth, *srcHeight);
  dst[(size_t)dstOffset + viewY * (size_t)dstStride + viewX] = value;
}
