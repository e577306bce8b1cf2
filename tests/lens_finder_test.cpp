// The lens detector: its circle fits, and its answers on the rendered set
// (known circles under every condition, frames without a lens) and on the
// repository's real photograph.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "lens/circle_fit.h"
#include "lens/ellipse_detection.h"
#include "lens/lens_finder.h"
#include "support/lens_cases.h"
#include "support/lens_render.h"
#include "support/png_writer.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<RimPoint> PointsOnCircle(const Circle& c, int n, double from, double to) {
  std::vector<RimPoint> points;
  for (int k = 0; k < n; ++k) {
    const double a = from + (to - from) * k / n;
    points.push_back(RimPoint{c.centerX + c.radius * std::cos(a), c.centerY + c.radius * std::sin(a)});
  }
  return points;
}

TEST(CircleFit, ThroughThreePointsAndLeastSquares) {
  const Circle truth{103.25, -40.5, 77.0};
  Circle c;
  const std::vector<RimPoint> three = PointsOnCircle(truth, 3, 0.3, 0.3 + 2 * kPi);
  ASSERT_TRUE(CircleThroughPoints(three[0], three[1], three[2], &c));
  EXPECT_NEAR(c.centerX, truth.centerX, 1e-9);
  EXPECT_NEAR(c.centerY, truth.centerY, 1e-9);
  EXPECT_NEAR(c.radius, truth.radius, 1e-9);
  EXPECT_FALSE(CircleThroughPoints(RimPoint{0, 0}, RimPoint{1, 1}, RimPoint{2, 2}, &c));

  // Two opposite arcs only (a circle cut by the top and bottom), with noise
  // of +-0.5: both fits land on the circle.
  std::vector<RimPoint> arcs = PointsOnCircle(truth, 60, -0.6, 0.6);
  for (const RimPoint& p : PointsOnCircle(truth, 60, kPi - 0.6, kPi + 0.6)) arcs.push_back(p);
  for (size_t k = 0; k < arcs.size(); ++k) arcs[k].x += (k % 3 == 0 ? 0.5 : k % 3 == 1 ? -0.5 : 0.0);
  ASSERT_TRUE(FitCircleAlgebraic(arcs, &c));
  EXPECT_NEAR(c.radius, truth.radius, 0.5);
  ASSERT_TRUE(RefineCircleGeometric(arcs, &c));
  EXPECT_NEAR(c.centerX, truth.centerX, 0.1);
  EXPECT_NEAR(c.centerY, truth.centerY, 0.3);
  EXPECT_NEAR(c.radius, truth.radius, 0.1);
  EXPECT_FALSE(FitCircleAlgebraic(std::vector<RimPoint>(arcs.begin(), arcs.begin() + 2), &c));
}

TEST(CircleFit, RobustFitIgnoresOutliersAndKeepsToItsLimits) {
  const Circle truth{320.0, 240.0, 200.0};
  std::vector<RimPoint> points = PointsOnCircle(truth, 180, 0.0, 2 * kPi);
  // Two in five points are scene edges inside the circle or specks beyond it.
  for (size_t k = 0; k < points.size(); k += 5) {
    points[k].x = truth.centerX + (points[k].x - truth.centerX) * 0.6;
    points[k].y = truth.centerY + (points[k].y - truth.centerY) * 0.6;
    points[k + 2].x = truth.centerX + (points[k + 2].x - truth.centerX) * 1.175;
    points[k + 2].y = truth.centerY + (points[k + 2].y - truth.centerY) * 1.175;
  }
  CircleFitLimits limits;
  limits.tolerance = 1.0;
  RobustCircle fit;
  std::vector<uint8_t> inlier;
  ASSERT_TRUE(FitCircleRobust(points, limits, &fit, &inlier));
  EXPECT_NEAR(fit.circle.centerX, truth.centerX, 1e-6);
  EXPECT_NEAR(fit.circle.centerY, truth.centerY, 1e-6);
  EXPECT_NEAR(fit.circle.radius, truth.radius, 1e-6);
  EXPECT_EQ(fit.inliers, points.size() * 3 / 5);
  EXPECT_EQ(inlier[0], 0);
  EXPECT_EQ(inlier[1], 1);
  EXPECT_EQ(inlier[2], 0);
  EXPECT_LT(fit.rms, 1e-6);
  // A radius range that excludes the circle: the inner ring of 0.6 x 200
  // has 36 points, more than any other circle of radius <= 150.
  limits.maxRadius = 150.0;
  ASSERT_TRUE(FitCircleRobust(points, limits, &fit));
  EXPECT_NEAR(fit.circle.radius, 120.0, 1e-6);
  limits.maxRadius = 100.0;
  if (FitCircleRobust(points, limits, &fit)) {
    EXPECT_LE(fit.circle.radius, 100.0);
    EXPECT_LT(fit.inliers, 10u);
  }
}

struct Outcome {
  bool found;
  double centreError; // pixels
  double radiusError; // pixels, signed
  float confidence;
};

// The frame reduced by 4, with the circle found drawn in white and the
// true one in black, for the eye.
void WriteDetectionPicture(const LensCase& c, const std::vector<uint8_t>& luma, const Circle& found) {
  const int w = c.render.width / 4, h = c.render.height / 4;
  std::vector<uint8_t> small(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) small[static_cast<size_t>(y) * w + x] = luma[static_cast<size_t>(4 * y) * c.render.width + 4 * x];
  auto draw = [&](double cx, double cy, double r, uint8_t value) {
    for (int k = 0; k < 2000 && r > 0; ++k) {
      const int x = static_cast<int>(std::lround((cx + r * std::cos(k * kPi / 1000)) / 4));
      const int y = static_cast<int>(std::lround((cy + r * std::sin(k * kPi / 1000)) / 4));
      if (x >= 0 && y >= 0 && x < w && y < h) small[static_cast<size_t>(y) * w + x] = value;
    }
  };
  if (c.hasLens) draw(c.render.centerX, c.render.centerY, c.render.radius + 8, 0);
  draw(found.centerX, found.centerY, found.radius, 255);
  std::string name = "lens_" + c.group + "_" + std::to_string(c.render.width) + "x" + std::to_string(c.render.height) + ".png";
  WritePng(TestOutputDir() + name, small.data(), w, h, 1);
}

Outcome Detect(const LensCase& c, const std::vector<uint8_t>& luma) {
  std::vector<uint8_t> frame = LumaToYuv420(luma, c.render.width, c.render.height);
  FrameDesc desc{c.render.width, c.render.height, ColorFormatYUV420, frame.data(), nullptr};
  LensFinding finding;
  EXPECT_TRUE(FindLens(desc, &finding));
  WriteDetectionPicture(c, luma, finding.circle);
  Outcome o;
  o.found = finding.found;
  o.confidence = finding.confidence;
  o.centreError = std::hypot(finding.circle.centerX - c.render.centerX, finding.circle.centerY - c.render.centerY);
  o.radiusError = finding.circle.radius - c.render.radius;
  // The host's slot reads the same circle, or radius 0 for a refusal.
  CalibrationEllipse e{9, 9, 9, 9, 9};
  DetectEllipse(&desc, &e);
  if (finding.found) {
    EXPECT_FLOAT_EQ(e.horizontalRadius * c.render.width, static_cast<float>(finding.circle.radius)) << c.name;
    EXPECT_FLOAT_EQ(e.centerX * c.render.width, static_cast<float>(finding.circle.centerX)) << c.name;
  } else {
    EXPECT_EQ(e.horizontalRadius, 0.0f) << c.name;
    EXPECT_EQ(e.verticalRadius, 0.0f) << c.name;
  }
  std::printf("%-11s %-48s %s conf %.2f centre %6.2f radius %+7.2f (%d/%d rays, dark %.2f)\n", c.group.c_str(),
              c.name.c_str(), finding.found ? "found  " : "refused", finding.confidence, o.centreError,
              o.radiusError, finding.rimInliers, finding.rimAngles, finding.darkOutside);
  return o;
}

// Every case of the rendered set: a lens within 1% of its radius (centre
// and radius), no lens refused.
TEST(LensFinder, RenderedSetWithinOnePercentAndRefusals) {
  for (const LensCase& c : LensDetectionCases()) {
    const std::vector<uint8_t> luma = RenderCase(c);
    const Outcome o = Detect(c, luma);
    if (c.hasLens) {
      EXPECT_TRUE(o.found) << c.group << " " << c.name;
      EXPECT_LE(o.centreError, 0.01 * c.render.radius) << c.group << " " << c.name;
      EXPECT_LE(std::fabs(o.radiusError), 0.01 * c.render.radius) << c.group << " " << c.name;
      EXPECT_GE(o.confidence, kLensConfidenceFound) << c.group << " " << c.name;
    } else {
      EXPECT_FALSE(o.found) << c.name;
      EXPECT_LT(o.confidence, kLensConfidenceFound) << c.name;
    }
  }
}

} // namespace

namespace {

// The repository's real photograph: its rim is black (the canopy near the
// horizon), so the circle to find is the one of its lit region. Scattered
// light makes that circle looser than a rim: within 3% of its radius.
TEST(LensFinder, RealPhotographGivesTheCircleOfItsLitRegion) {
  std::vector<uint8_t> luma;
  int w = 0, h = 0;
  ASSERT_TRUE(ReadJpegLuma(std::string(ORU_TEST_DATA_DIR) + "/real_fisheye_canopy_2272x1704.jpg", &luma, &w, &h));
  ASSERT_EQ(w, 2272);
  ASSERT_EQ(h, 1704);
  // The lit region's extent as its description records it (pixels above
  // luma 3 span x 449..1823, y 248..1648, a few stray specks aside).
  const double cx = (449 + 1823) / 2.0, cy = (248 + 1648) / 2.0;
  const double r = (1823 - 449 + 1648 - 248) / 4.0;
  std::vector<uint8_t> frame = LumaToYuv420(luma, w, h);
  FrameDesc desc{w, h, ColorFormatYUV420, frame.data(), nullptr};
  LensFinding finding;
  ASSERT_TRUE(FindLens(desc, &finding));
  std::printf("canopy: lit region (%.1f, %.1f) r %.1f; %s conf %.2f centre (%.1f, %.1f) radius %.1f\n", cx, cy, r,
              finding.found ? "found" : "refused", finding.confidence, finding.circle.centerX, finding.circle.centerY,
              finding.circle.radius);
  EXPECT_TRUE(finding.found);
  EXPECT_LE(std::hypot(finding.circle.centerX - cx, finding.circle.centerY - cy), 0.03 * r);
  EXPECT_NEAR(finding.circle.radius, r, 0.03 * r);
}

// Packed frames are read as the mean of their three colour bytes: grey
// pixels give the planar frame's circle exactly.
TEST(LensFinder, PackedGreyFramesGiveThePlanarCircle) {
  LensCase c = LensDetectionCases()[6]; // off-centre, 1920 x 1080
  const std::vector<uint8_t> luma = RenderCase(c);
  const int w = c.render.width, h = c.render.height;
  std::vector<uint8_t> planar = LumaToYuv420(luma, w, h);
  LensFinding expected;
  FrameDesc planarDesc{w, h, ColorFormatYUV420, planar.data(), nullptr};
  ASSERT_TRUE(FindLens(planarDesc, &expected));
  ASSERT_TRUE(expected.found);
  for (int bytes : {3, 4}) {
    std::vector<uint8_t> packed(luma.size() * bytes, 255);
    for (size_t i = 0; i < luma.size(); ++i) std::fill_n(packed.begin() + i * bytes, 3, luma[i]);
    FrameDesc desc{w, h, bytes == 3 ? ColorFormatPacked24 : ColorFormatPacked32, packed.data(), nullptr};
    LensFinding found;
    ASSERT_TRUE(FindLens(desc, &found));
    EXPECT_EQ(found.circle.centerX, expected.circle.centerX) << bytes;
    EXPECT_EQ(found.circle.centerY, expected.circle.centerY) << bytes;
    EXPECT_EQ(found.circle.radius, expected.circle.radius) << bytes;
    EXPECT_EQ(found.confidence, expected.confidence) << bytes;
  }
}

} // namespace
