// Nearest sampling: view pixel i takes the source byte its table entry
// names; entry 0 (outside the lens image) gives black.
// One item per view pixel: over the view's width x height (item (x, y) is
// pixel y * width + x), or over the pixel count in one dimension.
//
// The byte is read for every entry (entry 0 reads the first source byte)
// and chosen afterwards, so that the compiler can run a row of items as one
// vector loop without a branch per pixel; restrict tells it that the
// output aliases neither the table nor the source.
__kernel void LookupTable(__global const uchar* restrict src, __global uchar* restrict dst,
                          __global const int* restrict iYIndex) {
  const size_t i = get_global_id(1) * get_global_size(0) + get_global_id(0);
  const int k = iYIndex[i];
  const uchar value = src[k];
  dst[i] = k != 0 ? value : (uchar)0;
}
