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

// A width x height luma table holding one entry per 4 x 4 block (width
// and height multiples of 4): each block's pixels get the byte of its
// entry (kOutsideLuma for 0), rows of dst dstStride bytes apart. The
// bytes RemapNearest8Reference gives row by row, from a sixteenth of the
// entries.
void RemapLumaBlocks4(const uint8_t* src, const int32_t* table, int64_t width, int64_t height, uint8_t* dst,
                      int64_t dstStride);
// The same for a cw x ch chroma table with one entry per 2 x 2 block of
// cells (cw and ch even), as RemapChromaReference writes it row by row.
void RemapChromaBlocks2(const uint8_t* srcU, const uint8_t* srcV, const int32_t* table, int64_t cw, int64_t ch,
                        uint8_t* dstU, uint8_t* dstV, int64_t dstStride, int dstStep);

#endif
