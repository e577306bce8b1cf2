// Filling remap tables: outside pixels, skip blocks, chroma cells, formats
// and regions; the point loop of every SIMD target against its reference.
// A stand-in mapper puts each view pixel on a chosen source
// position so that every entry can be predicted.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "geometry/remap_table.h"
#include "geometry/remap_table_rows.h"
#include "hwy/cache_control.h"
#include "hwy/targets.h"

namespace {

// Source position (in source pixels, centres on whole numbers) of view pixel (x, y).
using SourceMap = std::function<bool(int x, int y, float* px, float* py)>;

struct MapperContext {
  SourceMap map;
  float viewCx, viewCy, srcOx, srcOy;
};

int ContextMapper(float x, float y, float* outX, float* outY, const void* param) {
  const MapperContext* c = static_cast<const MapperContext*>(param);
  int vx = static_cast<int>(std::lround(x + c->viewCx));
  int vy = static_cast<int>(std::lround(y + c->viewCy));
  float px = 0.0f, py = 0.0f;
  bool ok = c->map(vx, vy, &px, &py);
  *outX = px - c->srcOx;
  *outY = py - c->srcOy;
  return ok ? 1 : 0;
}

constexpr int32_t kSentinel = -12345;

struct Table {
  std::vector<int32_t> Y, Y_x, Y_y, UV;
};

SourceDesc Source(int w, int h, int formatClass, int bitsPerPixel = 8) {
  SourceDesc s;
  s.frameWidth = s.width = w;
  s.frameHeight = s.height = h;
  s.bitsPerPixel = bitsPerPixel;
  s.stride = w * bitsPerPixel / 8;
  s.formatClass = formatClass;
  return s;
}

ImageDesc View(int w, int h) {
  ImageDesc v;
  v.width = w;
  v.height = h;
  v.stride = w;
  v.formatClass = FormatClassPlanar;
  return v;
}

Table Build(const SourceDesc& source, const ImageDesc& view, const SourceMap& map, int skip) {
  MapperContext context{map, view.width * 0.5f - 0.5f, view.height * 0.5f - 0.5f, source.frameWidth * 0.5f - 0.5f,
                        source.frameHeight * 0.5f - 0.5f};
  Table t;
  size_t n = static_cast<size_t>(view.width) * view.height;
  size_t uv = static_cast<size_t>((view.width + 1) / 2) * ((view.height + 1) / 2);
  t.Y.assign(n, kSentinel);
  t.Y_x.assign(n, kSentinel);
  t.Y_y.assign(n, kSentinel);
  t.UV.assign(uv, kSentinel);
  TransformStage mapper{ContextMapper, &context};
  BuildRemapTableReference(source, view, mapper, t.Y.data(), t.Y_x.data(), t.Y_y.data(), t.UV.data(), skip);
  return t;
}

// View pixel (x, y) takes source pixel (x + 0.25, y + 0.5) scaled into a
// larger source, so that every pixel has its own offset.
bool Spread(int x, int y, float* px, float* py) {
  *px = 1.5f * x + 0.25f;
  *py = 1.25f * y + 0.5f;
  return true;
}

int32_t PlanarChroma(int srcWidth, float px, float py) {
  return (static_cast<int>(py) >> 1) * ((srcWidth + 1) / 2) + (static_cast<int>(px) >> 1);
}

TEST(BuildRemapTable, OutsidePixelsKeepZeroInAllArrays) {
  SourceDesc source = Source(64, 48, FormatClassPlanar);
  ImageDesc view = View(8, 6);
  // One pixel per way of falling outside the source frame.
  SourceMap map = [](int x, int y, float* px, float* py) {
    *px = static_cast<float>(x + 10);
    *py = static_cast<float>(y + 10);
    if (x == 1 && y == 1) *px = -0.1f;                  // left of the frame
    if (x == 2 && y == 1) *px = 64.0f;                  // right border
    if (x == 3 && y == 1) *py = 48.0f;                  // bottom border
    if (x == 5 && y == 1) *py = NAN;                    // no number
    if (x == 7 && y == 1) *px = INFINITY;
    return !(x == 3 && y == 3);                         // the chain failed
  };
  Table t = Build(source, view, map, 1);
  for (auto [x, y] : std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {3, 1}, {5, 1}, {7, 1}, {3, 3}}) {
    int i = y * 8 + x;
    EXPECT_EQ(t.Y[i], 0) << x << "," << y;
    EXPECT_EQ(t.Y_x[i], 0) << x << "," << y;
    EXPECT_EQ(t.Y_y[i], 0) << x << "," << y;
  }
  EXPECT_EQ(t.UV[0 * 4 + 0], 0); // its 2x2 block's chroma comes from (1, 1)
  EXPECT_EQ(t.UV[1 * 4 + 1], 0); // from (3, 3)
  EXPECT_EQ(t.Y[0], 10 * 64 + 10);
  // Position (-0.1, 10) is outside although it truncates to column 0.
  EXPECT_EQ(t.Y[2 * 8 + 0], 12 * 64 + 10);
}

TEST(BuildRemapTable, FixedPointPositionsAndLumaOffsets) {
  SourceDesc source = Source(64, 48, FormatClassPlanar);
  ImageDesc view = View(10, 6);
  Table t = Build(source, view, Spread, 1);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 10; ++x) {
      float px = 1.5f * x + 0.25f, py = 1.25f * y + 0.5f;
      int i = y * 10 + x;
      ASSERT_EQ(t.Y[i], static_cast<int>(py) * 64 + static_cast<int>(px)) << i;
      ASSERT_EQ(t.Y_x[i], static_cast<int>(px * 1024.0f)) << i;
      ASSERT_EQ(t.Y_y[i], static_cast<int>(py * 1024.0f)) << i;
    }
  }
}

// Chroma cell (i, j) of the view as each skip fills it: the value of the
// block holding the cell's lower-right pixel (clamped into the view). With
// skip 1 only cells whose lower-right pixel exists are written. With skip 3
// a half cell at the right or bottom edge stays 0 when the last block starts
// two pixels before it (its even start column or row writes only its own cell).
int32_t ExpectedCell(int i, int j, int w, int h, int s, int srcWidth) {
  int x = 2 * i + 1, y = 2 * j + 1;
  if (s == 1) {
    if (x >= w || y >= h) return 0;
  } else {
    if (s == 3 && x >= w && (w - 1) / 3 * 3 == w - 3) return 0;
    if (s == 3 && y >= h && (h - 1) / 3 * 3 == h - 3) return 0;
    x = std::min(x, w - 1);
    y = std::min(y, h - 1);
    x = x / s * s;
    y = y / s * s;
  }
  float px, py;
  Spread(x, y, &px, &py);
  return PlanarChroma(srcWidth, px, py);
}

TEST(BuildRemapTable, SkipBlocksAndChromaCellsOverManySizes) {
  SourceDesc source = Source(997, 601, FormatClassPlanar); // odd chroma width
  for (int s = 1; s <= 4; ++s) {
    for (auto [w, h] : std::vector<std::pair<int, int>>{{64, 48}, {63, 47}, {65, 49}, {66, 50}, {7, 5}, {640, 7},
                                                        {10, 10}, {1, 1}, {2, 3}}) {
      ImageDesc view = View(w, h);
      Table t = Build(source, view, Spread, s);
      int cw = (w + 1) / 2, ch = (h + 1) / 2;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          float px, py;
          Spread(x / s * s, y / s * s, &px, &py); // the block's top-left pixel
          ASSERT_EQ(t.Y[y * w + x], static_cast<int>(py) * 997 + static_cast<int>(px))
              << "skip " << s << " " << w << "x" << h << " at " << x << "," << y;
          ASSERT_EQ(t.Y_x[y * w + x], static_cast<int>(px * 1024.0f));
        }
      }
      for (int j = 0; j < ch; ++j) {
        for (int i = 0; i < cw; ++i) {
          ASSERT_EQ(t.UV[j * cw + i], ExpectedCell(i, j, w, h, s, 997))
              << "skip " << s << " " << w << "x" << h << " at cell " << i << "," << j;
        }
      }
    }
  }
}

TEST(BuildRemapTable, SkipTwoComputesOnePixelPerBlock) {
  SourceDesc source = Source(640, 480, FormatClassPlanar);
  ImageDesc view = View(640, 480);
  int calls = 0;
  SourceMap counting = [&calls](int x, int y, float* px, float* py) {
    ++calls;
    EXPECT_EQ(x % 2, 0);
    EXPECT_EQ(y % 2, 0);
    *px = static_cast<float>(x);
    *py = static_cast<float>(y);
    return true;
  };
  Build(source, view, counting, 2);
  EXPECT_EQ(calls, 320 * 240);
}

TEST(BuildRemapTable, Nv12ChromaAddressesTheUByteOfThePair) {
  SourceDesc source = Source(65, 47, FormatClassNV12);
  ImageDesc view = View(6, 4);
  SourceMap map = [](int x, int y, float* px, float* py) {
    *px = 10.0f * x + 3.7f;
    *py = 9.0f * y + 1.2f;
    return true;
  };
  Table t = Build(source, view, map, 1);
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 3; ++i) {
      int ix = static_cast<int>(10.0f * (2 * i + 1) + 3.7f), iy = static_cast<int>(9.0f * (2 * j + 1) + 1.2f);
      // A 65-wide NV12 frame has 33 U,V pairs, 66 bytes, per chroma row.
      EXPECT_EQ(t.UV[j * 3 + i], (iy >> 1) * 66 + (ix & ~1));
    }
  }
}

TEST(BuildRemapTable, PackedSourcesGetWholePixelOffsetsAndNoChroma) {
  for (int bits : {24, 32}) {
    SourceDesc source = Source(64, 48, FormatClassPacked, bits);
    ImageDesc view = View(9, 7);
    view.stride = 9 * bits / 8; // packed views count bytes, the tables pixels
    view.formatClass = FormatClassPacked;
    for (int s = 1; s <= 4; ++s) {
      Table t = Build(source, view, Spread, s);
      for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 9; ++x) {
          float px, py;
          Spread(x / s * s, y / s * s, &px, &py);
          ASSERT_EQ(t.Y[y * 9 + x], static_cast<int>(py) * 64 * bits / 8 + static_cast<int>(px) * bits / 8)
              << bits << " skip " << s << " at " << x << "," << y;
          ASSERT_EQ(t.Y_y[y * 9 + x], static_cast<int>(py * 1024.0f));
        }
      }
      for (int32_t v : t.UV) ASSERT_EQ(v, kSentinel);
    }
  }
}

TEST(BuildRemapTable, UnknownFormatsLeaveTheArraysUntouched) {
  SourceDesc source = Source(64, 48, 3);
  Table t = Build(source, View(8, 6), Spread, 1);
  for (const auto* a : {&t.Y, &t.Y_x, &t.Y_y, &t.UV}) {
    for (int32_t v : *a) ASSERT_EQ(v, kSentinel);
  }
}

TEST(BuildRemapTable, RegionRowsAreIndexedFromTheirFirstRow) {
  // As in the ceiling panorama: only the lower half of the view is built,
  // into the start of the tables.
  SourceDesc source = Source(64, 48, FormatClassPlanar);
  ImageDesc view = View(8, 6);
  view.regionTop = 3;
  view.regionBottom = 6;
  view.regionLeft = 0;
  view.regionRight = 8;
  Table t = Build(source, view, Spread, 1);
  for (int y = 3; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) {
      float px, py;
      Spread(x, y, &px, &py);
      EXPECT_EQ(t.Y[(y - 3) * 8 + x], static_cast<int>(py) * 64 + static_cast<int>(px));
    }
  }
  for (int i = 24; i < 48; ++i) EXPECT_EQ(t.Y[i], 0) << i;
  // Chroma rows start at the region too: row 3 is odd, so cells of the
  // first chroma row come from pixels of row 3.
  float px, py;
  Spread(1, 3, &px, &py);
  EXPECT_EQ(t.UV[0], PlanarChroma(64, px, py));
}

TEST(BuildRemapTable, RegionWiderThanTheViewStaysInItsRow) {
  SourceDesc source = Source(64, 48, FormatClassPlanar);
  ImageDesc view = View(8, 4);
  view.regionTop = 0;
  view.regionBottom = 4;
  view.regionRight = 12;
  Table t = Build(source, view, Spread, 1);
  for (int y = 0; y < 4; ++y) {
    float px, py;
    Spread(0, y, &px, &py);
    EXPECT_EQ(t.Y[y * 8], static_cast<int>(py) * 64 + static_cast<int>(px)) << y;
  }
}

} // namespace

// The builder's point loop of every SIMD target gives the reference's
// entries on random points: inside, on and past the source's edges,
// infinities and NaN, points the chain gave no result for, planar, NV12
// and packed parameters, odd counts.
TEST(RemapTableRows, EveryTargetGivesTheReferenceEntries) {
  std::vector<std::pair<std::string, RemapTableRowLoops>> targets;
  for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    targets.emplace_back(hwy::TargetName(target), ChosenTargetRemapTableRowLoops());
  }
  hwy::SetSupportedTargetsForTest(0);
  ASSERT_GE(targets.size(), 1u);
  const RemapTableRowLoops reference = ReferenceRemapTableRowLoops();
  std::mt19937 rng(23);
  const float specials[] = {0.0f, -0.0f, -0.5f, -1e-7f, INFINITY, -INFINITY, NAN, 1e30f, -1e30f};
  for (const auto& target : targets) {
    for (int round = 0; round < 400; ++round) {
      const int n = static_cast<int>(rng() % 70);
      TableEntryParams p;
      const int w = 1 + static_cast<int>(rng() % 3000), h = 1 + static_cast<int>(rng() % 3000);
      p.originX = static_cast<float>(w) * 0.5f - 0.5f;
      p.originY = static_cast<float>(h) * 0.5f - 0.5f;
      p.srcWidth = static_cast<float>(w);
      p.srcHeight = static_cast<float>(h);
      const int kind = round % 3; // planar, NV12, packed
      p.bytesPerPixel = kind == 2 ? 3 + static_cast<int32_t>(rng() % 2) : 1;
      p.stride = w * p.bytesPerPixel;
      p.chromaPairs = kind == 1 ? 1 : 0;
      p.chromaRow = (kind == 1 ? 2 : 1) * ((w + 1) / 2);
      std::vector<float> px(n), py(n);
      std::vector<uint8_t> okFast(n), okRef(n);
      auto coordinate = [&](int size) {
        if (rng() % 6 == 0) return specials[rng() % (sizeof specials / sizeof specials[0])];
        // Past both edges by a little, so that the bounds tests are exercised.
        return std::uniform_real_distribution<float>(-0.55f * size - 2.0f, 0.55f * size + 2.0f)(rng);
      };
      for (int i = 0; i < n; ++i) {
        px[i] = coordinate(w);
        py[i] = coordinate(h);
        okFast[i] = okRef[i] = static_cast<uint8_t>(rng() % 8 != 0);
      }
      // Every other round without positions: their arrays stay as they were.
      const bool positions = round % 2 == 0;
      std::vector<int32_t> fast(4 * n + 4, -7), ref(4 * n + 4, -7);
      auto at = [&](std::vector<int32_t>& v, int k) {
        return positions || k == 0 || k == 3 ? v.data() + k * n : nullptr;
      };
      target.second.entries(px.data(), py.data(), okFast.data(), n, p, at(fast, 0), at(fast, 1), at(fast, 2),
                            at(fast, 3));
      reference.entries(px.data(), py.data(), okRef.data(), n, p, at(ref, 0), at(ref, 1), at(ref, 2), at(ref, 3));
      ASSERT_EQ(okFast, okRef) << target.first << " round " << round;
      ASSERT_EQ(fast, ref) << target.first << " round " << round;
      if (!positions) {
        for (int k = n; k < 3 * n; ++k) ASSERT_EQ(ref[k], -7) << "positions written without arrays, round " << round;
      }
    }
  }
}

// Whole skip blocks of four on every target against the plain loop: odd
// point counts, one to four rows, row pitches and starts that leave the
// rows aligned or not for the streamed position arrays.
TEST(RemapTableRows, EveryTargetFillsTheReferenceBlocks) {
  std::vector<std::pair<std::string, RemapTableRowLoops>> targets;
  for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    targets.emplace_back(hwy::TargetName(target), ChosenTargetRemapTableRowLoops());
  }
  hwy::SetSupportedTargetsForTest(0);
  const RemapTableRowLoops reference = ReferenceRemapTableRowLoops();
  std::mt19937 rng(37);
  for (const auto& target : targets) {
    for (int round = 0; round < 300; ++round) {
      const int n = static_cast<int>(rng() % 90);
      const int rows = 1 + static_cast<int>(rng() % 4);
      const int64_t pitch = 4 * n + static_cast<int64_t>(rng() % 3 == 0 ? 0 : rng() % 40);
      const int start = static_cast<int>(rng() % 20);
      std::vector<int32_t> luma(n), fx(n), fy(n);
      for (int i = 0; i < n; ++i) {
        luma[i] = static_cast<int32_t>(rng());
        fx[i] = static_cast<int32_t>(rng());
        fy[i] = static_cast<int32_t>(rng());
      }
      const size_t size = static_cast<size_t>(start + rows * pitch + 8);
      std::vector<int32_t> fast(3 * size, -7), ref(3 * size, -7);
      target.second.fillBlocks4(luma.data(), fx.data(), fy.data(), n, rows, pitch, fast.data() + start,
                                fast.data() + size + start, fast.data() + 2 * size + start);
      hwy::FlushStream();
      reference.fillBlocks4(luma.data(), fx.data(), fy.data(), n, rows, pitch, ref.data() + start,
                            ref.data() + size + start, ref.data() + 2 * size + start);
      ASSERT_EQ(fast, ref) << target.first << " round " << round << " n " << n << " rows " << rows;
      // Without position arrays: Y alone, the same entries.
      std::vector<int32_t> lumaOnly(size, -7);
      target.second.fillBlocks4(luma.data(), fx.data(), fy.data(), n, rows, pitch, lumaOnly.data() + start, nullptr,
                                nullptr);
      ASSERT_TRUE(std::equal(lumaOnly.begin(), lumaOnly.end(), ref.begin())) << target.first << " round " << round;
    }
  }
}
