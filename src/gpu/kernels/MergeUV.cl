// Quad view chroma: the chroma of the four views goes to the four quarters
// of the merged frame's chroma, which follows its W x H luma. Format 0 is
// planar 4:2:0, any other value NV12. Two-dimensional, one item per chroma
// cell of one view.
//
// When half the frame is odd, the chroma of the right or lower views is one
// cell wider or taller than what is left of the frame's chroma: those cells
// are dropped rather than written into the next row or past the plane.
__kernel void MergeUV(__global const uchar* pSrcUV1, __global const uchar* pSrcUV2, __global const uchar* pSrcUV3,
                      __global const uchar* pSrcUV4, __global uchar* dst, __global const int* pMergedWidth,
                      __global const int* pMergedHeight, __global const int* pColorFormat) {
  const int x = get_global_id(0);
  const int y = get_global_id(1);
  const int W = *pMergedWidth;
  const int H = *pMergedHeight;
  const int w = W >> 1;
  const int h = H >> 1;
  const int cw = (w + 1) >> 1;  // view chroma width, ceil(w/2)
  const int ch = (h + 1) >> 1;  // view chroma height
  const int CW = (W + 1) >> 1;  // frame chroma width
  const int CH = (H + 1) >> 1;  // frame chroma height
  if (x >= cw || y >= ch) return;
  const int U0 = W * H;
  const int hasRight = x + cw < CW;
  const int hasLower = y + ch < CH;

  if (*pColorFormat == 0) {
    const int V0 = U0 + CW * CH;
    const int S = cw * ch;
    const int s = y * cw + x;
    dst[U0 + y * CW + x] = pSrcUV1[s];
    dst[V0 + y * CW + x] = pSrcUV1[s + S];
    if (hasRight) {
      dst[U0 + y * CW + x + cw] = pSrcUV2[s];
      dst[V0 + y * CW + x + cw] = pSrcUV2[s + S];
    }
    if (hasLower) {
      dst[U0 + (y + ch) * CW + x] = pSrcUV3[s];
      dst[V0 + (y + ch) * CW + x] = pSrcUV3[s + S];
    }
    if (hasRight && hasLower) {
      dst[U0 + (y + ch) * CW + x + cw] = pSrcUV4[s];
      dst[V0 + (y + ch) * CW + x + cw] = pSrcUV4[s + S];
    }
  } else {
    // A view's chroma rows hold cw pairs, 2 cw bytes; the frame's rows are
    // W bytes long, and a pair of the right views that would not fit in its
    // row is dropped.
    const int s = y * 2 * cw + 2 * x;
    const int hasRightPair = hasRight && 2 * (x + cw) + 1 < W;
    int d = U0 + y * W + 2 * x;
    dst[d] = pSrcUV1[s];
    dst[d + 1] = pSrcUV1[s + 1];
    if (hasRightPair) {
      d = U0 + y * W + 2 * (x + cw);
      dst[d] = pSrcUV2[s];
      dst[d + 1] = pSrcUV2[s + 1];
    }
    if (hasLower) {
      d = U0 + (y + ch) * W + 2 * x;
      dst[d] = pSrcUV3[s];
      dst[d + 1] = pSrcUV3[s + 1];
    }
    if (hasRightPair && hasLower) {
      d = U0 + (y + ch) * W + 2 * (x + cw);
      dst[d] = pSrcUV4[s];
      dst[d + 1] = pSrcUV4[s + 1];
    }
  }
}
