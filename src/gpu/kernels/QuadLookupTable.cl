// Nearest sampling of the four quad views in one launch, each into its
// quarter of the frame: item (x, y, q) is pixel y * w + x of view q
// (0 top left .. 3 bottom right), whose views are w x h (the grid's first
// two sides), and takes the source byte that entry of view q's table
// names (entry 0 gives black). It writes the frame byte at column
// (q & 1) w + x, row (q >> 1) h + y of a frame of rows dstStride bytes
// apart: the bytes LookupTable writes for each view in its quarter.
// A work-group lies within one view, so the table it reads is the same
// for all its items and a row of items runs as one vector loop.
__kernel void QuadLookupTable(__global const uchar* restrict src, __global uchar* restrict dst,
                              __global const int* restrict table0, __global const int* restrict table1,
                              __global const int* restrict table2, __global const int* restrict table3,
                              const int dstStride) {
  const size_t x = get_global_id(0);
  const size_t y = get_global_id(1);
  const int q = get_global_id(2);
  const size_t w = get_global_size(0);
  const size_t h = get_global_size(1);
  __global const int* restrict table = q == 0 ? table0 : q == 1 ? table1 : q == 2 ? table2 : table3;
  const int k = table[y * w + x];
  const uchar value = src[k];
  const size_t row = (size_t)(q >> 1) * h + y;
  dst[row * (size_t)dstStride + (size_t)(q & 1) * w + x] = k != 0 ? value : (uchar)0;
}
