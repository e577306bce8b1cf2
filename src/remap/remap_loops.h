// The remap loops the processor path calls, chosen once per process: the
// table starts with the plain reference loops (remap/remap_kernels.h) and
// takes the SIMD variants of the best target the CPU supports (Highway's
// run-time dispatch: SSE4, AVX2, AVX-512, NEON, ...). Every variant gives
// exactly the bytes of its reference.
//
// srcBytes is the number of bytes that may be read from the source
// pointer(s) (SourcePlanes' lumaBytes or chromaBytes): the variants that
// read four bytes at a time (four-byte packed pixels) keep within it.
#ifndef ORU_REMAP_REMAP_LOOPS_H
#define ORU_REMAP_REMAP_LOOPS_H

#include <cstdint>

#include "remap/remap_kernels.h"

// How the nearest and chroma loops write the whole 64-byte lines of their
// destinations: through the caches, or streamed past them (non-temporal
// stores), which spares each line the read for ownership a cached store
// makes it wait for. The bytes are the same either way. Lines a run covers
// only in part are always written through the caches.
enum class RemapStores { Cached, Streamed };

// Streamed for output frames of at least kStreamedFramePixels pixels: at
// that size a frame's tables and output outgrow the core's caches, so the
// lines would leave them before the host reads them anyway.
constexpr int64_t kStreamedFramePixels = int64_t{1280} * 720;
inline RemapStores StoresForFrame(int64_t framePixels) {
  return framePixels >= kStreamedFramePixels ? RemapStores::Streamed : RemapStores::Cached;
}

// Orders the streamed stores made so far before every later store, so that
// whoever is handed the frame next sees them: called once a frame is written.
void FinishStreamedStores();

struct RemapLoops {
  // dst[i] = src[table[i]] (entry 0: black).
  void (*nearest)(const uint8_t* src, int64_t srcBytes, const int32_t* table, uint8_t* dst, int64_t count,
                  RemapStores stores);
  // The bytesPerPixel bytes at src + table[i] to dst + i * bytesPerPixel.
  void (*nearestPacked)(const uint8_t* src, int64_t srcBytes, const int32_t* table, uint8_t* dst, int64_t count,
                        int bytesPerPixel);
  // U and V through one table into planar (step 1) or interleaved (step 2,
  // dstV == dstU + 1) destinations.
  void (*chroma)(const uint8_t* srcU, const uint8_t* srcV, int64_t srcBytes, const int32_t* table, uint8_t* dstU,
                 uint8_t* dstV, int dstStep, int64_t count, RemapStores stores);
  // Blocks of `rows` runs of count entries, the table's runs tablePitch
  // entries apart and the destination's dstPitch bytes apart: nearest and
  // chroma over a tile of a walk in one call.
  void (*nearestBlock)(const uint8_t* src, int64_t srcBytes, const int32_t* table, int64_t tablePitch, uint8_t* dst,
                       int64_t dstPitch, int64_t count, int64_t rows, RemapStores stores);
  void (*chromaBlock)(const uint8_t* srcU, const uint8_t* srcV, int64_t srcBytes, const int32_t* table,
                      int64_t tablePitch, uint8_t* dstU, uint8_t* dstV, int64_t dstPitch, int dstStep, int64_t count,
                      int64_t rows, RemapStores stores);
  // 10-bit fixed-point bilinear samples (any bytes per pixel). ahead, when
  // not null, holds count entries of a row the caller runs later: the loop
  // may prefetch the source lines they name, which a view slanted across
  // the source rows would otherwise wait for; the output never depends on it.
  void (*bilinear)(const BilinearSource& src, const int32_t* table, const int32_t* posX, const int32_t* posY,
                   uint8_t* dst, int64_t count, const int32_t* ahead);
  // The same samples read with hardware gathers where the target has them:
  // for views whose rows run down the source's columns, each sample on new
  // source lines, whose misses overlap better behind gathers than behind
  // the plain loads `bilinear` uses on some targets (AVX2).
  void (*bilinearGathered)(const BilinearSource& src, const int32_t* table, const int32_t* posX, const int32_t* posY,
                           uint8_t* dst, int64_t count, const int32_t* ahead);
  // Nearest of `rows` pieces of a compact walk (CompactWalk): piece r has
  // count offsets from offsets + r * count on, from its base bases[r], and
  // goes to dst + r * dstPitch. The pieces of a tile (dstPitch != count)
  // may prefetch the source lines of the piece kCompactPrefetchRows on
  // (on every row, or every few rows):
  // a tile walk meets new source lines at every row, and when the source
  // is not in the cache (many engines, each with its own source) the
  // frame would otherwise wait on them one row after another. Pieces side
  // by side in one row (dstPitch == count) do not: the hardware follows
  // them. The output never depends on it.
  void (*nearestCompact)(const uint8_t* src, int64_t srcBytes, const int32_t* bases, const uint16_t* offsets,
                         uint8_t* dst, int64_t dstPitch, int64_t count, int64_t rows, RemapStores stores);
  // Chroma of `rows` pieces of a compact walk of a chroma table, as
  // nearestCompact: piece r's U and V go to dstU and dstV + r * dstPitch,
  // in the layout of `chroma` (step 1 planar, step 2 pairs), prefetching
  // as nearestCompact does (side by side: dstPitch == count * dstStep).
  void (*chromaCompact)(const uint8_t* srcU, const uint8_t* srcV, int64_t srcBytes, const int32_t* bases,
                        const uint16_t* offsets, uint8_t* dstU, uint8_t* dstV, int64_t dstPitch, int dstStep,
                        int64_t count, int64_t rows, RemapStores stores);
};

// How many rows below the one it samples a bilinear row prefetches the
// source lines of: far enough for a line to come from memory, near enough
// for it to stay in the cache until used.
constexpr int64_t kBilinearPrefetchRows = 6;

// How many rows below the one it copies a tile of a compact walk
// (nearestCompact, chromaCompact) prefetches the source lines of: with
// 32 quad engines on four cores, fetching on every row, 8 rows gave more
// frames than 2, 4 and 6, as many as 12.
constexpr int64_t kCompactPrefetchRows = 8;

// The loops of this process, filled on first use.
const RemapLoops& ActiveRemapLoops();

// The plain references.
RemapLoops ReferenceRemapLoops();

// The SIMD variants of the target Highway chooses now (tests set the
// supported targets one by one with hwy::SetSupportedTargetsForTest).
RemapLoops ChosenTargetRemapLoops();

// The order in which a view's table is walked: tiles of width x height
// entries (a width of the whole view is plain row order).
struct TileShape {
  int64_t width;
  int64_t height;
};

// Calls run(y0, y1, x0, x1) for the tiles [x0, x1) x [y0, y1) of a width x
// height image (tiles of tileWidth x tileHeight, cut at the image's edges),
// row of tiles by row of tiles, so that the source lines a tile reads stay
// in the cache.
template <typename Run>
void ForEachTileBlock(int64_t width, int64_t height, int64_t tileWidth, int64_t tileHeight, Run run) {
  for (int64_t y0 = 0; y0 < height; y0 += tileHeight) {
    const int64_t y1 = y0 + tileHeight < height ? y0 + tileHeight : height;
    for (int64_t x0 = 0; x0 < width; x0 += tileWidth) {
      const int64_t x1 = x0 + tileWidth < width ? x0 + tileWidth : width;
      run(y0, y1, x0, x1);
    }
  }
}

// Calls run(y, x0, x1) for the pieces [x0, x1) of rows y of the tiles of
// ForEachTileBlock, tile by tile and row by row inside a tile.
template <typename Run>
void ForEachTile(int64_t width, int64_t height, int64_t tileWidth, int64_t tileHeight, Run run) {
  ForEachTileBlock(width, height, tileWidth, tileHeight, [&](int64_t y0, int64_t y1, int64_t x0, int64_t x1) {
    for (int64_t y = y0; y < y1; ++y) run(y, x0, x1);
  });
}

// Copies the entries of a width x height table into `walk` in the order in
// which ForEachTile with tiles of `shape` visits them.
void CopyInWalkOrder(const int32_t* table, int64_t width, int64_t height, TileShape shape, int32_t* walk);

// A compact copy of a walk: the walk cut into pieces (each row of a tile,
// or of a row walk every kCompactRowPiece entries of a row), each piece an
// int32 base, the least of its entries other than 0, and its entries as
// 16-bit offsets from it, kCompactOutside for entry 0. It holds the same
// entries in about half the bytes a walk-order copy takes: a steady view's
// frame reads its whole table, and on a machine whose memory is shared
// that read costs most of the frame. A piece whose entries lie more than
// 65534 bytes apart is wide: its base is -d, its plain int32 entries lie
// d entries on from that base's own place (after the offsets), and its
// offsets are unused.
constexpr uint16_t kCompactOutside = 0xFFFF;
constexpr int64_t kCompactRowPiece = 64;
struct CompactWalk {
  const int32_t* bases;     // a base a piece, in walk order
  const uint16_t* offsets;  // every entry, in walk order
};

// The entries of piece r of a run of pieces from `bases` on: its offsets
// from src + bases[r], or, for a wide piece, its int32 entries.
inline const int32_t* WideEntries(const int32_t* bases, int64_t r) { return bases + r - bases[r]; }

// The pieces of the walk of a width x height table in tiles of `shape`
// (one a tile row; a shape as wide as the table is a row walk, cut every
// kCompactRowPiece entries).
TileShape CompactPieces(int64_t width, TileShape shape);

// The int32 entries of room a compact copy of that walk takes without
// wide pieces: a base a piece, then two bytes an entry.
int64_t CompactCopyEntries(int64_t width, int64_t height, TileShape shape);

// Writes the compact copy of that walk into `storage` (room for
// storageEntries int32 entries: a table's walk array has room for the copy
// of a view at least 16 entries wide whose wide pieces hold less than two
// fifths of its entries), bases first: false, with storage's contents
// undefined, where the room is short.
bool CopyInCompactWalkOrder(const int32_t* table, int64_t width, int64_t height, TileShape shape, int32_t* storage,
                            int64_t storageEntries);

// Where the bases and the offsets of that copy lie in `storage`.
CompactWalk CompactWalkIn(const int32_t* storage, int64_t width, int64_t height, TileShape shape);

// Calls run(bases, offsets, x0, y0, count, rows, sideBySide) for the pieces
// of the compact copy `walk` of a width x height table walked in `tiles`,
// in walk order: a row walk's row in one call for its whole pieces, which
// lie side by side in the row (sideBySide), and one for the rest; a tile
// walk's tile in one call, a piece a row.
template <typename Run>
void ForEachCompactRun(int64_t width, int64_t height, TileShape tiles, CompactWalk walk, Run run) {
  const TileShape pieces = CompactPieces(width, tiles);
  const int32_t* bases = walk.bases;
  const uint16_t* offsets = walk.offsets;
  if (pieces.height == 1) {
    const int64_t whole = width / pieces.width;
    const int64_t rest = width - whole * pieces.width;
    for (int64_t y = 0; y < height; ++y) {
      if (whole > 0) run(bases, offsets, 0, y, pieces.width, whole, true);
      bases += whole;
      offsets += whole * pieces.width;
      if (rest == 0) continue;
      run(bases, offsets, whole * pieces.width, y, rest, 1, false);
      bases += 1;
      offsets += rest;
    }
    return;
  }
  ForEachTileBlock(width, height, pieces.width, pieces.height, [&](int64_t y0, int64_t y1, int64_t x0, int64_t x1) {
    run(bases, offsets, x0, y0, x1 - x0, y1 - y0, false);
    bases += y1 - y0;
    offsets += (x1 - x0) * (y1 - y0);
  });
}

// Fetches `count` table entries from `entries` on into the cache (nothing
// for count <= 0). A tile walk reads each table row in short pieces, one
// per tile, in as many streams as the tile has rows; fetching the piece
// the next tile will read while this one is copied keeps those streams
// from waiting on memory.
inline void PrefetchTableEntries(const int32_t* entries, int64_t count) {
  for (int64_t k = 0; k < count; k += 16) __builtin_prefetch(entries + k);
}

// Fetches the source bytes of every eighth of `count` entries into the
// cache (prefetches never fault, wherever an entry points): a packed row
// fetches those of a row it runs a few rows later, as a view slanted
// across the source rows meets new source lines all along its rows.
inline void PrefetchSourceOfEntries(const uint8_t* src, const int32_t* entries, int64_t count) {
  for (int64_t k = 0; k < count; k += 8) __builtin_prefetch(src + entries[k]);
}

// Fetches the line at p into the cache to be written (a hint: it never
// faults, wherever p points).
inline void PrefetchForWrite(const void* p) { __builtin_prefetch(p, 1); }

// Nearest of one tile of a walk-order copy: `rows` rows of `count` entries
// one after the other from `entries`, into rows dstPitch bytes apart, a
// row a call. Before each row it fetches the source bytes of three of the
// entries (first, middle, last) of the row two tiles further along the
// copy, if that lies before `end`: a tile walk meets new source lines at
// every tile, in an order the hardware does not foresee, and a few
// fetches a row, two tiles early, hide most of that wait without filling
// the cache's queue of misses at once. Likewise it fetches for writing the
// destination line of the row two tiles to the right: a tile writes a
// piece of a new line every row, each of which would otherwise wait to be
// read before it is written. The pieces are stored through the cache.
void NearestTileFromCopy(const RemapLoops& loops, const uint8_t* src, int64_t srcBytes, const int32_t* entries,
                         const int32_t* end, uint8_t* dst, int64_t dstPitch, int64_t count, int64_t rows);

// Chooses the walk for a width x height table of offsets into a plane of
// rows sourceStride bytes apart, from how often its rows cross source rows
// (a sample of rows): row order when the rows run along the source rows,
// which streams the table; wide tiles when they cross them at a slant;
// narrow tall tiles when they run down the source's columns, so that the
// source lines a tile reads stay in the cache. The outputs are the same
// whatever the walk.
TileShape ChooseTileShape(const int32_t* table, int64_t width, int64_t height, int64_t sourceStride);

// Nearest luma of a width x height view through its row-major table into
// rows dstStride bytes apart, in tiles of 64 x 16 pixels, which keep the
// source lines an oblique view reads in the cache but read the table in
// sixteen streams (each tile fetching the next one's table pieces, as the
// frame's walk does). The frame path walks each view as ChooseTileShape
// says; the loop benchmark compares this walk with row order.
void RemapNearestTiled(const RemapLoops& loops, const uint8_t* src, int64_t srcBytes, const int32_t* table,
                       uint8_t* dst, int64_t dstStride, int64_t width, int64_t height);

#endif
