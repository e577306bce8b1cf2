/*
 * Copies pixels through remap tables whose entries are ready-made byte offsets into the source,
 * used without a bounds check. The nearest loops fetch one pixel per entry, the bilinear loop
 * blends up to four neighbours, and the chroma loop serves two planes from one entry. They keep no
 * state between calls, and a count of zero writes nothing.
 */
#include "engine/remap_kernels.h"

#include <cstring>

void RemapNearest8Reference(const uint8_t* src, const int32_t* table, uint8_t* dst, int64_t count) {
  for (int64_t i = 0; i < count; ++i) dst[i] = src[table[i]];
}

void RemapNearest8(const uint8_t* src, const int32_t* table, uint8_t* dst, int64_t count) {
  // Eight independent loads per step keep several cache misses in flight.
  int64_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint8_t b0 = src[table[i]];
    uint8_t b1 = src[table[i + 1]];
    uint8_t b2 = src[table[i + 2]];
    uint8_t b3 = src[table[i + 3]];
    uint8_t b4 = src[table[i + 4]];
    uint8_t b5 = src[table[i + 5]];
    uint8_t b6 = src[table[i + 6]];
    uint8_t b7 = src[table[i + 7]];
    // All eight loads come before the first store, so a match with the one-by-one loop relies on
    // dst not overlapping src.
    dst[i] = b0;
    dst[i + 1] = b1;
    dst[i + 2] = b2;
    dst[i + 3] = b3;
    dst[i + 4] = b4;
    dst[i + 5] = b5;
    dst[i + 6] = b6;
    dst[i + 7] = b7;
  }
  for (; i < count; ++i) dst[i] = src[table[i]];
}

// Entries are byte offsets already, so only the destination index is scaled by the pixel size.
void RemapNearestPacked(const uint8_t* src, const int32_t* table, uint8_t* dst, int64_t count, int bytesPerPixel) {
  if (bytesPerPixel == 4) {
    for (int64_t i = 0; i < count; ++i) std::memcpy(dst + i * 4, src + table[i], 4);
  } else if (bytesPerPixel == 3) {
    for (int64_t i = 0; i < count; ++i) {
      const uint8_t* p = src + table[i];
      uint8_t* q = dst + i * 3;
      q[0] = p[0];
      q[1] = p[1];
      q[2] = p[2];
    }
  } else {
    for (int64_t i = 0; i < count; ++i) {
      std::memcpy(dst + i * bytesPerPixel, src + table[i], static_cast<size_t>(bytesPerPixel));
    }
  }
}

void RemapBilinear(const BilinearSource& src, const int32_t* table, const int32_t* posX, const int32_t* posY,
                   uint8_t* dst, int64_t count) {
  const int bpp = src.bytesPerPixel;
  for (int64_t i = 0; i < count; ++i) {
    // Positions carry ten fractional bits: 2560 is column 2 with fraction 512, halfway to column
    // 3.
    const int32_t fx = posX[i] & 1023;
    const int32_t fy = posY[i] & 1023;
    // Neighbours beyond the last column or row fall back on the pixel itself.
    const int32_t dx = (posX[i] >> 10) + 1 < src.width ? bpp : 0;
    const int32_t dy = (posY[i] >> 10) + 1 < src.height ? src.stride : 0;
    const uint8_t* p = src.pixels + table[i];
    uint8_t* out = dst + i * bpp;
    for (int c = 0; c < bpp; ++c) {
      // The two weights sum to 1024, so samples 100 and 200 at fraction 512 give (51200 + 102400)
      // >> 10 = 150.
      int32_t top = (p[c] * (1024 - fx) + p[c + dx] * fx) >> 10;
      int32_t bottom = (p[c + dy] * (1024 - fx) + p[c + dy + dx] * fx) >> 10;
      int32_t value = ((1024 - fy) * top + fy * bottom) >> 10;
      out[c] = static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
    }
  }
}

void RemapChroma(const uint8_t* srcU, const uint8_t* srcV, const int32_t* table, uint8_t* dstU, uint8_t* dstV,
                 int dstStep, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    // With dstV at dstU + 1 and dstStep 2, entry i fills the interleaved bytes 2i and 2i + 1.
    const int32_t e = table[i];
    dstU[i * dstStep] = srcU[e];
    dstV[i * dstStep] = srcV[e];
  }
}
