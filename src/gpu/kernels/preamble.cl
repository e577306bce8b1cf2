#ifdef cl_khr_byte_addressable_store
#pragma OPENCL EXTENSION cl_khr_byte_addressable_store : enable
#endif

// The bilinear luma of the view pixel whose table entry is n and whose
// float source position is (x, y), in a w x h source plane: the byte n
// names mixed with its right, lower and lower-right neighbours by the
// fractions of the position (on the last column and row the missing
// neighbours are taken from that column and row); a sample on the first
// byte (entry 0, outside the lens image) reads as black.
uchar BilinearLuma(__global const uchar* restrict src, const int n, const float x, const float y, const int w,
                   const int h) {
  const float ax = x - trunc(x);
  const float ay = y - trunc(y);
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
  return convert_uchar_sat_rtz(value);
}
