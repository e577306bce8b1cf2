// The view mapper against the stage chain it is resolved from: every row
// it maps gives the chain's points bit for bit, and the table builder that
// loops rows over it writes exactly the tables of the point-by-point
// reference builder, over random views of every projection and lens
// model, skips 1 to 4, odd sizes, regions and all source formats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "geometry/lens_model.h"
#include "geometry/remap_table.h"
#include "geometry/view_mapper.h"
#include "geometry/trig_tables.h"
#include "hwy/targets.h"

namespace {

// One curve of each lens model beyond the equidistant one.
const std::vector<LensCurve>& LensCurves() {
  static const std::vector<LensCurve> curves = [] {
    std::vector<LensCurve> made(5);
    LensModelParams p[5];
    p[0].model = LensKindEquisolid;
    p[1].model = LensKindStereographic;
    p[2].model = LensKindOrthographic;
    p[3].model = LensKindPolynomial;
    p[3].count = 2;
    p[3].coefficients[0] = 0.6f;
    p[3].coefficients[1] = -0.08f;
    p[4].model = LensKindTable;
    p[4].count = 3;
    p[4].angles[0] = 30;
    p[4].angles[1] = 60;
    p[4].angles[2] = 100;
    p[4].radii[0] = 0.3f;
    p[4].radii[1] = 0.7f;
    p[4].radii[2] = 0.95f;
    for (int k = 0; k < 5; ++k) LensCurve::Make(p[k], 190.0f, &made[k]);
    return made;
  }();
  return curves;
}

struct RandomView {
  SourceDesc source;
  ImageDesc view;
  EllipsePixels ellipse;
  float angle = 0.0f;
};

// A random source (size, format, lens model, direction, sometimes a lens
// region and a turned ellipse) and view (size, projection, field of view).
void MakeRandomView(std::mt19937& rng, RandomView* r) {
  auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
  auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  SourceDesc& s = r->source;
  s = SourceDesc{};
  const int formats[] = {FormatClassPlanar, FormatClassNV12, FormatClassPacked};
  s.formatClass = formats[pick(0, 2)];
  s.bitsPerPixel = s.formatClass == FormatClassPacked ? (pick(0, 1) ? 24 : 32) : 8;
  s.frameWidth = s.width = pick(40, 400);
  s.frameHeight = s.height = pick(40, 300);
  s.stride = s.width * s.bitsPerPixel / 8 + pick(0, 1) * 16;
  s.projection = pick(0, 3);
  s.fovDeg = uniform(120.0f, 240.0f);
  s.yawDeg = uniform(-400.0f, 400.0f);
  s.pitchDeg = uniform(-100.0f, 100.0f);
  s.rollDeg = pick(0, 2) == 0 ? uniform(-200.0f, 200.0f) : 0.0f;
  if (pick(0, 3) == 0) {
    s.useRegion = 1;
    s.regionLeft = pick(0, s.width / 4);
    s.regionRight = s.width - pick(0, s.width / 4);
    s.regionTop = pick(0, s.height / 4);
    s.regionBottom = s.height - pick(0, s.height / 4);
  }
  r->ellipse = EllipsePixels{s.width / 2 + pick(-5, 5), s.height / 2 + pick(-5, 5), s.height * 0.5f, s.height * 0.5f};
  r->angle = pick(0, 3) == 0 ? uniform(-3.0f, 3.0f) : 0.0f;

  ImageDesc& v = r->view;
  v = ImageDesc{};
  v.frameWidth = v.width = pick(1, 97);
  v.frameHeight = v.height = pick(1, 71);
  v.stride = v.width;
  v.formatClass = FormatClassPlanar;
  v.projection = pick(0, 9) == 0 ? 99 : pick(4, 8); // now and then no view stage
  // Now and then an absurd field of view (a negative or huge distance d).
  v.fovDeg = pick(0, 7) == 0 ? uniform(-30.0f, 400.0f) : uniform(10.0f, 170.0f);
  // Now and then a lens model's curve on an equidistant source.
  if (s.projection == ProjectionEquidistant && pick(0, 2) == 0) s.lens = &LensCurves()[pick(0, 4)];
}

// Bit patterns of two floats are the same, or both are NaN (a point with
// a NaN coordinate has no image, whatever the NaN's sign and payload).
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

// The row loops of every SIMD target this machine supports, and the
// scalar references.
std::vector<std::pair<std::string, ViewMapperRowLoops>> AllRowLoops() {
  std::vector<std::pair<std::string, ViewMapperRowLoops>> all{{"reference", ReferenceViewMapperRowLoops()}};
  for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    all.emplace_back(hwy::TargetName(target), ChosenTargetViewMapperRowLoops());
  }
  hwy::SetSupportedTargetsForTest(0);
  return all;
}

TEST(ViewMapper, RowsGiveTheChainsPointsBitForBitOnEveryTarget) {
  const auto targets = AllRowLoops();
  ASSERT_GE(targets.size(), 2u);
  for (const auto& target : targets) {
    std::mt19937 rng(7);
    int compared = 0;
    for (int round = 0; round < 300; ++round) {
      RandomView r;
      MakeRandomView(rng, &r);
      const ViewMapper mapper(&r.source, &r.view, &r.ellipse, &r.angle);
      const TransformStage chain = mapper.Stage();
      ASSERT_TRUE(mapper.Valid());
      const int w = r.view.width, h = r.view.height;
      const float cx = w * 0.5f - 0.5f, cy = h * 0.5f - 0.5f;
      const int step = 1 + round % 4;
      const int x0 = round % 3;
      std::vector<float> px(w + 1), py(w + 1);
      std::vector<uint8_t> ok(w + 1);
      for (int y = -1; y <= h; ++y) {
        const int n = mapper.MapRowWith(target.second, y, x0, w, step, px.data(), py.data(), ok.data());
        ASSERT_EQ(n, x0 < w ? (w - x0 + step - 1) / step : 0);
        for (int i = 0; i < n; ++i) {
          const int x = x0 + i * step;
          float ex = 0.0f, ey = 0.0f;
          const int expectOk =
              chain.function(static_cast<float>(x) - cx, static_cast<float>(y) - cy, &ex, &ey, chain.param);
          ASSERT_EQ(ok[i] != 0, expectOk != 0) << target.first << " round " << round << " at " << x << "," << y;
          if (expectOk == 0) continue;
          EXPECT_TRUE(SameBits(px[i], ex) && SameBits(py[i], ey))
              << target.first << " round " << round << " projection " << r.view.projection << " lens "
 << r.source.projection << (r.source.lens ? " curve" : "") << " fov " << r.view.fovDeg << " at " << x << "," << y << ": " << px[i] << ","
              << py[i] << " != " << ex << "," << ey;
          ++compared;
          if (::testing::Test::HasFailure()) break;
        }
        if (::testing::Test::HasFailure()) break;
      }
      if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(compared, 100000) << target.first;
  }
}

// A mapper holds what its chain reads: a copy (constructed, or assigned
// over a mapper of another view) maps every row bit for bit as the
// original did, after the descriptors it was made from were overwritten
// and the original was made for another view; the kept colatitudes of a
// turning view travel with the copy.
TEST(ViewMapper, CopiesMapLikeTheirOriginalAfterEverythingTheyCameFromChanged) {
  std::mt19937 rng(11);
  int compared = 0;
  for (int round = 0; round < 60; ++round) {
    RandomView r, other;
    MakeRandomView(rng, &r);
    MakeRandomView(rng, &other);
    ViewMapper original(&r.source, &r.view, &r.ellipse, &r.angle);
    if (round % 2 == 1) {
      original.PrepareWholeRows();
      original.PrepareWholeRows();
    }
    const int w = r.view.width, h = r.view.height;
    auto rows = [&](const ViewMapper& m) {
      std::vector<float> out;
      std::vector<float> px(w), py(w);
      std::vector<uint8_t> ok(w);
      for (int y = 0; y < h; ++y) {
        const int n = m.MapRow(y, 0, w, 1, px.data(), py.data(), ok.data());
        for (int i = 0; i < n; ++i) {
          out.push_back(ok[i] ? px[i] : -1e30f);
          out.push_back(ok[i] ? py[i] : -1e30f);
        }
      }
      return out;
    };
    const std::vector<float> expected = rows(original);
    ViewMapper constructed(original);
    ViewMapper assigned(&other.source, &other.view, &other.ellipse, &other.angle);
    assigned = original;
    // What the original was made from, and the original itself, change.
    r.source.width = r.source.height = 7;
    r.ellipse = EllipsePixels{1, 2, 3.0f, 4.0f};
    r.angle = 1.0f;
    r.view.fovDeg = 1.0f;
    original.Reset(&other.source, &other.view, &other.ellipse, &other.angle);
    const std::vector<float> fromConstructed = rows(constructed);
    const std::vector<float> fromAssigned = rows(assigned);
    ASSERT_EQ(fromConstructed.size(), expected.size()) << round;
    ASSERT_EQ(fromAssigned.size(), expected.size()) << round;
    for (size_t i = 0; i < expected.size(); ++i) {
      ASSERT_TRUE(SameBits(fromConstructed[i], expected[i]) && SameBits(fromAssigned[i], expected[i]))
          << "round " << round << " value " << i;
    }
    compared += static_cast<int>(expected.size());
  }
  EXPECT_GT(compared, 10000);
}

// The row loops alone on inputs no sane view produces: longitudes and
// forward outputs of many turns, zeros, infinities and NaN, tiny and
// negative distances.
TEST(ViewMapper, RowLoopsMatchTheReferenceOnAbsurdInputsOnEveryTarget) {
  const auto targets = AllRowLoops();
  const ViewMapperRowLoops reference = ReferenceViewMapperRowLoops();
  std::mt19937 rng(17);
  const float specials[] = {0.0f, -0.0f, 1e-30f, -1e-30f, 1e30f, -1e30f, INFINITY, -INFINITY, NAN, 3.1415927f,
                            -3.1415927f, 1.5707964f, 6.2831855f, 12.566371f, -12.566371f, 40.0f};
  auto value = [&](float scale) {
    if (rng() % 3 == 0) return specials[rng() % (sizeof specials / sizeof specials[0])];
    return std::uniform_real_distribution<float>(-scale, scale)(rng);
  };
  InitGeometryTables();
  for (const auto& target : targets) {
    for (int round = 0; round < 3000; ++round) {
      // Up to 300 points: runs longer than the SIMD loops' blocks of vectors.
      const int n = 1 + static_cast<int>(rng() % (round % 4 == 0 ? 300 : 40));
      const float d = rng() % 4 == 0 ? value(10.0f) : std::uniform_real_distribution<float>(50.0f, 3000.0f)(rng);
      float m[9];
      for (float& e : m) e = rng() % 8 == 0 ? value(2.0f) : std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng);
      std::vector<float> phi(n), y(n), fastX(n), fastY(n), refX(n), refY(n);
      for (int i = 0; i < n; ++i) {
        phi[i] = value(round % 2 ? 4.0f : 400.0f);
        y[i] = value(round % 2 ? d : 1e4f);
      }
      target.second.sphereRow(phi.data(), y.data(), n, m, d, fastX.data(), fastY.data());
      reference.sphereRow(phi.data(), y.data(), n, m, d, refX.data(), refY.data());
      for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(SameBits(fastX[i], refX[i]) && SameBits(fastY[i], refY[i]))
            << target.first << " sphere row, round " << round << " lane " << i << ": phi " << phi[i] << " y " << y[i]
            << " d " << d << " got " << fastX[i] << "," << fastY[i] << " want " << refX[i] << "," << refY[i];
      }
    }
  }
}

// The rectilinear loops alone on absurd rows: radii and longitudes of
// many turns, zeros, infinities and NaN, any distance, random scale and
// shift steps; the colatitudes computed by the loop or handed to it.
TEST(ViewMapper, RectilinearLoopsMatchTheReferenceOnAbsurdInputsOnEveryTarget) {
  const auto targets = AllRowLoops();
  const ViewMapperRowLoops reference = ReferenceViewMapperRowLoops();
  std::mt19937 rng(29);
  const float specials[] = {0.0f, -0.0f, 1e-30f, -1e-30f, 1e30f, -1e30f, INFINITY, -INFINITY, NAN, 3.1415927f,
                            -3.1415927f, 1.5707964f, 6.2831855f, 12.566371f, -12.566371f, 40.0f};
  auto value = [&](float scale) {
    if (rng() % 5 == 0) return specials[rng() % (sizeof specials / sizeof specials[0])];
    return std::uniform_real_distribution<float>(-scale, scale)(rng);
  };
  InitGeometryTables();
  std::vector<float> colatitude(2 * kAtanResultsPadded);
  for (const auto& target : targets) {
    for (int round = 0; round < 1500; ++round) {
      const int n = 1 + static_cast<int>(rng() % (round % 4 == 0 ? 300 : 40));
      const float d = rng() % 4 == 0 ? value(10.0f) : std::uniform_real_distribution<float>(50.0f, 3000.0f)(rng);
      float m[9];
      for (float& e : m) e = rng() % 8 == 0 ? value(2.0f) : std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng);
      FillColatitudeTable(d, colatitude.data(), colatitude.data() + kAtanResultsPadded);
      RectilinearRowTables t;
      t.colatitudeSin = colatitude.data();
      t.colatitudeCos = colatitude.data() + kAtanResultsPadded;
      t.m = m;
      t.d = d;
      t.tailSteps = static_cast<int>(rng() % 4);
      for (int k = 0; k < t.tailSteps; ++k) {
        t.tailKind[k] = static_cast<uint8_t>(rng() % 3);
        t.tailValue[k][0] = value(500.0f);
        t.tailValue[k][1] = value(500.0f);
      }
      std::vector<float> phi(n), radius(n), sinPhi(n), cosPhi(n), fastX(n), fastY(n), refX(n), refY(n);
      std::vector<float> fastSin(n), fastCos(n), refSin(n), refCos(n);
      for (int i = 0; i < n; ++i) {
        phi[i] = value(round % 2 ? 4.0f : 400.0f);
        radius[i] = round % 3 == 0 ? value(3000.0f) : std::uniform_real_distribution<float>(d, 2.0f * d)(rng);
        sinPhi[i] = g_sinTable[AngleIndex(phi[i])];
        cosPhi[i] = g_cosTable[AngleIndex(phi[i])];
      }
      const float fy = rng() % 6 == 0 ? 0.0f : value(2000.0f);
      target.second.colatitudeRow(fy, radius.data(), n, t, fastSin.data(), fastCos.data());
      reference.colatitudeRow(fy, radius.data(), n, t, refSin.data(), refCos.data());
      for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(SameBits(fastSin[i], refSin[i]) && SameBits(fastCos[i], refCos[i]))
            << target.first << " colatitude, round " << round << ": fy " << fy << " radius " << radius[i] << " d " << d;
      }
      reference.rectilinearRow(fy, radius.data(), phi.data(), sinPhi.data(), cosPhi.data(), n, t, refX.data(),
                               refY.data());
      for (int given = 0; given < 2; ++given) {
        RectilinearRowTables u = t;
        if (given != 0) {
          u.pointSin = refSin.data();
          u.pointCos = refCos.data();
        }
        target.second.rectilinearRow(fy, radius.data(), phi.data(), sinPhi.data(), cosPhi.data(), n, u,
                                     fastX.data(), fastY.data());
        for (int i = 0; i < n; ++i) {
          ASSERT_TRUE(SameBits(fastX[i], refX[i]) && SameBits(fastY[i], refY[i]))
              << target.first << " rectilinear row, round " << round << (given ? " (colatitudes given)" : "")
              << " lane " << i << ": fy " << fy << " radius " << radius[i] << " phi " << phi[i] << " d " << d
              << " got " << fastX[i] << "," << fastY[i] << " want " << refX[i] << "," << refY[i];
        }
      }
    }
  }
}

// The colatitude loop on ratios fy / radius at the edges of the
// arctangent lookup's plain answers: the first step's tangent, the last
// one's, the lookup's last ratio index, and ratios that round to the
// first index of a step or to the one before. Each case's 96 radii lie side by side in floats, so whole vectors
// hold only ratios on one side of an edge, or both.
TEST(ViewMapper, ColatitudesAtTheArctangentLookupsEdgesMatchTheReferenceOnEveryTarget) {
  InitGeometryTables();
  const auto targets = AllRowLoops();
  const ViewMapperRowLoops reference = ReferenceViewMapperRowLoops();
  const float d = 900.0f;
  std::vector<float> colatitude(2 * kAtanResultsPadded);
  FillColatitudeTable(d, colatitude.data(), colatitude.data() + kAtanResultsPadded);
  RectilinearRowTables t;
  t.colatitudeSin = colatitude.data();
  t.colatitudeCos = colatitude.data() + kAtanResultsPadded;
  t.d = d;
  const float edges[] = {g_tanTable[1], g_tanTable[kQuarterSteps - 1], (kAtanLookupSize - 1) / kRatioScale,
                         (kAtanLookupSize - 0.5f) / kRatioScale, (g_atanStepBound[1000] - 0.5f) / kRatioScale,
                         (g_atanStepBound[3000] - 0.5f) / kRatioScale, 1.0f};
  constexpr int kRun = 96;
  for (const float fy : {1.0f, -1.0f, 640.0f, -0.001f}) {
    for (const float edge : edges) {
      std::vector<float> radius(kRun);
      float r = std::fabs(fy) / edge;
      for (int i = 0; i < kRun / 2; ++i) r = std::nextafter(r, 0.0f);
      for (float& e : radius) {
        e = r;
        r = std::nextafter(r, INFINITY);
      }
      std::vector<float> refSin(kRun), refCos(kRun), fastSin(kRun), fastCos(kRun);
      reference.colatitudeRow(fy, radius.data(), kRun, t, refSin.data(), refCos.data());
      for (const auto& target : targets) {
        target.second.colatitudeRow(fy, radius.data(), kRun, t, fastSin.data(), fastCos.data());
        for (int i = 0; i < kRun; ++i) {
          ASSERT_TRUE(SameBits(fastSin[i], refSin[i]) && SameBits(fastCos[i], refCos[i]))
              << target.first << ": fy " << fy << " radius " << radius[i] << " near ratio " << edge;
        }
      }
    }
  }
}

// Whole rows of wide rectilinear views, even and odd widths, many chunks:
// the mirrored halves give the chain's points too.
TEST(ViewMapper, WholeWideRectilinearRowsGiveTheChainsPointsOnEveryTarget) {
  const auto targets = AllRowLoops();
  std::mt19937 rng(31);
  for (int round = 0; round < 12; ++round) {
    RandomView r;
    MakeRandomView(rng, &r);
    r.view.projection = ProjectionRectilinear;
    r.view.width = r.view.frameWidth = r.view.stride = 500 + static_cast<int>(rng() % 700);
    r.view.height = r.view.frameHeight = 9;
    r.view.fovDeg = std::uniform_real_distribution<float>(20.0f, 160.0f)(rng);
    const ViewMapper mapper(&r.source, &r.view, &r.ellipse, &r.angle);
    const TransformStage chain = mapper.Stage();
    const int w = r.view.width, h = r.view.height;
    const float cx = w * 0.5f - 0.5f, cy = h * 0.5f - 0.5f;
    std::vector<float> px(w), py(w);
    std::vector<uint8_t> ok(w);
    for (const auto& target : targets) {
      for (int y = 0; y < h; ++y) {
        ASSERT_EQ(mapper.MapRowWith(target.second, y, 0, w, 1, px.data(), py.data(), ok.data()), w);
        for (int x = 0; x < w; ++x) {
          float ex = 0.0f, ey = 0.0f;
          const int expectOk =
              chain.function(static_cast<float>(x) - cx, static_cast<float>(y) - cy, &ex, &ey, chain.param);
          ASSERT_EQ(ok[x] != 0, expectOk != 0) << target.first << " width " << w << " at " << x << "," << y;
          if (expectOk == 0) continue;
          ASSERT_TRUE(SameBits(px[x], ex) && SameBits(py[x], ey))
              << target.first << " width " << w << " at " << x << "," << y << ": " << px[x] << "," << py[x]
              << " != " << ex << "," << ey;
        }
      }
    }
  }
}

// Whole rows of a rectilinear view through the colatitudes the mapper
// keeps while the view turns (PrepareWholeRows before each build, as the
// processor's full-density builds do): after turns, a change of zoom and a
// change of size, every row still gives the chain's points bit for bit.
TEST(ViewMapper, KeptColatitudesGiveTheChainsPointsWhileTheViewTurnsAndAfterAZoom) {
  std::mt19937 rng(47);
  auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
  for (int round = 0; round < 8; ++round) {
    RandomView r;
    MakeRandomView(rng, &r);
    r.view.projection = ProjectionRectilinear;
    r.view.fovDeg = uniform(20.0f, 160.0f);
    ViewMapper mapper;
    auto expectChainRows = [&](const char* step) {
      const TransformStage chain = mapper.Stage();
      const int w = r.view.width, h = r.view.height;
      const float cx = w * 0.5f - 0.5f, cy = h * 0.5f - 0.5f;
      std::vector<float> px(w), py(w);
      std::vector<uint8_t> ok(w);
      for (int y = 0; y < h; ++y) {
        ASSERT_EQ(mapper.MapRow(y, 0, w, 1, px.data(), py.data(), ok.data()), w);
        for (int x = 0; x < w; ++x) {
          float ex = 0.0f, ey = 0.0f;
          const int expectOk =
              chain.function(static_cast<float>(x) - cx, static_cast<float>(y) - cy, &ex, &ey, chain.param);
          ASSERT_EQ(ok[x] != 0, expectOk != 0) << step << " at " << x << "," << y;
          if (expectOk == 0) continue;
          ASSERT_TRUE(SameBits(px[x], ex) && SameBits(py[x], ey))
              << step << " round " << round << " size " << w << "x" << h << " at " << x << "," << y << ": "
              << px[x] << "," << py[x] << " != " << ex << "," << ey;
        }
      }
    };
    auto build = [&](const char* step) {
      mapper.Reset(&r.source, &r.view, &r.ellipse, &r.angle);
      mapper.PrepareWholeRows();
      expectChainRows(step);
    };
    build("first build");
    for (int turn = 0; turn < 3; ++turn) {
      r.source.yawDeg = uniform(-180.0f, 180.0f);
      r.source.pitchDeg = uniform(-90.0f, 90.0f);
      build("turned");
    }
    r.view.fovDeg = uniform(20.0f, 160.0f);
    build("zoomed");
    build("zoomed, kept");
    r.view.height = r.view.frameHeight = r.view.height + 3;
    build("taller");
    build("taller, kept");
  }
}

TEST(ViewMapper, ClipsRowsToTheViewAndMapsNothingWhenEmpty) {
  std::mt19937 rng(3);
  RandomView r;
  MakeRandomView(rng, &r);
  r.view.width = r.view.frameWidth = 20;
  const ViewMapper mapper(&r.source, &r.view, &r.ellipse, &r.angle);
  float px[32], py[32];
  uint8_t ok[32];
  EXPECT_EQ(mapper.MapRow(0, -5, 40, 1, px, py, ok), 20);
  EXPECT_EQ(mapper.MapRow(0, 20, 40, 1, px, py, ok), 0);
  EXPECT_EQ(mapper.MapRow(0, 0, 20, 0, px, py, ok), 0);
  ViewMapper empty;
  EXPECT_FALSE(empty.Valid());
  EXPECT_EQ(empty.MapRow(0, 0, 20, 1, px, py, ok), 0);
}

// A mapper made for points (the conversions) runs the same chain as one
// made for rows (but for directions past a lens curve's reach), and has no
// rows to map.
TEST(ViewMapper, PointsMapperRunsTheSameChainAndMapsNoRows) {
  std::mt19937 rng(11);
  for (int round = 0; round < 40; ++round) {
    RandomView r;
    MakeRandomView(rng, &r);
    const ViewMapper rows(&r.source, &r.view, &r.ellipse, &r.angle);
    const ViewMapper points(&r.source, &r.view, &r.ellipse, &r.angle, ViewMapper::Use::Points);
    ASSERT_EQ(points.Valid(), rows.Valid());
    const TransformStage a = rows.Stage();
    const TransformStage b = points.Stage();
    if (a.function == nullptr) continue;
    for (int k = 0; k < 20; ++k) {
      const float x = std::uniform_real_distribution<float>(-60.0f, 60.0f)(rng);
      const float y = std::uniform_real_distribution<float>(-40.0f, 40.0f)(rng);
      float ax = 0, ay = 0, bx = 0, by = 0;
      const bool okA = a.function(x, y, &ax, &ay, a.param);
      const bool okB = b.function(x, y, &bx, &by, b.param);
      if (!okA && r.source.lens != nullptr && std::isnan(ax)) {
        // Past the lens curve's reach a point has no image in a table; a
        // conversion takes the rim on its ray instead.
        EXPECT_TRUE(okB && std::isfinite(bx) && std::isfinite(by)) << round << " " << x << "," << y;
        continue;
      }
      EXPECT_EQ(okA, okB);
      EXPECT_TRUE(SameBits(ax, bx) && SameBits(ay, by)) << round << " " << x << "," << y;
    }
    float px[128], py[128];
    uint8_t ok[128];
    EXPECT_EQ(points.MapRow(0, 0, r.view.width, 1, px, py, ok), 0);
  }
}

struct Tables {
  std::vector<int32_t> Y, Yx, Yy, UV;
  Tables(size_t n, size_t cells, int32_t fill) : Y(n, fill), Yx(n, fill), Yy(n, fill), UV(cells, fill) {}
};

TEST(BuildRemapTable, RowBuilderWritesTheReferenceTables) {
  std::mt19937 rng(11);
  int nonZero = 0;
  for (int round = 0; round < 400; ++round) {
    RandomView r;
    MakeRandomView(rng, &r);
    ImageDesc& v = r.view;
    // Now and then a region of the view (the quad and dual views' form).
    if (round % 5 == 0) {
      v.regionTop = round % 3;
      v.regionBottom = v.height - (round % 2);
      v.regionLeft = round % 4 - 1;
      v.regionRight = v.width + round % 3 - 1;
    }
    const ViewMapper mapper(&r.source, &v, &r.ellipse, &r.angle);
    const size_t n = static_cast<size_t>(v.width) * v.height;
    const size_t cells = static_cast<size_t>((v.width + 1) / 2) * ((v.height + 1) / 2);
    const int skip = 1 + round % 4;
    // Different leftovers in the two, so that an entry left unwritten shows.
    Tables fast(n, cells, 0x5a5a5a5a), reference(n, cells, -7);
    if (r.source.formatClass == FormatClassPacked) fast.UV = reference.UV;
    BuildRemapTable(r.source, v, mapper, fast.Y.data(), fast.Yx.data(), fast.Yy.data(), fast.UV.data(), skip);
    BuildRemapTableReference(r.source, v, mapper.Stage(), reference.Y.data(), reference.Yx.data(),
                             reference.Yy.data(), reference.UV.data(), skip);
    ASSERT_EQ(fast.Y, reference.Y) << "round " << round << " skip " << skip;
    ASSERT_EQ(fast.Yx, reference.Yx) << "round " << round;
    ASSERT_EQ(fast.Yy, reference.Yy) << "round " << round;
    ASSERT_EQ(fast.UV, reference.UV) << "round " << round;
    // Without the positions (nearest frames): the same Y and UV.
    Tables nearest(n, cells, 0x3c3c3c3c);
    if (r.source.formatClass == FormatClassPacked) nearest.UV = reference.UV;
    BuildRemapTable(r.source, v, mapper, nearest.Y.data(), nullptr, nullptr, nearest.UV.data(), skip);
    ASSERT_EQ(nearest.Y, reference.Y) << "round " << round << " skip " << skip << " without positions";
    ASSERT_EQ(nearest.UV, reference.UV) << "round " << round << " without positions";
    for (int32_t e : fast.Y) nonZero += e != 0;
  }
  EXPECT_GT(nonZero, 50000); // most views see the lens
}

} // namespace
