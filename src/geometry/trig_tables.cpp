#include "geometry/trig_tables.h"

#include <cmath>
#include <mutex>

float g_angleTable[kAngleSteps];
float g_sinTable[kAngleSteps];
float g_cosTable[kAngleSteps];
float g_tanTable[kAngleSteps];
float g_quadrantAngle[4][kAngleSteps / 4];
int32_t g_atanStepBound[kAngleSteps];
int16_t* g_atanLookup = nullptr;
std::atomic<bool> g_geometryTablesReady{false};

namespace {

// The arctangent lookup lives in zero-initialised static storage: the pages
// are only touched when the table is filled.
int16_t s_atanLookupStorage[kAtanLookupSize];
std::once_flag s_fillOnce;

constexpr int kQuarterSteps = kAngleSteps / 4;

// Scaled tangent bound of a ratio: trunc(double(r * 4000) + 0.5).
int32_t RatioIndex(float ratio) { return static_cast<int32_t>(static_cast<double>(ratio * kRatioScale) + 0.5); }

void FillTables() {
  int32_t previousBound = 0;
  for (int i = 0; i < kAngleSteps; ++i) {
    float a = static_cast<float>(i) * kStepAngle;
    g_angleTable[i] = a;
    g_sinTable[i] = std::sin(a);
    g_cosTable[i] = std::cos(a);
    g_tanTable[i] = std::tan(a);
    if (i < kQuarterSteps) {
      g_quadrantAngle[0][i] = a - kPi;
      g_quadrantAngle[1][i] = -a;
      g_quadrantAngle[2][i] = kPi - a;
      g_quadrantAngle[3][i] = a;
      int32_t bound = RatioIndex(std::tan(a));
      g_atanStepBound[i] = bound;
      if (bound > previousBound) {
        // Ratios in [previous bound, bound) belong to the step before this one.
        for (int32_t k = previousBound; k < bound && k < kAtanLookupSize; ++k) {
          s_atanLookupStorage[k] = static_cast<int16_t>(i - 1);
        }
        previousBound = bound;
      }
    } else if (i == kQuarterSteps) {
      g_atanStepBound[i] = 4000000;
    } else {
      g_atanStepBound[i] = 0;
    }
  }
  g_atanLookup = s_atanLookupStorage;
}

} // namespace

void InitGeometryTables() {
  // A second caller blocks in call_once until the first has filled the
  // tables; the flag is published only after the last entry is written.
  std::call_once(s_fillOnce, [] {
    FillTables();
    g_geometryTablesReady.store(true, std::memory_order_release);
  });
}

int AngleIndex(float radians) {
  float steps = radians * kStepsPerRadian;
  // Out-of-domain inputs (non-finite, or far beyond a turn) must not index
  // past the tables: they are reduced to a whole number of turns.
  if (!(steps > -2147483520.0f && steps < 2147483520.0f)) return 0;
  int i = static_cast<int>(steps);
  if (i < 0) {
    i += kAngleSteps;
  } else if (i >= kAngleSteps) {
    i -= kAngleSteps;
  }
  if (i < 0 || i >= kAngleSteps) {
    i %= kAngleSteps;
    if (i < 0) i += kAngleSteps;
  }
  return i;
}

float FastAtan2(float n, float d) {
  constexpr float kHalfPi = kPi * 0.5f;
  if (d == 0.0f) {
    if (n == 0.0f) return 0.0f;
    return n > 0.0f ? kHalfPi : -kHalfPi;
  }
  if (n == 0.0f) return d > 0.0f ? 0.0f : kPi;
  float r = std::fabs(n / d);
  int q = 2 * (n > 0.0f ? 1 : 0) + (d > 0.0f ? 1 : 0);
  if (std::isnan(r)) return r; // both infinite or NaN: no direction
  if (r < g_tanTable[1]) {
    static const float kAxis[4] = {-kPi, 0.0f, kPi, 0.0f};
    return kAxis[q];
  }
  if (r >= g_tanTable[kQuarterSteps - 1]) return q < 2 ? -kHalfPi : kHalfPi;
  int32_t k = RatioIndex(r);
  if (k >= kAtanLookupSize) return q < 2 ? -kHalfPi : kHalfPi;
  return g_quadrantAngle[q][g_atanLookup[k]];
}

float FastAtan(float t) {
  if (std::isnan(t)) return t;
  double scaled = static_cast<double>(std::fabs(t) * kRatioScale) + 0.5;
  int i = kQuarterSteps;
  if (scaled < static_cast<double>(kAtanLookupSize)) i = g_atanLookup[static_cast<int32_t>(scaled)];
  if (t >= 0.0f) return g_angleTable[i];
  return g_angleTable[(kAngleSteps - i) % kAngleSteps];
}

void MakeRotationMatrix(float a0, float a1, float a2, float m[9]) {
  int i0 = AngleIndex(a0);
  int i1 = AngleIndex(a1);
  int i2 = AngleIndex(a2);
  float s0 = g_sinTable[i0], c0 = g_cosTable[i0];
  float s1 = g_sinTable[i1], c1 = g_cosTable[i1];
  float s2 = g_sinTable[i2], c2 = g_cosTable[i2];
  m[0] = c1 * c2;
  m[1] = s2;
  m[2] = -s1 * c2;
  m[3] = s0 * s1 - c0 * c1 * s2;
  m[4] = c0 * c2;
  m[5] = c0 * s1 * s2 + s0 * c1;
  m[6] = s0 * c1 * s2 + c0 * s1;
  m[7] = -s0 * c2;
  m[8] = c0 * c1 - s0 * s1 * s2;
}
