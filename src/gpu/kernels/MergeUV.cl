// Quad view chroma: the chroma of the four views goes to the four quarters
// of the merged frame's chroma, which follows its W x H luma, exactly as
// the processor composes it. Format 0 is planar 4:2:0, any other value
// NV12, whose chroma rows hold ceil(W/2) pairs. Two-dimensional, one item
// per chroma cell of one view.
//
// A view w pixels wide gives its first w/2 chroma columns (and of h rows,
// its first h/2 chroma rows); the right views' columns start at frame
// chroma column ceil(w/2), the lower views' rows at ceil(h/2). When half the
// frame is odd, the frame cell between two quarters thereby keeps its
// neutral chroma and nothing lands past a row or the plane.
__kernel void MergeUV(__global const uchar* pSrcUV1, __global const uchar* pSrcUV2, __global const uchar* pSrcUV3,
                      __global const uchar* pSrcUV4, __global uchar* dst, __global const int* pMergedWidth,
                      __global const int* pMergedHeight, __global const int* pColorFormat) {
  const int x = get_global_id(0);
  const int y = get_global_id(1);
  const int W = *pMergedWidth;
  const int H = *pMergedHeight;
  const int w = W >> 1;
  const int h = H >> 1;
  if (x >= (w >> 1) || y >= (h >> 1)) return;
  const int cw = (w + 1) >> 1; // view chroma width, ceil(w/2)
  const int ch = (h + 1) >> 1; // view chroma height
  const int CW = (W + 1) >> 1; // frame chroma width
  const int CH = (H + 1) >> 1; // frame chroma height
  const int U0 = W * H;

  if (*pColorFormat == 0) {
    const int V0 = U0 + CW * CH;
    const int S = cw * ch;
    const int s = y * cw + x;
    dst[U0 + y * CW + x] = pSrcUV1[s];
    dst[V0 + y * CW + x] = pSrcUV1[s + S];
    dst[U0 + y * CW + x + cw] = pSrcUV2[s];
    dst[V0 + y * CW + x + cw] = pSrcUV2[s + S];
    dst[U0 + (y + ch) * CW + x] = pSrcUV3[s];
    dst[V0 + (y + ch) * CW + x] = pSrcUV3[s + S];
    dst[U0 + (y + ch) * CW + x + cw] = pSrcUV4[s];
    dst[V0 + (y + ch) * CW + x + cw] = pSrcUV4[s + S];
  } else {
    // A view's chroma rows hold cw pairs, the frame's CW pairs.
    const int s = y * 2 * cw + 2 * x;
    int d = U0 + y * 2 * CW + 2 * x;
    dst[d] = pSrcUV1[s];
    dst[d + 1] = pSrcUV1[s + 1];
    d = U0 + y * 2 * CW + 2 * (x + cw);
    dst[d] = pSrcUV2[s];
    dst[d + 1] = pSrcUV2[s + 1];
    d = U0 + (y + ch) * 2 * CW + 2 * x;
    dst[d] = pSrcUV3[s];
    dst[d + 1] = pSrcUV3[s + 1];
    d = U0 + (y + ch) * 2 * CW + 2 * (x + cw);
    dst[d] = pSrcUV4[s];
    dst[d + 1] = pSrcUV4[s + 1];
  }
}
