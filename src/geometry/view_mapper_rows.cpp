// The view mapper's row loops: the scalar references and their SIMD
// variants, compiled for every Highway target (foreach_target). The SIMD
// code follows the scalar stages operation by operation: the same float
// operations in the same order (no fused multiply-add), the same table
// entries, the stages' early returns as selections in reverse order
// (skipped by arctangent vectors whose lanes all take the plain lookup), and
// the two steps the stages take in double precision (the colatitude and
// the fold of a colatitude beyond a half turn) in double lanes. Lanes
// whose angle index would need more than one fold by a whole turn (angles
// beyond two turns) take the scalar stage for their whole step.
//
// The rectilinear loop carries arctangent results as indices into tables
// of what follows from them (the colatitude's sine and cosine for the
// view's distance, the sine and cosine of alpha's step), so that the
// double-precision colatitude and the angle indices become table reads;
// vectors with a colatitude the sphere stage would fold take the plain
// stages.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "geometry/view_mapper_rows.cpp"
#include "hwy/foreach_target.h" // IWYU pragma: keep
#include "hwy/highway.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "geometry/stage_math.h"
#include "platform/byte_order.h"
#include "platform/keep_stored.h"
#include "geometry/simd_target.h"
#include "geometry/view_mapper_rows.h"

#ifndef ORU_VIEW_MAPPER_ROWS_ONCE
#define ORU_VIEW_MAPPER_ROWS_ONCE
namespace {

void SphereRowReference(const float* phi, const float* y, int n, const float* m, float d, float* outX, float* outY) {
  const float inverse = 1.0f / d;
  for (int i = 0; i < n; ++i) {
    stage_math::EquidistantPoint(phi[i], stage_math::Colatitude(y[i], inverse), m, d, &outX[i], &outY[i]);
  }
}

// The colatitude's sine and cosine of the forward output d * angle, a NaN
// sine where the sphere stage would fold the colatitude.
void ColatitudeSinCos(float d, float inverse, float angle, float* outSin, float* outCos) {
  const float theta = stage_math::Colatitude(d * angle, inverse);
  const bool folds = theta < 0.0f || static_cast<double>(theta) > stage_math::kPiDouble; // NaN is not folded
  const int it = AngleIndex(theta);
  *outSin = folds ? std::nanf("") : g_sinTable[it];
  *outCos = g_cosTable[it];
}

void ApplyTailSteps(const RectilinearRowTables& t, float* x, float* y) {
  for (int s = 0; s < t.tailSteps; ++s) {
    switch (t.tailKind[s]) {
    case 0:
      *x = *x * t.tailValue[s][0];
      *y = *y * t.tailValue[s][1];
      break;
    case 1: *x = *x + t.tailValue[s][0]; break;
    default: *y = *y + t.tailValue[s][0]; break;
    }
  }
}

void ColatitudeRowReference(float fy, const float* radius, int n, const RectilinearRowTables& t, float* outSin,
                            float* outCos) {
  const float inverse = 1.0f / t.d;
  for (int i = 0; i < n; ++i) ColatitudeSinCos(t.d, inverse, FastAtan2(fy, radius[i]), &outSin[i], &outCos[i]);
}

void RectilinearRowReference(float fy, const float* radius, const float* phi, const float* /*sinPhi*/,
                             const float* /*cosPhi*/, int n, const RectilinearRowTables& t, float* outX,
                             float* outY) {
  const float inverse = 1.0f / t.d;
  for (int i = 0; i < n; ++i) {
    const float y = stage_math::RectilinearY(fy, radius[i], t.d);
    stage_math::EquidistantPoint(phi[i], stage_math::Colatitude(y, inverse), t.m, t.d, &outX[i], &outY[i]);
    ApplyTailSteps(t, &outX[i], &outY[i]);
  }
}

} // namespace
#endif

HWY_BEFORE_NAMESPACE();
namespace oru_rows {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR
// One lane: a float promotes to one double and back.
using DD = hn::ScalableTag<double>;
using DF = hn::Rebind<float, DD>;
using DI = hn::RebindToSigned<DF>;
using VF = hn::Vec<DF>;
using VI = hn::Vec<DI>;

HWY_INLINE VF AddInDouble(VF a, double b) { return hn::DemoteTo(DF(), hn::Add(hn::PromoteTo(DD(), a), hn::Set(DD(), b))); }
HWY_INLINE VF SubtractInDouble(double b, VF a) {
  return hn::DemoteTo(DF(), hn::Sub(hn::Set(DD(), b), hn::PromoteTo(DD(), a)));
}
#elif !HWY_HAVE_FLOAT64
// Targets without double lanes (WebAssembly's SIMD128, 32-bit Arm): whole
// float vectors, the steps in double precision lane by lane.
using DF = hn::ScalableTag<float>;
using DI = hn::RebindToSigned<DF>;
using VF = hn::Vec<DF>;
using VI = hn::Vec<DI>;

// float(double(a) + b) in every lane.
HWY_INLINE VF AddInDouble(VF a, double b) {
  const DF df;
  HWY_ALIGN float lanes[hn::MaxLanes(df)];
  hn::Store(a, df, lanes);
  for (size_t i = 0; i < hn::Lanes(df); ++i) lanes[i] = static_cast<float>(static_cast<double>(lanes[i]) + b);
  return hn::Load(df, lanes);
}

// float(b - double(a)) in every lane.
HWY_INLINE VF SubtractInDouble(double b, VF a) {
  const DF df;
  HWY_ALIGN float lanes[hn::MaxLanes(df)];
  hn::Store(a, df, lanes);
  for (size_t i = 0; i < hn::Lanes(df); ++i) lanes[i] = static_cast<float>(b - static_cast<double>(lanes[i]));
  return hn::Load(df, lanes);
}
#else
// Whole float vectors; the steps in double precision take each half of
// one as a double vector.
using DF = hn::ScalableTag<float>;
using DH = hn::Half<DF>;
using DD = hn::Rebind<double, DH>;
using DI = hn::RebindToSigned<DF>;
using VF = hn::Vec<DF>;
using VI = hn::Vec<DI>;

// float(double(a) + b) in every lane.
HWY_INLINE VF AddInDouble(VF a, double b) {
  const DF df;
  const DH dh;
  const DD dd;
  const auto vb = hn::Set(dd, b);
  const auto lower = hn::DemoteTo(dh, hn::Add(hn::PromoteTo(dd, hn::LowerHalf(dh, a)), vb));
  const auto upper = hn::DemoteTo(dh, hn::Add(hn::PromoteTo(dd, hn::UpperHalf(dh, a)), vb));
  return hn::Combine(df, upper, lower);
}

// float(b - double(a)) in every lane.
HWY_INLINE VF SubtractInDouble(double b, VF a) {
  const DF df;
  const DH dh;
  const DD dd;
  const auto vb = hn::Set(dd, b);
  const auto lower = hn::DemoteTo(dh, hn::Sub(vb, hn::PromoteTo(dd, hn::LowerHalf(dh, a))));
  const auto upper = hn::DemoteTo(dh, hn::Sub(vb, hn::PromoteTo(dd, hn::UpperHalf(dh, a))));
  return hn::Combine(df, upper, lower);
}
#endif

// AngleIndex: the step of an angle, folded once by a whole turn; lanes out
// of the fold's reach set *rare and give index 0.
HWY_INLINE VI AngleIndexV(VF radians, bool* rare) {
  const DF df;
  const DI di;
  const VF steps = hn::Mul(radians, hn::Set(df, kStepsPerRadian));
  const auto inRange = hn::And(steps > hn::Set(df, -2147483520.0f), steps < hn::Set(df, 2147483520.0f));
  VI i = hn::ConvertTo(di, hn::IfThenElseZero(inRange, steps));
  const VI turn = hn::Set(di, kAngleSteps);
  const VI zero = hn::Zero(di);
  i = hn::IfThenElse(i < zero, hn::Add(i, turn), hn::IfThenElse(i > hn::Sub(turn, hn::Set(di, 1)), hn::Sub(i, turn), i));
  const auto outside = hn::Or(i < zero, i > hn::Sub(turn, hn::Set(di, 1)));
  if (!hn::AllFalse(di, outside)) *rare = true;
  // Rare lanes read entry 0 until the step is redone by the scalar stage.
  return hn::IfThenZeroElse(hn::Or(outside, hn::Not(hn::RebindMask(di, inRange))), i);
}

// Table reads lane by lane through plain loads: with the passes below
// keeping many vectors in flight, these measured faster than hardware
// gathers (on AMD Zen processors in particular) and read the same entries.
HWY_INLINE VF TableAt(const float* table, VI index) {
  const DF df;
  const DI di;
  HWY_ALIGN int32_t at[hn::MaxLanes(di)];
  HWY_ALIGN float values[hn::MaxLanes(df)];
  hn::Store(index, di, at);
  KeepStored(at);
  for (size_t k = 0; k < hn::Lanes(df); ++k) values[k] = table[at[k]];
  return hn::Load(df, values);
}
// The arctangent lookup's step index (entries are below 2^15). AVX-512
// reads it with one gather of 32-bit words at the entries' byte offsets
// (the table has spare entries after the last one), which measured faster
// there than lane by lane; the other targets read lane by lane.
HWY_INLINE VI LookupAt(const int16_t* table, VI index) {
  const DI di;
#if HWY_TARGET <= HWY_AVX3
  const VI words = hn::GatherOffset(di, reinterpret_cast<const int32_t*>(table), hn::Add(index, index));
  return hn::And(words, hn::Set(di, 0xFFFF));
#else
  HWY_ALIGN int32_t at[hn::MaxLanes(di)];
  HWY_ALIGN int32_t steps[hn::MaxLanes(di)];
  hn::Store(index, di, at);
  KeepStored(at);
  for (size_t k = 0; k < hn::Lanes(di); ++k) steps[k] = static_cast<uint16_t>(table[at[k]]);
  return hn::Load(di, steps);
#endif
}


// Lanes whose ratio r (v = r * 4000) takes the lookup with none of
// FastAtan2's special answers: r from the first step's tangent up to
// below the last one's, and a ratio index inside the lookup (v is a whole
// number there, so the index is v itself). Not true for NaN, so also not
// where n and d are both 0 or d alone is.
HWY_INLINE hn::Mask<DF> Regular(VF r, VF v) {
  const DF df;
  return hn::And(hn::And(r >= hn::Set(df, g_tanTable[1]), r < hn::Set(df, g_tanTable[kQuarterSteps - 1])),
                 v <= hn::Set(df, static_cast<float>(kAtanLookupSize - 1)));
}

// The ratio index floor(v + 0.5) of regular lanes.
HWY_INLINE VI RatioIndex(VF v) {
  const DF df;
  const DI di;
  const VI whole = hn::ConvertTo(di, v);
  const VF rest = hn::Sub(v, hn::ConvertTo(df, whole));
  return hn::Add(whole, hn::IfThenElseZero(hn::RebindMask(di, rest >= hn::Set(df, 0.5f)), hn::Set(di, 1)));
}

// FastAtan2(n, d). kSign 1 is for numerators above 0 in every lane (or
// lanes whose result is not used), 0 for any.
template <int kSign>
HWY_INLINE VF FastAtan2V(VF n, VF d) {
  const DF df;
  const DI di;
  const VF zero = hn::Zero(df);
  const VF pi = hn::Set(df, kPi);
  const VF halfPi = hn::Set(df, kPi * 0.5f);
  const auto dPos = d > zero;
  const VF r = hn::Abs(hn::Div(n, d));
  // The ratio index trunc(double(r * 4000) + 0.5) is floor(v + 0.5) of the
  // float v = r * 4000, exact in float below 2^24 (larger lanes are
  // answered before it is used).
  const VF v = hn::Mul(r, hn::Set(df, kRatioScale));
  if (hn::AllTrue(df, Regular(r, v))) {
    const VF a = hn::Mul(hn::ConvertTo(df, LookupAt(g_atanLookup, RatioIndex(v))), hn::Set(df, kStepAngle));
    if (kSign > 0) return hn::IfThenElse(dPos, a, hn::Sub(pi, a));
    const auto nPos = n > zero;
    return hn::IfThenElse(nPos, hn::IfThenElse(dPos, a, hn::Sub(pi, a)),
                          hn::IfThenElse(dPos, hn::Neg(a), hn::Sub(a, pi)));
  }
  const VF vc = hn::IfThenElse(v < hn::Set(df, 16777216.0f), v, zero);
  const VI whole = hn::ConvertTo(di, vc);
  const VF rest = hn::Sub(vc, hn::ConvertTo(df, whole));
  const VI k = hn::Add(whole, hn::IfThenElseZero(hn::RebindMask(di, rest >= hn::Set(df, 0.5f)), hn::Set(di, 1)));
  const VI kc = hn::Min(hn::Max(k, hn::Zero(di)), hn::Set(di, kAtanLookupSize - 1));
  // g_quadrantAngle[q][step] from the step's angle a: a - pi, -a, pi - a
  // or a for q = 0..3, the operations that filled the table.
  const VF a = hn::Mul(hn::ConvertTo(df, LookupAt(g_atanLookup, kc)), hn::Set(df, kStepAngle));
  VF result, side, axis;
  if (kSign > 0) {
    result = hn::IfThenElse(dPos, a, hn::Sub(pi, a));
    side = halfPi;
    axis = hn::IfThenElseZero(hn::Not(dPos), pi);
  } else {
    const auto nPos = n > zero;
    result = hn::IfThenElse(nPos, hn::IfThenElse(dPos, a, hn::Sub(pi, a)),
                            hn::IfThenElse(dPos, hn::Neg(a), hn::Sub(a, pi)));
    side = hn::IfThenElse(nPos, halfPi, hn::Neg(halfPi));
    axis = hn::IfThenElse(dPos, zero, hn::IfThenElse(nPos, pi, hn::Neg(pi)));
  }
  result = hn::IfThenElse(hn::RebindMask(df, k > hn::Set(di, kAtanLookupSize - 1)), side, result);
  result = hn::IfThenElse(r >= hn::Set(df, g_tanTable[kQuarterSteps - 1]), side, result);
  result = hn::IfThenElse(r < hn::Set(df, g_tanTable[1]), axis, result);
  result = hn::IfThenElse(hn::IsNaN(r), r, result);
  if (kSign == 0) {
    result = hn::IfThenElse(n == zero, hn::IfThenElse(dPos, zero, pi), result);
    side = hn::IfThenElse(n == zero, zero, side);
  }
  return hn::IfThenElse(d == zero, side, result);
}

// The index of FastAtan2(n, d)'s result in g_atanResultAngle: the same
// tests as FastAtan2V, selecting indices instead of values. kSign 1 is for
// numerators above 0 in every lane, -1 below 0 in every lane (the tests on
// the numerator's sign then fold away), 0 for any.
template <int kSign>
HWY_INLINE VI FastAtan2IndexV(VF n, VF d) {
  const DF df;
  const DI di;
  const VF zero = hn::Zero(df);
  const auto dPos = hn::RebindMask(di, d > zero);
  const VF r = hn::Abs(hn::Div(n, d));
  const VI quarter = hn::IfThenElseZero(dPos, hn::Set(di, kQuarterSteps));
  const VF v = hn::Mul(r, hn::Set(df, kRatioScale));
  if (hn::AllTrue(df, Regular(r, v))) {
    const VI step = LookupAt(g_atanLookup, RatioIndex(v));
    if (kSign > 0) {
      return hn::Add(step, hn::IfThenElse(dPos, hn::Set(di, 3 * kQuarterSteps), hn::Set(di, 2 * kQuarterSteps)));
    }
    if (kSign < 0) return hn::Add(quarter, step);
    const auto nPos = hn::RebindMask(di, n > zero);
    return hn::Add(hn::Add(hn::IfThenElseZero(nPos, hn::Set(di, 2 * kQuarterSteps)), quarter), step);
  }
  const VF vc = hn::IfThenElse(v < hn::Set(df, 16777216.0f), v, zero);
  const VI whole = hn::ConvertTo(di, vc);
  const VF rest = hn::Sub(vc, hn::ConvertTo(df, whole));
  const VI k = hn::Add(whole, hn::IfThenElseZero(hn::RebindMask(di, rest >= hn::Set(df, 0.5f)), hn::Set(di, 1)));
  const VI kc = hn::Min(hn::Max(k, hn::Zero(di)), hn::Set(di, kAtanLookupSize - 1));
  const VI step = LookupAt(g_atanLookup, kc);
  const VI zeroResult = hn::Set(di, kAtanZeroResult);
  const VI piResult = hn::Set(di, kAtanPiResult);
  const VI halfPiResult = hn::Set(di, kAtanHalfPiResult);
  const VI minusHalfPiResult = hn::Set(di, kAtanMinusHalfPiResult);
  const VI minusPiResult = hn::Set(di, kAtanMinusPiResult);
  VI result, side, axis;
  if (kSign > 0) {
    result = hn::Add(hn::Add(hn::Set(di, 2 * kQuarterSteps), quarter), step);
    side = halfPiResult;
    axis = hn::IfThenElse(dPos, zeroResult, piResult);
  } else if (kSign < 0) {
    result = hn::Add(quarter, step);
    side = minusHalfPiResult;
    axis = hn::IfThenElse(dPos, zeroResult, minusPiResult);
  } else {
    const auto nPos = hn::RebindMask(di, n > zero);
    result = hn::Add(hn::Add(hn::IfThenElseZero(nPos, hn::Set(di, 2 * kQuarterSteps)), quarter), step);
    side = hn::IfThenElse(nPos, halfPiResult, minusHalfPiResult);
    axis = hn::IfThenElse(dPos, zeroResult, hn::IfThenElse(nPos, piResult, minusPiResult));
  }
  result = hn::IfThenElse(k > hn::Set(di, kAtanLookupSize - 1), side, result);
  result = hn::IfThenElse(hn::RebindMask(di, r >= hn::Set(df, g_tanTable[kQuarterSteps - 1])), side, result);
  result = hn::IfThenElse(hn::RebindMask(di, r < hn::Set(df, g_tanTable[1])), axis, result);
  result = hn::IfThenElse(hn::RebindMask(di, hn::IsNaN(r)), hn::Set(di, kAtanNaNResult), result);
  if (kSign == 0) {
    const auto nZero = hn::RebindMask(di, n == zero);
    result = hn::IfThenElse(nZero, hn::IfThenElse(dPos, zeroResult, piResult), result);
    side = hn::IfThenElse(nZero, zeroResult, side);
  }
  // d == 0 (n is not 0 where kSign is not 0): the side.
  return hn::IfThenElse(hn::RebindMask(di, d == zero), side, result);
}

// first[index] and second[index] of two tables by result index. Where a
// vector's indices lie within two vectors' width of their least (the
// angles of neighbouring points are close), they are picked from two
// windows of each table in registers; otherwise read lane by lane.
// SIMD128 always reads lane by lane: there the window's test and picks
// cost more than the four pairs of reads (a rectilinear view's table
// rebuilt in half the time without them).
HWY_INLINE void PairAt(const float* first, const float* second, VI index, VF* a, VF* b) {
  const DF df;
  const DI di;
#if HWY_TARGET == HWY_WASM
  {
    HWY_ALIGN int32_t at[hn::MaxLanes(di)];
    HWY_ALIGN float va[hn::MaxLanes(df)];
    HWY_ALIGN float vb[hn::MaxLanes(df)];
    hn::Store(index, di, at);
    KeepStored(at);
    for (size_t k = 0; k < hn::Lanes(df); ++k) {
      va[k] = first[at[k]];
      vb[k] = second[at[k]];
    }
    *a = hn::Load(df, va);
    *b = hn::Load(df, vb);
    return;
  }
#endif
  const int lanes = static_cast<int>(hn::Lanes(df));
  const int32_t base = hn::GetLane(hn::MinOfLanes(di, index));
  const VI offset = hn::Sub(index, hn::Set(di, base));
  if (hn::AllTrue(di, offset < hn::Set(di, 2 * lanes))) {
    const auto pick = hn::IndicesFromVec(df, hn::And(offset, hn::Set(di, lanes - 1)));
    const auto upper = hn::RebindMask(df, hn::TestBit(offset, hn::Set(di, lanes)));
    *a = hn::IfThenElse(upper, hn::TableLookupLanes(hn::LoadU(df, first + base + lanes), pick),
                        hn::TableLookupLanes(hn::LoadU(df, first + base), pick));
    *b = hn::IfThenElse(upper, hn::TableLookupLanes(hn::LoadU(df, second + base + lanes), pick),
                        hn::TableLookupLanes(hn::LoadU(df, second + base), pick));
    return;
  }
  *a = TableAt(first, index);
  *b = TableAt(second, index);
}

// The lane code pays on AVX2 and AVX-512 (eight or sixteen float lanes)
// and on WebAssembly's SIMD128, whose scalar code is slow (table rebuilds
// took about twice as long there with the scalar stages); other narrow
// targets run the scalar stages.
#if (HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2) || HWY_TARGET == HWY_WASM
constexpr bool kWideLanes = true;
#else
constexpr bool kWideLanes = false;
#endif

// The sphere stage in four passes over a block of points (the two
// colatitude lookups, the first arctangent, its lookups and the turn, the
// second arctangent): each pass is a short chain per vector with
// independent vectors side by side, so that the processor overlaps many
// vectors' gathers and divisions instead of waiting on one long chain per
// vector.
void SphereRow(const float* phi, const float* y, int n, const float* m, float d, float* outX, float* outY) {
  if (!kLittleEndian || !kWideLanes) {
    SphereRowReference(phi, y, n, m, d, outX, outY);
    return;
  }
  const DF df;
  const DI di;
  const int lanes = static_cast<int>(hn::Lanes(df));
  const VF zero = hn::Zero(df);
  const VF one = hn::Set(df, 1.0f);
  const VF pi = hn::Set(df, kPi);
  const VF halfPi = hn::Set(df, kPi * 0.5f);
  const float inverse = 1.0f / d;
  const VF vinv = hn::Set(df, inverse);
  const VF vd = hn::Set(df, d);
  const VF m0 = hn::Set(df, m[0]), m1 = hn::Set(df, m[1]), m2 = hn::Set(df, m[2]);
  const VF m3 = hn::Set(df, m[3]), m4 = hn::Set(df, m[4]), m5 = hn::Set(df, m[5]);
  const VF m6 = hn::Set(df, m[6]), m7 = hn::Set(df, m[7]), m8 = hn::Set(df, m[8]);
  constexpr int kBlock = 128;
  HWY_ALIGN float bx[kBlock], bz[kBlock], bf[kBlock], brho[kBlock];
  HWY_ALIGN int32_t balpha[kBlock];
  bool rare[kBlock];
  int i = 0;
  for (; i + lanes <= n; i += kBlock) {
    const int count = std::min(kBlock, (n - i) / lanes * lanes);
    for (int k = 0; k < count; k += lanes) {
      VF p = hn::LoadU(df, phi + i + k);
      // Colatitude: float(double(-(y / d)) + pi / 2).
      VF theta = AddInDouble(hn::Neg(hn::Mul(hn::LoadU(df, y + i + k), vinv)), stage_math::kPiDouble / 2.0);
      const auto negative = theta < zero;
      theta = hn::IfThenElse(negative, hn::Neg(theta), theta);
      p = hn::IfThenElse(negative, hn::Add(p, pi), p);
      // double(theta) > pi exactly when theta >= float(pi), which lies above pi.
      const auto beyond = theta >= pi;
      const VF folded = SubtractInDouble(2.0 * stage_math::kPiDouble, theta);
      theta = hn::IfThenElse(beyond, folded, theta);
      p = hn::IfThenElse(beyond, hn::Add(p, pi), p);
      bool r = false;
      const VI it = AngleIndexV(theta, &r);
      const VI ip = AngleIndexV(p, &r);
      rare[k] = r;
      const VF sit = TableAt(g_sinTable, it);
      const VF Z = TableAt(g_cosTable, it);
      const VF X = hn::Mul(TableAt(g_sinTable, ip), sit);
      const VF F = hn::Mul(sit, TableAt(g_cosTable, ip));
      hn::Store(X, df, bx + k);
      hn::Store(Z, df, bz + k);
      hn::Store(F, df, bf + k);
      hn::Store(hn::Sqrt(hn::Add(hn::Mul(Z, Z), hn::Mul(X, X))), df, brho + k);
    }
    // The turned point (t0, t1, t2) replaces (X, Z, F) and r replaces rho.
    for (int k = 0; k < count; k += lanes) {
      const VF F = hn::Load(df, bf + k);
      const VF rho = hn::Load(df, brho + k);
      const VF alpha = hn::IfThenElse(F == zero, halfPi, FastAtan2V<1>(rho, F));
      bool r = false;
      hn::Store(AngleIndexV(alpha, &r), di, balpha + k);
      rare[k] = rare[k] || r;
    }
    for (int k = 0; k < count; k += lanes) {
      const VF X = hn::Load(df, bx + k);
      const VF Z = hn::Load(df, bz + k);
      const VF F = hn::Load(df, bf + k);
      const VF rho = hn::Load(df, brho + k);
      const VI ia = hn::Load(di, balpha + k);
      const auto hasRho = hn::Not(rho == zero); // true for NaN, as in C++
      const VF s = hn::Div(TableAt(g_sinTable, ia), rho);
      const VF v0 = hn::IfThenElseZero(hasRho, hn::Mul(X, s));
      const VF v1 = hn::IfThenElseZero(hasRho, hn::Mul(Z, s));
      const VF v2 = hn::IfThenElse(hasRho, TableAt(g_cosTable, ia), hn::IfThenElse(F >= zero, one, hn::Neg(one)));
      const VF t0 = hn::Add(hn::Add(hn::Mul(m0, v0), hn::Mul(m3, v1)), hn::Mul(m6, v2));
      const VF t1 = hn::Add(hn::Add(hn::Mul(m1, v0), hn::Mul(m4, v1)), hn::Mul(m7, v2));
      const VF t2 = hn::Add(hn::Add(hn::Mul(m2, v0), hn::Mul(m5, v1)), hn::Mul(m8, v2));
      hn::Store(t0, df, bx + k);
      hn::Store(t1, df, bz + k);
      hn::Store(t2, df, bf + k);
      hn::Store(hn::Sqrt(hn::Add(hn::Mul(t0, t0), hn::Mul(t1, t1))), df, brho + k);
    }
    for (int k = 0; k < count; k += lanes) {
      const VF t0 = hn::Load(df, bx + k);
      const VF t1 = hn::Load(df, bz + k);
      const VF t2 = hn::Load(df, bf + k);
      const VF r = hn::Load(df, brho + k);
      const VF beta = hn::IfThenElse(t2 == zero, halfPi, FastAtan2V<1>(r, t2));
      const VF scale = hn::Mul(hn::Div(vd, r), beta);
      const auto hasR = hn::Not(r == zero);
      hn::StoreU(hn::IfThenElseZero(hasR, hn::Mul(t0, scale)), df, outX + i + k);
      hn::StoreU(hn::IfThenElseZero(hasR, hn::Mul(t1, scale)), df, outY + i + k);
    }
    // Vectors with a lane out of the lookups' reach: the scalar stage.
    for (int k = 0; k < count; k += lanes) {
      if (rare[k]) SphereRowReference(phi + i + k, y + i + k, lanes, m, d, outX + i + k, outY + i + k);
    }
    if (count < kBlock) {
      i += count;
      break;
    }
  }
  SphereRowReference(phi + i, y + i, n - i, m, d, outX + i, outY + i);
}

// The colatitude's sine and cosine by the arctangent's result index.
HWY_INLINE void ColatitudeV(VF vfy, float fy, VF radius, const RectilinearRowTables& t, VF* sit, VF* Z) {
  const VI theta = fy > 0.0f   ? FastAtan2IndexV<1>(vfy, radius)
                   : fy < 0.0f ? FastAtan2IndexV<-1>(vfy, radius)
                               : FastAtan2IndexV<0>(vfy, radius);
  PairAt(t.colatitudeSin, t.colatitudeCos, theta, sit, Z);
}

void ColatitudeRow(float fy, const float* radius, int n, const RectilinearRowTables& t, float* outSin,
                   float* outCos) {
  const DF df;
  const int lanes = static_cast<int>(hn::Lanes(df));
  int i = 0;
  if (kWideLanes) {
    const VF vfy = hn::Set(df, fy);
    for (; i + lanes <= n; i += lanes) {
      VF sit, Z;
      ColatitudeV(vfy, fy, hn::LoadU(df, radius + i), t, &sit, &Z);
      hn::StoreU(sit, df, outSin + i);
      hn::StoreU(Z, df, outCos + i);
    }
  }
  ColatitudeRowReference(fy, radius + i, n - i, t, outSin + i, outCos + i);
}

// Both stages of a rectilinear view in four passes over a block of
// points, as SphereRow. The forward output enters only through its
// arctangent's result index, which reads the colatitude's sine and cosine
// from the view's table; the longitude's are the column's; the angle
// alpha reads its step's sine and cosine by result index too.
void RectilinearRow(float fy, const float* radius, const float* phi, const float* sinPhi, const float* cosPhi, int n,
                    const RectilinearRowTables& t, float* outX, float* outY) {
  if (!kLittleEndian || !kWideLanes) {
    RectilinearRowReference(fy, radius, phi, sinPhi, cosPhi, n, t, outX, outY);
    return;
  }
  const DF df;
  const DI di;
  const int lanes = static_cast<int>(hn::Lanes(df));
  const VF zero = hn::Zero(df);
  const VF one = hn::Set(df, 1.0f);
  const VF halfPi = hn::Set(df, kPi * 0.5f);
  const VF vfy = hn::Set(df, fy);
  const VF vd = hn::Set(df, t.d);
  const float* m = t.m;
  const VF m0 = hn::Set(df, m[0]), m1 = hn::Set(df, m[1]), m2 = hn::Set(df, m[2]);
  const VF m3 = hn::Set(df, m[3]), m4 = hn::Set(df, m[4]), m5 = hn::Set(df, m[5]);
  const VF m6 = hn::Set(df, m[6]), m7 = hn::Set(df, m[7]), m8 = hn::Set(df, m[8]);
  constexpr int kBlock = 128;
  HWY_ALIGN float bx[kBlock], bz[kBlock], bf[kBlock], brho[kBlock];
  HWY_ALIGN int32_t balpha[kBlock];
  bool rare[kBlock];
  int i = 0;
  for (; i + lanes <= n; i += kBlock) {
    const int count = std::min(kBlock, (n - i) / lanes * lanes);
    for (int k = 0; k < count; k += lanes) {
      VF sit, Z;
      if (t.pointSin != nullptr) {
        sit = hn::LoadU(df, t.pointSin + i + k);
        Z = hn::LoadU(df, t.pointCos + i + k);
      } else {
        ColatitudeV(vfy, fy, hn::LoadU(df, radius + i + k), t, &sit, &Z);
      }
      rare[k] = !hn::AllFalse(df, hn::IsNaN(sit));
      const VF X = hn::Mul(hn::LoadU(df, sinPhi + i + k), sit);
      const VF F = hn::Mul(sit, hn::LoadU(df, cosPhi + i + k));
      hn::Store(X, df, bx + k);
      hn::Store(Z, df, bz + k);
      hn::Store(F, df, bf + k);
      hn::Store(hn::Sqrt(hn::Add(hn::Mul(Z, Z), hn::Mul(X, X))), df, brho + k);
    }
    // The angle alpha's result index in a pass of its own: its division
    // and lookup, followed by the pair's reads, the second division and
    // the turn in one pass, made too long a chain for the processor to
    // overlap enough vectors of it (a seventh of a whole build).
    for (int k = 0; k < count; k += lanes) {
      const VF F = hn::Load(df, bf + k);
      const VF rho = hn::Load(df, brho + k);
      // rho is not negative, and where it is 0 the angle is not used.
      const VI alpha =
          hn::IfThenElse(hn::RebindMask(di, F == zero), hn::Set(di, kAtanHalfPiResult), FastAtan2IndexV<1>(rho, F));
      hn::Store(alpha, di, balpha + k);
    }
    for (int k = 0; k < count; k += lanes) {
      const VF X = hn::Load(df, bx + k);
      const VF Z = hn::Load(df, bz + k);
      const VF F = hn::Load(df, bf + k);
      const VF rho = hn::Load(df, brho + k);
      const VI alpha = hn::Load(di, balpha + k);
      VF sinAlpha, cosAlpha;
      PairAt(g_atanResultSin, g_atanResultCos, alpha, &sinAlpha, &cosAlpha);
      const auto hasRho = hn::Not(rho == zero);
      const VF s = hn::Div(sinAlpha, rho);
      const VF v0 = hn::IfThenElseZero(hasRho, hn::Mul(X, s));
      const VF v1 = hn::IfThenElseZero(hasRho, hn::Mul(Z, s));
      const VF v2 = hn::IfThenElse(hasRho, cosAlpha, hn::IfThenElse(F >= zero, one, hn::Neg(one)));
      const VF t0 = hn::Add(hn::Add(hn::Mul(m0, v0), hn::Mul(m3, v1)), hn::Mul(m6, v2));
      const VF t1 = hn::Add(hn::Add(hn::Mul(m1, v0), hn::Mul(m4, v1)), hn::Mul(m7, v2));
      const VF t2 = hn::Add(hn::Add(hn::Mul(m2, v0), hn::Mul(m5, v1)), hn::Mul(m8, v2));
      hn::Store(t0, df, bx + k);
      hn::Store(t1, df, bz + k);
      hn::Store(t2, df, bf + k);
      hn::Store(hn::Sqrt(hn::Add(hn::Mul(t0, t0), hn::Mul(t1, t1))), df, brho + k);
    }
    for (int k = 0; k < count; k += lanes) {
      const VF t0 = hn::Load(df, bx + k);
      const VF t1 = hn::Load(df, bz + k);
      const VF t2 = hn::Load(df, bf + k);
      const VF r = hn::Load(df, brho + k);
      // r is not negative, and where it is 0 the angle is not used.
      const VF beta = hn::IfThenElse(t2 == zero, halfPi, FastAtan2V<1>(r, t2));
      const VF scale = hn::Mul(hn::Div(vd, r), beta);
      const auto hasR = hn::Not(r == zero);
      VF x = hn::IfThenElseZero(hasR, hn::Mul(t0, scale));
      VF y = hn::IfThenElseZero(hasR, hn::Mul(t1, scale));
      for (int s = 0; s < t.tailSteps; ++s) {
        switch (t.tailKind[s]) {
        case 0:
          x = hn::Mul(x, hn::Set(df, t.tailValue[s][0]));
          y = hn::Mul(y, hn::Set(df, t.tailValue[s][1]));
          break;
        case 1: x = hn::Add(x, hn::Set(df, t.tailValue[s][0])); break;
        default: y = hn::Add(y, hn::Set(df, t.tailValue[s][0])); break;
        }
      }
      hn::StoreU(x, df, outX + i + k);
      hn::StoreU(y, df, outY + i + k);
    }
    // Vectors with a colatitude outside [0, pi]: the plain stages.
    for (int k = 0; k < count; k += lanes) {
      if (rare[k]) {
        RectilinearRowReference(fy, radius + i + k, phi + i + k, sinPhi + i + k, cosPhi + i + k, lanes, t,
                                outX + i + k, outY + i + k);
      }
    }
    if (count < kBlock) {
      i += count;
      break;
    }
  }
  RectilinearRowReference(fy, radius + i, phi + i, sinPhi + i, cosPhi + i, n - i, t, outX + i, outY + i);
}

} // namespace HWY_NAMESPACE
} // namespace oru_rows
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace oru_rows {
HWY_EXPORT(SphereRow);
HWY_EXPORT(RectilinearRow);
HWY_EXPORT(ColatitudeRow);
} // namespace oru_rows

namespace {
// The references until the first use chooses the CPU's variants.
ViewMapperRowLoops g_rowLoops{SphereRowReference, RectilinearRowReference, ColatitudeRowReference};
std::once_flag g_rowLoopsChosen;

// Unqualified names: a build for one target turns the dispatch into the
// target's namespace inside oru_rows.
ViewMapperRowLoops DispatchedRowLoops() {
  using namespace oru_rows;
  return ViewMapperRowLoops{HWY_DYNAMIC_DISPATCH(SphereRow), HWY_DYNAMIC_DISPATCH(RectilinearRow),
                            HWY_DYNAMIC_DISPATCH(ColatitudeRow)};
}
} // namespace

ViewMapperRowLoops ReferenceViewMapperRowLoops() {
  return ViewMapperRowLoops{SphereRowReference, RectilinearRowReference, ColatitudeRowReference};
}

void FillColatitudeTable(float d, float* colatitudeSin, float* colatitudeCos) {
  const float inverse = 1.0f / d;
  for (int j = 0; j < kAtanResults; ++j) {
    ColatitudeSinCos(d, inverse, g_atanResultAngle[j], &colatitudeSin[j], &colatitudeCos[j]);
  }
  for (int j = kAtanResults; j < kAtanResultsPadded; ++j) colatitudeSin[j] = colatitudeCos[j] = 0.0f;
}

ViewMapperRowLoops ChosenTargetViewMapperRowLoops() {
  ChooseSimdTarget();
  return DispatchedRowLoops();
}

const ViewMapperRowLoops& ActiveViewMapperRowLoops() {
  std::call_once(g_rowLoopsChosen, [] {
    ChooseSimdTarget();
    g_rowLoops = DispatchedRowLoops();
  });
  return g_rowLoops;
}
#endif
