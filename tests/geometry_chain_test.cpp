// Building the per-view transform record and chain, and running a chain.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/transform_chain.h"
#include "geometry/trig_tables.h"

namespace {

// Double precision: expected values are worked out in double and narrowed to float once, at the
// end.
constexpr double kPiD = 3.14159265358979323846;

// A 640 x 480 source behind a 180 degree equidistant lens, seen through a 640 x 480 rectilinear
// view of 90 degrees. Each test changes a few inputs, calls Build() again and reads both the
// record and the chain.
struct ChainFixture : testing::Test {
  SourceDesc source;
  ImageDesc view;
  EllipsePixels ellipse;
  float ellipseAngle = 0.0f;
  SphereTransformParams params;
  TransformStage chain[kTransformChainCapacity];

  ChainFixture() {
    source.frameWidth = source.width = 640;
    source.frameHeight = source.height = 480;
    source.stride = 640;
    source.bitsPerPixel = 8;
    source.formatClass = FormatClassPlanar;
    source.projection = ProjectionEquidistant;
    source.fovDeg = 180.0f;
    view.width = 640;
    view.height = 480;
    view.projection = ProjectionRectilinear;
    view.fovDeg = 90.0f;
    // The record holds pointers, so a test can change ellipseAngle and the next Build() sees it
    // without setting params again.
    params.ellipse = &ellipse;
    params.ellipseAngle = &ellipseAngle;
  }

  void Build() { BuildTransformChain(chain, &params, &source, &view); }

  std::vector<StageFn> Stages() const {
    std::vector<StageFn> out;
    // A stage with a null function ends the chain; the walk has no other bound.
    for (const TransformStage* s = chain; s->function != nullptr; ++s) out.push_back(s->function);
    return out;
  }
};

TEST_F(ChainFixture, RectilinearEquidistantRecord) {
  Build();
  EXPECT_TRUE(g_geometryTablesReady.load()); // the first build fills the tables
  // 640 / (2 * tan(45 degrees)) = 320.
  EXPECT_FLOAT_EQ(params.Distance[0], 320.0f);
  EXPECT_FLOAT_EQ(params.Distance[1], 240.0f);
  EXPECT_FLOAT_EQ(params.Rot[0], static_cast<float>(320.0 * kPiD));
  EXPECT_EQ(params.Rot[1], 0.0f);
  // 640 pixels across 180 degrees of lens, per pixel of the view distance.
  EXPECT_FLOAT_EQ(params.scaleFactor[0], static_cast<float>(640.0 / kPiD / 320.0));
  // Both axes divide by Distance[0], here 320, and not by Distance[1]: 480 / pi / 320 is about
  // 0.477.
  EXPECT_FLOAT_EQ(params.scaleFactor[1], static_cast<float>(480.0 / kPiD / 320.0));
  EXPECT_EQ(Stages(), (std::vector<StageFn>{RectilinearToSphere, SphereToEquidistant, ScaleStage}));
}

TEST_F(ChainFixture, DistanceAndViewStageByProjection) {
  const float fv = static_cast<float>(100.0 * 2.0 * kPiD / 360.0);
  view.fovDeg = 100.0f;
  struct Case {
    int projection;
    StageFn stage;
    // Not read for Panini, whose distance is worked out in the loop below.
    float d0;
  } cases[] = {
      {ProjectionRectilinear, RectilinearToSphere, static_cast<float>(640.0 / (2.0 * std::tan(fv * 0.5f)))},
      {ProjectionEquirectangular, EquirectangularToSphere, 640.0f / fv},
      {ProjectionMercator, MercatorToSphere, 640.0f / fv},
      {ProjectionMiller, MillerToSphere, 640.0f / fv},
      {ProjectionPanini, PaniniToSphere, 0.0f},
      {42, nullptr, 1.0f},
  };
  for (const Case& c : cases) {
    view.projection = c.projection;
    // A marker value that shows whether the build writes this element.
    params.Distance[1] = -7.0f;
    Build();
    std::vector<StageFn> stages = Stages();
    if (c.stage != nullptr) {
      EXPECT_EQ(stages.front(), c.stage) << c.projection;
    } else {
      // An unknown view projection adds no view stage, so the chain starts at the lens stage, and
      // the distance falls back to 1.
      EXPECT_EQ(stages.front(), SphereToEquidistant);
    }
    if (c.projection == ProjectionPanini) {
      // For 100 degrees fv is about 1.745, l about 0.823 and the distance about 389.
      float l = 2.0f * FastAtan(fv / 4.0f);
      EXPECT_FLOAT_EQ(params.Distance[0], 640.0f / (l + l));
      EXPECT_EQ(params.Distance[1], -7.0f); // left as it was
    } else {
      EXPECT_FLOAT_EQ(params.Distance[0], c.d0) << c.projection;
    }
  }
}

TEST_F(ChainFixture, LensModelsAddTheirStagesAndScale) {
  const float fs = static_cast<float>(kPiD);
  source.projection = ProjectionEquisolid;
  Build();
  // Kept for the stereographic case too: the distance comes from the view, which stays the same
  // while the lens model changes.
  float d = params.Distance[0];
  EXPECT_EQ(Stages(), (std::vector<StageFn>{RectilinearToSphere, SphereToEquidistant, EquidistantToSphere,
                                            SphereToEquisolid, ScaleStage}));
  // sin(45 degrees) * 4 is about 2.828, so the scale is 640 / 2.828 / 320, about 0.707.
  EXPECT_FLOAT_EQ(params.scaleFactor[0], (640.0f / (std::sin(fs * 0.25f) * 4.0f)) / d);
  source.projection = ProjectionStereographic;
  Build();
  EXPECT_EQ(Stages()[3], SphereToStereographic);
  // tan(45 degrees) * 4 = 4, so the scale is 480 / 4 / 320 = 0.375.
  EXPECT_FLOAT_EQ(params.scaleFactor[1], (480.0f / (std::tan(fs * 0.25f) * 4.0f)) / d);
  source.projection = 9;
  Build();
  // An unknown lens model keeps the plain equidistant stages, but with a scale of 1.
  EXPECT_EQ(Stages(), (std::vector<StageFn>{RectilinearToSphere, SphereToEquidistant, ScaleStage}));
  EXPECT_EQ(params.scaleFactor[0], 1.0f);
}

TEST_F(ChainFixture, LensRegionShiftsOnlyWhenInForce) {
  source.regionLeft = 100;
  source.regionRight = 500;
  source.regionTop = 20;
  source.regionBottom = 470;
  source.useRegion = 0;
  Build();
  EXPECT_EQ(params.horizontalShift, 0.0f);
  EXPECT_EQ(params.verticalShift, 0.0f);
  EXPECT_EQ(Stages().size(), 3u);

  source.useRegion = 1;
  Build();
  EXPECT_EQ(params.horizontalShift, -20.0f); // (500 + 100 - 640) / 2
  EXPECT_EQ(params.verticalShift, 5.0f);     // (470 + 20 - 480) / 2
  // The region's 400 x 450 pixels replace the 640 x 480 frame in the scale.
  EXPECT_FLOAT_EQ(params.scaleFactor[0], static_cast<float>(400.0 / kPiD / 320.0));
  EXPECT_FLOAT_EQ(params.scaleFactor[1], static_cast<float>(450.0 / kPiD / 320.0));
  EXPECT_EQ(Stages(), (std::vector<StageFn>{RectilinearToSphere, SphereToEquidistant, ScaleStage,
                                            VerticalShiftStage, HorizontalShiftStage}));
  // The stage points into the record, so params must outlive the chain.
  EXPECT_EQ(chain[3].param, &params.verticalShift);

  // An empty region counts as none, even with useRegion still set.
  source.regionLeft = source.regionRight = source.regionTop = source.regionBottom = 0;
  Build();
  EXPECT_EQ(params.horizontalShift, 0.0f);
  EXPECT_EQ(Stages().size(), 3u);
}

TEST_F(ChainFixture, EllipseAngleAddsTheRotationStage) {
  Build();
  EXPECT_EQ(Stages().back(), ScaleStage);
  // Any tiny angle other than zero is enough to add the stage; it is not rounded away.
  ellipseAngle = 1e-30f;
  Build();
  EXPECT_EQ(Stages().back(), EllipseRotateStage);
  EXPECT_EQ(chain[Stages().size() - 1].param, &params);
}

TEST_F(ChainFixture, ViewAnglesEnterTheRecord) {
  source.yawDeg = 30.0f;
  source.pitchDeg = 20.0f;
  source.rollDeg = -45.0f;
  Build();
  const double d = params.Distance[0];
  // Yaw becomes a shift in Rot[1], scaled by the distance: -30 * 320 * pi / 180 is about -167.6.
  EXPECT_FLOAT_EQ(params.Rot[1], static_cast<float>(-30.0 * d * kPiD / 180.0));
  float expected[9];
  // Pitch and roll enter with their signs turned; the middle angle stays 0 because yaw is already
  // in Rot[1].
  MakeRotationMatrix(static_cast<float>(-20.0 * kPiD / 180.0), 0.0f, static_cast<float>(45.0 * kPiD / 180.0),
                     expected);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(params.matrix[i], expected[i]) << i;
}

// Writes its point before reporting failure with 0, so the test can see what a failed run leaves
// behind.
int Fails(float x, float y, float* outX, float* outY, const void*) {
  *outX = x + 1000.0f;
  *outY = y;
  return 0;
}

int Doubles(float x, float y, float* outX, float* outY, const void*) {
  *outX = 2.0f * x;
  *outY = 2.0f * y;
  return 1;
}

TEST(RunTransformChain, RunsStagesInOrderAndStopsAtAFailure) {
  // A default stage has a null function, so this is a chain of no stages: it succeeds and leaves
  // the outputs untouched.
  TransformStage empty[1];
  float x = 7.0f, y = 8.0f;
  EXPECT_EQ(RunTransformChain(1.0f, 2.0f, &x, &y, empty), 1);
  EXPECT_EQ(x, 7.0f);
  EXPECT_EQ(y, 8.0f);

  const float shift = 3.0f;
  // x goes 1, 2, 5, 10; y goes 2, 4, 4, 8, as the shift moves x alone. Another order would give
  // another x.
  TransformStage chain[] = {{Doubles, nullptr}, {HorizontalShiftStage, &shift}, {Doubles, nullptr}, {}};
  EXPECT_EQ(RunTransformChain(1.0f, 2.0f, &x, &y, chain), 1);
  EXPECT_EQ(x, 10.0f);
  EXPECT_EQ(y, 8.0f);

  // x goes 1, 2, 1002 and the run stops; the last stage would have made it 2004.
  TransformStage failing[] = {{Doubles, nullptr}, {Fails, nullptr}, {Doubles, nullptr}, {}};
  EXPECT_EQ(RunTransformChain(1.0f, 2.0f, &x, &y, failing), 0);
  EXPECT_EQ(x, 1002.0f); // the failing stage's point stays
  EXPECT_EQ(y, 4.0f);
}

} // namespace
