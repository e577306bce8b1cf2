// Dual perimeter: the second view's luma table (its source indices, or the
// bits of its source positions) becomes the lower half of the first one's,
// from row ceil(height/2) on. One item per entry of the second table.
__kernel void MergeDualViewTable(__global int* pYIndex1, __global const int* pYIndex2, __global const int* pWidth,
                                 __global const int* pHeight) {
  const int x = get_global_id(0);
  pYIndex1[x + *pWidth * ((*pHeight + 1) >> 1)] = pYIndex2[x];
}
