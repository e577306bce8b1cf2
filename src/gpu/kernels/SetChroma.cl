// Chroma of one view chroma cell i from the source chroma sample its table
// entry names; entry 0 gives neutral chroma 128. Format 0 is planar 4:2:0
// (U plane, then V plane), any other value NV12 (interleaved U,V pairs).
// One item per view chroma cell: item (x, y) is cell y * tableWidth + x of
// the table (tableWidth = ceil(w/2)), over some or all of the view's
// ceil(w/2) x ceil(h/2) cells, or over the cell count in one dimension.
//
// Item (x, y) writes its U sample at dstU + y * dstStride + x (NV12:
// + 2 x) and its V sample at dstV + y * dstStride + x (NV12: right after
// its U sample; dstV is not read): the chroma of a view of its own, or its
// part of a larger frame.
//
// Both samples are read for every entry (entry 0 reads the first U sample
// and its V partner, both inside the source chroma) and replaced by the
// neutral value afterwards, and the parameters are read before anything
// is written, so that a row of items runs as one vector loop. (An NV12
// store at an offset of its own, like dstV, keeps the compiler from
// vectorising the loop, planar or not.)
__kernel void SetChroma(__global const uchar* restrict UVSrc, __global uchar* restrict UVDst,
                        __global const int* restrict UVIndex, __global const int* restrict pSrcWidth,
                        __global const int* restrict pSrcHeight, __global const int* restrict pColorFormat,
                        const int tableWidth, const int dstU, const int dstV, const int dstStride) {
  const int x = get_global_id(0);
  const int y = get_global_id(1);
  const int planar = *pColorFormat == 0;
  // Size of one source chroma plane: ceil(w/2) x ceil(h/2).
  const int planeSize = ((*pSrcWidth + 1) >> 1) * ((*pSrcHeight + 1) >> 1);
  const int k = UVIndex[y * tableWidth + x];
  const uchar u = UVSrc[k];
  const uchar v = UVSrc[k + (planar ? planeSize : 1)];
  const uchar outU = k != 0 ? u : (uchar)128;
  const uchar outV = k != 0 ? v : (uchar)128;
  if (planar) {
    UVDst[dstU + y * dstStride + x] = outU;
    UVDst[dstV + y * dstStride + x] = outV;
  } else {
    UVDst[dstU + y * dstStride + 2 * x] = outU;
    UVDst[dstU + y * dstStride + 2 * x + 1] = outV;
  }
}
