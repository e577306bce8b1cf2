// The per-pixel remap loops: the fast nearest loop against the plain one,
// packed pixels, bilinear weights and its clamping at the source edges,
// the chroma layouts, entry 0 (outside the lens) read as black, and the
// loops over coarse tables of one entry a block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "remap/remap_kernels.h"

namespace {

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// Offsets below limit, multiples of step; about one in four is entry 0.
std::vector<int32_t> RandomOffsets(size_t n, int32_t limit, int32_t step, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<int32_t> table(n);
  for (auto& e : table) {
    e = random() % 4 == 0 ? 0 : static_cast<int32_t>(random() % static_cast<uint32_t>(limit / step)) * step;
  }
  return table;
}

} // namespace

TEST(RemapKernels, FastNearestMatchesTheReferenceOnManySizes) {
  const std::vector<uint8_t> source = RandomBytes(997, 1);
  for (int64_t count : {0, 1, 2, 7, 8, 9, 15, 16, 17, 63, 64, 65, 641, 1001}) {
    const std::vector<int32_t> table = RandomOffsets(static_cast<size_t>(count), 997, 1, 2);
    std::vector<uint8_t> fast(static_cast<size_t>(count) + 1, 0xEE);
    std::vector<uint8_t> reference(static_cast<size_t>(count) + 1, 0xEE);
    RemapNearest8(source.data(), table.data(), fast.data(), count);
    RemapNearest8Reference(source.data(), table.data(), reference.data(), count);
    EXPECT_EQ(fast, reference) << "count " << count;
    EXPECT_EQ(fast.back(), 0xEE) << "wrote past the end, count " << count;
  }
}

TEST(RemapKernels, FastChromaMatchesTheReferenceOnManySizes) {
  const std::vector<uint8_t> u = RandomBytes(499, 5);
  const std::vector<uint8_t> v = RandomBytes(499, 6);
  for (int64_t count : {0, 1, 7, 8, 9, 16, 23, 64, 333}) {
    const std::vector<int32_t> table = RandomOffsets(static_cast<size_t>(count), 499, 1, 7);
    for (int step : {1, 2}) {
      const size_t size = static_cast<size_t>(2 * count + 2);
      std::vector<uint8_t> fast(size, 0xEE), reference(size, 0xEE);
      // Planar: U at 0, V at count; interleaved: U at 0, V at 1.
      const size_t vAt = step == 1 ? static_cast<size_t>(count) : 1;
      RemapChroma(u.data(), v.data(), table.data(), fast.data(), fast.data() + vAt, step, count);
      RemapChromaReference(u.data(), v.data(), table.data(), reference.data(), reference.data() + vAt, step, count);
      EXPECT_EQ(fast, reference) << "count " << count << " step " << step;
    }
  }
}

TEST(RemapKernels, PackedNearestCopiesWholePixels) {
  for (int bpp : {3, 4}) {
    const int pixels = 37;
    const std::vector<uint8_t> source = RandomBytes(static_cast<size_t>(pixels * bpp), 3);
    const std::vector<int32_t> table = RandomOffsets(13, pixels * bpp, bpp, 4);
    std::vector<uint8_t> out(13 * static_cast<size_t>(bpp) + 1, 0xEE);
    RemapNearestPacked(source.data(), table.data(), out.data(), 13, bpp);
    for (size_t i = 0; i < 13; ++i) {
      for (int c = 0; c < bpp; ++c) {
        const uint8_t expected = table[i] == 0 ? 0 : source[static_cast<size_t>(table[i] + c)];
        ASSERT_EQ(out[i * bpp + c], expected) << "bpp " << bpp << " pixel " << i;
      }
    }
    EXPECT_EQ(out.back(), 0xEE);
  }
}

TEST(RemapKernels, BilinearWeightsAtTenAndAHalfTwentyAndAQuarter) {
  const int width = 64;
  const int height = 48;
  std::vector<uint8_t> source(static_cast<size_t>(width * height), 0);
  source[20 * width + 10] = 100;
  source[20 * width + 11] = 200;
  source[21 * width + 10] = 40;
  source[21 * width + 11] = 80;
  const int32_t table[1] = {20 * width + 10};
  const int32_t posX[1] = {static_cast<int32_t>(10.5 * 1024)};
  const int32_t posY[1] = {static_cast<int32_t>(20.25 * 1024)};
  EXPECT_EQ(posX[0] & 1023, 512);
  EXPECT_EQ(posY[0] & 1023, 256);
  uint8_t out = 0;
  RemapBilinear(BilinearSource{source.data(), width, height, width, 1}, table, posX, posY, &out, 1);
  // top = 150, bottom = 60; 0.75 * 150 + 0.25 * 60 = 127.5 -> 127.
  EXPECT_EQ(out, 127);
}

TEST(RemapKernels, BilinearNeverReadsPastTheLastColumnOrRow) {
  // The source vector is exactly the plane: AddressSanitizer catches any
  // read of a neighbour beyond it.
  struct Case {
    int width, height, x, y;
  };
  for (const Case& c : {Case{64, 48, 63, 47}, Case{64, 48, 63, 10}, Case{64, 48, 5, 47}, Case{1, 1, 0, 0},
                        Case{3, 1, 2, 0}, Case{1, 5, 0, 4}}) {
    // Column 0 is dark: a right neighbour taken from the next row would show.
    std::vector<uint8_t> source(static_cast<size_t>(c.width * c.height), 90);
    for (int y = 0; y < c.height; ++y) source[static_cast<size_t>(y * c.width)] = 0;
    source.back() = 200;
    const int32_t table[1] = {c.y * c.width + c.x};
    const int32_t posX[1] = {c.x * 1024 + 700};
    const int32_t posY[1] = {c.y * 1024 + 900};
    uint8_t out = 0;
    RemapBilinear(BilinearSource{source.data(), c.width, c.height, c.width, 1}, table, posX, posY, &out, 1);
    // Along a clamped axis the pixel blends with itself; the other neighbour
    // has the same value in these cases.
    // The single pixel of a 1 x 1 source is entry 0, which reads as black.
    const int32_t at = c.y * c.width + c.x;
    EXPECT_EQ(out, at == 0 ? 0 : source[static_cast<size_t>(at)]) << c.width << "x" << c.height << " at "
                                                                      << c.x << "," << c.y;
  }
}

TEST(RemapKernels, BilinearPackedBlendsEachChannelWithItsOwnNeighbours) {
  const int width = 4, height = 3, bpp = 3, stride = width * bpp;
  std::vector<uint8_t> source(static_cast<size_t>(stride * height), 0);
  // Pixel (1, 1) and its right neighbour (2, 1): channel c of both is 10 * c and 10 * c + 100.
  for (int c = 0; c < bpp; ++c) {
    source[static_cast<size_t>(stride + 1 * bpp + c)] = static_cast<uint8_t>(10 * c);
    source[static_cast<size_t>(stride + 2 * bpp + c)] = static_cast<uint8_t>(10 * c + 100);
  }
  const int32_t table[1] = {stride + bpp};
  const int32_t posX[1] = {1 * 1024 + 512};
  const int32_t posY[1] = {1 * 1024};
  uint8_t out[3] = {};
  RemapBilinear(BilinearSource{source.data(), width, height, stride, bpp}, table, posX, posY, out, 1);
  EXPECT_EQ(out[0], 50);
  EXPECT_EQ(out[1], 60);
  EXPECT_EQ(out[2], 70);
}

TEST(RemapKernels, ChromaIntoPlanarAndInterleavedLayouts) {
  const uint8_t u[4] = {11, 12, 13, 14};
  const uint8_t v[4] = {21, 22, 23, 24};
  const int32_t table[3] = {3, 0, 2};
  uint8_t planar[6] = {};
  RemapChroma(u, v, table, planar, planar + 3, 1, 3);
  EXPECT_EQ(std::vector<uint8_t>(planar, planar + 6), (std::vector<uint8_t>{14, 128, 13, 24, 128, 23}));
  uint8_t pairs[6] = {};
  RemapChroma(u, v, table, pairs, pairs + 1, 2, 3);
  EXPECT_EQ(std::vector<uint8_t>(pairs, pairs + 6), (std::vector<uint8_t>{14, 24, 128, 128, 13, 23}));
}

// Entry 0 gives black luma, neutral chroma and an all-zero packed pixel,
// whatever the source's first sample holds, in every loop; the source is
// left as it was.
TEST(RemapKernels, EntryZeroReadsAsBlackInEveryLoop) {
  for (uint8_t first : {0, 1, 77, 128, 255}) {
    std::vector<uint8_t> source = RandomBytes(64, 9);
    std::fill(source.begin(), source.begin() + 4, first);
    const std::vector<uint8_t> before = source;
    const int32_t table[9] = {0, 5, 0, 0, 12, 0, 0, 0, 0};
    uint8_t luma[9], reference[9];
    RemapNearest8(source.data(), table, luma, 9);
    RemapNearest8Reference(source.data(), table, reference, 9);
    for (int i = 0; i < 9; ++i) {
      EXPECT_EQ(luma[i], table[i] == 0 ? 0 : source[table[i]]) << int(first) << " entry " << i;
      EXPECT_EQ(reference[i], luma[i]);
    }
    for (int step : {1, 2}) {
      uint8_t chroma[18];
      RemapChroma(source.data(), source.data() + 1, table, chroma, chroma + (step == 1 ? 9 : 1), step, 9);
      for (int i = 0; i < 9; ++i) {
        const uint8_t u = chroma[step == 1 ? i : 2 * i], v = chroma[step == 1 ? 9 + i : 2 * i + 1];
        EXPECT_EQ(u, table[i] == 0 ? 128 : source[table[i]]) << int(first) << " step " << step;
        EXPECT_EQ(v, table[i] == 0 ? 128 : source[table[i] + 1]) << int(first) << " step " << step;
      }
    }
    for (int bpp : {3, 4}) {
      const int32_t packed[3] = {0, 2 * bpp, 0};
      uint8_t out[12];
      RemapNearestPacked(source.data(), packed, out, 3, bpp);
      for (int c = 0; c < bpp; ++c) {
        EXPECT_EQ(out[c], 0);
        EXPECT_EQ(out[bpp + c], source[2 * bpp + c]);
        EXPECT_EQ(out[2 * bpp + c], 0);
      }
    }
    EXPECT_EQ(source, before);
  }
}

// A bilinear sample at entry 0 mixes black for the first pixel with its
// neighbours as they are; a neighbour clamped back onto the first pixel
// (a one-pixel-wide or one-row source) is black too.
TEST(RemapKernels, BilinearAtEntryZeroMixesBlackWithTheRealNeighbours) {
  struct Case {
    int width, height, bpp, fx, fy;
  };
  for (const Case& c : {Case{8, 6, 1, 512, 512}, Case{8, 6, 1, 1023, 0}, Case{1, 6, 1, 700, 300},
                        Case{8, 1, 1, 300, 700}, Case{1, 1, 1, 512, 512}, Case{8, 6, 3, 512, 256},
                        Case{8, 6, 4, 100, 900}, Case{1, 6, 3, 512, 512}}) {
    const int stride = c.width * c.bpp;
    std::vector<uint8_t> source(static_cast<size_t>(stride * c.height), 0);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(60 + 13 * i);
    const int32_t table[1] = {0};
    const int32_t posX[1] = {c.fx};
    const int32_t posY[1] = {c.fy};
    uint8_t out[4] = {};
    RemapBilinear(BilinearSource{source.data(), c.width, c.height, stride, c.bpp}, table, posX, posY, out, 1);
    const int dx = c.width > 1 ? c.bpp : 0, dy = c.height > 1 ? stride : 0;
    for (int ch = 0; ch < c.bpp; ++ch) {
      auto at = [&](int o) { return o < c.bpp ? 0.0 : static_cast<double>(source[static_cast<size_t>(o)]); };
      const double ax = c.fx / 1024.0, ay = c.fy / 1024.0;
      const double top = at(ch) * (1 - ax) + at(ch + dx) * ax;
      const double bottom = at(ch + dy) * (1 - ax) + at(ch + dy + dx) * ax;
      // Two truncating fixed-point steps lose up to two.
      EXPECT_NEAR(out[ch], top * (1 - ay) + bottom * ay, 2.0)
          << c.width << "x" << c.height << " bpp " << c.bpp << " channel " << ch;
    }
  }
}

// Tables with one entry per block (4 x 4 luma pixels, 2 x 2 chroma cells),
// as a skip-4 build writes them: the block loops, reading the table or a
// copy of the blocks' entries, give the bytes of the row-by-row reference,
// into rows with a margin after them that they leave alone, planar and
// interleaved.
TEST(RemapKernels, BlockLoopsGiveTheRowByRowBytesOfCoarseTables) {
  struct Size {
    int64_t width, height;
  };
  const std::vector<uint8_t> source = RandomBytes(4093, 11);
  const std::vector<uint8_t> u = RandomBytes(1021, 12);
  const std::vector<uint8_t> v = RandomBytes(1021, 13);
  uint32_t seed = 20;
  for (const Size size : {Size{4, 4}, Size{64, 48}, Size{8, 12}, Size{68, 52}, Size{100, 4}, Size{1032, 8}}) {
    const int64_t w = size.width, h = size.height, cw = w / 2, ch = h / 2;
    // One random entry per block, repeated over the block.
    auto blockTable = [&](int64_t width, int64_t height, int block, int32_t limit) {
      const std::vector<int32_t> coarse =
          RandomOffsets(static_cast<size_t>(width / block * (height / block)), limit, 1, ++seed);
      std::vector<int32_t> table(static_cast<size_t>(width * height));
      for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x) table[y * width + x] = coarse[(y / block) * (width / block) + x / block];
      return table;
    };
    const std::vector<int32_t> luma = blockTable(w, h, 4, 4093);
    const std::vector<int32_t> chroma = blockTable(cw, ch, 2, 1021);

    // The blocks' entries read from the table, and from a copy of them alone.
    std::vector<int32_t> lumaCopy(static_cast<size_t>(w / 4 * (h / 4)), -1);
    std::vector<int32_t> chromaCopy(static_cast<size_t>(cw / 2 * (ch / 2)), -1);
    CopyBlockEntries(luma.data(), 4 * w, 4, w / 4, h / 4, lumaCopy.data());
    CopyBlockEntries(chroma.data(), 2 * cw, 2, cw / 2, ch / 2, chromaCopy.data());
    const BlockEntries lumaBlocks[2] = {{luma.data(), 4 * w, 4}, {lumaCopy.data(), w / 4, 1}};
    const BlockEntries chromaBlocks[2] = {{chroma.data(), 2 * cw, 2}, {chromaCopy.data(), cw / 2, 1}};

    const int64_t stride = w + 3;
    std::vector<uint8_t> rows(static_cast<size_t>(stride * h), 0xEE);
    for (int64_t y = 0; y < h; ++y) {
      RemapNearest8Reference(source.data(), luma.data() + y * w, rows.data() + y * stride, w);
    }
    for (int copy = 0; copy < 2; ++copy) {
      std::vector<uint8_t> blocks(rows.size(), 0xEE);
      RemapLumaBlocks4(source.data(), lumaBlocks[copy], w, h, blocks.data(), stride);
      EXPECT_EQ(blocks, rows) << "luma " << w << " x " << h << (copy ? " from the copy" : "");
    }

    // Planar (U rows, then V rows in the same buffer), NV12 pairs, and
    // every second byte of two separate planes.
    for (const auto& [step, pairs] : {std::pair{1, false}, std::pair{2, true}, std::pair{2, false}}) {
      const int64_t cstride = step * cw + 5;
      const size_t vAt = pairs ? 1 : static_cast<size_t>(cstride * ch);
      std::vector<uint8_t> crows(static_cast<size_t>(2 * cstride * ch), 0xEE);
      for (int64_t y = 0; y < ch; ++y) {
        RemapChromaReference(u.data(), v.data(), chroma.data() + y * cw, crows.data() + y * cstride,
                             crows.data() + vAt + y * cstride, step, cw);
      }
      for (int copy = 0; copy < 2; ++copy) {
        std::vector<uint8_t> cblocks(crows.size(), 0xEE);
        RemapChromaBlocks2(u.data(), v.data(), chromaBlocks[copy], cw, ch, cblocks.data(), cblocks.data() + vAt,
                           cstride, step);
        EXPECT_EQ(cblocks, crows) << "chroma " << cw << " x " << ch << " step " << step << (pairs ? " pairs" : "")
                                  << (copy ? " from the copy" : "");
      }
    }
  }
}
