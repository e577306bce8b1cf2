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
  const float ax = x - trunc(x);
  const float ay = y - trunc(y);
  const int n = iYIndex[i];
  const int w = *srcWidth;
  const int h = *srcHeight;
  const int row = w > 0 ? n / w : 0;
  const int column = n - row * w;
  const int right = column + 1 < w ? 1 : 0;
  const int down = row + 1 < h ? w : 0;

  // The four bytes are read for every entry (all inside the plane, entry 0
  // included) and a sample on the first byte is replaced afterwards, so
  // that the compiler can run a row of items as one vector loop.
  const float a = src[n];
  const float b = src[n + right];
  const float c = src[n + down];
  const float d = src[n + down + right];
  const float topLeft = n != 0 ? a : 0.0f;
  const float topRight = n + right != 0 ? b : 0.0f;
  const float bottomLeft = n + down != 0 ? c : 0.0f;
  const float bottomRight = n + down + right != 0 ? d : 0.0f;
#ifndef CL_VERSION_1_1
  const float top = topLeft * (1.0f - ax) + topRight * ax;
  const float bottom = bottomLeft * (1.0f - ax) + bottomRight * ax;
  const float value = top * (1.0f - ay) + bottom * ay;
#else
  const float top = topLeft + (topRight - topLeft) * ax;
  const float bottom = bottomLeft + (bottomRight - bottomLeft) * ax;
  const float value = top + (bottom - top) * ay;
#endif
  dst[(size_t)dstOffset + viewY * (size_t)dstStride + viewX] = convert_uchar_sat_rtz(value);
}
