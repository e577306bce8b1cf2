// Bilinear sampling of the luma: view pixel i mixes the source byte its
// table entry names with its right, lower and lower-right neighbours by the
// fractions of the float source position. One item per view pixel.
//
// Arguments 0 to 5 as for the other remap kernels; argument 6, srcHeight,
// is the source luma height (one int32, like srcWidth): on the last source
// column and row the missing neighbours are taken from that column and row,
// so that no read leaves the width x height source plane.
__kernel void BilinearInterpolation(__global const uchar* src, __global uchar* dst, __global const int* srcWidth,
                                    __global const int* iYIndex, __global const float* fYIndex_x,
                                    __global const float* fYIndex_y, __global const int* srcHeight) {
  const int i = get_global_id(0);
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

  const float topLeft = src[n];
  const float topRight = src[n + right];
  const float bottomLeft = src[n + down];
  const float bottomRight = src[n + down + right];
#ifndef CL_VERSION_1_1
  const float top = topLeft * (1.0f - ax) + topRight * ax;
  const float bottom = bottomLeft * (1.0f - ax) + bottomRight * ax;
  const float value = top * (1.0f - ay) + bottom * ay;
#else
  const float top = topLeft + (topRight - topLeft) * ax;
  const float bottom = bottomLeft + (bottomRight - bottomLeft) * ax;
  const float value = top + (bottom - top) * ay;
#endif
  dst[i] = convert_uchar_sat_rtz(value);
}
