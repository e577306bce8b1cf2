// Nearest sampling: view pixel i takes the source byte its table entry
// names. Entry 0 (outside the lens image) reads the first source byte.
// One item per view pixel.
__kernel void LookupTable(__global const uchar* src, __global uchar* dst, __global const int* iYIndex) {
  const int i = get_global_id(0);
  dst[i] = src[iYIndex[i]];
}
