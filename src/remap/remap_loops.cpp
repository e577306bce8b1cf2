/*
 * Supplies the table of remap loops that views are copied with, and prepares the orders in which
 * remap tables are walked. The table starts with scalar reference loops and is replaced once, on
 * first use, by the variants for the chosen SIMD target. ChooseTileShape measures how steeply a
 * table crosses source rows and picks row order or tiles. The entries can then be copied in that
 * order, either whole or as 16-bit offsets from a base per piece. A copy must be read with the
 * same width, height and shape it was written with, since none of these is stored in it.
 */
#include "remap/remap_loops.h"

#include <cstring>

#include <algorithm>
#include <mutex>

#include "hwy/cache_control.h"
#include "hwy/targets.h"

#include "geometry/simd_target.h"

// The Highway variants (remap/remap_loops_simd.cpp).
RemapLoops SimdRemapLoopsOfChosenTarget();

namespace {

// The reference wrappers give the scalar loops the signatures of the dispatch table. They ignore
// the source size and the choice of stores, so they write through the cache even when streamed
// stores are asked for.
void NearestReference(const uint8_t* src, int64_t, const int32_t* table, uint8_t* dst, int64_t count, RemapStores) {
  RemapNearest8Reference(src, table, dst, count);
}

void NearestPackedReference(const uint8_t* src, int64_t, const int32_t* table, uint8_t* dst, int64_t count,
                            int bytesPerPixel) {
  RemapNearestPacked(src, table, dst, count, bytesPerPixel);
}

void ChromaReference(const uint8_t* srcU, const uint8_t* srcV, int64_t, const int32_t* table, uint8_t* dstU,
                     uint8_t* dstV, int dstStep, int64_t count, RemapStores) {
  RemapChromaReference(srcU, srcV, table, dstU, dstV, dstStep, count);
}

void NearestBlockReference(const uint8_t* src, int64_t, const int32_t* table, int64_t tablePitch, uint8_t* dst,
                           int64_t dstPitch, int64_t count, int64_t rows, RemapStores) {
  // Table and destination advance by separate pitches, so the entries may come from the full table
  // or from a packed copy whose pitch is the tile width.
  for (int64_t r = 0; r < rows; ++r) RemapNearest8Reference(src, table + r * tablePitch, dst + r * dstPitch, count);
}

void ChromaBlockReference(const uint8_t* srcU, const uint8_t* srcV, int64_t, const int32_t* table, int64_t tablePitch,
                          uint8_t* dstU, uint8_t* dstV, int64_t dstPitch, int dstStep, int64_t count, int64_t rows,
                          RemapStores) {
  for (int64_t r = 0; r < rows; ++r) {
    RemapChromaReference(srcU, srcV, table + r * tablePitch, dstU + r * dstPitch, dstV + r * dstPitch, dstStep, count);
  }
}

void BilinearReference(const BilinearSource& src, const int32_t* table, const int32_t* posX, const int32_t* posY,
                       uint8_t* dst, int64_t count, const int32_t*) {
  RemapBilinear(src, table, posX, posY, dst, count);
}

void NearestCompactReference(const uint8_t* src, int64_t, const int32_t* bases, const uint16_t* offsets, uint8_t* dst,
                             int64_t dstPitch, int64_t count, int64_t rows, RemapStores) {
  for (int64_t r = 0; r < rows; ++r) {
    const uint16_t* piece = offsets + r * count;
    uint8_t* out = dst + r * dstPitch;
    // A negative base marks a piece whose entries span too far for 16-bit offsets; its full 32-bit
    // entries are read instead. Its slots in `offsets` still exist, which keeps r * count right
    // for the rows after it.
    if (bases[r] < 0) {
      RemapNearest8Reference(src, WideEntries(bases, r), out, count);
      continue;
    }
    for (int64_t i = 0; i < count; ++i) {
      out[i] = piece[i] == kCompactOutside ? kOutsideLuma : src[static_cast<int64_t>(bases[r]) + piece[i]];
    }
  }
}

void ChromaCompactReference(const uint8_t* srcU, const uint8_t* srcV, int64_t, const int32_t* bases,
                            const uint16_t* offsets, uint8_t* dstU, uint8_t* dstV, int64_t dstPitch, int dstStep,
                            int64_t count, int64_t rows, RemapStores) {
  for (int64_t r = 0; r < rows; ++r) {
    const uint16_t* piece = offsets + r * count;
    uint8_t* u = dstU + r * dstPitch;
    uint8_t* v = dstV + r * dstPitch;
    if (bases[r] < 0) {
      RemapChromaReference(srcU, srcV, WideEntries(bases, r), u, v, dstStep, count);
      continue;
    }
    for (int64_t i = 0; i < count; ++i) {
      const bool outside = piece[i] == kCompactOutside;
      // The sum is formed before it is known to be needed. In 64 bits it cannot overflow, even for
      // the outside marker on top of a large base, and the address is not read in that case.
      const int64_t at = static_cast<int64_t>(bases[r]) + piece[i];
      u[i * dstStep] = outside ? kOutsideChroma : srcU[at];
      v[i * dstStep] = outside ? kOutsideChroma : srcV[at];
    }
  }
}

// The references until the first use chooses the CPU's variants.
RemapLoops g_remapLoops{NearestReference,        NearestPackedReference, ChromaReference,
                        NearestBlockReference,   ChromaBlockReference,   BilinearReference,
                        BilinearReference,       NearestCompactReference, ChromaCompactReference};
// Guards the single replacement of g_remapLoops, so that threads asking for it at the same time
// never see it half written.
std::once_flag g_remapLoopsChosen;

// Rows that cross a source row at most every kAlongRows neighbours run in
// row order; up to every kSlanted neighbours in tiles of 64 x 32 (with the
// next tile's table pieces fetched ahead, these measured faster in whole
// single and quad frames than 64 x 16).
constexpr int64_t kAlongRows = 8;
constexpr int64_t kSlanted = 2;

} // namespace

// Builds a fresh table, so the reference loops stay available for comparison after
// ActiveRemapLoops has replaced the shared one.
RemapLoops ReferenceRemapLoops() {
  return RemapLoops{NearestReference,      NearestPackedReference, ChromaReference,
                    NearestBlockReference, ChromaBlockReference,   BilinearReference,
                    BilinearReference,     NearestCompactReference, ChromaCompactReference};
}

// Streamed stores bypass the cache and are weakly ordered on some CPUs. Call this after the last
// of them and before telling another thread that the pixels are ready.
void FinishStreamedStores() { hwy::FlushStream(); }

// Returns the target's loops by value and leaves the shared table as it is, unlike
// ActiveRemapLoops.
RemapLoops ChosenTargetRemapLoops() {
  ChooseSimdTarget();
  return SimdRemapLoopsOfChosenTarget();
}

// The first caller makes the choice while others wait; later calls return the same table, and the
// reference stays valid for the life of the program.
const RemapLoops& ActiveRemapLoops() {
  std::call_once(g_remapLoopsChosen, [] {
    ChooseSimdTarget();
    g_remapLoops = SimdRemapLoopsOfChosenTarget();
  });
  return g_remapLoops;
}

void RemapNearestTiled(const RemapLoops& loops, const uint8_t* src, int64_t srcBytes, const int32_t* table,
                       uint8_t* dst, int64_t dstStride, int64_t width, int64_t height) {
  ForEachTile(width, height, 64, 16, [&](int64_t y, int64_t x0, int64_t x1) {
    // Fetches the same table row of the next tile to the right. For a width of 150 the lengths are
    // 64, 22 and then 0 at the last tile.
    PrefetchTableEntries(table + y * width + x1, std::min<int64_t>(64, width - x1));
    loops.nearest(src, srcBytes, table + y * width + x0, dst + y * dstStride + x0, x1 - x0, RemapStores::Cached);
  });
}

// Entries end up in the order the tiles are visited, without gaps, so a reader needs only a
// running pointer. `walk` needs room for width * height entries.
void CopyInWalkOrder(const int32_t* table, int64_t width, int64_t height, TileShape shape, int32_t* walk) {
  ForEachTile(width, height, shape.width, shape.height, [&](int64_t y, int64_t x0, int64_t x1) {
    std::memcpy(walk, table + y * width + x0, sizeof(int32_t) * static_cast<size_t>(x1 - x0));
    walk += x1 - x0;
  });
}

// A tile at least as wide as the table visits its rows in plain order anyway, so such rows can be
// cut into shorter pieces. A shorter piece spans fewer source bytes and is more likely to fit
// 16-bit offsets.
TileShape CompactPieces(int64_t width, TileShape shape) {
  return shape.width >= width ? TileShape{kCompactRowPiece, 1} : shape;
}

namespace {

// Each row of each tile is one piece, and a narrower tile at the right edge counts too: a width of
// 100 in pieces of 64 gives two per row.
int64_t PieceCount(int64_t width, int64_t height, TileShape pieces) {
  return height * ((width + pieces.width - 1) / pieces.width);
}

// Writes a compact copy of `pieces` pieces and `entries` entries piece by
// piece, in walk order, into storage with room for storageEntries int32
// entries (bases first, then the offsets, then the wide pieces' entries).
struct CompactWalkWriter {
  // All four pointers lie in one caller-owned block, and the first three move forward as pieces
  // are added. Two offsets share an int32: 10 pieces and 101 entries put the offsets at index 10
  // and the wide entries at index 61.
  int32_t* bases;
  uint16_t* offsets;
  int32_t* wide;
  int32_t* wideEnd;
  CompactWalkWriter(int32_t* storage, int64_t pieces, int64_t entries, int64_t storageEntries)
      : bases(storage), offsets(reinterpret_cast<uint16_t*>(storage + pieces)),
        wide(storage + pieces + (entries + 1) / 2), wideEnd(storage + storageEntries) {}
  // Appends the piece of `count` entries: false, writing nothing, if it is
  // wide and the room left is short of its entries.
  bool Add(const int32_t* entries, int64_t count);
};

bool CompactWalkWriter::Add(const int32_t* entries, int64_t count) {
  int32_t least = 0;
  int32_t most = 0;
  // Entry 0 is skipped, as it is a marker and would drag the base down to 0. That also lets a
  // least of 0 mean that no entry was found yet; a piece wholly outside gets base 0 and only
  // outside markers.
  for (int64_t i = 0; i < count; ++i) {
    if (entries[i] == 0) continue;
    if (least == 0 || entries[i] < least) least = entries[i];
    if (entries[i] > most) most = entries[i];
  }
  // Offsets 0..65534; 65535 is kCompactOutside.
  if (static_cast<int64_t>(most) - least > 65534) {
    // The base stored below is the negated distance from the base's own slot to the entries. Wide
    // entries lie behind all bases, so it is always below zero and cannot be taken for an ordinary
    // base.
    if (wideEnd - wide < count) return false;
    *bases = -static_cast<int32_t>(wide - bases);
    std::memcpy(wide, entries, sizeof(int32_t) * static_cast<size_t>(count));
    ++bases;
    wide += count;
    // These offsets are never used for pixels; they only keep later pieces at their expected
    // positions.
    for (int64_t i = 0; i < count; ++i) *offsets++ = kCompactOutside;
    return true;
  }
  *bases++ = least;
  for (int64_t i = 0; i < count; ++i) {
    *offsets++ = entries[i] == 0 ? kCompactOutside : static_cast<uint16_t>(entries[i] - least);
  }
  return true;
}

} // namespace

// This is the least room a copy takes, with no wide piece in it. Each wide piece needs as many
// further int32 entries as it has pixels, so a larger storage lets more tables be copied.
int64_t CompactCopyEntries(int64_t width, int64_t height, TileShape shape) {
  return PieceCount(width, height, CompactPieces(width, shape)) + (width * height + 1) / 2;
}

bool CopyInCompactWalkOrder(const int32_t* table, int64_t width, int64_t height, TileShape shape, int32_t* storage,
                            int64_t storageEntries) {
  if (width < 1 || height < 1 || storageEntries < CompactCopyEntries(width, height, shape)) return false;
  const TileShape pieces = CompactPieces(width, shape);
  CompactWalkWriter writer(storage, PieceCount(width, height, pieces), width * height, storageEntries);
  bool fits = true;
  ForEachTile(width, height, pieces.width, pieces.height, [&](int64_t y, int64_t x0, int64_t x1) {
    // After the first piece that does not fit, the rest are skipped. The storage is then partly
    // written and must not be read, which the false result tells the caller.
    fits = fits && writer.Add(table + y * width + x0, x1 - x0);
  });
  return fits;
}

// Finds the offsets by recomputing the piece count, so another width, height or shape would point
// into the middle of the bases or offsets.
CompactWalk CompactWalkIn(const int32_t* storage, int64_t width, int64_t height, TileShape shape) {
  const int64_t count = PieceCount(width, height, CompactPieces(width, shape));
  return CompactWalk{storage, reinterpret_cast<const uint16_t*>(storage + count)};
}

void NearestTileFromCopy(const RemapLoops& loops, const uint8_t* src, int64_t srcBytes, const int32_t* entries,
                         const int32_t* end, uint8_t* dst, int64_t dstPitch, int64_t count, int64_t rows) {
  if (count < 1) return;
  // Looks two tiles ahead in the copy, assuming tiles of the same size. Near the edges the guess
  // may miss, which costs only a useless prefetch, and the test against `end` keeps the entries
  // read within the copy.
  const int32_t* ahead = entries + 2 * count * rows;
  for (int64_t r = 0; r < rows; ++r) {
    PrefetchForWrite(dst + r * dstPitch + 2 * count);
    const int32_t* row = ahead + r * count;
    if (end - row >= count) {
      __builtin_prefetch(src + row[0]);
      __builtin_prefetch(src + row[count / 2]);
      __builtin_prefetch(src + row[count - 1]);
    }
    // One row per call, so that the prefetches are spread over the tile instead of being issued
    // all at once.
    loops.nearestBlock(src, srcBytes, entries + r * count, count, dst + r * dstPitch, dstPitch, count, 1,
                       RemapStores::Cached);
  }
}

TileShape ChooseTileShape(const int32_t* table, int64_t width, int64_t height, int64_t sourceStride) {
  const TileShape rows{width, 1};
  if (width < 2 || height < 1 || sourceStride < 1) return rows;
  // Source rows crossed between neighbours along eight sample rows, over
  // the neighbour pairs that both have an image: the offsets' distance in
  // rows, without a division (a step of one column counts 1 / stride).
  int64_t distance = 0;
  int64_t pairs = 0;
  for (int64_t k = 0; k < 8; ++k) {
    // Samples the middle of each eighth of the height: rows 10, 30 and so on to 150 for a height
    // of 160. Small heights sample some rows more than once, which does no harm.
    const int32_t* row = table + ((2 * k + 1) * height / 16) * width;
    for (int64_t x = 1; x < width; ++x) {
      if (row[x] == 0 || row[x - 1] == 0) continue;
      const int64_t step = static_cast<int64_t>(row[x]) - row[x - 1];
      distance += step < 0 ? -step : step;
      ++pairs;
    }
  }
  // Rows crossed per pair: distance / (pairs * sourceStride).
  const int64_t scaledPairs = pairs * sourceStride;
  // With 100 pairs and a stride of 1000, scaledPairs is 100000. A distance up to 12500 keeps rows,
  // up to 50000 gives 64 x 32, and above that 16 x 64. Without a single pair inside the image
  // there is nothing to measure, and rows are kept.
  if (pairs == 0 || distance * kAlongRows <= scaledPairs) return rows;
  if (distance * kSlanted <= scaledPairs) return TileShape{64, 32};
  return TileShape{16, 64};
}
