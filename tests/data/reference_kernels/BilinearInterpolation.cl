// Bilinear sampling of the luma: view pixel i mixes the source byte its
// table entry names with its right, lower and lower-right neighbours by the
// fractions of the float source position. One item per view pixel.
//
// Arguments 0 to 5 as for the other remap kernels; argument 6, srcHeight,
// is the source luma height (one int32, like srcWidth): on the last source
// column and row the missing neighbours are taken from that column and row,
// so that no read leaves the width x height source plane. The first source
// byte (entry 0, outside the lens image) reads as black wherever one of the
// four samples lands on it; the others are read as they are.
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

  const float topLeft = n != 0 ? src[n] : 0.0f;
  const float topRight = n + right != 0 ? src[n + right] : 0.0f;
  const float bottomLeft = n + down != 0 ? src[n + down] : 0.0f;
  const float bottomRight = n + down + right != 0 ? src[n + down + right] : 0.0f;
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
