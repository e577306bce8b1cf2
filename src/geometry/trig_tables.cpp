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
float g_atanResultAngle[kAtanResults];
float g_atanResultSin[kAtanResultsPadded];
float g_atanResultCos[kAtanResultsPadded];

namespace {

// The arctangent lookup lives in zero-initialised static storage: the pages
// are only touched when the table is filled.
// Two spare zero entries let a 32-bit read start at the last entry.
int16_t s_atanLookupStorage[kAtanLookupSize + 2];
std::once_flag s_fillOnce;


void FillTables() {
  int32_t previousBound = 0;
  for (int i = 0; i < kAngleSteps; ++i) {
    float a = static_cast<float>(i) * kStepAngle;
    g_angleTable[i] = a;
    // In double, rounded once to float: the float functions of C libraries
    // differ by an ulp at some angles, the rounded double results do not.
    const double exact = static_cast<double>(a);
    g_sinTable[i] = static_cast<float>(std::sin(exact));
    g_cosTable[i] = static_cast<float>(std::cos(exact));
    g_tanTable[i] = static_cast<float>(std::tan(exact));
    if (i < kQuarterSteps) {
      g_quadrantAngle[0][i] = a - kPi;
      g_quadrantAngle[1][i] = -a;
      g_quadrantAngle[2][i] = kPi - a;
      g_quadrantAngle[3][i] = a;
      int32_t bound = AtanRatioIndex(g_tanTable[i]);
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

  for (int q = 0; q < 4; ++q) {
    for (int i = 0; i < kQuarterSteps; ++i) g_atanResultAngle[q * kQuarterSteps + i] = g_quadrantAngle[q][i];
  }
  g_atanResultAngle[kAtanHalfPiResult] = kPi * 0.5f;
  g_atanResultAngle[kAtanMinusHalfPiResult] = -(kPi * 0.5f);
  g_atanResultAngle[kAtanZeroResult] = 0.0f;
  g_atanResultAngle[kAtanPiResult] = kPi;
  g_atanResultAngle[kAtanMinusPiResult] = -kPi;
  g_atanResultAngle[kAtanNaNResult] = std::nanf("");
  for (int j = 0; j < kAtanResults; ++j) {
    const int i = AngleIndex(g_atanResultAngle[j]);
    g_atanResultSin[j] = g_sinTable[i];
    g_atanResultCos[j] = g_cosTable[i];
  }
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
