// The per-pixel loops that copy pixels through a remap table. Every loop
// takes its arguments in one order: source plane(s), table(s), destination
// plane(s), count. Table entries are byte offsets into the source plane and
// must lie inside it; the loops do no bounds test per pixel.
//
// Entry 0 marks a view pixel outside the lens image: it reads as black
// (luma 0, chroma 128, packed pixels all bytes 0), whatever the source's
// first sample holds. The source is only read, never written, so
// one frame may feed several engines at once and may sit in read-only
// memory.
#ifndef ORU_REMAP_REMAP_KERNELS_H
#define ORU_REMAP_REMAP_KERNELS_H

#include <cstdint>

constexpr uint8_t kOutsideLuma = 0;
constexpr uint8_t kOutsideChroma = 128;

// dst[i] = src[table[i]] for i < count; eight entries per step.
void RemapNearest8(const uint8_t* src, const int32_t* table, uint8_t* dst, int64_t count);
// The plain one-entry-per-step version the fast one is tested against.
void RemapNearest8Reference(const uint8_t* src, const int32_t* table, uint8_t* dst, int64_t count);

// Packed pixels: the bytesPerPixel bytes at src + table[i] go to
// dst + i * bytesPerPixel.
void RemapNearestPacked(const uint8_t* src, const int32_t* table, uint8_t* dst, int64_t count, int bytesPerPixel);

// The source image a bilinear sample reads: width x height pixels of
// bytesPerPixel bytes, rows of stride bytes.
struct BilinearSource {
  const uint8_t* pixels;
  int32_t width;
  int32_t height;
  int32_t stride;
  int32_t bytesPerPixel;
};

// Bilinear sampling in 10-bit fixed point: table[i] is the offset of the
// top-left pixel, posX[i] and posY[i] the source position with 10 fraction
// bits. The right and lower neighbours are clamped to the last column and
// row, so nothing outside the source image is read. At entry 0 the bytes
// of the first source pixel read as black and its neighbours as they are.
void RemapBilinear(const BilinearSource& src, const int32_t* table, const int32_t* posX, const int32_t* posY,
                   uint8_t* dst, int64_t count);

// Chroma: the U and V bytes at srcU + table[i] and srcV + table[i] go to
// dstU[i * dstStep] and dstV[i * dstStep]. Planar sources pass the two
// planes; NV12 sources pass the pair plane and the pair plane + 1. Planar
// destinations pass step 1, NV12 destinations the pair plane, the pair
// plane + 1 and step 2.
void RemapChroma(const uint8_t* srcU, const uint8_t* srcV, const int32_t* table, uint8_t* dstU, uint8_t* dstV,
                 int dstStep, int64_t count);
void RemapChromaReference(const uint8_t* srcU, const uint8_t* srcV, const int32_t* table, uint8_t* dstU,
                          uint8_t* dstV, int dstStep, int64_t count);

// The entries of a coarse table, one per block: block (bx, by)'s at
// entries[by * pitch + bx * step] (the table itself: pitch 4 rows of
// entries and step 4 for luma, 2 and 2 for chroma; a copy of the blocks'
// entries alone: step 1).
struct BlockEntries {
  const int32_t* entries;
  int64_t pitch;
  int64_t step;
};

// Copies the entries of columns x rows blocks into `out`, row after row.
void CopyBlockEntries(const int32_t* table, int64_t pitch, int64_t step, int64_t columns, int64_t rows,
                      int32_t* out);

// A width x height luma view (width and height multiples of 4) from one
// entry per 4 x 4 block: each block's pixels get the byte of its entry
// (kOutsideLuma for 0), rows of dst dstStride bytes apart. The bytes
// RemapNearest8Reference gives row by row through the whole table, from a
// sixteenth of the entries.
void RemapLumaBlocks4(const uint8_t* src, BlockEntries blocks, int64_t width, int64_t height, uint8_t* dst,
                      int64_t dstStride);
// The same for cw x ch chroma cells (cw and ch even) from one entry per
// 2 x 2 block, as RemapChromaReference writes them row by row.
void RemapChromaBlocks2(const uint8_t* srcU, const uint8_t* srcV, BlockEntries blocks, int64_t cw, int64_t ch,
                        uint8_t* dstU, uint8_t* dstV, int64_t dstStride, int dstStep);

#endif
