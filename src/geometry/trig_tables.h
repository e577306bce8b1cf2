// Process-wide trigonometric lookup tables (14400 steps per turn) and the
// rotation matrix that turns the viewing sphere towards the lens.
#ifndef ORU_GEOMETRY_TRIG_TABLES_H
#define ORU_GEOMETRY_TRIG_TABLES_H

#include <atomic>
#include <cmath>
#include <cstdint>

constexpr int kAngleSteps = 14400;
constexpr float kStepAngle = 0.00043633231f;     // 2 pi / 14400
constexpr float kStepsPerRadian = 2291.8313f;    // 14400 / (2 pi)
constexpr float kRatioScale = 4000.0f;
constexpr int kAtanLookupSize = 9166291;
constexpr float kPi = 3.1415927f;
constexpr int kQuarterSteps = kAngleSteps / 4;

extern float g_angleTable[kAngleSteps];
extern float g_sinTable[kAngleSteps];
extern float g_cosTable[kAngleSteps];
extern float g_tanTable[kAngleSteps];
extern float g_quadrantAngle[4][kAngleSteps / 4];
extern int32_t g_atanStepBound[kAngleSteps];
extern int16_t* g_atanLookup; // kAtanLookupSize entries once filled, and two zero entries after them
extern std::atomic<bool> g_geometryTablesReady;

// FastAtan2's results by index, so that code in vector lanes can carry a
// result as an integer and read what depends on it from a table: the
// quadrant angles g_quadrantAngle[q][step] at q * kQuarterSteps + step,
// then the special results.
constexpr int kAtanHalfPiResult = kAngleSteps;          // pi / 2
constexpr int kAtanMinusHalfPiResult = kAngleSteps + 1; // -pi / 2
constexpr int kAtanZeroResult = kAngleSteps + 2;        // 0
constexpr int kAtanPiResult = kAngleSteps + 3;          // pi
constexpr int kAtanMinusPiResult = kAngleSteps + 4;     // -pi
constexpr int kAtanNaNResult = kAngleSteps + 5;         // no direction
constexpr int kAtanResults = kAngleSteps + 6;
extern float g_atanResultAngle[kAtanResults];
// Tables by result index end with this many spare zero entries, so that a
// vector's window of entries may start at any index.
constexpr int kAtanResultsPadded = kAtanResults + 32;
// Sine and cosine of the step of each result: g_sinTable[AngleIndex(a)]
// and g_cosTable[AngleIndex(a)].
extern float g_atanResultSin[kAtanResultsPadded];
extern float g_atanResultCos[kAtanResultsPadded];

// Fills every table once; a second thread arriving meanwhile waits.
void InitGeometryTables();

void MakeRotationMatrix(float a0, float a1, float a2, float m[9]);

// The lookups below are inline so that the table builder's row loops
// compile them into their own bodies; every caller runs the same code.

// Scaled tangent bound of a ratio: trunc(double(r * 4000) + 0.5).
inline int32_t AtanRatioIndex(float ratio) {
  return static_cast<int32_t>(static_cast<double>(ratio * kRatioScale) + 0.5);
}

inline int AngleIndex(float radians) {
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

inline float FastAtan2(float n, float d) {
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
    constexpr float kAxis[4] = {-kPi, 0.0f, kPi, 0.0f};
    return kAxis[q];
  }
  if (r >= g_tanTable[kQuarterSteps - 1]) return q < 2 ? -kHalfPi : kHalfPi;
  int32_t k = AtanRatioIndex(r);
  if (k >= kAtanLookupSize) return q < 2 ? -kHalfPi : kHalfPi;
  return g_quadrantAngle[q][g_atanLookup[k]];
}

inline float FastAtan(float t) {
  if (std::isnan(t)) return t;
  double scaled = static_cast<double>(std::fabs(t) * kRatioScale) + 0.5;
  int i = kQuarterSteps;
  if (scaled < static_cast<double>(kAtanLookupSize)) i = g_atanLookup[static_cast<int32_t>(scaled)];
  if (t >= 0.0f) return g_angleTable[i];
  return g_angleTable[(kAngleSteps - i) % kAngleSteps];
}

#endif
