// The SIMD variants of the remap loops, compiled once per Highway target
// (foreach_target) and chosen at run time. Eight (AVX2) or sixteen
// (AVX-512) table entries per step. Nearest and chroma test eight entries
// for entry 0 in lanes (a compact walk's pieces test eight 16-bit
// offsets) and gather their bytes with plain loads into one 64-bit store;
// bilinear reads each lane's two pixel pairs at once (32-bit gathers on
// AVX-512, plain loads elsewhere, where runs of steps whose samples lie
// wholly inside the source take a shorter path), blends in 16-bit lanes
// and prefetches the source lines of a later row, and a step whose
// entries come within four bytes of the plane's end takes the reference
// loop, so no read leaves the plane.
// The last entries of a run take the reference loop too. Streamed runs
// gather each whole 64-byte destination line in a buffer and write it with
// non-temporal stores.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "remap/remap_loops_simd.cpp"
#include "hwy/foreach_target.h" // IWYU pragma: keep
#include "hwy/highway.h"

#include "hwy/cache_control.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/byte_order.h"
#include "platform/keep_stored.h"
#include "remap/remap_loops.h"

#ifndef ORU_REMAP_LOOPS_SIMD_ONCE
#define ORU_REMAP_LOOPS_SIMD_ONCE
namespace {
// The largest offset a four-byte read may start at.
inline int32_t ReadLimit(int64_t srcBytes) {
  const int64_t limit = srcBytes - 4;
  if (limit > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return limit < -1 ? -1 : static_cast<int32_t>(limit);
}
} // namespace
#endif

HWY_BEFORE_NAMESPACE();
namespace oru_remap {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D32 = hn::ScalableTag<int32_t>;
using D8 = hn::Rebind<uint8_t, D32>;
using D16 = hn::Rebind<uint16_t, D32>;

#if HWY_TARGET == HWY_WASM
// WebAssembly loads a byte straight into a vector lane (v128.load8_lane):
// one instruction a byte, where the word's assembly takes a load, a shift
// and an or (steady I420 frames a tenth to a sixth faster). The same word
// as the plain loads.
template <typename T>
HWY_INLINE uint64_t GatherLanes8(const uint8_t* src, const T* t) {
  const hn::Full64<uint8_t> d8;
  auto v = hn::Zero(d8);
  v = hn::InsertLane(v, 0, src[t[0]]);
  v = hn::InsertLane(v, 1, src[t[1]]);
  v = hn::InsertLane(v, 2, src[t[2]]);
  v = hn::InsertLane(v, 3, src[t[3]]);
  v = hn::InsertLane(v, 4, src[t[4]]);
  v = hn::InsertLane(v, 5, src[t[5]]);
  v = hn::InsertLane(v, 6, src[t[6]]);
  v = hn::InsertLane(v, 7, src[t[7]]);
  return hn::GetLane(hn::BitCast(hn::Full64<uint64_t>(), v));
}
#endif

// Eight source bytes in one 64-bit word (first entry in the lowest byte):
// plain byte loads, which beat hardware gathers of single bytes on many
// CPUs and never read past the plane (WebAssembly's straight into lanes).
HWY_INLINE uint64_t Gather8(const uint8_t* src, const int32_t* t) {
#if HWY_TARGET == HWY_WASM
  return GatherLanes8(src, t);
#endif
  return static_cast<uint64_t>(src[t[0]]) | static_cast<uint64_t>(src[t[1]]) << 8 |
         static_cast<uint64_t>(src[t[2]]) << 16 | static_cast<uint64_t>(src[t[3]]) << 24 |
         static_cast<uint64_t>(src[t[4]]) << 32 | static_cast<uint64_t>(src[t[5]]) << 40 |
         static_cast<uint64_t>(src[t[6]]) << 48 | static_cast<uint64_t>(src[t[7]]) << 56;
}

HWY_INLINE void Store8(uint8_t* dst, uint64_t word) { std::memcpy(dst, &word, 8); }

// Spreads the four low bytes of a word to the even bytes of the result.
HWY_INLINE uint64_t SpreadEven(uint64_t b) {
  b &= 0xFFFFFFFFu;
  b = (b | (b << 16)) & 0x0000FFFF0000FFFFull;
  b = (b | (b << 8)) & 0x00FF00FF00FF00FFull;
  return b;
}

// Eight table entries (or compact offsets): whether none, or all, are
// `outside` (entry 0, or kCompactOutside): one compare in lanes.
enum class Outside { None, All, Some };
template <typename T>
HWY_INLINE Outside OutsideOf(const T* entries, T outside) {
  const hn::CappedTag<T, 8> d;
  const size_t n = hn::Lanes(d);
  bool none = true;
  bool all = true;
  for (size_t k = 0; k < 8; k += n) {
    const auto is = hn::LoadU(d, entries + k) == hn::Set(d, outside);
    none = none && hn::AllFalse(d, is);
    all = all && hn::AllTrue(d, is);
  }
  return none ? Outside::None : (all ? Outside::All : Outside::Some);
}

// Eight nearest bytes in one word (the first in the lowest byte).
HWY_INLINE uint64_t Nearest8(const uint8_t* src, const int32_t* table) {
  switch (OutsideOf(table, 0)) {
  case Outside::None: return Gather8(src, table);
  case Outside::All: return 0x0101010101010101ull * kOutsideLuma;
  case Outside::Some: break;
  }
  uint64_t word;
  RemapNearest8Reference(src, table, reinterpret_cast<uint8_t*>(&word), 8);
  return word;
}

// A run's entries: a table's (TableRun), or a compact piece's offsets from
// their base (CompactRun). Eight(i) gives the bytes of entries i..i+7 in a
// word, One(i) the byte of entry i, At(i) the run from entry i on.
struct TableRun {
  const uint8_t* src;
  const int32_t* table;
  HWY_INLINE TableRun At(int64_t i) const { return TableRun{src, table + i}; }
  HWY_INLINE uint64_t Eight(int64_t i) const { return Nearest8(src, table + i); }
  HWY_INLINE uint8_t One(int64_t i) const { return table[i] == 0 ? kOutsideLuma : src[table[i]]; }
};

struct CompactRun {
  const uint8_t* base; // the source at the piece's base
  const uint16_t* offsets;
  HWY_INLINE CompactRun At(int64_t i) const { return CompactRun{base, offsets + i}; }
  HWY_INLINE uint8_t One(int64_t i) const { return offsets[i] == kCompactOutside ? kOutsideLuma : base[offsets[i]]; }
  HWY_INLINE uint64_t Eight(int64_t i) const {
    const uint16_t* o = offsets + i;
    switch (OutsideOf(o, kCompactOutside)) {
    case Outside::None:
#if HWY_TARGET == HWY_WASM
      return GatherLanes8(base, o);
#endif
      return static_cast<uint64_t>(base[o[0]]) | static_cast<uint64_t>(base[o[1]]) << 8 |
             static_cast<uint64_t>(base[o[2]]) << 16 | static_cast<uint64_t>(base[o[3]]) << 24 |
             static_cast<uint64_t>(base[o[4]]) << 32 | static_cast<uint64_t>(base[o[5]]) << 40 |
             static_cast<uint64_t>(base[o[6]]) << 48 | static_cast<uint64_t>(base[o[7]]) << 56;
    case Outside::All: return 0x0101010101010101ull * kOutsideLuma;
    case Outside::Some: break;
    }
    uint64_t word = 0;
    for (int k = 0; k < 8; ++k) word |= static_cast<uint64_t>(One(i + k)) << (8 * k);
    return word;
  }
};

template <class Run>
HWY_INLINE void NearestRun(const Run& run, uint8_t* dst, int64_t count) {
  int64_t i = 0;
  for (; i + 8 <= count; i += 8) Store8(dst + i, run.Eight(i));
  for (; i < count; ++i) dst[i] = run.One(i);
}

// A destination line of 64 bytes, the words of a line buffer, written past
// the caches (dst aligned to 64 bytes).
constexpr int64_t kLineBytes = 64;
HWY_INLINE void StreamLine(uint8_t* dst, const uint64_t* words) {
  const hn::CappedTag<uint8_t, kLineBytes> d;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(words);
  for (size_t k = 0; k < static_cast<size_t>(kLineBytes); k += hn::Lanes(d)) {
    hn::Stream(hn::Load(d, bytes + k), d, dst + k);
  }
}

// Bytes from dst to its next line boundary.
HWY_INLINE int64_t ToLine(const uint8_t* dst) {
  return static_cast<int64_t>((0 - reinterpret_cast<uintptr_t>(dst)) & (kLineBytes - 1));
}

// The run with its whole destination lines streamed; the pieces before the
// first and after the last whole line cached.
template <class Run>
HWY_INLINE void NearestRunStreamed(const Run& run, uint8_t* dst, int64_t count) {
  const int64_t head = ToLine(dst);
  if (count < head + kLineBytes) {
    NearestRun(run, dst, count);
    return;
  }
  NearestRun(run, dst, head);
  int64_t i = head;
  for (; i + kLineBytes <= count; i += kLineBytes) {
    HWY_ALIGN uint64_t line[kLineBytes / 8];
    for (int64_t k = 0; k < kLineBytes / 8; ++k) line[k] = run.Eight(i + 8 * k);
    StreamLine(dst + i, line);
  }
  NearestRun(run.At(i), dst + i, count - i);
}

template <class Run>
HWY_INLINE void NearestRunWith(const Run& run, uint8_t* dst, int64_t count, RemapStores stores) {
  if (!kLittleEndian) {
    for (int64_t i = 0; i < count; ++i) dst[i] = run.One(i);
  } else if (stores == RemapStores::Streamed) {
    NearestRunStreamed(run, dst, count);
  } else {
    NearestRun(run, dst, count);
  }
}

void Nearest(const uint8_t* src, int64_t, const int32_t* table, uint8_t* dst, int64_t count, RemapStores stores) {
  NearestRunWith(TableRun{src, table}, dst, count, stores);
}

void NearestBlock(const uint8_t* src, int64_t, const int32_t* table, int64_t tablePitch, uint8_t* dst,
                  int64_t dstPitch, int64_t count, int64_t rows, RemapStores stores) {
  for (int64_t r = 0; r < rows; ++r) {
    NearestRunWith(TableRun{src, table + r * tablePitch}, dst + r * dstPitch, count, stores);
  }
}

// Fetches the source lines piece r of a compact tile reads at its ends: a
// narrow piece's (fewer than 32 entries, a tile of a view whose rows run
// down the source's columns) first and last entries, a wider piece's last
// entry alone. A hint: a wide piece's or an outside entry's address may
// lie anywhere, and a prefetch never faults.
HWY_INLINE void PrefetchPieceSource(const uint8_t* src, const int32_t* bases, const uint16_t* offsets, int64_t count,
                                    int64_t r) {
  const uintptr_t base = reinterpret_cast<uintptr_t>(src) + static_cast<uintptr_t>(static_cast<intptr_t>(bases[r]));
  const uint16_t* o = offsets + r * count;
  if (count < 32) __builtin_prefetch(reinterpret_cast<const void*>(base + o[0]));
  __builtin_prefetch(reinterpret_cast<const void*>(base + o[count - 1]));
}

// Whether row r of a compact call of pieces of count entries fetches the
// source lines of row r + kCompactPrefetchRows: in a tile (rows one below
// the other) of pieces that have entries, every row of narrow pieces and
// every fourth of wide ones; not where the pieces lie side by side in one
// row (`sideBySide`: a row walk, along the source rows, which the hardware
// prefetcher follows). Wide pieces fetching on every row gave 32 quad
// engines on four cores about a third more frames instead of a seventh,
// but made a single warm view's frame 4 to 8 percent slower; every fourth
// row measured within the noise there.
HWY_INLINE bool PrefetchAt(int64_t r, int64_t rows, int64_t count, bool sideBySide) {
  return !sideBySide && count > 0 && (count < 32 || (r & 3) == 0) && r + kCompactPrefetchRows < rows;
}

void NearestCompact(const uint8_t* src, int64_t, const int32_t* bases, const uint16_t* offsets, uint8_t* dst,
                    int64_t dstPitch, int64_t count, int64_t rows, RemapStores stores) {
  const bool sideBySide = dstPitch == count;
  for (int64_t r = 0; r < rows; ++r) {
    if (PrefetchAt(r, rows, count, sideBySide)) PrefetchPieceSource(src, bases, offsets, count, r + kCompactPrefetchRows);
    if (bases[r] < 0) {
      NearestRunWith(TableRun{src, WideEntries(bases, r)}, dst + r * dstPitch, count, stores);
    } else {
      NearestRunWith(CompactRun{src + bases[r], offsets + r * count}, dst + r * dstPitch, count, stores);
    }
  }
}

// The first three bytes of each 32-bit lane, lane after lane, to dst
// (3 bytes a lane): each 16-byte block's four pixels packed into its first
// twelve bytes, which go out in one copy a block: of all sixteen bytes
// where `room` says four bytes past the lanes' last may be written (the
// next store covers them), else of the twelve.
#if HWY_TARGET != HWY_SCALAR
HWY_INLINE void StoreThreeBytePixels(hn::Vec<hn::RebindToUnsigned<D32>> words, uint8_t* dst, bool room) {
  const hn::RebindToUnsigned<D32> du;
  const hn::Repartition<uint8_t, D32> d8;
  HWY_ALIGN static constexpr uint8_t kThree[16] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 15, 15, 15, 15};
  HWY_ALIGN uint8_t packed[hn::MaxLanes(du) * 4];
  hn::Store(hn::TableLookupBytes(hn::BitCast(d8, words), hn::LoadDup128(d8, kThree)), d8, packed);
  const size_t blocks = hn::Lanes(du) / 4;
  if (room) {
    // Whole blocks, each over the last four bytes of the one before.
    for (size_t b = 0; b < blocks; ++b) std::memcpy(dst + 12 * b, packed + 16 * b, 16);
    return;
  }
  for (size_t b = 0; b < blocks; ++b) std::memcpy(dst + 12 * b, packed + 16 * b, 12);
}
#endif

void NearestPacked(const uint8_t* src, int64_t srcBytes, const int32_t* table, uint8_t* dst, int64_t count,
                   int bytesPerPixel) {
#if HWY_TARGET == HWY_SCALAR
  (void)srcBytes;
  RemapNearestPacked(src, table, dst, count, bytesPerPixel);
#else
  if (bytesPerPixel != 4 && bytesPerPixel != 3) {
    RemapNearestPacked(src, table, dst, count, bytesPerPixel);
    return;
  }
  // A pixel is one 32-bit lane (a 3-byte pixel's read takes the next
  // pixel's first byte, which the store drops).
  const D32 d;
  const int64_t n = static_cast<int64_t>(hn::Lanes(d));
  const auto limit = hn::Set(d, ReadLimit(srcBytes));
  const auto zero = hn::Zero(d);
  const int32_t* base = reinterpret_cast<const int32_t*>(src);
  int64_t i = 0;
  for (; i + n <= count; i += n) {
    const auto e = hn::LoadU(d, table + i);
    if (!hn::AllFalse(d, e > limit)) {
      RemapNearestPacked(src, table + i, dst + bytesPerPixel * i, n, bytesPerPixel);
      continue;
    }
    const auto v = hn::IfThenZeroElse(e == zero, hn::GatherOffset(d, base, e));
    if (bytesPerPixel == 4) {
      hn::StoreU(v, d, reinterpret_cast<int32_t*>(dst + 4 * i));
    } else {
      StoreThreeBytePixels(hn::BitCast(hn::RebindToUnsigned<D32>(), v), dst + 3 * i, i + n + 2 <= count);
    }
  }
  RemapNearestPacked(src, table + i, dst + bytesPerPixel * i, count - i, bytesPerPixel);
#endif
}

// The U and V bytes of eight cells, a word each (the first in the lowest byte).
HWY_INLINE void Chroma8(const uint8_t* srcU, const uint8_t* srcV, const int32_t* table, uint64_t& u, uint64_t& v) {
  constexpr uint64_t kNeutral = 0x0101010101010101ull * kOutsideChroma;
  switch (OutsideOf(table, 0)) {
  case Outside::None:
    u = Gather8(srcU, table);
    v = Gather8(srcV, table);
    return;
  case Outside::All: u = v = kNeutral; return;
  case Outside::Some: break;
  }
  RemapChromaReference(srcU, srcV, table, reinterpret_cast<uint8_t*>(&u), reinterpret_cast<uint8_t*>(&v), 1, 8);
}

// A chroma run's entries: a table's (ChromaTableRun), or a compact piece's
// offsets from their base (ChromaCompactRun). Eight(i, u, v) gives the U
// and V bytes of entries i..i+7 in a word each, Rest(...) writes entries
// i.. of the run into any destination layout, the reference's way.
struct ChromaTableRun {
  const uint8_t* srcU;
  const uint8_t* srcV;
  const int32_t* table;
  HWY_INLINE void Eight(int64_t i, uint64_t& u, uint64_t& v) const { Chroma8(srcU, srcV, table + i, u, v); }
  HWY_INLINE void Rest(int64_t i, uint8_t* dstU, uint8_t* dstV, int dstStep, int64_t count) const {
    if (i < count) RemapChromaReference(srcU, srcV, table + i, dstU, dstV, dstStep, count - i);
  }
};

struct ChromaCompactRun {
  const uint8_t* baseU; // the planes at the piece's base
  const uint8_t* baseV;
  const uint16_t* offsets;
  HWY_INLINE void Eight(int64_t i, uint64_t& u, uint64_t& v) const {
    constexpr uint64_t kNeutral = 0x0101010101010101ull * kOutsideChroma;
    const uint16_t* o = offsets + i;
    switch (OutsideOf(o, kCompactOutside)) {
    case Outside::None:
#if HWY_TARGET == HWY_WASM
      u = GatherLanes8(baseU, o);
      v = GatherLanes8(baseV, o);
      return;
#endif
      u = v = 0;
      for (int k = 0; k < 8; ++k) {
        u |= static_cast<uint64_t>(baseU[o[k]]) << (8 * k);
        v |= static_cast<uint64_t>(baseV[o[k]]) << (8 * k);
      }
      return;
    case Outside::All: u = v = kNeutral; return;
    case Outside::Some: break;
    }
    u = v = 0;
    for (int k = 0; k < 8; ++k) {
      const bool outside = o[k] == kCompactOutside;
      u |= static_cast<uint64_t>(outside ? kOutsideChroma : baseU[o[k]]) << (8 * k);
      v |= static_cast<uint64_t>(outside ? kOutsideChroma : baseV[o[k]]) << (8 * k);
    }
  }
  HWY_INLINE void Rest(int64_t i, uint8_t* dstU, uint8_t* dstV, int dstStep, int64_t count) const {
    for (int64_t k = 0; i + k < count; ++k) {
      const uint16_t o = offsets[i + k];
      dstU[k * dstStep] = o == kCompactOutside ? kOutsideChroma : baseU[o];
      dstV[k * dstStep] = o == kCompactOutside ? kOutsideChroma : baseV[o];
    }
  }
};

// Planar (step 1) or interleaved (step 2, dstV == dstU + 1) destinations on
// little-endian targets; other layouts take the reference.
HWY_INLINE bool ChromaInWords(uint8_t* dstU, uint8_t* dstV, int dstStep) {
  return kLittleEndian && (dstStep == 1 || (dstStep == 2 && dstV == dstU + 1));
}

// Entries from..count of the run into dstU and dstV (at entry from).
template <class Run>
HWY_INLINE void ChromaRun(const Run& run, int64_t from, uint8_t* dstU, uint8_t* dstV, int dstStep, int64_t count) {
  if (!ChromaInWords(dstU, dstV, dstStep)) {
    run.Rest(from, dstU, dstV, dstStep, count);
    return;
  }
  int64_t i = from;
  for (; i + 8 <= count; i += 8) {
    uint64_t u, v;
    run.Eight(i, u, v);
    uint8_t* atU = dstU + (i - from) * dstStep;
    if (dstStep == 2) {
      // Eight cells fill sixteen bytes of pairs.
      Store8(atU, SpreadEven(u) | SpreadEven(v) << 8);
      Store8(atU + 8, SpreadEven(u >> 32) | SpreadEven(v >> 32) << 8);
    } else {
      Store8(atU, u);
      Store8(dstV + (i - from), v);
    }
  }
  run.Rest(i, dstU + (i - from) * dstStep, dstV + (i - from) * dstStep, dstStep, count);
}

// The run with its whole destination lines streamed: a line of pairs is
// 32 cells, a planar line 64 (a U line and a V line, streamed when both
// planes are at the same place in their lines).
template <class Run>
HWY_INLINE void ChromaRunStreamed(const Run& run, uint8_t* dstU, uint8_t* dstV, int dstStep, int64_t count) {
  const int64_t headBytes = ToLine(dstU);
  const bool lined = ChromaInWords(dstU, dstV, dstStep) &&
                     (dstStep == 2 ? headBytes % 2 == 0 : headBytes == ToLine(dstV));
  const int64_t head = headBytes / dstStep;
  const int64_t cells = kLineBytes / dstStep;
  if (!lined || count < head + cells) {
    ChromaRun(run, 0, dstU, dstV, dstStep, count);
    return;
  }
  ChromaRun(run, 0, dstU, dstV, dstStep, head);
  int64_t i = head;
  for (; i + cells <= count; i += cells) {
    HWY_ALIGN uint64_t lineU[kLineBytes / 8];
    HWY_ALIGN uint64_t lineV[kLineBytes / 8];
    for (int64_t k = 0; k < cells / 8; ++k) {
      uint64_t u, v;
      run.Eight(i + 8 * k, u, v);
      if (dstStep == 2) {
        lineU[2 * k] = SpreadEven(u) | SpreadEven(v) << 8;
        lineU[2 * k + 1] = SpreadEven(u >> 32) | SpreadEven(v >> 32) << 8;
      } else {
        lineU[k] = u;
        lineV[k] = v;
      }
    }
    StreamLine(dstU + i * dstStep, lineU);
    if (dstStep == 1) StreamLine(dstV + i, lineV);
  }
  ChromaRun(run, i, dstU + i * dstStep, dstV + i * dstStep, dstStep, count);
}

template <class Run>
HWY_INLINE void ChromaRunWith(const Run& run, uint8_t* dstU, uint8_t* dstV, int dstStep, int64_t count,
                              RemapStores stores) {
  if (stores == RemapStores::Streamed) {
    ChromaRunStreamed(run, dstU, dstV, dstStep, count);
  } else {
    ChromaRun(run, 0, dstU, dstV, dstStep, count);
  }
}

void Chroma(const uint8_t* srcU, const uint8_t* srcV, int64_t, const int32_t* table, uint8_t* dstU, uint8_t* dstV,
            int dstStep, int64_t count, RemapStores stores) {
  ChromaRunWith(ChromaTableRun{srcU, srcV, table}, dstU, dstV, dstStep, count, stores);
}

void ChromaBlock(const uint8_t* srcU, const uint8_t* srcV, int64_t, const int32_t* table, int64_t tablePitch,
                 uint8_t* dstU, uint8_t* dstV, int64_t dstPitch, int dstStep, int64_t count, int64_t rows,
                 RemapStores stores) {
  for (int64_t r = 0; r < rows; ++r) {
    ChromaRunWith(ChromaTableRun{srcU, srcV, table + r * tablePitch}, dstU + r * dstPitch, dstV + r * dstPitch,
                  dstStep, count, stores);
  }
}

void ChromaCompact(const uint8_t* srcU, const uint8_t* srcV, int64_t, const int32_t* bases, const uint16_t* offsets,
                   uint8_t* dstU, uint8_t* dstV, int64_t dstPitch, int dstStep, int64_t count, int64_t rows,
                   RemapStores stores) {
  const bool sideBySide = dstPitch == count * dstStep;
  for (int64_t r = 0; r < rows; ++r) {
    if (PrefetchAt(r, rows, count, sideBySide)) {
      PrefetchPieceSource(srcU, bases, offsets, count, r + kCompactPrefetchRows);
      PrefetchPieceSource(srcV, bases, offsets, count, r + kCompactPrefetchRows);
    }
    uint8_t* u = dstU + r * dstPitch;
    uint8_t* v = dstV + r * dstPitch;
    if (bases[r] < 0) {
      ChromaRunWith(ChromaTableRun{srcU, srcV, WideEntries(bases, r)}, u, v, dstStep, count, stores);
    } else {
      ChromaRunWith(ChromaCompactRun{srcU + bases[r], srcV + bases[r], offsets + r * count}, u, v, dstStep, count,
                    stores);
    }
  }
}

// The blend of one-byte bilinear samples from words holding each sample's
// four pixels (top-left in the lowest byte, then top-right, bottom-left,
// bottom-right), with the reference's truncating 10-bit steps. A step
// a * (1024 - f) + b * f >> 10 is a + ((b - a) * f >> 10); the horizontal
// step runs on the top and bottom pairs at once in 16-bit halves, where
// (b - a) * f >> 10 is the high half of ((b - a) << 6) * f.
#if HWY_TARGET != HWY_SCALAR
HWY_INLINE void BlendPixelWords(hn::Vec<D32> words, hn::Vec<D32> fx, hn::Vec<D32> fy, uint8_t* dst) {
  const D32 d;
  const D8 d8;
  const hn::Repartition<int16_t, D32> d16;
  const hn::Repartition<uint16_t, D32> du16;
  const auto left = hn::And(hn::BitCast(d16, words), hn::Set(d16, 0xFF));
  const auto right = hn::BitCast(d16, hn::ShiftRight<8>(hn::BitCast(du16, words)));
  const auto weight = hn::BitCast(d16, hn::Or(fx, hn::ShiftLeft<16>(fx)));
  const auto rows = hn::BitCast(d, hn::Add(left, hn::MulHigh(hn::ShiftLeft<6>(hn::Sub(right, left)), weight)));
  const auto top = hn::And(rows, hn::Set(d, 0xFFFF));
  const auto bottom = hn::ShiftRight<16>(rows);
  const auto value = hn::Add(top, hn::ShiftRight<10>(hn::Mul(hn::Sub(bottom, top), fy)));
  hn::StoreU(hn::DemoteTo(d8, value), d8, dst);
}
#endif

// The pixel pair at each lane's top offset in the low half of its word,
// the pair at its bottom offset in the high half (the first byte of each
// pair in the lower byte). AVX-512 reads them with two 32-bit gathers; the
// other targets with two 16-bit loads a lane, which on AMD Zen 2 measured
// a tenth faster per bilinear frame than AVX2's hardware gathers.
// With kGathers, gathers on every target.
#if HWY_TARGET != HWY_SCALAR
template <bool kGathers>
HWY_INLINE hn::Vec<D32> PixelPairs(const uint8_t* pixels, hn::Vec<D32> top, hn::Vec<D32> bottom) {
  const D32 d;
  if (kGathers || HWY_TARGET <= HWY_AVX3) {
    const int32_t* base = reinterpret_cast<const int32_t*>(pixels);
    return hn::Or(hn::And(hn::GatherOffset(d, base, top), hn::Set(d, 0xFFFF)),
                  hn::ShiftLeft<16>(hn::GatherOffset(d, base, bottom)));
  }
  const hn::RebindToUnsigned<D32> du;
  HWY_ALIGN int32_t at[hn::MaxLanes(d)];
  HWY_ALIGN int32_t below[hn::MaxLanes(d)];
  HWY_ALIGN uint32_t words[hn::MaxLanes(d)];
  hn::Store(top, d, at);
  hn::Store(bottom, d, below);
  KeepStored(at);
  KeepStored(below);
  for (size_t k = 0; k < hn::Lanes(d); ++k) {
    uint16_t topPair;
    uint16_t bottomPair;
    std::memcpy(&topPair, pixels + at[k], 2);
    std::memcpy(&bottomPair, pixels + below[k], 2);
    words[k] = static_cast<uint32_t>(topPair) | static_cast<uint32_t>(bottomPair) << 16;
  }
  return hn::BitCast(d, hn::Load(du, words));
}
#endif

// The two source lines (the row of the entry and the one below it, unless
// that lies past lastLine) of every eighth entry of ahead among entries
// i..i+n-1: a bilinear step's fetches for the row it runs later.
HWY_INLINE void PrefetchAhead(const uint8_t* pixels, int32_t rowBytes, int64_t lastLine, const int32_t* ahead,
                              int64_t i, int64_t n) {
  if (ahead == nullptr) return;
  for (int64_t k = (0 - i) & 7; k < n; k += 8) {
    const int32_t o = ahead[i + k];
    hwy::Prefetch(pixels + o);
    hwy::Prefetch(pixels + (o <= lastLine ? o + rowBytes : o));
  }
}

// The steps of one-byte bilinear samples that lie wholly inside the
// source, from entry i on, until the first step that does not or fewer
// than a step's entries remain: returns where it stopped. Inside means no
// lane is entry 0, none has its right or lower neighbour clamped, and
// every lower pair ends at least four bytes before the plane's end
// (offset <= belowLimit, the read limit less a row). Each lane's top pair
// comes from its offset and its lower pair from the same offset one row
// on, both loaded straight into 16-bit lanes, and the blend runs on those
// lanes: a step's work is then a handful of loads a sample and a few
// vector operations, against twice as many instructions for the general
// step, which tests every clamp. Every step in lanes gives the reference's
// bytes: a * (1024 - f) + b * f >> 10 is a + ((b - a) * f >> 10), the
// high half of ((b - a) << 6) * f. Its own function, with no calls inside,
// so that its constants stay in registers.
#if HWY_TARGET != HWY_SCALAR && HWY_TARGET > HWY_AVX3
HWY_NOINLINE int64_t BilinearInsideRun(const BilinearSource& src, int32_t belowLimit, const int32_t* table,
                                       const int32_t* posX, const int32_t* posY, uint8_t* dst, int64_t i,
                                       int64_t count, const int32_t* ahead, int64_t lastLine) {
  const D32 d;
  const D16 d16;
  const D8 d8;
  const hn::Rebind<int16_t, D32> di16;
  const int64_t n = static_cast<int64_t>(hn::Lanes(d));
  const uint8_t* pixels = src.pixels;
  const int32_t rowBytes = src.stride;
  const uint8_t* pixelsBelow = pixels + rowBytes;
  const auto limit = hn::Set(d, belowLimit);
  const auto lastX = hn::Set(d, (src.width - 1) << 10);
  const auto lastY = hn::Set(d, (src.height - 1) << 10);
  const auto zero = hn::Zero(d);
  const auto fraction = hn::Set(d, 1023);
  const auto leftByte = hn::Set(di16, 0xFF);
  for (; i + n <= count; i += n) {
    PrefetchAhead(pixels, rowBytes, lastLine, ahead, i, n);
    const auto e = hn::LoadU(d, table + i);
    const auto px = hn::LoadU(d, posX + i);
    const auto py = hn::LoadU(d, posY + i);
    const auto inside = hn::And(hn::And(px < lastX, py < lastY), hn::AndNot(e == zero, hn::Not(e > limit)));
    if (!hn::AllTrue(d, inside)) break;
    HWY_ALIGN uint16_t tops[hn::MaxLanes(d)];
    HWY_ALIGN uint16_t bottoms[hn::MaxLanes(d)];
    for (size_t k = 0; k < hn::Lanes(d); ++k) {
      const int32_t o = table[i + static_cast<int64_t>(k)];
      std::memcpy(&tops[k], pixels + o, 2);
      std::memcpy(&bottoms[k], pixelsBelow + o, 2);
    }
    const auto topPairs = hn::Load(d16, tops);
    const auto bottomPairs = hn::Load(d16, bottoms);
    const auto fx = hn::DemoteTo(di16, hn::And(px, fraction));
    const auto fy = hn::DemoteTo(di16, hn::And(py, fraction));
    const auto topLeft = hn::And(hn::BitCast(di16, topPairs), leftByte);
    const auto topRight = hn::BitCast(di16, hn::ShiftRight<8>(topPairs));
    const auto bottomLeft = hn::And(hn::BitCast(di16, bottomPairs), leftByte);
    const auto bottomRight = hn::BitCast(di16, hn::ShiftRight<8>(bottomPairs));
    const auto top = hn::Add(topLeft, hn::MulHigh(hn::ShiftLeft<6>(hn::Sub(topRight, topLeft)), fx));
    const auto bottom = hn::Add(bottomLeft, hn::MulHigh(hn::ShiftLeft<6>(hn::Sub(bottomRight, bottomLeft)), fx));
    const auto value = hn::Add(top, hn::MulHigh(hn::ShiftLeft<6>(hn::Sub(bottom, top)), fy));
    hn::StoreU(hn::DemoteTo(d8, value), d8, dst + i);
  }
  return i;
}
#endif

// Packed pixels of kBpp bytes (3 or 4): each lane is a sample, its four
// neighbours as 32-bit words (channel c in byte c; a 3-byte pixel's fourth
// byte belongs to the next pixel and is dropped), cut from two 64-bit
// reads a sample, its pixel and right neighbour and the two below them,
// with 64-bit gathers where kGathers, else plain loads. The channels are blended two
// at a time in 16-bit halves (the even channels, then the odd ones) with
// the truncating steps of BlendPixelWords, so every byte is the
// reference's. A step takes the lanes' path only when every sample has
// both neighbours (no clamp) and reads at most eight bytes from its offset
// and from one row on inside the plane; other steps take the reference.
// At entry 0 the first pixel's bytes read as 0, its neighbours as they are.
#if HWY_TARGET != HWY_SCALAR
template <int kBpp, bool kGathers>
HWY_NOINLINE void PackedBilinear(const BilinearSource& src, const int32_t* table, const int32_t* posX,
                                 const int32_t* posY, uint8_t* dst, int64_t count, const int32_t* ahead) {
  static_assert(kBpp == 3 || kBpp == 4, "three- or four-byte pixels");
  const D32 d;
  const hn::RebindToUnsigned<D32> du;
  const hn::Repartition<int16_t, D32> d16;
  const int64_t n = static_cast<int64_t>(hn::Lanes(d));
  const uint8_t* pixels = src.pixels;
  const int32_t rowBytes = src.stride;
  const int64_t bytes = static_cast<int64_t>(rowBytes) * (src.height - 1) + int64_t{src.width} * kBpp;
  const int64_t lastLine = bytes - 1 - rowBytes;
  // The largest offset whose eight bytes one row on lie inside the plane.
  const int64_t below = bytes - 8 - rowBytes;
  const auto limit = hn::Set(d, static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(below, -1), INT32_MAX)));
  const auto lastX = hn::Set(d, (src.width - 1) << 10);
  const auto lastY = hn::Set(d, (src.height - 1) << 10);
  const auto zero = hn::Zero(d);
  const auto fraction = hn::Set(d, 1023);
  const auto low = hn::Set(du, 0x00FF00FFu);
  // At entry 0 the first pixel's bytes read as 0.
  const auto firstPixel = hn::Set(du, kBpp == 4 ? 0u : 0xFF000000u);
  const auto every = hn::Set(du, ~0u);
  const hn::Repartition<int64_t, D32> d64;
  const hn::RebindToUnsigned<decltype(d64)> du64;
  const hn::Half<D32> dh;
  const auto down = hn::Set(d64, rowBytes);
    const int64_t* base = reinterpret_cast<const int64_t*>(pixels);
  auto lerp = [&](hn::Vec<decltype(d16)> a, hn::Vec<decltype(d16)> b, hn::Vec<decltype(d16)> f) {
    return hn::Add(a, hn::MulHigh(hn::ShiftLeft<6>(hn::Sub(b, a)), f));
  };
  int64_t i = 0;
  for (; i + n <= count; i += n) {
    PrefetchAhead(pixels, rowBytes, lastLine, ahead, i, n);
    const auto e = hn::LoadU(d, table + i);
    const auto px = hn::LoadU(d, posX + i);
    const auto py = hn::LoadU(d, posY + i);
    if (!hn::AllTrue(d, hn::And(hn::And(px < lastX, py < lastY), hn::Not(e > limit)))) {
      RemapBilinear(src, table + i, posX + i, posY + i, dst + kBpp * i, n);
      continue;
    }
    // Each sample's pixel and its right neighbour in one 64-bit word, from
    // its row (tops) and one row on (bottoms): lanes 0..n/2-1, then the rest.
    hn::Vec<decltype(du64)> tops[2], bottoms[2];
    if (kGathers) {
      const auto lower = hn::PromoteTo(d64, hn::LowerHalf(dh, e));
      const auto upper = hn::PromoteTo(d64, hn::UpperHalf(dh, e));
      tops[0] = hn::BitCast(du64, hn::GatherOffset(d64, base, lower));
      tops[1] = hn::BitCast(du64, hn::GatherOffset(d64, base, upper));
      bottoms[0] = hn::BitCast(du64, hn::GatherOffset(d64, base, hn::Add(lower, down)));
      bottoms[1] = hn::BitCast(du64, hn::GatherOffset(d64, base, hn::Add(upper, down)));
    } else {
      HWY_ALIGN uint64_t words[2][hn::MaxLanes(d)];
      for (size_t k = 0; k < hn::Lanes(d); ++k) {
        const uint8_t* p = pixels + table[i + static_cast<int64_t>(k)];
        std::memcpy(&words[0][k], p, 8);
        std::memcpy(&words[1][k], p + rowBytes, 8);
      }
      const size_t half = hn::Lanes(du64);
      tops[0] = hn::Load(du64, words[0]);
      tops[1] = hn::Load(du64, words[0] + half);
      bottoms[0] = hn::Load(du64, words[1]);
      bottoms[1] = hn::Load(du64, words[1] + half);
    }
    // The low halves are the pixels, the words kBpp bytes on the neighbours.
    auto lows = [&](const hn::Vec<decltype(du64)>* w) {
      return hn::ConcatEven(du, hn::BitCast(du, w[1]), hn::BitCast(du, w[0]));
    };
    auto rights = [&](const hn::Vec<decltype(du64)>* w) {
      return hn::ConcatEven(du, hn::BitCast(du, hn::ShiftRight<8 * kBpp>(w[1])),
                            hn::BitCast(du, hn::ShiftRight<8 * kBpp>(w[0])));
    };
    auto tl = lows(tops);
    const auto tr = rights(tops);
    const auto bl = lows(bottoms);
    const auto br = rights(bottoms);
    tl = hn::And(tl, hn::IfThenElse(hn::RebindMask(du, e == zero), firstPixel, every));
    const auto fx = hn::And(px, fraction);
    const auto fy = hn::And(py, fraction);
    const auto wx = hn::BitCast(d16, hn::Or(fx, hn::ShiftLeft<16>(fx)));
    const auto wy = hn::BitCast(d16, hn::Or(fy, hn::ShiftLeft<16>(fy)));
    auto even = [&](hn::Vec<decltype(du)> w) { return hn::BitCast(d16, hn::And(w, low)); };
    auto odd = [&](hn::Vec<decltype(du)> w) { return hn::BitCast(d16, hn::And(hn::ShiftRight<8>(w), low)); };
    const auto evens = lerp(lerp(even(tl), even(tr), wx), lerp(even(bl), even(br), wx), wy);
    const auto odds = lerp(lerp(odd(tl), odd(tr), wx), lerp(odd(bl), odd(br), wx), wy);
    const auto value = hn::Or(hn::BitCast(du, evens), hn::ShiftLeft<8>(hn::BitCast(du, odds)));
    if (kBpp == 4) {
      hn::StoreU(value, du, reinterpret_cast<uint32_t*>(dst + 4 * i));
    } else {
      StoreThreeBytePixels(value, dst + 3 * i, i + n + 2 <= count);
    }
  }
  RemapBilinear(src, table + i, posX + i, posY + i, dst + kBpp * i, count - i);
}
#endif

// One-byte pixels: the top pair (p[0], p[1]) and the bottom pair
// (p[dy], p[dy + 1]) of each lane read at once (PixelPairs), a clamped right
// neighbour is the pixel itself; at entry 0 the first source byte reads
// as 0. A step whose reads would come within four bytes of the plane's
// end takes the reference loop. Every eighth entry of ahead has its two
// source lines prefetched: a view's rows slanted across the source's rows
// meet new source lines all along, which the hardware does not foresee.
// Without gathers (and below AVX-512), the steps run in BilinearInsideRun
// until one has a lane it does not take, which the step here handles.
template <bool kGathers>
HWY_INLINE void BilinearWith(const BilinearSource& src, const int32_t* table, const int32_t* posX,
                             const int32_t* posY, uint8_t* dst, int64_t count, const int32_t* ahead) {
#if HWY_TARGET == HWY_SCALAR
  (void)ahead;
  RemapBilinear(src, table, posX, posY, dst, count);
#else
  if (src.width >= 1 && src.height >= 1 && kLittleEndian && (src.bytesPerPixel == 3 || src.bytesPerPixel == 4)) {
    constexpr bool kPackedGathers = kGathers || HWY_TARGET <= HWY_AVX3;
    if (src.bytesPerPixel == 3) {
      PackedBilinear<3, kPackedGathers>(src, table, posX, posY, dst, count, ahead);
    } else {
      PackedBilinear<4, kPackedGathers>(src, table, posX, posY, dst, count, ahead);
    }
    return;
  }
  if (src.bytesPerPixel != 1 || src.width < 1 || src.height < 1 || !kLittleEndian) {
    RemapBilinear(src, table, posX, posY, dst, count);
    return;
  }
  const D32 d;
  const int64_t n = static_cast<int64_t>(hn::Lanes(d));
  const int64_t bytes = static_cast<int64_t>(src.stride) * (src.height - 1) + src.width;
  const auto limit = hn::Set(d, ReadLimit(bytes));
  const auto zero = hn::Zero(d);
  const auto fraction = hn::Set(d, 1023);
  // Positions from which the right or lower neighbour is clamped.
  const auto lastX = hn::Set(d, (src.width - 1) << 10);
  const auto lastY = hn::Set(d, (src.height - 1) << 10);
  const auto stride = hn::Set(d, src.stride);
  const auto leftBytes = hn::Set(d, 0x00FF00FF);
  // At entry 0: the first byte of the top pair, and of the bottom pair
  // when that is the top pair again, read as 0.
  const auto blackTop = hn::Set(d, static_cast<int32_t>(0xFFFFFF00u));
  const auto blackBoth = hn::Set(d, static_cast<int32_t>(0xFF00FF00u));
  const auto all = hn::Set(d, -1);
  const uint8_t* pixels = src.pixels;
  const int32_t rowBytes = src.stride;
  const int64_t lastLine = bytes - 1 - rowBytes;
  int64_t i = 0;
  for (; i + n <= count; i += n) {
#if HWY_TARGET > HWY_AVX3
    if (!kGathers) {
      i = BilinearInsideRun(src, ReadLimit(bytes) - rowBytes, table, posX, posY, dst, i, count, ahead, lastLine);
      if (i + n > count) break;
    }
#endif
    PrefetchAhead(pixels, rowBytes, lastLine, ahead, i, n);
    const auto e = hn::LoadU(d, table + i);
    const auto px = hn::LoadU(d, posX + i);
    const auto py = hn::LoadU(d, posY + i);
    const auto hasBelow = py < lastY;
    const auto below = hn::Add(e, hn::IfThenElseZero(hasBelow, stride));
    const auto far = below > limit;
    const auto atZero = e == zero;
    // Entry 0 is tested before the gathers: the same test placed after
    // them slowed the whole loop by about a third on AMD Zen 4.
    const bool plain = hn::AllFalse(d, hn::Or(far, atZero));
    if (!plain && !hn::AllFalse(d, far)) {
      RemapBilinear(src, table + i, posX + i, posY + i, dst + i, n);
      continue;
    }
    auto words = PixelPairs<kGathers>(pixels, e, below);
    if (!plain) words = hn::And(words, hn::IfThenElse(atZero, hn::IfThenElse(hasBelow, blackTop, blackBoth), all));
    const auto left = hn::And(words, leftBytes);
    words = hn::IfThenElse(px < lastX, words, hn::Or(left, hn::ShiftLeft<8>(left)));
    BlendPixelWords(words, hn::And(px, fraction), hn::And(py, fraction), dst + i);
  }
  RemapBilinear(src, table + i, posX + i, posY + i, dst + i, count - i);
#endif
}

void Bilinear(const BilinearSource& src, const int32_t* table, const int32_t* posX, const int32_t* posY,
              uint8_t* dst, int64_t count, const int32_t* ahead) {
  BilinearWith<false>(src, table, posX, posY, dst, count, ahead);
}

void BilinearGathered(const BilinearSource& src, const int32_t* table, const int32_t* posX, const int32_t* posY,
                      uint8_t* dst, int64_t count, const int32_t* ahead) {
  BilinearWith<true>(src, table, posX, posY, dst, count, ahead);
}

} // namespace HWY_NAMESPACE
} // namespace oru_remap
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace oru_remap {
HWY_EXPORT(Nearest);
HWY_EXPORT(NearestPacked);
HWY_EXPORT(Chroma);
HWY_EXPORT(NearestBlock);
HWY_EXPORT(ChromaBlock);
HWY_EXPORT(Bilinear);
HWY_EXPORT(BilinearGathered);
HWY_EXPORT(NearestCompact);
HWY_EXPORT(ChromaCompact);
} // namespace oru_remap

RemapLoops SimdRemapLoopsOfChosenTarget() {
  using namespace oru_remap;
  return RemapLoops{HWY_DYNAMIC_DISPATCH(Nearest),      HWY_DYNAMIC_DISPATCH(NearestPacked),
                    HWY_DYNAMIC_DISPATCH(Chroma),       HWY_DYNAMIC_DISPATCH(NearestBlock),
                    HWY_DYNAMIC_DISPATCH(ChromaBlock),  HWY_DYNAMIC_DISPATCH(Bilinear),
                    HWY_DYNAMIC_DISPATCH(BilinearGathered), HWY_DYNAMIC_DISPATCH(NearestCompact),
                    HWY_DYNAMIC_DISPATCH(ChromaCompact)};
}
#endif
