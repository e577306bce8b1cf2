// The remap dispatch table: the SIMD variants of every target this machine
// supports give the bytes of the plain references on random tables, odd
// counts, cached and streamed stores, and entries at the planes' last
// bytes included (the sources are exactly as large as their planes, so
// AddressSanitizer sees any read past them); the tiled traversal gives the
// row-by-row result; the packed bilinear reference takes each of the four
// neighbours from its own place.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "remap/remap_loops.h"
#include "hwy/targets.h"

namespace {

std::vector<uint8_t> RandomBytes(size_t n, std::mt19937& rng) {
  std::vector<uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

// count entries below limit in steps of step; entry 0, the last entries
// of the plane and runs of neighbours are frequent.
std::vector<int32_t> RandomTable(int64_t count, int32_t limit, int32_t step, std::mt19937& rng) {
  std::vector<int32_t> table(static_cast<size_t>(count));
  const int32_t cells = limit / step;
  for (auto& e : table) {
    switch (rng() % 5) {
    case 0: e = 0; break;
    case 1: e = (cells - 1 - static_cast<int32_t>(rng() % 3)) * step; break;
    default: e = static_cast<int32_t>(rng() % static_cast<uint32_t>(cells)) * step; break;
    }
    if (e < 0) e = 0;
  }
  return table;
}

// Every supported target's loops, labelled; the test runs each.
struct TargetLoops {
  std::string name;
  RemapLoops loops;
};

std::vector<TargetLoops> AllTargets() {
  std::vector<TargetLoops> all;
  for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    all.push_back({hwy::TargetName(target), ChosenTargetRemapLoops()});
  }
  hwy::SetSupportedTargetsForTest(0);
  return all;
}

const int64_t kCounts[] = {0, 1, 3, 4, 7, 8, 15, 16, 17, 31, 33, 63, 64, 65, 127, 1001};

// A destination `phase` bytes past a 64-byte line boundary, filled with
// 0xEE around it, so that streamed stores meet whole lines (phase 0) or
// lines cut by the run's ends; window() is the same stretch for any two
// destinations of one size and phase, whatever their addresses.
class Destination {
 public:
  Destination(size_t bytes, size_t phase) : storage_(bytes + phase + 192, 0xEE), phase_(phase), bytes_(bytes) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(storage_.data());
    line_ = storage_.data() + 64 + ((0 - at) & 63);
  }
  uint8_t* data() { return line_ + phase_; }
  std::vector<uint8_t> window() const { return std::vector<uint8_t>(line_ - 64, line_ + phase_ + bytes_ + 64); }

 private:
  std::vector<uint8_t> storage_;
  uint8_t* line_;
  size_t phase_;
  size_t bytes_;
};

const RemapStores kStores[] = {RemapStores::Cached, RemapStores::Streamed};
const char* NameOf(RemapStores stores) { return stores == RemapStores::Cached ? "cached" : "streamed"; }
const size_t kPhases[] = {0, 24};

TEST(RemapLoops, EveryTargetGivesTheReferenceBytes) {
  const std::vector<TargetLoops> targets = AllTargets();
  ASSERT_GE(targets.size(), 1u);
  const RemapLoops reference = ReferenceRemapLoops();
  std::mt19937 rng(5);
  for (const TargetLoops& t : targets) {
    for (int64_t count : kCounts) {
      const size_t n = static_cast<size_t>(count);
      // Luma, nearest, from planes of a few sizes (one under four bytes).
      // Cached and streamed, whole destination lines or cut ones.
      for (int32_t plane : {3, 97, 4096}) {
        const std::vector<uint8_t> src = RandomBytes(static_cast<size_t>(plane), rng);
        const std::vector<int32_t> table = RandomTable(count, plane, 1, rng);
        for (RemapStores stores : kStores) {
          for (size_t phase : kPhases) {
            Destination fast(n, phase), ref(n, phase);
            t.loops.nearest(src.data(), plane, table.data(), fast.data(), count, stores);
            reference.nearest(src.data(), plane, table.data(), ref.data(), count, stores);
            ASSERT_EQ(fast.window(), ref.window()) << t.name << " nearest " << NameOf(stores) << ", count " << count
                                                   << " plane " << plane << " phase " << phase;
          }
        }
      }
      // Packed pixels.
      for (int bpp : {3, 4}) {
        const int32_t plane = 61 * bpp;
        const std::vector<uint8_t> src = RandomBytes(static_cast<size_t>(plane), rng);
        const std::vector<int32_t> table = RandomTable(count, plane, bpp, rng);
        std::vector<uint8_t> fast(n * bpp + 1, 0xEE), ref(n * bpp + 1, 0xEE);
        t.loops.nearestPacked(src.data(), plane, table.data(), fast.data(), count, bpp);
        reference.nearestPacked(src.data(), plane, table.data(), ref.data(), count, bpp);
        ASSERT_EQ(fast, ref) << t.name << " packed " << bpp << ", count " << count;
      }
      // Chroma: planar planes (U then V) or NV12 pairs into planar or pairs.
      for (bool pairSource : {false, true}) {
        const int32_t cells = 211;
        const std::vector<uint8_t> src = RandomBytes(static_cast<size_t>(2 * cells), rng);
        const uint8_t* u = src.data();
        const uint8_t* v = pairSource ? u + 1 : u + cells;
        const int32_t readable = pairSource ? 2 * cells - 1 : cells;
        const std::vector<int32_t> table = RandomTable(count, readable, pairSource ? 2 : 1, rng);
        // Planar V at the same place in its lines as U, or not; pairs.
        struct Layout {
          int step;
          size_t vGap;
        };
        for (const Layout& layout : {Layout{1, 0}, Layout{1, 8}, Layout{2, 0}}) {
          const size_t vAt = layout.step == 1 ? (n + 63) / 64 * 64 + layout.vGap : 1;
          for (RemapStores stores : kStores) {
            for (size_t phase : kPhases) {
              Destination fast(vAt + 2 * n, phase), ref(vAt + 2 * n, phase);
              t.loops.chroma(u, v, readable, table.data(), fast.data(), fast.data() + vAt, layout.step, count,
                             stores);
              reference.chroma(u, v, readable, table.data(), ref.data(), ref.data() + vAt, layout.step, count,
                               stores);
              ASSERT_EQ(fast.window(), ref.window())
                  << t.name << " chroma " << NameOf(stores) << ", count " << count << " step " << layout.step
                  << " V gap " << layout.vGap << " phase " << phase << " pairs " << pairSource;
            }
          }
        }
      }
      // Bilinear: positions anywhere in the source, the last column and row
      // one in edgeOneIn, tables pointing at each position's pixel (or entry
      // 0 one in zeroOneIn). Steps with a sample near the plane's end take
      // the reference, so the rarely clamped cases keep most steps on the
      // SIMD path; the last two run long stretches of steps with every
      // sample inside, broken now and then by a clamp or an entry 0. One
      // entry in strayOneIn (0: none) names a pixel up and to the left of
      // its position's: the clamps follow the positions, as in the
      // reference, whatever pixel the entry names.
      struct BilinearCase {
        int width, height, edgeOneIn, zeroOneIn, strayOneIn;
      };
      const BilinearCase bilinearCases[] = {{1, 1, 3, 6, 0},      {5, 3, 3, 6, 0},        {64, 48, 3, 6, 0},
                                            {67, 1, 3, 6, 0},     {131, 67, 40, 6, 0},    {300, 200, 900, 300, 0},
                                            {300, 200, 20, 300, 4}};
      for (int bpp : {1, 3, 4}) {
        for (const BilinearCase& size : bilinearCases) {
          const int width = size.width, height = size.height, stride = width * bpp + (width % 2);
          const int32_t plane = stride * (height - 1) + width * bpp;
          const std::vector<uint8_t> src = RandomBytes(static_cast<size_t>(plane), rng);
          std::vector<int32_t> table(n), posX(n), posY(n);
          for (size_t i = 0; i < n; ++i) {
            const int x = rng() % size.edgeOneIn == 0 ? width - 1 : static_cast<int>(rng() % width);
            const int y = rng() % size.edgeOneIn == 0 ? height - 1 : static_cast<int>(rng() % height);
            posX[i] = (x << 10) | static_cast<int32_t>(rng() % 1024);
            posY[i] = (y << 10) | static_cast<int32_t>(rng() % 1024);
            const bool stray = size.strayOneIn != 0 && rng() % size.strayOneIn == 0;
            const int pixelX = stray ? static_cast<int>(rng() % (x + 1)) : x;
            const int pixelY = stray ? static_cast<int>(rng() % (y + 1)) : y;
            table[i] = rng() % size.zeroOneIn == 0 ? 0 : pixelY * stride + pixelX * bpp;
          }
          const BilinearSource sample{src.data(), width, height, stride, bpp};
          std::vector<uint8_t> ref(n * bpp + 1, 0xEE);
          reference.bilinear(sample, table.data(), posX.data(), posY.data(), ref.data(), count, nullptr);
          // With and without a later row to prefetch (entries anywhere in the plane).
          const std::vector<int32_t> ahead = RandomTable(count, plane, bpp, rng);
          for (const int32_t* later : {static_cast<const int32_t*>(nullptr), ahead.data()}) {
            for (const bool gathered : {false, true}) {
              std::vector<uint8_t> fast(n * bpp + 1, 0xEE);
              (gathered ? t.loops.bilinearGathered : t.loops.bilinear)(sample, table.data(), posX.data(),
                                                                         posY.data(), fast.data(), count, later);
              ASSERT_EQ(fast, ref) << t.name << (gathered ? " gathered" : "") << " bilinear bpp " << bpp << " "
                                   << width << "x" << height << ", count " << count
                                   << (later != nullptr ? ", prefetching" : "");
            }
          }
        }
      }
    }
  }
}

// Blocks: runs of a table with a pitch into rows of a destination with a
// pitch (the gaps between them untouched), on every target against the
// reference, for luma and for chroma into planar and paired destinations.
TEST(RemapLoops, EveryTargetGivesTheReferenceBlocks) {
  const std::vector<TargetLoops> targets = AllTargets();
  const RemapLoops reference = ReferenceRemapLoops();
  std::mt19937 rng(13);
  struct Block {
    int64_t count, rows, tableGap, dstGap;
  };
  const Block blocks[] = {{0, 3, 1, 0},  {1, 1, 0, 0},   {7, 5, 3, 2},  {16, 64, 0, 5},
                          {33, 4, 7, 0}, {64, 32, 1, 3}, {64, 8, 2, 0}, {128, 3, 0, 0}};
  for (const TargetLoops& t : targets) {
    for (const Block& b : blocks) {
      for (RemapStores stores : kStores) {
        SCOPED_TRACE(testing::Message() << t.name << " block " << b.count << "x" << b.rows << " gaps " << b.tableGap
                                        << "," << b.dstGap << " " << NameOf(stores));
        const int64_t tablePitch = b.count + b.tableGap;
        const size_t entries = static_cast<size_t>(tablePitch * b.rows);
        const int32_t plane = 4096;
        const std::vector<uint8_t> src = RandomBytes(plane, rng);
        const std::vector<int32_t> table = RandomTable(static_cast<int64_t>(entries), plane, 1, rng);
        const int64_t dstPitch = b.count + b.dstGap;
        const size_t bytes = static_cast<size_t>(dstPitch * b.rows + 1);
        Destination fast(bytes, 0), ref(bytes, 0);
        t.loops.nearestBlock(src.data(), plane, table.data(), tablePitch, fast.data(), dstPitch, b.count, b.rows,
                             stores);
        reference.nearestBlock(src.data(), plane, table.data(), tablePitch, ref.data(), dstPitch, b.count, b.rows,
                               stores);
        ASSERT_EQ(fast.window(), ref.window()) << "nearest";
        for (int step : {1, 2}) {
          const int64_t chromaPitch = step * b.count + b.dstGap;
          const size_t vAt = step == 1 ? static_cast<size_t>(chromaPitch * b.rows + 63) / 64 * 64 : 1;
          const size_t uvBytes = vAt + static_cast<size_t>(2 * chromaPitch * b.rows);
          Destination fastUV(uvBytes, 0), refUV(uvBytes, 0);
          const std::vector<int32_t> cells = RandomTable(static_cast<int64_t>(entries), plane / 2, 1, rng);
          const uint8_t* u = src.data();
          const uint8_t* v = src.data() + plane / 2;
          t.loops.chromaBlock(u, v, plane / 2, cells.data(), tablePitch, fastUV.data(), fastUV.data() + vAt,
                              chromaPitch, step, b.count, b.rows, stores);
          reference.chromaBlock(u, v, plane / 2, cells.data(), tablePitch, refUV.data(), refUV.data() + vAt,
                                chromaPitch, step, b.count, b.rows, stores);
          ASSERT_EQ(fastUV.window(), refUV.window()) << "chroma step " << step;
        }
      }
    }
  }
}

TEST(RemapLoops, TilesGiveTheRowByRowResultOnOddSizes) {
  const RemapLoops loops = ActiveRemapLoops();
  std::mt19937 rng(9);
  const int32_t plane = 5000;
  const std::vector<uint8_t> src = RandomBytes(plane, rng);
  for (auto size : {std::pair<int, int>{1, 1}, {63, 15}, {64, 16}, {65, 17}, {130, 37}, {200, 3}, {3, 50}}) {
    const int64_t n = static_cast<int64_t>(size.first) * size.second;
    const std::vector<int32_t> table = RandomTable(n, plane, 1, rng);
    // Rows three bytes apart more than the width: the gaps stay untouched.
    const int64_t stride = size.first + 3;
    std::vector<uint8_t> tiled(static_cast<size_t>(stride * size.second), 0xEE);
    std::vector<uint8_t> rows(tiled.size(), 0xEE);
    RemapNearestTiled(loops, src.data(), plane, table.data(), tiled.data(), stride, size.first, size.second);
    for (int y = 0; y < size.second; ++y) {
      RemapNearest8Reference(src.data(), table.data() + y * size.first, rows.data() + y * stride, size.first);
    }
    ASSERT_EQ(tiled, rows) << size.first << "x" << size.second;
  }
}

// Compact pieces: random bases and offsets up to the plane's last byte
// (kCompactOutside one in five), wide pieces one in three, pieces of
// every count, one or several a call, into rows of a destination with a
// pitch (or side by side in one row: pitch == count), cached and
// streamed; luma, and chroma from planes or pairs into planes or pairs.
// Calls of more rows than kCompactPrefetchRows run the rows that fetch the
// source lines of the rows below them.
TEST(RemapLoops, EveryTargetGivesTheReferenceCompactPieces) {
  const std::vector<TargetLoops> targets = AllTargets();
  const RemapLoops reference = ReferenceRemapLoops();
  std::mt19937 rng(17);
  const int32_t plane = 70000;
  const std::vector<uint8_t> src = RandomBytes(plane, rng);
  // A V plane of its own, and NV12 pairs (one byte more, for the V of the last entry).
  const std::vector<uint8_t> otherPlane = RandomBytes(plane, rng);
  const std::vector<uint8_t> pairs = RandomBytes(plane + 1, rng);
  for (const TargetLoops& t : targets) {
    for (int64_t count : kCounts) {
      for (int64_t rows : {int64_t{1}, int64_t{3}, kCompactPrefetchRows + 4}) {
        // The bases, then the wide pieces' entries.
        std::vector<int32_t> store(static_cast<size_t>(rows + rows * count));
        int32_t* bases = store.data();
        std::vector<uint16_t> offsets(static_cast<size_t>(count * rows));
        for (int64_t r = 0; r < rows; ++r) {
          if (rng() % 3 == 0) {
            const std::vector<int32_t> wide = RandomTable(count, plane, 1, rng);
            std::copy(wide.begin(), wide.end(), store.begin() + rows + r * count);
            bases[r] = -static_cast<int32_t>(rows + r * count - r);
            continue;
          }
          bases[r] = static_cast<int32_t>(rng() % static_cast<uint32_t>(plane));
          const int64_t room = std::min<int64_t>(65534, plane - 1 - bases[r]);
          for (int64_t i = 0; i < count; ++i) {
            uint16_t& o = offsets[static_cast<size_t>(r * count + i)];
            o = rng() % 5 == 0 ? kCompactOutside
                               : static_cast<uint16_t>(rng() % 3 == 0 ? room : rng() % static_cast<uint32_t>(room + 1));
          }
        }
        for (const int64_t pitch : {count + 5, count}) {
          for (RemapStores stores : kStores) {
            for (size_t phase : kPhases) {
              const size_t bytes = static_cast<size_t>(pitch * rows);
              Destination fast(bytes, phase), ref(bytes, phase);
              t.loops.nearestCompact(src.data(), plane, bases, offsets.data(), fast.data(), pitch, count, rows,
                                     stores);
              reference.nearestCompact(src.data(), plane, bases, offsets.data(), ref.data(), pitch, count, rows,
                                       stores);
              ASSERT_EQ(fast.window(), ref.window()) << t.name << " compact " << NameOf(stores) << ", count " << count
                                                     << " rows " << rows << " pitch " << pitch << " phase " << phase;
            }
          }
        }
        // Chroma through the same pieces: planar planes (V its own plane)
        // or NV12 pairs (V the byte after U), into planar rows (V after U)
        // or pairs.
        struct ChromaLayout {
          bool pairSource;
          int step;
        };
        for (const ChromaLayout& layout : {ChromaLayout{false, 1}, ChromaLayout{false, 2}, ChromaLayout{true, 1},
                                           ChromaLayout{true, 2}}) {
          const uint8_t* u = layout.pairSource ? pairs.data() : src.data();
          const uint8_t* v = layout.pairSource ? pairs.data() + 1 : otherPlane.data();
          for (const int64_t chromaPitch : {count * layout.step + 5, count * layout.step}) {
            const size_t vAt = layout.step == 1 ? static_cast<size_t>(chromaPitch * rows + 8) : 1;
            for (RemapStores stores : kStores) {
              for (size_t phase : kPhases) {
                const size_t bytes = vAt + static_cast<size_t>(chromaPitch * rows);
                Destination fast(bytes, phase), ref(bytes, phase);
                t.loops.chromaCompact(u, v, plane, bases, offsets.data(), fast.data(), fast.data() + vAt,
                                      chromaPitch, layout.step, count, rows, stores);
                reference.chromaCompact(u, v, plane, bases, offsets.data(), ref.data(), ref.data() + vAt,
                                        chromaPitch, layout.step, count, rows, stores);
                ASSERT_EQ(fast.window(), ref.window())
                    << t.name << " chroma compact " << NameOf(stores) << ", count " << count << " rows " << rows
                    << " pitch " << chromaPitch << " phase " << phase << " pairs " << layout.pairSource << " step "
                    << layout.step;
              }
            }
          }
        }
      }
    }
  }
}

// A compact copy holds the entries of the walk-order copy, in the same
// order, for row walks and tiles, sizes the pieces do not divide and wide
// pieces included; a piece whose entries lie 65534 bytes apart is not
// wide, one 65535 apart is, and room short of its entries leaves no copy.
TEST(RemapLoops, CompactCopyHoldsTheWalkOrderEntries) {
  std::mt19937 rng(19);
  struct Case {
    int64_t width, height;
    TileShape shape;
    int32_t limit; // entries below it
  };
  const Case cases[] = {{1, 1, {1, 1}, 60000},      {2, 9, {2, 1}, 60000},      {130, 7, {130, 1}, 60000},
                        {64, 3, {64, 1}, 60000},    {200, 70, {64, 32}, 60000}, {70, 130, {16, 64}, 60000},
                        {65, 33, {64, 32}, 60000},  {5, 2, {16, 64}, 60000},    {200, 70, {64, 32}, 62000},
                        {130, 70, {130, 1}, 62000}, {70, 130, {16, 64}, 200000}};
  auto entryAt = [](const CompactWalk& walk, int64_t piece, int64_t at, int64_t inPiece) {
    if (walk.bases[piece] < 0) return WideEntries(walk.bases, piece)[inPiece];
    const uint16_t o = walk.offsets[at];
    return o == kCompactOutside ? 0 : walk.bases[piece] + o;
  };
  for (const Case& c : cases) {
    const int64_t n = c.width * c.height;
    const std::vector<int32_t> table = RandomTable(n, c.limit, 1, rng);
    std::vector<int32_t> walk(static_cast<size_t>(n));
    CopyInWalkOrder(table.data(), c.width, c.height, c.shape, walk.data());
    // A walk array's room (one entry an entry), twice that for a view one
    // entry wide or one whose pieces are nearly all wide.
    const int64_t room = c.width > 1 && c.limit <= 65535 ? n : 2 * n;
    std::vector<int32_t> storage(static_cast<size_t>(room), 0);
    ASSERT_TRUE(CopyInCompactWalkOrder(table.data(), c.width, c.height, c.shape, storage.data(), room))
        << c.width << "x" << c.height;
    const CompactWalk compact = CompactWalkIn(storage.data(), c.width, c.height, c.shape);
    const TileShape pieces = CompactPieces(c.width, c.shape);
    int64_t at = 0;
    int64_t piece = 0;
    int64_t wide = 0;
    ForEachTile(c.width, c.height, pieces.width, pieces.height, [&](int64_t, int64_t x0, int64_t x1) {
      wide += compact.bases[piece] < 0 ? 1 : 0;
      for (int64_t x = x0; x < x1; ++x, ++at) {
        ASSERT_EQ(entryAt(compact, piece, at, x - x0), walk[static_cast<size_t>(at)])
            << c.width << "x" << c.height << " entry " << at;
      }
      ++piece;
    });
    ASSERT_EQ(at, n);
    EXPECT_EQ(wide > 0, c.limit > 65535) << c.width << "x" << c.height << " has " << wide << " wide pieces";
    ASSERT_FALSE(CopyInCompactWalkOrder(table.data(), c.width, c.height, c.shape, storage.data(), n / 2))
        << "room for half the entries";
  }
  for (const int32_t apart : {65534, 65535}) {
    const int64_t width = 64, height = 2;
    std::vector<int32_t> table(width * height, 7);
    table[5] = 0;
    table[width + 10] = 7 + apart;
    std::vector<int32_t> storage(2 * table.size());
    const TileShape tiles{64, 32};
    ASSERT_TRUE(CopyInCompactWalkOrder(table.data(), width, height, tiles, storage.data(),
                                       static_cast<int64_t>(storage.size())));
    const CompactWalk compact = CompactWalkIn(storage.data(), width, height, tiles);
    EXPECT_EQ(compact.bases[1] < 0, apart == 65535) << "entries " << apart << " apart";
    for (int64_t i = 0; i < width * height; ++i) ASSERT_EQ(entryAt(compact, i / width, i, i % width), table[i]);
    // Room for the bases and the offsets only.
    EXPECT_EQ(CopyInCompactWalkOrder(table.data(), width, height, tiles, storage.data(),
                                     CompactCopyEntries(width, height, tiles)),
              apart == 65534)
        << "entries " << apart << " apart, no room for wide pieces";
  }
}

// Each neighbour of a packed bilinear sample gets its own random value per
// channel, so taking any one from the wrong place changes the result.
TEST(RemapLoops, PackedBilinearTakesEachNeighbourFromItsOwnPlace) {
  std::mt19937 rng(13);
  for (int bpp : {3, 4}) {
    const int width = 9, height = 7, stride = width * bpp + 2;
    const std::vector<uint8_t> src = RandomBytes(static_cast<size_t>(stride * height), rng);
    for (int trial = 0; trial < 200; ++trial) {
      const int x = static_cast<int>(rng() % (width - 1)), y = 1 + static_cast<int>(rng() % (height - 2));
      const int32_t fx = static_cast<int32_t>(rng() % 1024), fy = static_cast<int32_t>(rng() % 1024);
      const int32_t table[1] = {y * stride + x * bpp};
      const int32_t posX[1] = {(x << 10) | fx};
      const int32_t posY[1] = {(y << 10) | fy};
      uint8_t out[4] = {};
      ReferenceRemapLoops().bilinear(BilinearSource{src.data(), width, height, stride, bpp}, table, posX, posY, out, 1,
                                     nullptr);
      for (int c = 0; c < bpp; ++c) {
        auto at = [&](int px, int py) { return static_cast<int32_t>(src[static_cast<size_t>(py * stride + px * bpp + c)]); };
        const int32_t top = (at(x, y) * (1024 - fx) + at(x + 1, y) * fx) >> 10;
        const int32_t bottom = (at(x, y + 1) * (1024 - fx) + at(x + 1, y + 1) * fx) >> 10;
        ASSERT_EQ(out[c], ((1024 - fy) * top + fy * bottom) >> 10) << "bpp " << bpp << " channel " << c;
      }
    }
  }
}

// The walk follows the direction a view's rows take through the source:
// along the source rows, at a slant, down a source column; outside
// entries (0) do not count.
TEST(RemapLoops, WalkFollowsTheDirectionOfTheViewRowsInTheSource) {
  const int64_t w = 96, h = 48, stride = 4096;
  struct Case {
    const char* name;
    int64_t columnsPerSourceRow; // view pixels along a row per source row crossed (0: none)
    int64_t expectedWidth;
  };
  const Case cases[] = {
      {"along the rows", 0, w}, {"one row in ten", 10, w}, {"slanted", 3, 64}, {"down a column", 1, 16}};
  for (const Case& c : cases) {
    std::vector<int32_t> table(static_cast<size_t>(w * h));
    for (int64_t y = 0; y < h; ++y) {
      for (int64_t x = 0; x < w; ++x) {
        const int64_t sourceRow = 10 + y + (c.columnsPerSourceRow > 0 ? x / c.columnsPerSourceRow : 0);
        // A black margin on the left of every row.
        table[static_cast<size_t>(y * w + x)] = x < 5 ? 0 : static_cast<int32_t>(sourceRow * stride + 100 + x);
      }
    }
    const TileShape shape = ChooseTileShape(table.data(), w, h, stride);
    EXPECT_EQ(shape.width, c.expectedWidth) << c.name;
    EXPECT_EQ(shape.width >= w ? 1 : (shape.width == 16 ? 64 : 32), shape.height) << c.name;
  }
  // A view without any image walks in rows.
  const std::vector<int32_t> black(static_cast<size_t>(w * h), 0);
  EXPECT_EQ(ChooseTileShape(black.data(), w, h, stride).width, w);
}

} // namespace
