// The composition copies of the quad and dual-perimeter layouts, and the
// dual band that joins the two views' tables, on plain buffers.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "remap/layout_compose.h"

namespace {

// A view image filled with one luma value and one U, V pair.
std::vector<uint8_t> FlatView(int w, int h, int formatClass, int bpp, uint8_t y, uint8_t u, uint8_t v) {
  std::vector<uint8_t> image(static_cast<size_t>(ImageBytes(formatClass, bpp, w, h)));
  if (formatClass == 1) {
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(y + i % static_cast<size_t>(bpp));
    return image;
  }
  const size_t luma = static_cast<size_t>(w) * h;
  const size_t c = static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2);
  std::fill(image.begin(), image.begin() + static_cast<long>(luma), y);
  for (size_t i = 0; i < c; ++i) {
    if (formatClass == 2) {
      image[luma + 2 * i] = u;
      image[luma + 2 * i + 1] = v;
    } else {
      image[luma + i] = u;
      image[luma + c + i] = v;
    }
  }
  return image;
}

uint8_t LumaAt(const std::vector<uint8_t>& frame, int w, int x, int y) { return frame[static_cast<size_t>(y * w + x)]; }

// U and V of chroma cell (cx, cy) of a YUV frame.
std::pair<uint8_t, uint8_t> ChromaAt(const std::vector<uint8_t>& frame, int w, int h, int formatClass, int cx,
                                     int cy) {
  const size_t luma = static_cast<size_t>(w) * h;
  const int cw = (w + 1) / 2;
  const size_t c = static_cast<size_t>(cw) * ((h + 1) / 2);
  if (formatClass == 2) {
    const size_t at = luma + static_cast<size_t>(cy) * 2 * cw + 2 * static_cast<size_t>(cx);
    return {frame[at], frame[at + 1]};
  }
  const size_t at = luma + static_cast<size_t>(cy) * cw + cx;
  return {frame[at], frame[at + c]};
}

} // namespace

TEST(LayoutCompose, QuadViewsLandInTheirQuadrants) {
  for (int formatClass : {0, 2}) {
    const int w = 640, h = 480;
    std::vector<uint8_t> frame(static_cast<size_t>(ImageBytes(formatClass, 1, w, h)));
    ClearImage(frame.data(), formatClass, 1, w, h);
    OutputFrame out{frame.data(), w, h, formatClass, 1};
    for (int v = 0; v < 4; ++v) {
      std::vector<uint8_t> view = FlatView(w / 2, h / 2, formatClass, 1, static_cast<uint8_t>(50 + v),
                                           static_cast<uint8_t>(150 + v), static_cast<uint8_t>(20 + v));
      ComposeQuadView(view.data(), w / 2, h / 2, v, out);
    }
    for (int y = 0; y < h; y += 7) {
      for (int x = 0; x < w; x += 5) {
        const int v = (x >= 320 ? 1 : 0) + (y >= 240 ? 2 : 0);
        ASSERT_EQ(LumaAt(frame, w, x, y), 50 + v) << x << "," << y << " class " << formatClass;
      }
    }
    // View 3 (the fourth): luma rows 240..479, columns 320..639; chroma rows 120..239, columns 160..319.
    EXPECT_EQ(LumaAt(frame, w, 320, 240), 53);
    EXPECT_EQ(LumaAt(frame, w, 639, 479), 53);
    EXPECT_EQ(LumaAt(frame, w, 319, 479), 52);
    for (auto [cx, cy] : {std::pair<int, int>{160, 120}, {319, 239}, {200, 200}}) {
      EXPECT_EQ(ChromaAt(frame, w, h, formatClass, cx, cy), (std::pair<uint8_t, uint8_t>{153, 23})) << cx << "," << cy;
    }
    EXPECT_EQ(ChromaAt(frame, w, h, formatClass, 159, 120), (std::pair<uint8_t, uint8_t>{152, 22}));
    EXPECT_EQ(ChromaAt(frame, w, h, formatClass, 160, 119), (std::pair<uint8_t, uint8_t>{151, 21}));
    EXPECT_EQ(ChromaAt(frame, w, h, formatClass, 0, 0), (std::pair<uint8_t, uint8_t>{150, 20}));
  }
}

TEST(LayoutCompose, QuadPackedRowsCopyWholePixels) {
  for (int bpp : {3, 4}) {
    const int w = 10, h = 6;
    std::vector<uint8_t> frame(static_cast<size_t>(w * h * bpp), 0xEE);
    OutputFrame out{frame.data(), w, h, 1, bpp};
    for (int v = 0; v < 4; ++v) {
      std::vector<uint8_t> view = FlatView(w / 2, h / 2, 1, bpp, static_cast<uint8_t>(10 * v), 0, 0);
      ComposeQuadView(view.data(), w / 2, h / 2, v, out);
    }
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const int v = (x >= w / 2 ? 1 : 0) + (y >= h / 2 ? 2 : 0);
        for (int c = 0; c < bpp; ++c) {
          ASSERT_EQ(frame[static_cast<size_t>((y * w + x) * bpp + c)], 10 * v + c) << x << "," << y;
        }
      }
    }
  }
}

TEST(LayoutCompose, QuadOnOddFramesStaysInsideTheFrame) {
  // The frame vector is exactly the frame's size; AddressSanitizer checks the writes.
  for (int formatClass : {0, 2}) {
    for (auto [w, h] : {std::pair<int, int>{1, 1}, {2, 2}, {3, 3}, {5, 7}, {7, 5}, {66, 50}, {65, 49}}) {
      std::vector<uint8_t> frame(static_cast<size_t>(ImageBytes(formatClass, 1, w, h)));
      ClearImage(frame.data(), formatClass, 1, w, h);
      OutputFrame out{frame.data(), w, h, formatClass, 1};
      for (int v = 0; v < 4; ++v) {
        std::vector<uint8_t> view = FlatView(w / 2, h / 2, formatClass, 1, 77, 99, 99);
        ComposeQuadView(view.data(), w / 2, h / 2, v, out);
      }
      if (w >= 2 && h >= 2) {
        EXPECT_EQ(LumaAt(frame, w, 2 * (w / 2) - 1, 2 * (h / 2) - 1), 77) << w << "x" << h;
      }
    }
  }
}

TEST(LayoutCompose, DualBandsFillTheUpperAndLowerHalves) {
  for (int formatClass : {0, 2}) {
    const int w = 64, h = 48;
    std::vector<uint8_t> frame(static_cast<size_t>(ImageBytes(formatClass, 1, w, h)));
    ClearImage(frame.data(), formatClass, 1, w, h);
    OutputFrame out{frame.data(), w, h, formatClass, 1};
    for (int v = 0; v < 2; ++v) {
      std::vector<uint8_t> view = FlatView(w, h, formatClass, 1, static_cast<uint8_t>(60 + v),
                                           static_cast<uint8_t>(100 + v), static_cast<uint8_t>(30 + v));
      ComposeDualBand(view.data(), v, out);
    }
    for (int y = 0; y < h; ++y) {
      ASSERT_EQ(LumaAt(frame, w, 0, y), y < 24 ? 60 : 61) << y;
      ASSERT_EQ(LumaAt(frame, w, w - 1, y), y < 24 ? 60 : 61) << y;
    }
    for (int cy = 0; cy < h / 2; ++cy) {
      const uint8_t v = cy < 12 ? 0 : 1;
      ASSERT_EQ(ChromaAt(frame, w, h, formatClass, w / 2 - 1, cy),
                (std::pair<uint8_t, uint8_t>{static_cast<uint8_t>(100 + v), static_cast<uint8_t>(30 + v)}))
          << cy;
    }
  }
}

namespace {

// Dual band tables whose entries name their own view and column: the
// source has one distinct luma value per (view, column).
struct BandFixture {
  int w, h;
  std::vector<uint8_t> source;
  std::vector<int32_t> y0, y1, uv0, uv1;
  BandFixture(int width, int height) : w(width), h(height) {
    // Source: row 0 holds view 0's columns, row 1 view 1's; chroma row 0 for both.
    source.assign(static_cast<size_t>(2 * w + 2 * ((w + 1) / 2) * 2 + 4), 0);
    for (int x = 0; x < w; ++x) {
      source[static_cast<size_t>(x)] = static_cast<uint8_t>(x % 100);
      source[static_cast<size_t>(w + x)] = static_cast<uint8_t>(100 + x % 100);
    }
    const size_t tableSize = static_cast<size_t>(w) * h;
    y0.resize(tableSize);
    y1.resize(tableSize);
    for (size_t i = 0; i < tableSize; ++i) {
      y0[i] = static_cast<int32_t>(i % static_cast<size_t>(w));
      y1[i] = static_cast<int32_t>(w + i % static_cast<size_t>(w));
    }
    const int cw = (w + 1) / 2;
    uv0.resize(static_cast<size_t>(cw) * ((h + 1) / 2));
    uv1.resize(uv0.size());
    for (size_t i = 0; i < uv0.size(); ++i) {
      uv0[i] = static_cast<int32_t>(i % static_cast<size_t>(cw));
      uv1[i] = static_cast<int32_t>(i % static_cast<size_t>(cw));
    }
  }
  // The band of view 0 with the given shift; returns the first band row.
  std::vector<uint8_t> Render(int shift) {
    SourcePlanes planes;
    planes.luma = source.data();
    planes.chromaU = source.data() + 2 * w;
    planes.chromaV = planes.chromaU + (w + 1) / 2;
    std::vector<uint8_t> view(static_cast<size_t>(ImageBytes(0, 1, w, h)), 0xEE);
    RenderDualBand(planes, DualBandTables{y0.data(), y1.data(), uv0.data(), uv1.data()}, w, h, shift,
                   ContiguousPlacement(view.data(), FormatClassPlanar, 1, w, h));
    return std::vector<uint8_t>(view.begin(), view.begin() + w);
  }
};

} // namespace

TEST(LayoutCompose, DualBandWithoutShiftShowsOwnColumnsThenTheOthersColumnsTwoAndThree) {
  BandFixture fixture(64, 8);
  std::vector<uint8_t> row = fixture.Render(0);
  for (int x = 0; x <= 61; ++x) ASSERT_EQ(row[static_cast<size_t>(x)], x) << x;
  EXPECT_EQ(row[62], 102);
  EXPECT_EQ(row[63], 103);
}

TEST(LayoutCompose, DualBandShiftMovesColumnsAndContinuesWithTheOtherTable) {
  BandFixture fixture(1280, 4);
  const int shift = (1280 * 90) / 180;
  ASSERT_EQ(shift, 640);
  std::vector<uint8_t> row = fixture.Render(shift);
  EXPECT_EQ(row[0], 640 % 100);
  EXPECT_EQ(row[637], 1277 % 100); // own column w - 3
  EXPECT_EQ(row[638], 100 + 2);    // the other table from column 2 on
  EXPECT_EQ(row[1279], 100 + (643 % 100));
}

TEST(LayoutCompose, DualBandNearAHalfTurnRepeatsTheOthersLastColumn) {
  // w = 100 at 179 degrees: s = 99, the other table would run to column 102.
  BandFixture fixture(100, 4);
  std::vector<uint8_t> row = fixture.Render((100 * 179) / 180);
  EXPECT_EQ(row[0], 103);
  EXPECT_EQ(row[95], 198);
  EXPECT_EQ(row[97], 199);
  EXPECT_EQ(row[99], 199);
  for (int w : {1, 2, 3, 4, 5}) {
    for (int s = 0; s < w; ++s) {
      BandFixture tiny(w, 2);
      std::vector<uint8_t> r = tiny.Render(s);
      for (uint8_t value : r) EXPECT_NE(value, 0xEE) << w << " " << s;
    }
  }
}

namespace {

// The band entry of column x in a band row: the own table from column
// shift on, then the other table from column 2 on, then the other table's
// last column (the splice, one entry at a time).
int32_t SplicedEntry(const int32_t* own, const int32_t* other, int64_t w, int64_t shift, int64_t keep, int64_t x) {
  if (x < w - shift - keep) return own[shift + x];
  const int64_t at = x - (w - shift - keep) + keep;
  return at < w ? other[at] : other[w - 1];
}

} // namespace

// Bands whose rows cross the source rows are walked in tiles: every pixel
// and chroma cell still comes from its spliced entry, for shifts across
// the half turn and band sizes that leave partial tiles.
TEST(LayoutCompose, DualBandsWhoseRowsCrossTheSourceRowsKeepTheSplice) {
  std::mt19937 rng(21);
  const int64_t stride = 256, chromaStride = 128;
  std::vector<uint8_t> luma(stride * 400), u(chromaStride * 200), v(chromaStride * 200);
  for (auto* plane : {&luma, &u, &v}) {
    for (auto& b : *plane) b = static_cast<uint8_t>(rng());
  }
  SourcePlanes planes;
  planes.luma = luma.data();
  planes.lumaBytes = static_cast<int64_t>(luma.size());
  planes.lumaStride = stride;
  planes.chromaU = u.data();
  planes.chromaV = v.data();
  planes.chromaBytes = static_cast<int64_t>(u.size());
  planes.chromaStride = chromaStride;
  for (int64_t w : {150, 67}) {
    const int64_t h = 84, cw = (w + 1) / 2, ch = (h + 1) / 2;
    // Each view pixel one source row below its left neighbour (a band that
    // runs down the source's columns), entry 0 here and there.
    auto table = [&](int64_t width, int64_t height, int64_t rowBytes, int view) {
      std::vector<int32_t> t(static_cast<size_t>(width * height));
      for (int64_t y = 0; y < height; ++y) {
        for (int64_t x = 0; x < width; ++x) {
          const int64_t row = (y + x + 7 * view) % (rowBytes == stride ? 400 : 200);
          t[static_cast<size_t>(y * width + x)] =
              rng() % 17 == 0 ? 0 : static_cast<int32_t>(row * rowBytes + (x * 3 + view) % rowBytes);
        }
      }
      return t;
    };
    const std::vector<int32_t> y0 = table(w, h, stride, 0), y1 = table(w, h, stride, 1);
    const std::vector<int32_t> uv0 = table(cw, ch, chromaStride, 0), uv1 = table(cw, ch, chromaStride, 1);
    // Each shift from the tables, then filling the walk arrays, then from
    // the walk arrays as the fill left them.
    std::vector<int32_t> walkY(static_cast<size_t>(w * (h / 2))), walkUV(static_cast<size_t>(cw * ((h / 2 + 1) / 2)));
    for (int64_t shift : {int64_t{0}, int64_t{1}, int64_t{37}, w / 2, w - 3, w - 1})
    for (int walk : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << "walk " << walk);
      std::vector<uint8_t> view(static_cast<size_t>(ImageBytes(0, 1, static_cast<int32_t>(w), static_cast<int32_t>(h))),
                                0xEE);
      const ViewPlacement out = ContiguousPlacement(view.data(), FormatClassPlanar, 1, w, h);
      DualBandTables band{y0.data(), y1.data(), uv0.data(), uv1.data()};
      if (walk > 0) {
        band.walkY = walkY.data();
        band.walkUV = walkUV.data();
        band.fillWalk = walk == 1;
      }
      RenderDualBand(planes, band, static_cast<int32_t>(w), static_cast<int32_t>(h), static_cast<int32_t>(shift), out);
      for (int64_t y = 0; y < h / 2; ++y) {
        for (int64_t x = 0; x < w; ++x) {
          const int32_t e = SplicedEntry(&y0[y * w], &y1[y * w], w, shift, 2, x);
          ASSERT_EQ(out.luma[y * out.lumaStride + x], e == 0 ? 0 : luma[static_cast<size_t>(e)])
              << "w " << w << " shift " << shift << " at " << x << "," << y;
        }
      }
      for (int64_t c = 0; c < (h / 2 + 1) / 2; ++c) {
        for (int64_t x = 0; x < cw; ++x) {
          const int32_t e = SplicedEntry(&uv0[c * cw], &uv1[c * cw], cw, shift / 2, 1, x);
          ASSERT_EQ(out.chromaU[c * out.chromaStride + x], e == 0 ? 128 : u[static_cast<size_t>(e)])
              << "w " << w << " shift " << shift << " cell " << x << "," << c;
          ASSERT_EQ(out.chromaV[c * out.chromaStride + x], e == 0 ? 128 : v[static_cast<size_t>(e)]);
        }
      }
    }
  }
}
