// The per-pixel remap loops: the fast nearest loop against the plain one,
// packed pixels, bilinear weights and its clamping at the source edges,
// and the chroma layouts.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/remap_kernels.h"

namespace {

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

std::vector<int32_t> RandomOffsets(size_t n, int32_t limit, int32_t step, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<int32_t> table(n);
  for (auto& e : table) e = static_cast<int32_t>(random() % static_cast<uint32_t>(limit / step)) * step;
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
        ASSERT_EQ(out[i * bpp + c], source[static_cast<size_t>(table[i] + c)]) << "bpp " << bpp << " pixel " << i;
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
    EXPECT_EQ(out, source[static_cast<size_t>(c.y * c.width + c.x)]) << c.width << "x" << c.height << " at "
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
  EXPECT_EQ(std::vector<uint8_t>(planar, planar + 6), (std::vector<uint8_t>{14, 11, 13, 24, 21, 23}));
  uint8_t pairs[6] = {};
  RemapChroma(u, v, table, pairs, pairs + 1, 2, 3);
  EXPECT_EQ(std::vector<uint8_t>(pairs, pairs + 6), (std::vector<uint8_t>{14, 24, 11, 21, 13, 23}));
}
