// Quad view luma: the four views, each half the merged frame in each
// direction, fill the top-left, top-right, bottom-left and bottom-right
// quarters. Two-dimensional, one item per pixel of one view. restrict
// tells the compiler that the frame aliases neither the views nor the
// sizes, so that the sizes are read once and a row of items is copied as
// vectors.
__kernel void Merge(__global const uchar* restrict pSrc1, __global const uchar* restrict pSrc2,
                    __global const uchar* restrict pSrc3, __global const uchar* restrict pSrc4,
                    __global uchar* restrict dst, __global const int* restrict pMergedWidth,
                    __global const int* restrict pMergedHeight) {
  const int x = get_global_id(0);
  const int y = get_global_id(1);
  const int W = *pMergedWidth;
  const int w = W >> 1;
  const int h = *pMergedHeight >> 1;
  if (x >= w || y >= h) return;
  const int s = y * w + x;
  dst[y * W + x] = pSrc1[s];
  dst[y * W + x + w] = pSrc2[s];
  dst[(y + h) * W + x] = pSrc3[s];
  dst[(y + h) * W + x + w] = pSrc4[s];
}
