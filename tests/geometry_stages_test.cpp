// The stage functions of the transform chain and the polar conversions.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/projection_stages.h"
#include "geometry/transform_chain.h"
#include "geometry/trig_tables.h"

namespace {

constexpr double kPiD = 3.14159265358979323846;
const double kStep = 2.0 * kPiD / 14400.0;

class GeometryStages : public testing::Test {
protected:
  static void SetUpTestSuite() { InitGeometryTables(); }

  // A record for SphereToEquidistant with the identity matrix and no yaw.
  static SphereTransformParams Record(float d) {
    SphereTransformParams p;
    p.Distance[0] = d;
    p.Rot[0] = static_cast<float>(d * kPiD);
    p.Rot[1] = 0.0f;
    MakeRotationMatrix(0.0f, 0.0f, 0.0f, p.matrix);
    return p;
  }
};

TEST_F(GeometryStages, RectilinearToSphere) {
  const float d = 100.0f;
  float x = -1.0f, y = -1.0f;
  EXPECT_EQ(RectilinearToSphere(0.0f, 0.0f, &x, &y, &d), 1);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 0.0f);
  RectilinearToSphere(100.0f, 0.0f, &x, &y, &d);
  EXPECT_EQ(x, 100.0f * g_angleTable[1800]);
  EXPECT_NEAR(x, 78.54f, 0.01f);
  EXPECT_EQ(y, 0.0f);
  // Latitude is measured from the horizontal plane through the ray.
  RectilinearToSphere(100.0f, 100.0f, &x, &y, &d);
  EXPECT_NEAR(y, 100.0 * std::atan2(100.0, std::sqrt(2.0) * 100.0), 100.0 * kStep);
}

TEST_F(GeometryStages, CylindricalViewStagesKeepXAndMapLatitude) {
  const float d = 200.0f;
  struct Case {
    StageFn stage;
    double (*latitude)(double v); // v = y / d
  } cases[] = {
      {EquirectangularToSphere, [](double v) { return std::atan(v); }},
      {MercatorToSphere, [](double v) { return std::atan(std::sinh(v)); }},
      {MillerToSphere, [](double v) { return 1.25 * std::atan(std::sinh(0.8 * v)); }},
  };
  for (const Case& c : cases) {
    for (float y : {0.0f, 37.0f, 150.0f, 390.0f}) {
      float ox = 0.0f, oy = 0.0f;
      EXPECT_EQ(c.stage(123.5f, y, &ox, &oy, &d), 1);
      EXPECT_EQ(ox, 123.5f);
      EXPECT_NEAR(oy, d * c.latitude(y / d), d * kStep * 1.01) << y;
      // Negative latitudes: the tabled arctangent goes one turn up (Miller
      // uses the library arctangent and stays negative).
      c.stage(123.5f, -y, &ox, &oy, &d);
      double expected = d * c.latitude(-y / d);
      if (c.stage != MillerToSphere && y != 0.0f) expected += d * 2.0 * kPiD;
      EXPECT_NEAR(oy, expected, d * kStep * 1.01) << -y;
    }
  }
}

TEST_F(GeometryStages, PaniniToSphere) {
  const float d = 50.0f;
  float x = 0.0f, y = 0.0f;
  PaniniToSphere(40.0f, 30.0f, &x, &y, &d);
  double a = std::atan(40.0 / 50.0 * 0.5);
  EXPECT_NEAR(x, 2.0 * a * 50.0, 2.0 * 50.0 * kStep);
  double c = std::cos(g_angleTable[AngleIndex(static_cast<float>(a)) + 1]); // the table angle
  EXPECT_NEAR(y, 50.0 * std::atan(c * c * 30.0 / 50.0), 0.1);
}

TEST_F(GeometryStages, SphereToEquidistantCentreTurnsAndFolds) {
  const float d = 300.0f;
  SphereTransformParams p = Record(d);
  float x = -1.0f, y = -1.0f;
  EXPECT_EQ(SphereToEquidistant(0.0f, 0.0f, &x, &y, &p), 1);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 0.0f);

  // Off-centre directions: radius d * angle from the axis, same direction.
  float ax = 0.0f, ay = 0.0f;
  SphereToEquidistant(0.5f * d, 0.0f, &ax, &ay, &p);
  EXPECT_NEAR(ax, 0.5f * d, d * kStep * 2);
  EXPECT_NEAR(ay, 0.0f, 1e-3f);
  SphereToEquidistant(0.0f, 0.4f * d, &ax, &ay, &p);
  EXPECT_NEAR(ax, 0.0f, 1e-3f);
  EXPECT_NEAR(ay, 0.4f * d, d * kStep * 2);

  // Ten turns to the right fold back onto the same point.
  float fx = 0.0f, fy = 0.0f;
  SphereToEquidistant(0.3f * d + static_cast<float>(20.0 * d * kPiD), 0.2f * d, &fx, &fy, &p);
  SphereToEquidistant(0.3f * d, 0.2f * d, &ax, &ay, &p);
  EXPECT_NEAR(fx, ax, 0.5f);
  EXPECT_NEAR(fy, ay, 0.5f);

  // A latitude one turn up (as the tabled arctangent returns for negative
  // values) lands where the negative latitude does.
  const float lat = 0.35f * d;
  SphereToEquidistant(0.1f * d, -lat, &ax, &ay, &p);
  SphereToEquidistant(0.1f * d, static_cast<float>(2.0 * kPiD * d) - lat, &fx, &fy, &p);
  EXPECT_NEAR(fx, ax, 0.5f);
  EXPECT_NEAR(fy, ay, 0.5f);
  EXPECT_LT(ay, 0.0f);

  // A tilted view's centre looks along its own axis, not the lens axis.
  MakeRotationMatrix(static_cast<float>(-20.0 * kPiD / 180.0), 0.0f, 0.0f, p.matrix);
  SphereToEquidistant(0.0f, 0.0f, &fx, &fy, &p);
  EXPECT_NEAR(fx, 0.0f, 1e-3f);
  EXPECT_NEAR(fy, d * 20.0 * kPiD / 180.0, d * kStep * 2);
  MakeRotationMatrix(0.0f, 0.0f, 0.0f, p.matrix);

  // Non-finite input never hangs the longitude fold.
  EXPECT_EQ(SphereToEquidistant(INFINITY, 0.0f, &fx, &fy, &p), 1);
}

TEST_F(GeometryStages, EquidistantToSphereInvertsTheLens) {
  const float d = 250.0f;
  SphereTransformParams p = Record(d);
  for (float lon : {0.0f, 0.3f, -0.9f}) {
    for (float lat : {0.0f, 0.2f, -0.6f}) {
      float ex = 0.0f, ey = 0.0f, sx = 0.0f, sy = 0.0f;
      SphereToEquidistant(lon * d, lat * d, &ex, &ey, &p);
      EXPECT_EQ(EquidistantToSphere(ex, ey, &sx, &sy, &d), 1);
      double latOut = sy / d;
      if (latOut > kPiD) latOut -= 2.0 * kPiD; // tabled arctangent, one turn up
      EXPECT_NEAR(sx / d, lon, 4 * kStep) << lon << " " << lat;
      EXPECT_NEAR(latOut, lat, 4 * kStep) << lon << " " << lat;
    }
  }
  float sx = -1.0f, sy = -1.0f;
  EquidistantToSphere(0.0f, 0.0f, &sx, &sy, &d);
  EXPECT_EQ(sx, 0.0f);
  EXPECT_EQ(sy, 0.0f);
}

TEST_F(GeometryStages, LensModelStages) {
  const float d = 100.0f;
  const float pi = 3.1415927f;
  float x = 0.0f, y = 0.0f;
  EXPECT_EQ(SphereToEquisolid(pi * d, 0.0f, &x, &y, &d), 0);
  EXPECT_EQ(x, 2.0f * d);
  EXPECT_EQ(y, 0.0f);
  // Along the equator the radius is 2 sin(angle / 2) and 2 tan(angle / 2).
  EXPECT_EQ(SphereToEquisolid(0.8f * d, 0.0f, &x, &y, &d), 1);
  EXPECT_NEAR(x, d * 2.0 * std::sin(0.4), d * kStep);
  EXPECT_EQ(SphereToStereographic(0.8f * d, 0.0f, &x, &y, &d), 1);
  EXPECT_NEAR(x, d * 2.0 * std::tan(0.4), d * kStep * 2);
  SphereToStereographic(0.0f, -0.5f * d, &x, &y, &d);
  EXPECT_NEAR(y, -d * 2.0 * std::tan(0.25), d * kStep * 2);
  SphereToStereographic(pi * d, 0.0f, &x, &y, &d);
  EXPECT_FALSE(std::isfinite(x) && std::isfinite(y) && std::fabs(x) < 1e6f);
}

TEST_F(GeometryStages, AdjustmentStages) {
  SphereTransformParams p;
  p.scaleFactor[0] = 2.0f;
  p.scaleFactor[1] = 0.5f;
  float x = 0.0f, y = 0.0f;
  ScaleStage(3.0f, 8.0f, &x, &y, &p);
  EXPECT_EQ(x, 6.0f);
  EXPECT_EQ(y, 4.0f);
  const float shift = -2.5f;
  VerticalShiftStage(3.0f, 8.0f, &x, &y, &shift);
  EXPECT_EQ(x, 3.0f);
  EXPECT_EQ(y, 5.5f);
  HorizontalShiftStage(3.0f, 8.0f, &x, &y, &shift);
  EXPECT_EQ(x, 0.5f);
  EXPECT_EQ(y, 8.0f);
}

TEST_F(GeometryStages, EllipseRotateWorksInWholeSourcePixels) {
  SourceDesc source;
  source.width = 101;
  source.height = 101;
  EllipsePixels ellipse;
  ellipse.centerX = 50;
  ellipse.centerY = 50;
  float angle = 0.0f;
  SphereTransformParams p;
  p.source = &source;
  p.ellipse = &ellipse;
  p.ellipseAngle = &angle;
  float x = 0.0f, y = 0.0f;
  EllipseRotateStage(0.7f, 0.2f, &x, &y, &p);
  EXPECT_EQ(x, 0.5f);
  EXPECT_EQ(y, -0.5f);
  // A quarter turn about (50, 50): pixel (70, 50) goes to about (50, 70).
  angle = static_cast<float>(kPiD / 2.0);
  EllipseRotateStage(70.0f - 50.5f, 50.0f - 50.5f, &x, &y, &p);
  EXPECT_NEAR(x + 50.5f, 50.0f, 1.0f);
  EXPECT_NEAR(y + 50.5f, 70.0f, 1.0f);
}

TEST_F(GeometryStages, PolarConversions) {
  const int origin[2] = {0, 0};
  float r = 0.0f, a = 1.0f;
  ToPolar(10, 0, origin, &r, &a);
  EXPECT_EQ(r, 10.0f);
  EXPECT_EQ(a, 0.0f);
  const int centre[2] = {5, 5};
  ToPolar(5, 15, centre, &r, &a);
  EXPECT_EQ(r, 10.0f);
  EXPECT_EQ(a, std::atan2(10.0f, 0.0f));
  int x = 0, y = 0;
  FromPolar(10.0f, 0.0f, centre, &x, &y);
  EXPECT_EQ(x, 15);
  EXPECT_EQ(y, 5);
  // The float nearest pi/2 has a cosine of -4.4e-8: the x coordinate lands
  // just below 5 and truncates to 4.
  FromPolar(10.0f, static_cast<float>(kPiD / 2.0), centre, &x, &y);
  EXPECT_EQ(x, 4);
  EXPECT_EQ(y, 15);
  FromPolar(10.0f, -static_cast<float>(kPiD / 2.0), centre, &x, &y);
  EXPECT_EQ(y, -5);
}

} // namespace
