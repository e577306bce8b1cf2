// Chroma of one view chroma cell i from the source chroma sample its table
// entry names; entry 0 gives neutral chroma 128. Format 0 is planar 4:2:0
// (U plane, then V plane), any other value NV12 (interleaved U,V pairs).
// One item per view chroma cell; the launch size is the cell count.
__kernel void SetChroma(__global const uchar* UVSrc, __global uchar* UVDst, __global const int* UVIndex,
                        __global const int* pSrcWidth, __global const int* pSrcHeight,
                        __global const int* pColorFormat) {
  const int i = get_global_id(0);
  const int cells = get_global_size(0);
  const int k = UVIndex[i];
  uchar u = 128;
  uchar v = 128;
  if (*pColorFormat == 0) {
    // Size of one source chroma plane: ceil(w/2) x ceil(h/2).
    const int planeSize = ((*pSrcWidth + 1) >> 1) * ((*pSrcHeight + 1) >> 1);
    if (k != 0) {
      u = UVSrc[k];
      v = UVSrc[k + planeSize];
    }
    UVDst[i] = u;
    UVDst[i + cells] = v;
  } else {
    if (k != 0) {
      u = UVSrc[k];
      v = UVSrc[k + 1];
    }
    UVDst[2 * i] = u;
    UVDst[2 * i + 1] = v;
  }
}
