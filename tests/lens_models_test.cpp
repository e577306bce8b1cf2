// The lens models beyond the equidistant one: their curves, the chain's
// tables on the processor and on the device (PoCL) against independent
// double-precision formulas, pictures of both paths, and the model as the
// engine keeps it (property, calibration text and file, navigation).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/calibration_text.h"
#include "config/lens_model_text.h"
#include "core/extension_properties.h"
#include "engine/fish_eye_instance.h"
#include "geometry/lens_model.h"
#include "geometry/remap_table.h"
#include "gpu/opencl_backend.h"
#include "gpu/opencl_state.h"
#include "gpu/opencl_wrapper.h"
#include "remap/frame_plan.h"
#include "support/engine_frames.h"
#include "support/png_writer.h"
#include "support/synthetic_fisheye.h"
#include "support/temp_dir.h"

namespace {

constexpr double kPiD = 3.14159265358979323846;
constexpr double kDeg = kPiD / 180.0;

LensModelParams Ideal(int32_t model) {
  LensModelParams p;
  p.model = model;
  return p;
}

// A lens of about 185 degrees, as a lens database gives it.
LensModelParams Polynomial() {
  LensModelParams p;
  p.model = LensKindPolynomial;
  p.count = 3;
  p.coefficients[0] = 0.62f;
  p.coefficients[1] = 0.02f;
  p.coefficients[2] = -0.015f;
  return p;
}

// A maker's table: angles in degrees, r/R; bent so that a straight line
// between the pairs would be off by pixels.
LensModelParams Table() {
  LensModelParams p;
  p.model = LensKindTable;
  const float angles[] = {15, 30, 45, 60, 75, 90, 100};
  const float radii[] = {0.19f, 0.37f, 0.53f, 0.68f, 0.80f, 0.91f, 0.965f};
  p.count = 7;
  std::copy(angles, angles + 7, p.angles);
  std::copy(radii, radii + 7, p.radii);
  return p;
}

// The monotone cubic through the origin and the pairs, written out on its
// own: Fritsch and Carlson's tangents (the mean of the secants, limited to
// a circle of radius 3), then the cubic Hermite piece.
double ReferenceTable(const LensModelParams& p, double theta) {
  std::vector<double> x{0.0}, y{0.0};
  for (int k = 0; k < p.count; ++k) {
    x.push_back(p.angles[k] * kDeg);
    y.push_back(p.radii[k]);
  }
  const size_t n = x.size();
  std::vector<double> s(n - 1), m(n);
  for (size_t k = 0; k + 1 < n; ++k) s[k] = (y[k + 1] - y[k]) / (x[k + 1] - x[k]);
  m[0] = s[0];
  m[n - 1] = s[n - 2];
  for (size_t k = 1; k + 1 < n; ++k) m[k] = (s[k - 1] + s[k]) / 2.0;
  for (size_t k = 0; k + 1 < n; ++k) {
    const double a = m[k] / s[k], b = m[k + 1] / s[k];
    if (a * a + b * b > 9.0) {
      const double t = 3.0 / std::hypot(a, b);
      m[k] = t * a * s[k];
      m[k + 1] = t * b * s[k];
    }
  }
  size_t k = std::upper_bound(x.begin(), x.end(), theta) - x.begin();
  k = std::min(std::max<size_t>(k, 1), n - 1) - 1;
  const double h = x[k + 1] - x[k], t = (theta - x[k]) / h;
  const double h00 = (1 + 2 * t) * (1 - t) * (1 - t), h10 = t * (1 - t) * (1 - t), h01 = t * t * (3 - 2 * t),
               h11 = t * t * (t - 1);
  return h00 * y[k] + h10 * h * m[k] + h01 * y[k + 1] + h11 * h * m[k + 1];
}

// r/R of each model from its textbook formula; false where it has no image.
bool ReferenceRadius(const LensModelParams& p, double fovDeg, double theta, double* r) {
  const double half = fovDeg * kDeg / 2.0;
  switch (p.model) {
  case LensKindEquidistant: *r = theta / half; return true;
  case LensKindEquisolid: *r = std::sin(theta / 2) / std::sin(half / 2); return true;
  case LensKindStereographic: *r = std::tan(theta / 2) / std::tan(half / 2); return theta < kPiD * 0.99;
  case LensKindOrthographic:
    *r = std::sin(theta) / std::sin(std::min(half, kPiD / 2));
    return theta <= kPiD / 2;
  case LensKindPolynomial: {
    double v = 0, power = 1;
    for (int k = 0; k < p.count; ++k) v += p.coefficients[k] * (power *= theta);
    *r = v;
    return theta < 2.0; // this polynomial still rises there
  }
  case LensKindTable:
    if (theta > p.angles[p.count - 1] * kDeg) return false;
    *r = ReferenceTable(p, theta);
    return true;
  }
  return false;
}

struct ModelCase {
  const char* name;
  LensModelParams params;
  double fovDeg;
};

std::vector<ModelCase> Models() {
  return {{"equisolid", Ideal(LensKindEquisolid), 180},     {"equisolid_200", Ideal(LensKindEquisolid), 200},
          {"stereographic", Ideal(LensKindStereographic), 180}, {"orthographic", Ideal(LensKindOrthographic), 180},
          {"polynomial", Polynomial(), 180},                 {"table", Table(), 180}};
}

TEST(LensCurve, SamplesFollowTheModelAndInvertWithinAThousandthOfARadius) {
  for (const ModelCase& c : Models()) {
    LensCurve curve;
    ASSERT_TRUE(LensCurve::Make(c.params, static_cast<float>(c.fovDeg), &curve)) << c.name;
    double worst = 0.0, worstInverse = 0.0;
    for (int i = 1; i <= 997; ++i) {
      const double theta = curve.MaxAngle() * i / 1000.0;
      double r = 0;
      if (!ReferenceRadius(c.params, c.fovDeg, theta, &r)) continue;
      if (r > 4.0) continue; // far outside any lens circle
      worst = std::max(worst, std::fabs(curve.RadiusAt(static_cast<float>(theta)) - r));
      EXPECT_NEAR(curve.RatioAt(static_cast<float>(theta)) * theta, r, 1e-4) << c.name << " at " << theta;
      float back = 0;
      ASSERT_TRUE(curve.AngleAt(static_cast<float>(r), &back)) << c.name << " r " << r;
      worstInverse = std::max(worstInverse, std::fabs(back - theta) * r / theta);
    }
    EXPECT_LT(worst, 1e-4) << c.name;
    EXPECT_LT(worstInverse, 1e-3) << c.name;
    // Nothing past the model's reach.
    EXPECT_TRUE(std::isnan(curve.RatioAt(curve.MaxAngle() * 1.01f))) << c.name;
    float theta = 0;
    EXPECT_FALSE(curve.AngleAt(curve.Samples()[LensCurve::kIntervals] * 1.01f, &theta)) << c.name;
  }
  // The table passes through its own pairs and never falls between them.
  const LensModelParams table = Table();
  for (int k = 0; k < table.count; ++k) {
    EXPECT_NEAR(LensRelativeRadius(table, 180, table.angles[k] * kDeg), table.radii[k], 1e-9);
  }
  double previous = -1;
  for (int i = 0; i <= 1000; ++i) {
    const double r = LensRelativeRadius(table, 180, table.angles[table.count - 1] * kDeg * i / 1000.0);
    EXPECT_GT(r, previous);
    previous = r;
  }
  // The orthographic lens ends at 90 degrees; the polynomial where it stops rising.
  LensCurve orthographic, polynomial;
  ASSERT_TRUE(LensCurve::Make(Ideal(LensKindOrthographic), 180, &orthographic));
  EXPECT_NEAR(orthographic.MaxAngle(), kPiD / 2, 1e-6);
  ASSERT_TRUE(LensCurve::Make(Polynomial(), 180, &polynomial));
  const double c1 = 0.62, c2 = 0.02, c3 = -0.015; // 0 = c1 + 2 c2 t + 3 c3 t^2
  const double top = (-2 * c2 - std::sqrt(4 * c2 * c2 - 12 * c3 * c1)) / (6 * c3);
  EXPECT_NEAR(polynomial.MaxAngle(), std::min(top, kPiD), 2e-3);
}

TEST(LensCurve, InvalidModelsAreRefused) {
  struct Case {
    const char* name;
    LensModelParams params;
    bool valid;
  };
  std::vector<Case> cases;
  auto poly = [](std::vector<float> c) {
    LensModelParams p;
    p.model = LensKindPolynomial;
    p.count = static_cast<int32_t>(c.size());
    std::copy(c.begin(), c.end(), p.coefficients);
    return p;
  };
  auto table = [](std::vector<float> a, std::vector<float> r) {
    LensModelParams p;
    p.model = LensKindTable;
    p.count = static_cast<int32_t>(a.size());
    std::copy(a.begin(), a.end(), p.angles);
    std::copy(r.begin(), r.end(), p.radii);
    return p;
  };
  cases.push_back({"unknown kind", Ideal(6), false});
  cases.push_back({"negative kind", Ideal(-1), false});
  cases.push_back({"polynomial", poly({0.6f}), true});
  cases.push_back({"no coefficient", poly({}), false});
  cases.push_back({"six coefficients", [] { LensModelParams p; p.model = 4; p.count = 6; p.coefficients[0] = 1; return p; }(), false});
  cases.push_back({"falling polynomial", poly({-0.5f}), false});
  cases.push_back({"flat polynomial", poly({0.0f, 0.0f}), false});
  cases.push_back({"not a number", poly({std::nanf("")}), false});
  cases.push_back({"one pair", table({90}, {1}), true});
  cases.push_back({"origin given", table({0, 90}, {0, 1}), true});
  cases.push_back({"origin off zero", table({0, 90}, {0.1f, 1}), false});
  cases.push_back({"angles falling", table({60, 30}, {0.5f, 0.7f}), false});
  cases.push_back({"radii falling", table({30, 60}, {0.7f, 0.5f}), false});
  cases.push_back({"angle past 180", table({90, 181}, {0.5f, 1}), false});
  cases.push_back({"zero pairs", table({}, {}), false});
  cases.push_back({"33 pairs", [] { LensModelParams p; p.model = 5; p.count = 33; return p; }(), false});
  for (const Case& c : cases) {
    EXPECT_EQ(ValidLensModel(c.params), c.valid) << c.name;
    LensCurve curve;
    EXPECT_EQ(LensCurve::Make(c.params, 180, &curve), c.valid) << c.name;
  }
  LensCurve curve;
  EXPECT_FALSE(LensCurve::Make(Ideal(LensKindEquidistant), 180, &curve)) << "the equidistant lens has no curve";
}

// --- tables against the formulas ---

struct Vec {
  double x, y, z;
};

// The view's ray turned into the lens frame (yaw, then pitch, then roll),
// as the equidistant reference test of the chain states them.
Vec ToLens(Vec v, double yawDeg, double pitchDeg, double rollDeg) {
  double a = yawDeg * kDeg, p = pitchDeg * kDeg, r = rollDeg * kDeg;
  Vec w{v.x * std::cos(a) - v.z * std::sin(a), v.y, v.x * std::sin(a) + v.z * std::cos(a)};
  Vec q{w.x, w.y * std::cos(p) + w.z * std::sin(p), -w.y * std::sin(p) + w.z * std::cos(p)};
  return Vec{q.x * std::cos(r) + q.y * std::sin(r), -q.x * std::sin(r) + q.y * std::cos(r), q.z};
}

struct Direction {
  double yaw, pitch, roll;
};
const Direction kDirections[] = {{0, 0, 0}, {35, 0, 0}, {0, 55, 0}, {0, 50, 120}, {-20, 30, 0}};

constexpr int kFrame = 512; // square, lens circle touching its edges
constexpr int kViewW = 96;
constexpr int kViewH = 72;
constexpr double kViewFov = 90.0;

struct Geometry {
  SourceDesc source;
  ImageDesc view;
};

Geometry Describe(const LensCurve* lens, double fovDeg, const Direction& dir) {
  Geometry g;
  SourceDesc& s = g.source;
  s.frameWidth = s.width = s.stride = s.frameHeight = s.height = kFrame;
  s.bitsPerPixel = 8;
  s.formatClass = FormatClassPlanar;
  s.projection = ProjectionEquidistant;
  s.fovDeg = static_cast<float>(fovDeg);
  s.yawDeg = static_cast<float>(dir.yaw);
  s.pitchDeg = static_cast<float>(dir.pitch);
  s.rollDeg = static_cast<float>(dir.roll);
  s.lens = lens;
  ImageDesc& d = g.view;
  d.frameWidth = d.width = d.stride = kViewW;
  d.frameHeight = d.height = kViewH;
  d.bitsPerPixel = 8;
  d.formatClass = FormatClassPlanar;
  d.projection = ProjectionRectilinear;
  d.fovDeg = static_cast<float>(kViewFov);
  return g;
}

// The reference position of view pixel offset (x, y) from the view centre
// about the fisheye centre c; false where the model has no image or the
// point lies near or past the frame's border.
bool ReferencePoint(const ModelCase& c, const Direction& dir, double x, double y, double centre, double* px,
                    double* py) {
  const double d = kViewW / (2.0 * std::tan(kViewFov * kDeg / 2));
  const double n = std::sqrt(x * x + y * y + d * d);
  const Vec t = ToLens(Vec{x / n, y / n, d / n}, dir.yaw, dir.pitch, dir.roll);
  const double rho = std::hypot(t.x, t.y);
  double r = 0;
  if (!ReferenceRadius(c.params, c.fovDeg, std::atan2(rho, t.z), &r)) return false;
  const double k = rho > 0 ? r * (kFrame / 2.0) / rho : 0.0;
  *px = centre + t.x * k;
  *py = centre + t.y * k;
  return *px > 2 && *py > 2 && *px < kFrame - 3 && *py < kFrame - 3;
}

struct Deviation {
  double worst = 0;
  long compared = 0;
  long missing = 0;
};

TEST(LensModelTables, ProcessorTablesFollowTheFormulasWithinHalfAPixel) {
  for (const ModelCase& c : Models()) {
    LensCurve curve;
    ASSERT_TRUE(LensCurve::Make(c.params, static_cast<float>(c.fovDeg), &curve));
    Deviation dev;
    for (const Direction& dir : kDirections) {
      Geometry g = Describe(&curve, c.fovDeg, dir);
      EllipsePixels ellipse;
      float angle = 0.0f;
      const ViewMapper mapper(&g.source, &g.view, &ellipse, &angle);
      const int n = kViewW * kViewH;
      std::vector<int32_t> Y(n), Yx(n), Yy(n), UV(n);
      BuildRemapTable(g.source, g.view, mapper, Y.data(), Yx.data(), Yy.data(), UV.data(), 1);
      for (int y = 0; y < kViewH; ++y) {
        for (int x = 0; x < kViewW; ++x) {
          double px, py;
          if (!ReferencePoint(c, dir, x - (kViewW / 2.0 - 0.5), y - (kViewH / 2.0 - 0.5), kFrame / 2.0 - 0.5, &px,
                              &py)) {
            continue;
          }
          const int i = y * kViewW + x;
          if (Y[i] == 0) {
            ++dev.missing;
            continue;
          }
          dev.worst = std::max(dev.worst, std::hypot(Yx[i] / 1024.0 - px, Yy[i] / 1024.0 - py));
          ++dev.compared;
        }
      }
    }
    std::fprintf(stderr, "processor %-14s: %ld points, worst %.3f px\n", c.name, dev.compared, dev.worst);
    EXPECT_GT(dev.compared, 10000) << c.name;
    EXPECT_EQ(dev.missing, 0) << c.name;
    EXPECT_LT(dev.worst, 0.5) << c.name;
  }
}

// The device's tables and pictures, on the installed OpenCL runtime.
class LensModelDevice : public testing::Test {
protected:
  void SetUp() override {
    testing::internal::CaptureStderr();
    instance = new FishEyeInstance();
    instance->DeviceBackend().enabled = true;
    ready = instance->DeviceBackend().runtime->IsLoaded() && instance->DeviceBackend().SetGPUBufferDefaults();
    log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ready) << log;
    plan.ellipse = EllipsePixels{kFrame / 2, kFrame / 2, kFrame / 2.0f, kFrame / 2.0f};
  }
  void TearDown() override {
    testing::internal::CaptureStderr();
    delete instance;
    testing::internal::GetCapturedStderr();
  }
  void Place(const Geometry& g, uint8_t* frame, uint8_t* dst) {
    SourceDesc& s = plan.views[0].source;
    ImageDesc& d = plan.views[0].view;
    s = g.source;
    s.plane0 = frame;
    d = g.view;
    d.plane0 = dst;
    plan.views[0].projection = d.projection;
    mapper.Reset(&s, &d, &plan.ellipse, &plan.ellipseAngle);
  }
  std::vector<float> Read(cl_mem buffer, int n) {
    std::vector<float> out(n, -1.0f);
    instance->DeviceBackend().runtime->EnqueueReadBuffer(instance->DeviceBackend().state.clQueue, buffer, CL_TRUE, 0, n * 4,
                                                out.data(), 0, nullptr, nullptr);
    return out;
  }
  FishEyeInstance* instance = nullptr;
  FramePlan plan; // the test's own: one view over the whole frame
  ViewMapper mapper;
  bool ready = false;
  std::string log;
  ScopedTempDir dir;
};

TEST_F(LensModelDevice, DeviceTablesFollowTheFormulasWithinHalfAPixel) {
  std::vector<uint8_t> frame(kFrame * kFrame * 3 / 2, 100);
  const int n = kViewW * kViewH;
  std::vector<uint8_t> dst(n * 3 / 2, 0);
  for (const ModelCase& c : Models()) {
    LensCurve curve;
    ASSERT_TRUE(LensCurve::Make(c.params, static_cast<float>(c.fovDeg), &curve));
    Deviation dev;
    for (const Direction& dir : kDirections) {
      Place(Describe(&curve, c.fovDeg, dir), frame.data(), dst.data());
      ASSERT_TRUE(instance->DeviceBackend().InitGPUBuffer(plan, 0, n));
      ASSERT_TRUE(instance->DeviceBackend().SphereTransformByGPU(plan, 0, mapper, 1)) << c.name;
      const std::vector<float> fx = Read(instance->DeviceBackend().state.clY_x[0], n);
      const std::vector<float> fy = Read(instance->DeviceBackend().state.clY_y[0], n);
      for (int y = 0; y < kViewH; ++y) {
        for (int x = 0; x < kViewW; ++x) {
          // The device's centres are whole pixels: (size >> 1).
          double px, py;
          if (!ReferencePoint(c, dir, x - (kViewW >> 1), y - (kViewH >> 1), kFrame >> 1, &px, &py)) continue;
          const int i = y * kViewW + x;
          if (fx[i] == 0.0f && fy[i] == 0.0f) {
            ++dev.missing;
            continue;
          }
          dev.worst = std::max(dev.worst, std::hypot(fx[i] - px, fy[i] - py));
          ++dev.compared;
        }
      }
    }
    std::fprintf(stderr, "device %-14s: %ld points, worst %.3f px\n", c.name, dev.compared, dev.worst);
    EXPECT_GT(dev.compared, 10000) << c.name;
    EXPECT_EQ(dev.missing, 0) << c.name;
    EXPECT_LT(dev.worst, 0.5) << c.name;
  }
}

// Luma pixels of a w x h picture on a grid line (or off it) with no such
// pixel next to them in the other picture: a line moved by a sample, as
// the device's half-pixel offset moves it, counts nothing.
int Unmatched(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int w, int h) {
  int n = 0;
  for (int y = 1; y + 1 < h; ++y) {
    for (int x = 1; x + 1 < w; ++x) {
      bool near = false;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) near = near || std::abs(a[y * w + x] - b[(y + dy) * w + x + dx]) <= 60;
      }
      n += !near;
    }
  }
  return n;
}

// Whole frames of every model through the engine, on the processor and on
// the device: the same picture but for the device's half-pixel offset.
TEST(LensModelFrames, ProcessorAndDeviceFramesAgreeForEveryModel) {
  FisheyeLens lens;
  lens.width = 320;
  lens.height = 240;
  lens.centerX = 159.5;
  lens.centerY = 119.5;
  lens.radius = 120;
  const SourceFrame source(320, 240, ColorFormatYUV420, false, &lens);
  const int w = 160, h = 120;
  std::vector<ModelCase> models = Models();
  models.insert(models.begin(), ModelCase{"equidistant", Ideal(LensKindEquidistant), 180});
  for (LayoutMode layout : {LayoutSingle, LayoutDualPerimeter}) {
    // Per path one engine goes through every model.
    std::vector<std::vector<uint8_t>> pictures[2];
    for (int device = 0; device < 2; ++device) {
      testing::internal::CaptureStderr();
      EngineFrames frames(device == 1);
      frames.SetEllipse(0.5f, 0.5f, 120.0f / 320.0f, 0.5f);
      frames.core.SetLayoutMode(layout);
      frames.core.SetMountMode(MountCeiling);
      frames.core.SetQualityLevel(4);
      // (A turned panorama differs between the paths for every lens.)
      frames.core.SetViewAngles(layout == LayoutSingle ? 30 : 0, -35, 0, 1);
      for (const ModelCase& c : models) {
        if (c.fovDeg != 180) continue;
        ASSERT_TRUE(frames.engine->SetLensModel(c.params));
        pictures[device].emplace_back();
        ASSERT_EQ(frames.Run(source, w, h, ColorFormatYUV420, &pictures[device].back()), 0);
        ASSERT_EQ(frames.engine->Stats().lastBackend == FrameBackendKind::Device, device == 1) << c.name;
      }
      testing::internal::GetCapturedStderr();
    }
    size_t k = 0;
    for (const ModelCase& c : models) {
      if (c.fovDeg != 180) continue;
      const std::vector<uint8_t>& processor = pictures[0][k];
      const std::vector<uint8_t>& device = pictures[1][k++];
      const std::string name = std::string(c.name) + (layout == LayoutSingle ? "_single" : "_dual");
      WriteYuvPng(TestOutputDir() + "lens_" + name + "_processor.png", processor.data(), w, h, false);
      WriteYuvPng(TestOutputDir() + "lens_" + name + "_device.png", device.data(), w, h, false);
      int black = 0;
      for (int i = 0; i < w * h; ++i) black += processor[i] == 0;
      const int unmatched = Unmatched(processor, device, w, h);
      std::fprintf(stderr, "%-22s: %4d pixels of the processor's frame unmatched on the device\n", name.c_str(),
                   unmatched);
      // The panorama's rim rows squeeze many source pixels into one, where
      // the two paths' half-pixel offset picks other ones.
      EXPECT_LT(unmatched, layout == LayoutSingle ? w * h / 100 : w * h / 40) << name;
      EXPECT_LT(black, w * h / 4) << name;
    }
  }
}

// The angle at relative radius r of a model: its formula sampled densely
// in double precision and inverted between the samples.
std::function<double(double)> ReferenceAngles(const ModelCase& c) {
  constexpr int kSteps = 20000;
  auto radii = std::make_shared<std::vector<double>>();
  for (int i = 0; i <= kSteps; ++i) {
    double r = 0;
    if (!ReferenceRadius(c.params, c.fovDeg, kPiD * i / kSteps, &r) || (!radii->empty() && !(r > radii->back()))) break;
    radii->push_back(r);
  }
  return [radii](double r) {
    const std::vector<double>& v = *radii;
    const size_t k = std::upper_bound(v.begin(), v.end(), r) - v.begin();
    if (k == 0) return 0.0;
    if (k >= v.size()) return kPiD * (v.size() - 1) / kSteps;
    const double f = (r - v[k - 1]) / (v[k] - v[k - 1]);
    return kPiD * (k - 1 + f) / kSteps;
  };
}

// The same scene seen through each lens: told the lens, the library gives
// the same views as from the equidistant lens, on the processor and on the
// device; told the wrong one (equidistant) it does not. One engine a path
// goes through every model, so that each change of model must rebuild the
// view's table.
TEST(LensModelFrames, EveryLensGivesTheSameViewsOfTheSameScene) {
  FisheyeLens lens;
  lens.width = 320;
  lens.height = 240;
  lens.centerX = 159.5;
  lens.centerY = 119.5;
  lens.radius = 120;
  const SourceFrame equidistantFrame(320, 240, ColorFormatYUV420, false, &lens);
  std::vector<std::unique_ptr<SourceFrame>> frames;
  for (const ModelCase& c : Models()) {
    FisheyeLens other = lens;
    other.angleAtRadius = ReferenceAngles(c);
    frames.push_back(std::make_unique<SourceFrame>(320, 240, ColorFormatYUV420, false, &other));
  }
  const int w = 160, h = 120;
  for (bool device : {false, true}) {
    testing::internal::CaptureStderr();
    EngineFrames engine(device);
    engine.SetEllipse(0.5f, 0.5f, 120.0f / 320.0f, 0.5f);
    engine.core.SetLayoutMode(LayoutSingle);
    engine.core.SetMountMode(MountCeiling);
    engine.core.SetViewAngles(30, -40, 0, 1);
    engine.core.SetQualityLevel(4); // every table at full density, nearest samples
    auto run = [&](const SourceFrame& source, const LensModelParams& model, std::vector<uint8_t>* out) {
      ASSERT_TRUE(engine.engine->SetLensModel(model));
      ASSERT_EQ(engine.Run(source, w, h, ColorFormatYUV420, out), 0);
      ASSERT_EQ(engine.engine->Stats().lastBackend == FrameBackendKind::Device, device);
    };
    std::vector<uint8_t> expected;
    run(equidistantFrame, Ideal(LensKindEquidistant), &expected);
    testing::internal::GetCapturedStderr();
    const std::vector<ModelCase> models = Models();
    for (size_t k = 0; k < models.size(); ++k) {
      const ModelCase& c = models[k];
      if (c.fovDeg != 180) continue;
      testing::internal::CaptureStderr();
      std::vector<uint8_t> got, wrong;
      run(*frames[k], c.params, &got);
      run(*frames[k], Ideal(LensKindEquidistant), &wrong);
      testing::internal::GetCapturedStderr();
      const std::string name = std::string(c.name) + (device ? "_device" : "_processor");
      WriteYuvPng(TestOutputDir() + "lens_scene_" + name + ".png", got.data(), w, h, false);
      WriteYuvPng(TestOutputDir() + "lens_scene_" + name + "_as_equidistant.png", wrong.data(), w, h, false);
      const int right = Unmatched(got, expected, w, h), off = Unmatched(wrong, expected, w, h);
      std::fprintf(stderr, "%-26s: %5d pixels off the equidistant view, %5d told the wrong lens\n", name.c_str(),
                   right, off);
      EXPECT_LT(right, w * h / 100) << name;
      EXPECT_GT(off, 4 * right + w * h / 100) << name;
    }
  }
}

}  // namespace

namespace {

// The entry is one an older reader passes over: the rest of the text reads
// the same with it, and it parses back to the model it was written from.
TEST(LensModelText, EntryIsPassedOverByTheOlderKeysAndReadsBackExactly) {
  const std::string older = "FOV=190; EllipseCenterX=0.5; EllipseCenterY=0.45; EllipseHorizontalRadius=0.3; "
                            "EllipseVerticalRadius=0.4; EllipseRotateAngle=0; ";
  for (const ModelCase& c : Models()) {
    const std::string entry = std::string(kLensModelKey) + "=" + FormatLensModelValue(c.params) + "; ";
    for (const std::string& text : {older + entry, entry + older}) {
      const CalibrationEntries with = ParseCalibrationEntries(text.c_str());
      const CalibrationEntries without = ParseCalibrationEntries(older.c_str());
      EXPECT_EQ(with.fov, without.fov) << text;
      EXPECT_EQ(with.ellipseFound, without.ellipseFound) << text;
      EXPECT_EQ(with.ellipse.horizontalRadius, without.ellipse.horizontalRadius) << text;
      EXPECT_EQ(with.ellipse.rotateAngle, without.ellipse.rotateAngle) << text;
      LensModelParams back;
      ASSERT_TRUE(FindLensModelEntry(text.c_str(), &back)) << text;
      EXPECT_TRUE(back == CanonicalLensModel(c.params)) << text;
    }
  }
  const char* refused[] = {"LensModel=poly:0.6,,0.1;", "LensModel=table:30;", "LensModel=table:30:0.3:1;",
                           "LensModel=poly:1,2,3,4,5,6;", "LensModel=Equisolid;", "LensModel=table:60:0.5,30:0.7;",
                           "LensModel=poly:0.5e;"};
  for (const char* text : refused) {
    LensModelParams out = Ideal(LensKindOrthographic);
    EXPECT_FALSE(FindLensModelEntry(text, &out)) << text;
    EXPECT_EQ(out.model, LensKindOrthographic) << text;
  }
  // Numbers as short as they read back: whole angles without an exponent.
  LensModelParams printed = Ideal(LensKindTable);
  printed.count = 3;
  const float angles[] = {30, 100.5f, 180}, radii[] = {0.36f, 1.25f, 12.0f};
  std::copy(angles, angles + 3, printed.angles);
  std::copy(radii, radii + 3, printed.radii);
  EXPECT_EQ(FormatLensModelValue(printed), "table:30:0.36,100.5:1.25,180:12");
  printed.radii[0] = 1.2345678e-05f;
  EXPECT_EQ(FormatLensModelValue(printed), "table:30:1.2345678e-05,100.5:1.25,180:12");
  // Long lines are cut after commas and join back to the entry.
  LensModelParams table = Ideal(LensKindTable);
  table.count = 32;
  for (int k = 0; k < 32; ++k) {
    table.angles[k] = 1.0f + 5.3f * k;
    table.radii[k] = 0.0123456f + 0.031f * k;
  }
  const std::vector<std::string> lines = LensModelFileLines(table, 80);
  std::string joined;
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), 80u);
    joined += line;
  }
  EXPECT_GT(lines.size(), 4u);
  LensModelParams back;
  ASSERT_TRUE(FindLensModelEntry(joined.c_str(), &back)) << joined;
  EXPECT_TRUE(back == table);
}

} // namespace
