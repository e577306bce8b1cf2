// The process-wide trigonometric tables, the table arctangents and the
// rotation matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "geometry/trig_tables.h"

namespace {

// Checks tables that divide the circle into 14400 steps, so one step is 0.025 degrees and the
// indices 1800, 3600 and 7200 stand for 45, 90 and 180 degrees. Exact comparisons pin stored
// values and axis cases, while comparisons with the standard library allow about one step, because
// a table result can only be a whole step. The tables must be filled before anything reads them:
// the fixture does that for its suite, and the threaded test makes the call itself.
constexpr double kPiD = 3.14159265358979323846;

class GeometryTables : public testing::Test {
protected:
  static void SetUpTestSuite() { InitGeometryTables(); }
};

// A plain TEST in its own suite, so the fixture does not fill the tables just before it. If
// something else in the process has already filled them, there is no race left and only the final
// state is checked.
TEST(GeometryTablesInit, ConcurrentCallersAllSeeFilledTables) {
  // Several threads race into the first fill; each must return only once
  // the tables are complete.
  std::vector<int> lastStep(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The index is captured by value because the loop goes on changing it. Each thread writes its
    // own element, so the shared vector needs no lock.
    threads.emplace_back([t, &lastStep] {
      InitGeometryTables();
      // Read inside the thread, straight after its own call returns; after the joins the tables
      // would be complete even if one caller had returned too early.
      lastStep[t] = g_atanLookup[kAtanLookupSize - 1];
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(g_geometryTablesReady.load());
  for (int step : lastStep) EXPECT_EQ(step, 3598);
}

// The sine, cosine and tangent of each table angle are the double results
// rounded once to float, so that every C library (glibc natively, musl in
// WebAssembly) gives the same bits; float sinf and friends differ by an ulp
// between them at some angles.
TEST_F(GeometryTables, TrigonometryIsTheDoubleResultRoundedToFloat) {
  for (int i = 0; i < kAngleSteps; ++i) {
    const double a = static_cast<double>(g_angleTable[i]);
    ASSERT_EQ(g_sinTable[i], static_cast<float>(std::sin(a))) << i;
    ASSERT_EQ(g_cosTable[i], static_cast<float>(std::cos(a))) << i;
    ASSERT_EQ(g_tanTable[i], static_cast<float>(std::tan(a))) << i;
  }
}

// Every entry is the sine, cosine and tangent of its angle, and the angles
// step evenly once round the circle (within float rounding).
TEST_F(GeometryTables, EntriesAreTheTrigonometryOfEvenlySteppedAngles) {
  const double step = 2.0 * 3.14159265358979323846 / kAngleSteps;
  for (int i = 0; i < kAngleSteps; ++i) {
    const double a = i * step;
    // The tolerance grows with the angle, as the spacing of floats does.
    ASSERT_NEAR(g_angleTable[i], a, 1e-6 * (1.0 + a)) << i;
    ASSERT_NEAR(g_sinTable[i], std::sin(a), 1e-6) << i;
    ASSERT_NEAR(g_cosTable[i], std::cos(a), 1e-6) << i;
    // Near a quarter turn the tangent magnifies the rounding of the angle without bound, so those
    // entries are left to the explicit checks around index 3600.
    if (std::fabs(std::cos(a)) > 0.01) {
      ASSERT_NEAR(g_tanTable[i], std::tan(a), 1e-4 * (1.0 + std::fabs(std::tan(a)))) << i;
    }
    if (i > 0) {
      ASSERT_GT(g_angleTable[i], g_angleTable[i - 1]) << i;
    }
  }
  EXPECT_NEAR(g_sinTable[3600], 1.0f, 1e-7f);
  EXPECT_LT(g_tanTable[3600], -2.0e7f); // the float nearest pi/2 lies just past it
  EXPECT_GT(g_tanTable[3601], -2.3e3f);
  EXPECT_LT(g_tanTable[3601], 0.0f);
  // The rows carry a first-quadrant angle into each quadrant. Index 2000 is 50 degrees, giving
  // -130, -50, 130 and 50 degrees for rows 0 to 3.
  for (int i : {0, 1, 2000, 3599}) {
    float a = g_angleTable[i];
    EXPECT_EQ(g_quadrantAngle[0][i], a - 3.1415927f);
    EXPECT_EQ(g_quadrantAngle[1][i], -a);
    EXPECT_EQ(g_quadrantAngle[2][i], 3.1415927f - a);
    EXPECT_EQ(g_quadrantAngle[3][i], a);
  }
}

TEST_F(GeometryTables, ArctangentBoundsAndLookup) {
  // A bound is the tangent of the step times 4000, rounded to nearest: step 1 gives 1.745, so 2,
  // and step 2 gives 3.49, so 3.
  const int32_t first[] = {0, 2, 3, 5, 7};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(g_atanStepBound[i], first[i]) << i;
  EXPECT_EQ(g_atanStepBound[1799], 3997);
  EXPECT_EQ(g_atanStepBound[1800], 4000);
  EXPECT_EQ(g_atanStepBound[1801], 4003);
  EXPECT_EQ(g_atanStepBound[3599], 9166291);
  // Smaller than the bound before it, so the bounds rise only up to index 3599.
  EXPECT_EQ(g_atanStepBound[3600], 4000000);
  EXPECT_EQ(g_atanStepBound[3601], 0);
  EXPECT_EQ(g_atanStepBound[14399], 0);

  // Bounds 0, 2, 3, 5 put keys 0 and 1 in step 0, key 2 in step 1 and keys 3 and 4 in step 2.
  const int16_t start[] = {0, 0, 1, 2, 2};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(g_atanLookup[k], start[k]) << k;
  EXPECT_EQ(g_atanLookup[kAtanLookupSize - 1], 3598);
  // Every entry k is the step i with bound(i) <= k < bound(i + 1).
  for (int k = 0; k < kAtanLookupSize; k += 997) {
    int i = g_atanLookup[k];
    ASSERT_LE(g_atanStepBound[i], k) << k;
    ASSERT_LT(k, g_atanStepBound[i + 1]) << k;
  }
}

TEST_F(GeometryTables, AngleIndexTruncatesAndWrapsOnce) {
  // -0.0001 is -0.23 steps and truncates to 0, whereas -0.001 is -2.29 steps, truncates to -2 and
  // wraps to 14398.
  EXPECT_EQ(AngleIndex(-1.0f / 10000.0f), 0);
  EXPECT_EQ(AngleIndex(-0.001f), 14398);
  EXPECT_EQ(AngleIndex(static_cast<float>(2.0 * kPiD)), 0);
  EXPECT_EQ(AngleIndex(3.1415927f), 7200);
  EXPECT_EQ(AngleIndex(0.5f * 3.1415927f), 3600);
  EXPECT_EQ(AngleIndex(static_cast<float>(3.0 * kPiD)), 7200);
  EXPECT_EQ(AngleIndex(-3.1415927f), 7200);
}

TEST_F(GeometryTables, AngleIndexStaysInsideTheTableOutsideItsDomain) {
  // Converting NaN or a float too large for int is undefined in C++, so only the range of the
  // result is checked here, not its value.
  for (float a : {-100.0f, 100.0f, 1e20f, -1e20f, INFINITY, -INFINITY, NAN}) {
    int i = AngleIndex(a);
    EXPECT_GE(i, 0) << a;
    EXPECT_LT(i, kAngleSteps) << a;
  }
}

TEST_F(GeometryTables, FastAtan2AxesAndQuadrants) {
  const float pi = 3.1415927f;
  EXPECT_EQ(FastAtan2(0.0f, 0.0f), 0.0f);
  EXPECT_EQ(FastAtan2(1.0f, 0.0f), pi / 2);
  EXPECT_EQ(FastAtan2(-1.0f, 0.0f), -pi / 2);
  EXPECT_EQ(FastAtan2(0.0f, -1.0f), pi);
  EXPECT_EQ(FastAtan2(0.0f, 1.0f), 0.0f);
  EXPECT_EQ(FastAtan2(1.0f, 1.0f), g_angleTable[1800]);
  // Tiny ratios snap to the axis of their quadrant.
  EXPECT_EQ(FastAtan2(-1e-6f, -1.0f), -pi);
  EXPECT_EQ(FastAtan2(1e-6f, -1.0f), pi);
  EXPECT_EQ(FastAtan2(-1e-6f, 1.0f), 0.0f);
  EXPECT_EQ(FastAtan2(1e-6f, 1.0f), 0.0f);
  // Steep ratios give a quarter turn with the sign of n.
  EXPECT_EQ(FastAtan2(1e6f, -1.0f), pi / 2);
  EXPECT_EQ(FastAtan2(-1e6f, 1.0f), -pi / 2);
  float justBelow = g_tanTable[3599] - 1.0f / 16000.0f;
  EXPECT_EQ(FastAtan2(justBelow, 1.0f), pi / 2);
  EXPECT_TRUE(std::isnan(FastAtan2(INFINITY, INFINITY)));
}

TEST_F(GeometryTables, FastAtan2FollowsTheLibraryWithinAStep) {
  const double step = 2.0 * kPiD / 14400.0;
  double worst = 0.0;
  // From -179.5 to 178.9 degrees in steps of 0.7, short of the half turn, where the result jumps
  // by a full turn and a plain difference would mean nothing.
  for (int a = -1795; a <= 1795; a += 7) {
    double angle = a * 0.1 * kPiD / 180.0;
    for (double len : {0.37, 1.0, 250.0}) {
      float n = static_cast<float>(len * std::sin(angle));
      float d = static_cast<float>(len * std::cos(angle));
      double diff = std::fabs(FastAtan2(n, d) - std::atan2(n, d));
      worst = std::fmax(worst, diff);
    }
  }
  EXPECT_LT(worst, step * 1.01);
}

TEST_F(GeometryTables, FastAtanIsATableAngleOneTurnUpForNegatives) {
  EXPECT_EQ(FastAtan(1.0f), g_angleTable[1800]);
  // -45 degrees comes back as 315, which is index 12600. Tiny negative values are the exception:
  // they give 0, not a full turn.
  EXPECT_EQ(FastAtan(-1.0f), g_angleTable[12600]);
  EXPECT_EQ(FastAtan(0.0001f), 0.0f);
  EXPECT_EQ(FastAtan(-0.0001f), 0.0f);
  EXPECT_EQ(FastAtan(1e9f), g_angleTable[3600]);
  EXPECT_EQ(FastAtan(-INFINITY), g_angleTable[10800]);
  for (float t : {0.1f, 0.5f, 2.0f, 10.0f, 100.0f}) {
    EXPECT_NEAR(FastAtan(t), std::atan(t), 2.0 * kPiD / 14400.0) << t;
    EXPECT_NEAR(FastAtan(-t), 2.0 * kPiD - std::atan(t), 2.0 * kPiD / 14400.0) << t;
  }
}

TEST_F(GeometryTables, RotationMatrixIsRxRzRyOfTheNegatedAngles) {
  float m[9];
  MakeRotationMatrix(0.0f, 0.0f, 0.0f, m);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(m[i], i % 4 == 0 ? 1.0f : 0.0f) << i;

  // Three different non-zero angles, so that a swapped factor or a wrong sign changes the product.
  const float a0 = 0.4f, a1 = -0.7f, a2 = 1.1f;
  MakeRotationMatrix(a0, a1, a2, m);
  // The reference matrices are row-major and computed in double with the library functions,
  // independent of the tables.
  auto rx = [](double t, double r[9]) {
    double c = std::cos(t), s = std::sin(t);
    double v[9] = {1, 0, 0, 0, c, -s, 0, s, c};
    for (int i = 0; i < 9; ++i) r[i] = v[i];
  };
  auto ry = [](double t, double r[9]) {
    double c = std::cos(t), s = std::sin(t);
    double v[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
    for (int i = 0; i < 9; ++i) r[i] = v[i];
  };
  auto rz = [](double t, double r[9]) {
    double c = std::cos(t), s = std::sin(t);
    double v[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) r[i] = v[i];
  };
  auto mul = [](const double a[9], const double b[9], double r[9]) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
  };
  double x[9], y[9], z[9], xz[9], expected[9];
  rx(-a0, x);
  ry(-a1, y);
  rz(-a2, z);
  // Matrix products do not commute, so this order is part of the check: applied to a column
  // vector, the y rotation acts first, then z, then x.
  mul(x, z, xz);
  mul(xz, y, expected);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], expected[i], 2e-3) << i; // one table step
}

} // namespace
