// The view mapper's row loops: the scalar references and their SIMD
// variants, compiled for every Highway target (foreach_target). The SIMD
// code follows the scalar stages operation by operation: the same float
// operations in the same order (no fused multiply-add), table reads as
// gathers, the stages' early returns as selections in reverse order, and
// the two steps the stages take in double precision (the colatitude and
// the fold of a colatitude beyond a half turn) in double lanes. Lanes
// whose angle index would need more than one fold by a whole turn (angles
// beyond two turns) take the scalar stage for their whole step.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "geometry/view_mapper_rows.cpp"
#include "hwy/foreach_target.h" // IWYU pragma: keep
#include "hwy/highway.h"

#include <mutex>

#include "geometry/stage_math.h"
#include "platform/byte_order.h"
#include "geometry/view_mapper_rows.h"

#ifndef ORU_VIEW_MAPPER_ROWS_ONCE
#define ORU_VIEW_MAPPER_ROWS_ONCE
namespace {

void RectilinearYReference(float fy, const float* radius, int n, float d, float* outY) {
  for (int i = 0; i < n; ++i) outY[i] = stage_math::RectilinearY(fy, radius[i], d);
}

void SphereRowReference(const float* phi, const float* y, int n, const float* m, float d, float* outX, float* outY) {
  const float inverse = 1.0f / d;
  for (int i = 0; i < n; ++i) {
    stage_math::EquidistantPoint(phi[i], stage_math::Colatitude(y[i], inverse), m, d, &outX[i], &outY[i]);
  }
}


} // namespace
#endif

HWY_BEFORE_NAMESPACE();
namespace oru_rows {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Float lanes as many as double lanes, so that a float vector promotes to
// one double vector and back.
using DD = hn::ScalableTag<double>;
using DF = hn::Rebind<float, DD>;
using DI = hn::RebindToSigned<DF>;
using VF = hn::Vec<DF>;
using VI = hn::Vec<DI>;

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

HWY_INLINE VF TableAt(const float* table, VI index) { return hn::GatherIndex(DF(), table, index); }

// FastAtan2(n, d).
HWY_INLINE VF FastAtan2V(VF n, VF d) {
  const DF df;
  const DI di;
  const VF zero = hn::Zero(df);
  const VF pi = hn::Set(df, kPi);
  const VF halfPi = hn::Set(df, kPi * 0.5f);
  const auto nPos = n > zero;
  const auto dPos = d > zero;
  const VF r = hn::Abs(hn::Div(n, d));
  const VI q = hn::Add(hn::IfThenElseZero(hn::RebindMask(di, nPos), hn::Set(di, 2 * kQuarterSteps)),
                       hn::IfThenElseZero(hn::RebindMask(di, dPos), hn::Set(di, kQuarterSteps)));
  // The ratio index trunc(double(r * 4000) + 0.5) is floor(v + 0.5) of the
  // float v = r * 4000, exact in float below 2^24 (larger lanes are
  // answered before it is used).
  const VF v = hn::Mul(r, hn::Set(df, kRatioScale));
  const VF vc = hn::IfThenElse(v < hn::Set(df, 16777216.0f), v, zero);
  const VI whole = hn::ConvertTo(di, vc);
  const VF rest = hn::Sub(vc, hn::ConvertTo(df, whole));
  const VI k = hn::Add(whole, hn::IfThenElseZero(hn::RebindMask(di, rest >= hn::Set(df, 0.5f)), hn::Set(di, 1)));
  const VI kc = hn::Min(hn::Max(k, hn::Zero(di)), hn::Set(di, kAtanLookupSize - 1));
  // Two-byte lookup entries from 32-bit reads (the lookup ends in spare entries).
  const VI step = hn::And(hn::GatherOffset(di, reinterpret_cast<const int32_t*>(g_atanLookup), hn::Add(kc, kc)),
                          hn::Set(di, 0xFFFF));
  VF result = TableAt(&g_quadrantAngle[0][0], hn::Add(q, step));
  const VF side = hn::IfThenElse(nPos, halfPi, hn::Neg(halfPi));
  result = hn::IfThenElse(hn::RebindMask(df, k > hn::Set(di, kAtanLookupSize - 1)), side, result);
  result = hn::IfThenElse(r >= hn::Set(df, g_tanTable[kQuarterSteps - 1]), side, result);
  const VF axis = hn::IfThenElse(dPos, zero, hn::IfThenElse(nPos, pi, hn::Neg(pi)));
  result = hn::IfThenElse(r < hn::Set(df, g_tanTable[1]), axis, result);
  result = hn::IfThenElse(hn::IsNaN(r), r, result);
  result = hn::IfThenElse(n == zero, hn::IfThenElse(dPos, zero, pi), result);
  const VF onAxis = hn::IfThenElse(n == zero, zero, side);
  return hn::IfThenElse(d == zero, onAxis, result);
}

// Lane-wise table reads pay only where the CPU gathers in hardware (AVX2
// and AVX-512); elsewhere emulated gathers are slower than the scalar
// stages, which these targets run instead.
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
constexpr bool kHardwareGather = true;
#else
constexpr bool kHardwareGather = false;
#endif

void RectilinearY(float fy, const float* radius, int n, float d, float* outY) {
  if (!kHardwareGather) {
    RectilinearYReference(fy, radius, n, d, outY);
    return;
  }
  const DF df;
  const int lanes = static_cast<int>(hn::Lanes(df));
  const VF vfy = hn::Set(df, fy);
  const VF vd = hn::Set(df, d);
  int i = 0;
  for (; i + lanes <= n; i += lanes) hn::StoreU(hn::Mul(vd, FastAtan2V(vfy, hn::LoadU(df, radius + i))), df, outY + i);
  RectilinearYReference(fy, radius + i, n - i, d, outY + i);
}

void SphereRow(const float* phi, const float* y, int n, const float* m, float d, float* outX, float* outY) {
  if (!kLittleEndian || !kHardwareGather) {
    SphereRowReference(phi, y, n, m, d, outX, outY);
    return;
  }
  const DF df;
  const DD dd;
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
  int i = 0;
  for (; i + lanes <= n; i += lanes) {
    VF p = hn::LoadU(df, phi + i);
    // Colatitude: float(double(-(y / d)) + pi / 2).
    VF theta = hn::DemoteTo(df, hn::Add(hn::PromoteTo(dd, hn::Neg(hn::Mul(hn::LoadU(df, y + i), vinv))),
                                        hn::Set(dd, stage_math::kPiDouble / 2.0)));
    const auto negative = theta < zero;
    theta = hn::IfThenElse(negative, hn::Neg(theta), theta);
    p = hn::IfThenElse(negative, hn::Add(p, pi), p);
    // double(theta) > pi exactly when theta >= float(pi), which lies above pi.
    const auto beyond = theta >= pi;
    const VF folded =
        hn::DemoteTo(df, hn::Sub(hn::Set(dd, 2.0 * stage_math::kPiDouble), hn::PromoteTo(dd, theta)));
    theta = hn::IfThenElse(beyond, folded, theta);
    p = hn::IfThenElse(beyond, hn::Add(p, pi), p);

    bool rare = false;
    const VI it = AngleIndexV(theta, &rare);
    const VI ip = AngleIndexV(p, &rare);
    const VF sit = TableAt(g_sinTable, it);
    const VF Z = TableAt(g_cosTable, it);
    const VF X = hn::Mul(TableAt(g_sinTable, ip), sit);
    const VF F = hn::Mul(sit, TableAt(g_cosTable, ip));
    const VF rho = hn::Sqrt(hn::Add(hn::Mul(Z, Z), hn::Mul(X, X)));
    const VF alpha = hn::IfThenElse(F == zero, halfPi, FastAtan2V(rho, F));
    const VI ia = AngleIndexV(alpha, &rare);
    if (rare) {
      SphereRowReference(phi + i, y + i, lanes, m, d, outX + i, outY + i);
      continue;
    }
    const auto hasRho = hn::Not(rho == zero); // true for NaN, as in C++
    const VF s = hn::Div(TableAt(g_sinTable, ia), rho);
    const VF v0 = hn::IfThenElseZero(hasRho, hn::Mul(X, s));
    const VF v1 = hn::IfThenElseZero(hasRho, hn::Mul(Z, s));
    const VF v2 = hn::IfThenElse(hasRho, TableAt(g_cosTable, ia), hn::IfThenElse(F >= zero, one, hn::Neg(one)));
    const VF t0 = hn::Add(hn::Add(hn::Mul(m0, v0), hn::Mul(m3, v1)), hn::Mul(m6, v2));
    const VF t1 = hn::Add(hn::Add(hn::Mul(m1, v0), hn::Mul(m4, v1)), hn::Mul(m7, v2));
    const VF t2 = hn::Add(hn::Add(hn::Mul(m2, v0), hn::Mul(m5, v1)), hn::Mul(m8, v2));
    const VF r = hn::Sqrt(hn::Add(hn::Mul(t0, t0), hn::Mul(t1, t1)));
    const VF beta = hn::IfThenElse(t2 == zero, halfPi, FastAtan2V(r, t2));
    const VF k = hn::Mul(hn::Div(vd, r), beta);
    const auto hasR = hn::Not(r == zero);
    hn::StoreU(hn::IfThenElseZero(hasR, hn::Mul(t0, k)), df, outX + i);
    hn::StoreU(hn::IfThenElseZero(hasR, hn::Mul(t1, k)), df, outY + i);
  }
  SphereRowReference(phi + i, y + i, n - i, m, d, outX + i, outY + i);
}

} // namespace HWY_NAMESPACE
} // namespace oru_rows
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace oru_rows {
HWY_EXPORT(RectilinearY);
HWY_EXPORT(SphereRow);
} // namespace oru_rows

namespace {
// The references until the first use chooses the CPU's variants.
ViewMapperRowLoops g_rowLoops{RectilinearYReference, SphereRowReference};
std::once_flag g_rowLoopsChosen;

ViewMapperRowLoops DispatchedRowLoops() {
  return ViewMapperRowLoops{HWY_DYNAMIC_DISPATCH(oru_rows::RectilinearY), HWY_DYNAMIC_DISPATCH(oru_rows::SphereRow)};
}
} // namespace

ViewMapperRowLoops ReferenceViewMapperRowLoops() { return ViewMapperRowLoops{RectilinearYReference, SphereRowReference}; }

ViewMapperRowLoops ChosenTargetViewMapperRowLoops() {
  hwy::GetChosenTarget().Update(hwy::SupportedTargets());
  return DispatchedRowLoops();
}

const ViewMapperRowLoops& ActiveViewMapperRowLoops() {
  std::call_once(g_rowLoopsChosen, [] {
    hwy::GetChosenTarget().Update(hwy::SupportedTargets());
    g_rowLoops = DispatchedRowLoops();
  });
  return g_rowLoops;
}
#endif
