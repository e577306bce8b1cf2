// The table builder's point loop: the scalar reference and its SIMD
// variants, compiled for every Highway target (foreach_target). Every
// lane does the scalar loop's operations: one float addition per
// coordinate, the bounds tests (false for NaN), truncating conversions and
// 32-bit integer arithmetic, so the entries are the same bits.
#undef HWY_TARGET_INCLUDE
// foreach_target.h includes the file named here again for each further target, so the path must
// lead back to this file. The scalar functions sit behind their own guard and the exports behind
// HWY_ONCE, as they may be compiled only once.
#define HWY_TARGET_INCLUDE "geometry/remap_table_rows.cpp"
#include "hwy/foreach_target.h" // IWYU pragma: keep
#include "hwy/highway.h"

#include <cstdint>
#include <mutex>

#include "hwy/cache_control.h"

#include "geometry/remap_table_rows.h"
#include "geometry/simd_target.h"

#ifndef ORU_REMAP_TABLE_ROWS_ONCE
#define ORU_REMAP_TABLE_ROWS_ONCE
namespace {

// The ok array is input and output: a mapped point that falls outside the source is cleared too,
// so the builder's chroma pass skips it.
void EntriesReference(const float* px, const float* py, uint8_t* ok, int n, const TableEntryParams& p, int32_t* luma,
                      int32_t* fx, int32_t* fy, int32_t* chroma) {
  const bool positions = fx != nullptr && fy != nullptr;
  for (int i = 0; i < n; ++i) {
    const float sx = px[i] + p.originX;
    const float sy = py[i] + p.originY;
    // The negated test sends NaN here as well, since its comparisons are false. It also keeps such
    // values away from the integer conversions below.
    if (ok[i] == 0 || !(sx >= 0.0f && sx < p.srcWidth && sy >= 0.0f && sy < p.srcHeight)) {
      ok[i] = 0;
      luma[i] = chroma[i] = 0;
      if (positions) fx[i] = fy[i] = 0;
      continue;
    }
    const int32_t ix = static_cast<int32_t>(sx);
    const int32_t iy = static_cast<int32_t>(sy);
    ok[i] = 1;
    // With stride 100, one byte per pixel and the point (10.7, 5.2), the offset is 100 * 5 + 10 =
    // 510.
    luma[i] = p.stride * iy + ix * p.bytesPerPixel;
    if (positions) {
      // Ten fraction bits: 10.5 becomes 10752. The product fits 32 bits for coordinates below
      // 2097152.
      fx[i] = static_cast<int32_t>(sx * 1024.0f);
      fy[i] = static_cast<int32_t>(sy * 1024.0f);
    }
    // For ix 7 and iy 5, pairs with rows of 640 bytes give 2 * 640 + 6 = 1286; planar rows of 320
    // give 2 * 320 + 3 = 643.
    chroma[i] = (iy >> 1) * p.chromaRow + (p.chromaPairs != 0 ? (ix & ~1) : (ix >> 1));
  }
}

// Y, Yx and Yy point at the first block's left column, and pitch counts entries, not bytes. Only
// Yx is tested, so Yx and Yy must be both null or both set.
void FillBlocks4Reference(const int32_t* luma, const int32_t* fx, const int32_t* fy, int n, int rows, int64_t pitch,
                          int32_t* Y, int32_t* Yx, int32_t* Yy) {
  for (int r = 0; r < rows; ++r) {
    const int64_t row = r * pitch;
    for (int i = 0; i < n; ++i) {
      for (int c = 0; c < 4; ++c) {
        Y[row + 4 * i + c] = luma[i];
        if (Yx == nullptr) continue;
        Yx[row + 4 * i + c] = fx[i];
        Yy[row + 4 * i + c] = fy[i];
      }
    }
  }
}

} // namespace
#endif

HWY_BEFORE_NAMESPACE();
namespace oru_table_rows {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The flag is a template parameter so that the loop without positions carries neither their
// conversions nor their stores.
template <bool kPositions>
HWY_INLINE void EntriesWith(const float* px, const float* py, uint8_t* ok, int n, const TableEntryParams& p,
                            int32_t* luma, int32_t* fx, int32_t* fy, int32_t* chroma) {
  const hn::ScalableTag<float> df;
  const hn::RebindToSigned<decltype(df)> di;
  // One flag byte per float lane: with 8 lanes a load takes 8 bytes, not a full byte vector.
  const hn::Rebind<uint8_t, decltype(df)> d8;
  const hn::Rebind<int32_t, decltype(d8)> di8;
  const int lanes = static_cast<int>(hn::Lanes(df));
  const auto zeroF = hn::Zero(df);
  const auto ox = hn::Set(df, p.originX), oy = hn::Set(df, p.originY);
  const auto width = hn::Set(df, p.srcWidth), height = hn::Set(df, p.srcHeight);
  const auto stride = hn::Set(di, p.stride), bpp = hn::Set(di, p.bytesPerPixel);
  const auto chromaRow = hn::Set(di, p.chromaRow);
  const auto one = hn::Set(di, 1);
  const auto pairMask = hn::Set(di, ~1);
  int i = 0;
  for (; i + lanes <= n; i += lanes) {
    const auto sx = hn::Add(hn::LoadU(df, px + i), ox);
    const auto sy = hn::Add(hn::LoadU(df, py + i), oy);
    const auto mapped = hn::RebindMask(df, hn::PromoteTo(di8, hn::LoadU(d8, ok + i)) != hn::Zero(di8));
    const auto inside =
        hn::And(hn::And(mapped, hn::And(sx >= zeroF, sx < width)), hn::And(sy >= zeroF, sy < height));
    // Lanes outside become 0 before the conversion, so NaN and values too large for an integer
    // never reach it.
    const auto cx = hn::IfThenElseZero(inside, sx);
    const auto cy = hn::IfThenElseZero(inside, sy);
    const auto ix = hn::ConvertTo(di, cx);
    const auto iy = hn::ConvertTo(di, cy);
    const auto in = hn::RebindMask(di, inside);
    hn::StoreU(hn::IfThenElseZero(in, hn::Add(hn::Mul(stride, iy), hn::Mul(ix, bpp))), di, luma + i);
    if (kPositions) {
      const auto scale = hn::Set(df, 1024.0f);
      hn::StoreU(hn::IfThenElseZero(in, hn::ConvertTo(di, hn::Mul(cx, scale))), di, fx + i);
      hn::StoreU(hn::IfThenElseZero(in, hn::ConvertTo(di, hn::Mul(cy, scale))), di, fy + i);
    }
    const auto column = p.chromaPairs != 0 ? hn::And(ix, pairMask) : hn::ShiftRight<1>(ix);
    hn::StoreU(hn::IfThenElseZero(in, hn::Add(hn::Mul(hn::ShiftRight<1>(iy), chromaRow), column)), di, chroma + i);
    hn::StoreU(hn::DemoteTo(d8, hn::IfThenElseZero(in, one)), d8, ok + i);
  }
  // The scalar loop finishes the points that fill no vector: with 8 lanes and n = 21, the last 5.
  EntriesReference(px + i, py + i, ok + i, n - i, p, luma + i, kPositions ? fx + i : nullptr,
                   kPositions ? fy + i : nullptr, chroma + i);
}

void Entries(const float* px, const float* py, uint8_t* ok, int n, const TableEntryParams& p, int32_t* luma,
             int32_t* fx, int32_t* fy, int32_t* chroma) {
  if (fx != nullptr && fy != nullptr) {
    EntriesWith<true>(px, py, ok, n, p, luma, fx, fy, chroma);
  } else {
    EntriesWith<false>(px, py, ok, n, p, luma, nullptr, nullptr, chroma);
  }
}

// Each vector holds the blocks of lanes / 4 points (every entry four
// times), made once and stored into every row; the position arrays are
// streamed where their rows are vector-aligned.
void FillBlocks4(const int32_t* luma, const int32_t* fx, const int32_t* fy, int n, int rows, int64_t pitch, int32_t* Y,
                 int32_t* Yx, int32_t* Yy) {
  const hn::ScalableTag<int32_t> di;
  const int lanes = static_cast<int>(hn::Lanes(di));
  const int perVector = lanes / 4;
  // The vector loop loads a full vector of points at a time, so fewer than lanes cannot use it;
  // with under 4 lanes perVector is 0 and the loop would not advance.
  if (perVector < 1 || n < lanes) {
    FillBlocks4Reference(luma, fx, fy, n, rows, pitch, Y, Yx, Yy);
    return;
  }
  // Points before the first vector-aligned block in Yx and Yy (both rows
  // start alike when their offsets agree): written entry by entry.
  const size_t vectorBytes = static_cast<size_t>(lanes) * sizeof(int32_t);
  const auto misalign = [&](const int32_t* p) { return reinterpret_cast<uintptr_t>(p) % vectorBytes; };
  // With 32-byte vectors a pitch of 1920 entries keeps every row at the same offset; 1922 shifts
  // each row by 8 bytes, so one head could not align them all.
  const bool rowsAlike = (static_cast<size_t>(pitch) * sizeof(int32_t)) % vectorBytes == 0;
  int head = 0;
  bool stream = false;
  const bool positions = Yx != nullptr;
  // A block is 16 bytes, so whole head blocks can reach alignment only from a multiple of 16.
  if (positions && rowsAlike && misalign(Yx) == misalign(Yy) && misalign(Yx) % 16 == 0) {
    // With 32-byte vectors and an offset of 16, the head is one point; at offset 0 it is none.
    head = static_cast<int>(((vectorBytes - misalign(Yx)) % vectorBytes) / 16);
    stream = true;
  }
  if (head > n) head = n;
  FillBlocks4Reference(luma, fx, fy, head, rows, pitch, Y, Yx, Yy);
  HWY_ALIGN int32_t order[hn::MaxLanes(di)];
  // With 8 lanes the order is 0,0,0,0,1,1,1,1: two points, four entries each.
  for (int k = 0; k < lanes; ++k) order[k] = k / 4;
  const auto spread = hn::SetTableIndices(di, order);
  int i = head;
  // Each load reads lanes points but uses the first perVector, hence the bound on lanes. With 8
  // lanes, no head and n = 21, the loop stops at i = 14 and leaves 7 points to the tail.
  for (; i + lanes <= n; i += perVector) {
    const auto l = hn::TableLookupLanes(hn::LoadU(di, luma + i), spread);
    // fx and fy are loaded even when no positions are stored, so they must always be readable for
    // n entries.
    const auto a = hn::TableLookupLanes(hn::LoadU(di, fx + i), spread);
    const auto b = hn::TableLookupLanes(hn::LoadU(di, fy + i), spread);
    for (int r = 0; r < rows; ++r) {
      const int64_t at = r * pitch + 4 * static_cast<int64_t>(i);
      hn::StoreU(l, di, Y + at);
      if (!positions) continue;
      if (stream) {
        // Stream needs an aligned address, which the head ensures. These stores are weakly
        // ordered; BuildRemapTable flushes them once after its last row.
        hn::Stream(a, di, Yx + at);
        hn::Stream(b, di, Yy + at);
      } else {
        hn::StoreU(a, di, Yx + at);
        hn::StoreU(b, di, Yy + at);
      }
    }
  }
  for (int r = 0; r < rows; ++r) {
    const int64_t at = r * pitch;
    // A null position pointer must stay null here, as the scalar loop tests it to skip positions.
    FillBlocks4Reference(luma + i, fx + i, fy + i, n - i, 1, pitch, Y + at + 4 * i,
                         positions ? Yx + at + 4 * i : nullptr, positions ? Yy + at + 4 * i : nullptr);
  }
}

} // namespace HWY_NAMESPACE
} // namespace oru_table_rows
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace oru_table_rows {
HWY_EXPORT(Entries);
HWY_EXPORT(FillBlocks4);
} // namespace oru_table_rows

namespace {
// The reference until the first use chooses the CPU's variant.
RemapTableRowLoops g_tableRowLoops{EntriesReference, FillBlocks4Reference};
std::once_flag g_tableRowLoopsChosen;

// Unqualified names: a build for one target turns the dispatch into the
// target's namespace inside oru_table_rows.
RemapTableRowLoops DispatchedTableRowLoops() {
  using namespace oru_table_rows;
  // The pointers are taken for the target in force at this moment, so both callers run
  // ChooseSimdTarget first.
  return RemapTableRowLoops{HWY_DYNAMIC_DISPATCH(Entries), HWY_DYNAMIC_DISPATCH(FillBlocks4)};
}
} // namespace

RemapTableRowLoops ReferenceRemapTableRowLoops() { return RemapTableRowLoops{EntriesReference, FillBlocks4Reference}; }

// Looks the variant up on each call and leaves the shared g_tableRowLoops unchanged.
RemapTableRowLoops ChosenTargetRemapTableRowLoops() {
  ChooseSimdTarget();
  return DispatchedTableRowLoops();
}

const RemapTableRowLoops& ActiveRemapTableRowLoops() {
  // Concurrent first callers wait until the pair is stored; afterwards it is only read, so the
  // returned reference needs no lock.
  std::call_once(g_tableRowLoopsChosen, [] {
    ChooseSimdTarget();
    g_tableRowLoops = DispatchedTableRowLoops();
  });
  return g_tableRowLoops;
}
#endif
