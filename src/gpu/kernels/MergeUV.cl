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
//
// The parameters are read before anything is written, and restrict tells
// the compiler that the frame aliases neither the views nor the parameters.
__kernel void MergeUV(__global const uchar* restrict pSrcUV1, __global const uchar* restrict pSrcUV2,
                      __global const uchar* restrict pSrcUV3, __global const uchar* restrict pSrcUV4,
                      __global uchar* restrict dst, __global const int* restrict pMergedWidth,
                      __global const int* restrict pMergedHeight, __global const int* restrict pColorFormat) {
  const int x = get_global_id(0);
  const int y = get_global_id(1);
  const int W = *pMergedWidth;
  const int H = *pMergedHeight;
  const int planar = *pColorFormat == 0;
  const int w = W >> 1;
  const int h = H >> 1;
  if (x >= (w >> 1) || y >= (h >> 1)) return;
  const int cw = (w + 1) >> 1; // view chroma width, ceil(w/2)
  const int ch = (h + 1) >> 1; // view chroma height
  const int CW = (W + 1) >> 1; // frame chroma width
  const int CH = (H + 1) >> 1; // frame chroma height
  const int U0 = W * H;

  if (planar) {
    const int V0 = U0 + CW * CH;
    const int S = cw * ch;
    const int s = y * cw + x;
    const int top = y * CW + x;
    const int bottom = (y + ch) * CW + x;
    dst[U0 + top] = pSrcUV1[s];
    dst[V0 + top] = pSrcUV1[s + S];
    dst[U0 + top + cw] = pSrcUV2[s];
    dst[V0 + top + cw] = pSrcUV2[s + S];
    dst[U0 + bottom] = pSrcUV3[s];
    dst[V0 + bottom] = pSrcUV3[s + S];
    dst[U0 + bottom + cw] = pSrcUV4[s];
    dst[V0 + bottom + cw] = pSrcUV4[s + S];
  } else {
    // A view's chroma rows hold cw pairs, the frame's CW pairs.
    const int s = y * 2 * cw + 2 * x;
    const int top = U0 + y * 2 * CW + 2 * x;
    const int bottom = U0 + (y + ch) * 2 * CW + 2 * x;
    dst[top] = pSrcUV1[s];
    dst[top + 1] = pSrcUV1[s + 1];
    dst[top + 2 * cw] = pSrcUV2[s];
    dst[top + 2 * cw + 1] = pSrcUV2[s + 1];
    dst[bottom] = pSrcUV3[s];
    dst[bottom + 1] = pSrcUV3[s + 1];
    dst[bottom + 2 * cw] = pSrcUV4[s];
    dst[bottom + 2 * cw + 1] = pSrcUV4[s + 1];
  }
}
