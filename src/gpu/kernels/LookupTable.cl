// Nearest sampling: view pixel i takes the source byte its table entry
// names; entry 0 (outside the lens image) gives black. One item per view
// pixel: over the view's width x height (item (x, y) is pixel
// y * width + x), or over the pixel count in one dimension.
//
// Item (x, y) writes dst[dstOffset + y * dstStride + x]: a view of its own
// (offset 0, stride its width) or its part of a larger frame, such as a
// quarter of the quad frame. The source byte is read for every entry and
// replaced afterwards, so that a row of items runs as one vector loop.
__kernel void LookupTable(__global const uchar* restrict src, __global uchar* restrict dst,
                          __global const int* restrict iYIndex, const int dstOffset, const int dstStride) {
  const size_t x = get_global_id(0);
  const size_t y = get_global_id(1);
  const size_t i = y * get_global_size(0) + x;
  const int k = iYIndex[i];
  const uchar value = src[k];
  dst[(size_t)dstOffset + y * (size_t)dstStride + x] = k != 0 ? value : (uchar)0;
}
