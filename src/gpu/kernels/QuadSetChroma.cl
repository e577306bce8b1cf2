// Chroma of the four quad views in one launch, each into its quarter of
// the frame's chroma: item (x, y, q) is cell y * tableWidth + x of view
// q's chroma table (0 top left .. 3 bottom right), over the cells of each
// view that the frame shows (the grid's first two sides), and takes its
// samples as SetChroma does (entry 0: neutral 128; format 0 planar 4:2:0,
// any other NV12).
//
// View q's first U sample is at dstU + (q & 1) quarterColumn +
// (q >> 1) quarterRow (quarterColumn and quarterRow in bytes: NV12 counts
// both samples of a pair), its cell (x, y) at + y * dstStride + x (NV12:
// + 2 x), and its V sample dstV bytes after its U sample in a planar frame
// (NV12: right after it; dstV is not read). These are the bytes SetChroma
// writes for each view at its quarter's placement.
__kernel void QuadSetChroma(__global const uchar* restrict UVSrc, __global uchar* restrict UVDst,
                            __global const int* restrict table0, __global const int* restrict table1,
                            __global const int* restrict table2, __global const int* restrict table3,
                            __global const int* restrict pSrcWidth, __global const int* restrict pSrcHeight,
                            __global const int* restrict pColorFormat, const int tableWidth, const int dstU,
                            const int quarterColumn, const int quarterRow, const int dstV, const int dstStride) {
  const int x = get_global_id(0);
  const int y = get_global_id(1);
  const int q = get_global_id(2);
  const int planar = *pColorFormat == 0;
  // Size of one source chroma plane: ceil(w/2) x ceil(h/2).
  const int planeSize = ((*pSrcWidth + 1) >> 1) * ((*pSrcHeight + 1) >> 1);
  __global const int* restrict UVIndex = q == 0 ? table0 : q == 1 ? table1 : q == 2 ? table2 : table3;
  const int k = UVIndex[y * tableWidth + x];
  const uchar u = UVSrc[k];
  const uchar v = UVSrc[k + (planar ? planeSize : 1)];
  const uchar outU = k != 0 ? u : (uchar)128;
  const uchar outV = k != 0 ? v : (uchar)128;
  const int at = dstU + (q & 1) * quarterColumn + (q >> 1) * quarterRow + y * dstStride;
  if (planar) {
    UVDst[at + x] = outU;
    UVDst[at + dstV + x] = outV;
  } else {
    UVDst[at + 2 * x] = outU;
    UVDst[at + 2 * x + 1] = outV;
  }
}
