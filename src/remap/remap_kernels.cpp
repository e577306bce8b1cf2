/*
 * Copies or blends source pixels into a destination through tables of byte offsets, in plain
 * scalar code. The fast nearest and chroma loops pack eight lookups into one 64-bit word and hand
 * the leftover pixels to the one-at-a-time reference loops, so both must give the same bytes. The
 * bilinear loop also takes fixed-point positions and treats entry 0 on a path of its own. The
 * block loops read one entry per block, build a piece of one output row on the stack and copy it
 * to the block's rows. No state is kept between calls.
 */
#include "remap/remap_kernels.h"

#include <algorithm>
#include <cstring>

#include "hwy/cache_control.h"

namespace {

// The byte entry e names, or `outside` for entry 0 (no branch).
inline uint64_t Fetch(const uint8_t* src, int32_t e, uint8_t outside) {
  // For a nonzero entry inside is 1, so 0 - inside is all ones and inside - 1 is zero: the source
  // byte passes. For entry 0 the masks swap and `outside` passes. src[0] is loaded even then, so
  // the source must hold at least one byte.
  const uint64_t inside = static_cast<uint64_t>(e != 0);
  return (static_cast<uint64_t>(src[e]) & (0 - inside)) | (outside & (inside - 1));
}

// Eight source bytes gathered into one 64-bit word (first entry in the
// lowest byte), so that eight entries cost one store.
inline uint64_t Gather8(const uint8_t* src, const int32_t* t, uint8_t outside) {
  // Each Fetch yields a value of 0 to 255, so the shifted bytes never overlap and can be joined
  // with a plain or.
  return Fetch(src, t[0], outside) | Fetch(src, t[1], outside) << 8 | Fetch(src, t[2], outside) << 16 |
         Fetch(src, t[3], outside) << 24 | Fetch(src, t[4], outside) << 32 | Fetch(src, t[5], outside) << 40 |
         Fetch(src, t[6], outside) << 48 | Fetch(src, t[7], outside) << 56;
}

inline void Store8(uint8_t* dst, uint64_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  // The word holds the first pixel in its lowest byte; a big-endian CPU would store that byte
  // last, so the order is reversed first. The memcpy allows a destination at any alignment.
  word = __builtin_bswap64(word);
#endif
  std::memcpy(dst, &word, 8);
}

// Spreads the four low bytes of a word to the even bytes of the result.
inline uint64_t SpreadEven(uint64_t b) {
  // Callers pass words with all eight bytes set, and the upper four would survive the next mask if
  // they were not cleared here. For 0x44332211 the steps give 0x0000443300002211, then
  // 0x0044003300220011.
  b &= 0xFFFFFFFFu;
  b = (b | (b << 16)) & 0x0000FFFF0000FFFFull;
  b = (b | (b << 8)) & 0x00FF00FF00FF00FFull;
  return b;
}

} // namespace

void RemapNearest8Reference(const uint8_t* src, const int32_t* table, uint8_t* dst, int64_t count) {
  for (int64_t i = 0; i < count; ++i) dst[i] = table[i] == 0 ? kOutsideLuma : src[table[i]];
}

// A count of 19 takes two steps of eight and leaves three pixels to the reference loop; a count
// below eight goes there whole.
void RemapNearest8(const uint8_t* src, const int32_t* table, uint8_t* dst, int64_t count) {
  int64_t i = 0;
  for (; i + 8 <= count; i += 8) Store8(dst + i, Gather8(src, table + i, kOutsideLuma));
  RemapNearest8Reference(src, table + i, dst + i, count - i);
}

void RemapNearestPacked(const uint8_t* src, const int32_t* table, uint8_t* dst, int64_t count, int bytesPerPixel) {
  // Entry 0 reads a black pixel in place of the source's first one.
  const uint8_t black[4] = {0, 0, 0, 0};
  // Pixels of four and three bytes get loops with a fixed copy size, which spares a
  // variable-length memcpy per pixel.
  if (bytesPerPixel == 4) {
    for (int64_t i = 0; i < count; ++i) std::memcpy(dst + i * 4, table[i] == 0 ? black : src + table[i], 4);
  } else if (bytesPerPixel == 3) {
    for (int64_t i = 0; i < count; ++i) {
      const uint8_t* p = table[i] == 0 ? black : src + table[i];
      uint8_t* q = dst + i * 3;
      q[0] = p[0];
      q[1] = p[1];
      q[2] = p[2];
    }
  } else {
    for (int64_t i = 0; i < count; ++i) {
      uint8_t* q = dst + i * bytesPerPixel;
      if (table[i] == 0) {
        // `black` holds only four bytes, so a pixel of any other size is cleared directly instead
        // of being copied from it.
        std::memset(q, 0, static_cast<size_t>(bytesPerPixel));
      } else {
        std::memcpy(q, src + table[i], static_cast<size_t>(bytesPerPixel));
      }
    }
  }
}

namespace {

inline uint8_t Blend(uint32_t a, uint32_t b, uint32_t c, uint32_t d, int32_t fx, int32_t fy) {
  // Weights add up to 1024, so a row sum is at most 255 * 1024 and fits 32 bits. Each shift drops
  // the fraction: with a 100, b 200, c 0, d 40, fx 256 and fy 512, top is 125, bottom is 10 and
  // the result is 67.
  const int32_t top = static_cast<int32_t>(a * static_cast<uint32_t>(1024 - fx) + b * static_cast<uint32_t>(fx)) >> 10;
  const int32_t bottom =
      static_cast<int32_t>(c * static_cast<uint32_t>(1024 - fx) + d * static_cast<uint32_t>(fx)) >> 10;
  const int32_t value = ((1024 - fy) * top + fy * bottom) >> 10;
  return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// A sample whose top-left pixel is entry 0: the bytes of that pixel read
// as black, its neighbours as they are. Offsets below bpp are the first
// pixel's bytes, including a neighbour clamped onto it.
uint8_t BlendAtEntryZero(const BilinearSource& src, int c, int32_t dx, int32_t dy, int32_t fx, int32_t fy) {
  const int32_t bpp = src.bytesPerPixel;
  // The test is on the final offset, not on which neighbour is read. With three bytes per pixel
  // and c = 1, a dx of 3 reads byte 4 of the source, while a clamped dx of 0 lands on byte 1 and
  // reads black.
  auto read = [&](int32_t o) -> uint32_t { return o < bpp ? 0u : src.pixels[o]; };
  return Blend(read(c), read(c + dx), read(c + dy), read(c + dy + dx), fx, fy);
}

} // namespace

// The table entry alone decides where a sample is read; the positions give only the fractions and
// the edge tests. Both must therefore describe the same source pixel, or the clamping no longer
// protects the reads.
void RemapBilinear(const BilinearSource& src, const int32_t* table, const int32_t* posX, const int32_t* posY,
                   uint8_t* dst, int64_t count) {
  const int bpp = src.bytesPerPixel;
  const int32_t lastX = src.width - 1;
  const int32_t lastY = src.height - 1;
  if (bpp == 1) {
    for (int64_t i = 0; i < count; ++i) {
      // The low ten bits are the fraction and the rest is the column: position 2600 is column 2
      // with fx 552.
      const int32_t fx = posX[i] & 1023;
      const int32_t fy = posY[i] & 1023;
      // Neighbours beyond the last column or row fall back on the pixel itself.
      const int32_t dx = (posX[i] >> 10) < lastX ? 1 : 0;
      const int32_t dy = (posY[i] >> 10) < lastY ? src.stride : 0;
      if (table[i] == 0) {
        dst[i] = BlendAtEntryZero(src, 0, dx, dy, fx, fy);
        continue;
      }
      const uint8_t* p = src.pixels + table[i];
      dst[i] = Blend(p[0], p[dx], p[dy], p[dy + dx], fx, fy);
    }
    return;
  }
  for (int64_t i = 0; i < count; ++i) {
    const int32_t fx = posX[i] & 1023;
    const int32_t fy = posY[i] & 1023;
    // In packed pixels the right neighbour's same channel lies bpp bytes on. A step of 0 blends
    // the pixel with itself, which leaves its value unchanged in that direction.
    const int32_t dx = (posX[i] >> 10) < lastX ? bpp : 0;
    const int32_t dy = (posY[i] >> 10) < lastY ? src.stride : 0;
    uint8_t* out = dst + i * bpp;
    if (table[i] == 0) {
      for (int c = 0; c < bpp; ++c) out[c] = BlendAtEntryZero(src, c, dx, dy, fx, fy);
      continue;
    }
    const uint8_t* p = src.pixels + table[i];
    for (int c = 0; c < bpp; ++c) out[c] = Blend(p[c], p[c + dx], p[c + dy], p[c + dy + dx], fx, fy);
  }
}

void RemapChromaReference(const uint8_t* srcU, const uint8_t* srcV, const int32_t* table, uint8_t* dstU,
                          uint8_t* dstV, int dstStep, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    const int32_t e = table[i];
    dstU[i * dstStep] = e == 0 ? kOutsideChroma : srcU[e];
    dstV[i * dstStep] = e == 0 ? kOutsideChroma : srcV[e];
  }
}

void RemapChroma(const uint8_t* srcU, const uint8_t* srcV, const int32_t* table, uint8_t* dstU, uint8_t* dstV,
                 int dstStep, int64_t count) {
  int64_t i = 0;
  // Only these two layouts have an eight-cell path. With any other step, or with V stored ahead of
  // U, i stays 0 and the reference loop at the end writes every cell.
  if (dstStep == 1) {
    for (; i + 8 <= count; i += 8) {
      Store8(dstU + i, Gather8(srcU, table + i, kOutsideChroma));
      Store8(dstV + i, Gather8(srcV, table + i, kOutsideChroma));
    }
  } else if (dstStep == 2 && dstV == dstU + 1) {
    // Interleaved pairs: eight cells fill sixteen bytes.
    for (; i + 8 <= count; i += 8) {
      const uint64_t u = Gather8(srcU, table + i, kOutsideChroma);
      const uint64_t v = Gather8(srcV, table + i, kOutsideChroma);
      // U bytes go to the even places and V bytes, shifted by eight, to the odd ones. The first
      // word holds cells 0 to 3 as u0 v0 to u3 v3, the second cells 4 to 7 from the upper halves.
      Store8(dstU + 2 * i, SpreadEven(u) | SpreadEven(v) << 8);
      Store8(dstU + 2 * i + 8, SpreadEven(u >> 32) | SpreadEven(v >> 32) << 8);
    }
  }
  RemapChromaReference(srcU, srcV, table + i, dstU + i * dstStep, dstV + i * dstStep, dstStep, count - i);
}

// Both block loops fill a chunk of one output row in a local buffer and
// copy it to the block's rows: whole-row copies instead of four-byte (or
// single-byte) stores.
constexpr int64_t kBlockChunk = 256;
constexpr int64_t kBlockPrefetchRows = 2;

// The result is packed, so it can be read as BlockEntries with a pitch of `columns` and a step of
// 1. `out` needs room for columns * rows entries.
void CopyBlockEntries(const int32_t* table, int64_t pitch, int64_t step, int64_t columns, int64_t rows,
                      int32_t* out) {
  for (int64_t by = 0; by < rows; ++by) {
    const int32_t* row = table + by * pitch;
    for (int64_t bx = 0; bx < columns; ++bx) *out++ = row[bx * step];
  }
}

void RemapLumaBlocks4(const uint8_t* src, BlockEntries blocks, int64_t width, int64_t height, uint8_t* dst,
                      int64_t dstStride) {
  uint8_t chunk[kBlockChunk];
  const int64_t step = blocks.step;
  for (int64_t y = 0; y + 4 <= height; y += 4) {
    const int32_t* entries = blocks.entries + (y / 4) * blocks.pitch;
    uint8_t* row = dst + y * dstStride;
    // The source bytes of the block row kBlockPrefetchRows below are
    // fetched meanwhile: the loop waits on its scattered source reads.
    const int32_t* ahead = y + 4 * kBlockPrefetchRows < height ? entries + kBlockPrefetchRows * blocks.pitch : nullptr;
    for (int64_t x0 = 0; x0 + 4 <= width; x0 += kBlockChunk) {
      // The last chunk is cut to whole blocks: a width of 600 gives chunks of 256, 256 and 88
      // pixels. kBlockChunk is a multiple of 4, so no block is split between chunks.
      const int64_t count = std::min(kBlockChunk, width / 4 * 4 - x0);
      for (int64_t x = 0; x < count; x += 4) {
        // Pixel column 264 is block 66: index 264 in the full table with step 4, index 66 in a
        // packed copy with step 1.
        const int64_t at = (x0 + x) / 4 * step;
        if (ahead != nullptr) hwy::Prefetch(src + ahead[at]);
        const int32_t e = entries[at];
        std::memset(chunk + x, e == 0 ? kOutsideLuma : src[e], 4);
      }
      // All four rows of a block row are equal, so the chunk is built once and copied four times.
      for (int r = 0; r < 4; ++r) std::memcpy(row + r * dstStride + x0, chunk, static_cast<size_t>(count));
    }
  }
}

void RemapChromaBlocks2(const uint8_t* srcU, const uint8_t* srcV, BlockEntries blocks, int64_t cw, int64_t ch,
                        uint8_t* dstU, uint8_t* dstV, int64_t dstStride, int dstStep) {
  const int64_t step = blocks.step;
  const bool planar = dstStep == 1;
  const bool pairs = dstStep == 2 && dstV == dstU + 1;
  // The chunk copies below write runs of adjacent bytes. In any other layout that would overwrite
  // bytes between the cells, so here each cell is stored singly.
  if (!planar && !pairs) {
    for (int64_t y = 0; y + 2 <= ch; y += 2) {
      const int32_t* entries = blocks.entries + (y / 2) * blocks.pitch;
      const int64_t at = y * dstStride;
      for (int64_t x = 0; x + 2 <= cw; x += 2) {
        const int32_t e = entries[x / 2 * step];
        const uint8_t u = e == 0 ? kOutsideChroma : srcU[e];
        const uint8_t v = e == 0 ? kOutsideChroma : srcV[e];
        for (int r = 0; r < 2; ++r) {
          for (int c = 0; c < 2; ++c) {
            const int64_t i = at + r * dstStride + (x + c) * dstStep;
            dstU[i] = u;
            dstV[i] = v;
          }
        }
      }
    }
    return;
  }
  // Planar: a chunk of U and one of V; pairs: one chunk of U, V pairs.
  uint8_t chunkU[kBlockChunk], chunkV[kBlockChunk];
  // An interleaved cell takes two bytes, so the same buffer holds 128 cells instead of 256.
  const int64_t cells = planar ? kBlockChunk : kBlockChunk / 2;
  for (int64_t y = 0; y + 2 <= ch; y += 2) {
    const int32_t* entries = blocks.entries + (y / 2) * blocks.pitch;
    const int64_t at = y * dstStride;
    const int32_t* ahead = y + 2 * kBlockPrefetchRows < ch ? entries + kBlockPrefetchRows * blocks.pitch : nullptr;
    for (int64_t x0 = 0; x0 + 2 <= cw; x0 += cells) {
      const int64_t count = std::min(cells, cw / 2 * 2 - x0);
      for (int64_t x = 0; x < count; x += 2) {
        const int64_t cell = (x0 + x) / 2 * step;
        if (ahead != nullptr) {
          hwy::Prefetch(srcU + ahead[cell]);
          hwy::Prefetch(srcV + ahead[cell]);
        }
        const int32_t e = entries[cell];
        const uint8_t u = e == 0 ? kOutsideChroma : srcU[e];
        const uint8_t v = e == 0 ? kOutsideChroma : srcV[e];
        if (planar) {
          chunkU[x] = chunkU[x + 1] = u;
          chunkV[x] = chunkV[x + 1] = v;
        } else {
          // A block covers two cells, hence two U, V pairs: for x = 2 U goes to bytes 4 and 6, V
          // to bytes 5 and 7.
          chunkU[2 * x] = chunkU[2 * x + 2] = u;
          chunkU[2 * x + 1] = chunkU[2 * x + 3] = v;
        }
      }
      for (int r = 0; r < 2; ++r) {
        const int64_t i = at + r * dstStride + x0 * dstStep;
        if (planar) {
          std::memcpy(dstU + i, chunkU, static_cast<size_t>(count));
          std::memcpy(dstV + i, chunkV, static_cast<size_t>(count));
        } else {
          // dstV is dstU + 1 here, so this one copy of 2 * count bytes writes both channels.
          std::memcpy(dstU + i, chunkU, static_cast<size_t>(2 * count));
        }
      }
    }
  }
}
