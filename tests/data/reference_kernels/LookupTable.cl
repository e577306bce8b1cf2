// Nearest sampling: view pixel i takes the source byte its table entry
// names; entry 0 (outside the lens image) gives black.
// One item per view pixel.
__kernel void LookupTable(__global const uchar* src, __global uchar* dst, __global const int* iYIndex) {
  const int i = get_global_id(0);
  const int k = iYIndex[i];
  dst[i] = k != 0 ? src[k] : (uchar)0;
}
