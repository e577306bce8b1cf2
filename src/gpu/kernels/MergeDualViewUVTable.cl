// Dual perimeter: the second view's chroma table is appended to the first
// one's behind the chroma rows of its upper band. One item per entry of the
// second table. When the band's chroma rows do not add up to the table's
// (height two more than a multiple of four), the entries that would fall
// past the end of the first table are dropped.
__kernel void MergeDualViewUVTable(__global int* pUVIndex1, __global const int* pUVIndex2,
                                   __global const int* pWidth, __global const int* pHeight) {
  const int x = get_global_id(0);
  const int cw = (*pWidth + 1) >> 1;
  const int bandRows = ((*pHeight >> 1) + 1) >> 1;
  const int tableSize = cw * ((*pHeight + 1) >> 1);
  const int target = x + cw * bandRows;
  if (target < tableSize) pUVIndex1[target] = pUVIndex2[x];
}
