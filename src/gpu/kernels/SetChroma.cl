// Chroma of one view chroma cell i from the source chroma sample its table
// entry names; entry 0 gives neutral chroma 128. Format 0 is planar 4:2:0
// (U plane, then V plane), any other value NV12 (interleaved U,V pairs).
// One item per view chroma cell: over the view's ceil(w/2) x ceil(h/2)
// cells (item (x, y) is cell y * ceil(w/2) + x), or over the cell count in
// one dimension; either way the launch size is the cell count.
//
// Both samples are read for every entry (entry 0 reads the first U sample
// and its V partner, both inside the source chroma) and replaced by the
// neutral value afterwards, and the parameters are read before anything
// is written, so that a row of items runs as one vector loop.
__kernel void SetChroma(__global const uchar* restrict UVSrc, __global uchar* restrict UVDst,
                        __global const int* restrict UVIndex, __global const int* restrict pSrcWidth,
                        __global const int* restrict pSrcHeight, __global const int* restrict pColorFormat) {
  const int i = get_global_id(1) * get_global_size(0) + get_global_id(0);
  const int cells = get_global_size(0) * get_global_size(1);
  const int planar = *pColorFormat == 0;
  // Size of one source chroma plane: ceil(w/2) x ceil(h/2).
  const int planeSize = ((*pSrcWidth + 1) >> 1) * ((*pSrcHeight + 1) >> 1);
  const int k = UVIndex[i];
  const uchar u = UVSrc[k];
  const uchar v = UVSrc[k + (planar ? planeSize : 1)];
  const uchar outU = k != 0 ? u : (uchar)128;
  const uchar outV = k != 0 ? v : (uchar)128;
  if (planar) {
    UVDst[i] = outU;
    UVDst[i + cells] = outV;
  } else {
    UVDst[2 * i] = outU;
    UVDst[2 * i + 1] = outV;
  }
}
