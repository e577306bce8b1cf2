// The whole chain against an independent double-precision model: an
// equidistant circular lens (image radius = angle from the lens axis x
// pixels per radian) and each view projection from its textbook formula.
//
// Direction conventions (fisheye picture: x to the right, y downwards, lens
// axis out of the picture towards the scene):
//   - source yawDeg (wall mount: wallPan) > 0 turns the view to the LEFT of
//     the picture (towards smaller fisheye x);
//   - source pitchDeg (tilt) > 0 turns the view DOWN the picture (towards
//     larger fisheye y);
//   - source rollDeg (ceiling/floor mount: pan) > 0 turns the viewing
//     direction about the lens axis from the bottom of the picture towards
//     its right (counter-clockwise as the picture is shown);
// applied in the order yaw (in the view's frame), then pitch, then roll
// (both about the lens frame). The view itself is not mirrored: view x to
// the right is fisheye x to the right when all angles are 0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "geometry/projection_stages.h"
#include "geometry/remap_table.h"
#include "geometry/transform_chain.h"

namespace {

constexpr double kPiD = 3.14159265358979323846;

struct Vec {
  double x, y, z;
};

// The view's ray (x right, y down, z forward) turned into the lens frame.
Vec ToLens(Vec v, double yawDeg, double pitchDeg, double rollDeg) {
  double a = yawDeg * kPiD / 180.0, p = pitchDeg * kPiD / 180.0, r = rollDeg * kPiD / 180.0;
  Vec w{v.x * std::cos(a) - v.z * std::sin(a), v.y, v.x * std::sin(a) + v.z * std::cos(a)};
  Vec q{w.x, w.y * std::cos(p) + w.z * std::sin(p), -w.y * std::sin(p) + w.z * std::cos(p)};
  return Vec{q.x * std::cos(r) + q.y * std::sin(r), -q.x * std::sin(r) + q.y * std::cos(r), q.z};
}

// Longitude and latitude (latitude grows downwards) of view pixel offset
// (x, y) from the view centre, for a view of width w and field of view fv.
bool ViewRay(int projection, double x, double y, double w, double fv, Vec* ray) {
  double lon, lat;
  switch (projection) {
  case ProjectionRectilinear: {
    double d = w / (2.0 * std::tan(fv / 2.0));
    double n = std::sqrt(x * x + y * y + d * d);
    *ray = Vec{x / n, y / n, d / n};
    return true;
  }
  case ProjectionEquirectangular: // longitude linear, tan(latitude) linear in y
    lon = x / (w / fv);
    lat = std::atan(y / (w / fv));
    break;
  case ProjectionMercator:
    lon = x / (w / fv);
    lat = std::atan(std::sinh(y / (w / fv)));
    break;
  case ProjectionMiller:
    lon = x / (w / fv);
    lat = 1.25 * std::atan(std::sinh(0.8 * y / (w / fv)));
    break;
  case ProjectionPanini: { // x = 2 tan(lon / 2), y = tan(lat) / cos^2(lon / 2), in units of d
    double d = w / (4.0 * std::atan(fv / 4.0));
    lon = 2.0 * std::atan(x / d / 2.0);
    double c = std::cos(lon / 2.0);
    lat = std::atan(y / d * c * c);
    break;
  }
  default:
    return false;
  }
  *ray = Vec{std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon)};
  return true;
}

struct Lens {
  int frame = 256;      // square frame: a table step is 0.036 pixel, so half-pixel faults stand out
  int left = 0, top = 0, right = 0, bottom = 0; // lens region; all 0: the whole frame
  double fovDeg = 180.0;
};

// Fisheye position (pixel centres on whole numbers) of a lens-frame ray.
void ReferenceFisheye(const Lens& lens, Vec t, double* px, double* py) {
  double size = lens.right != 0 ? lens.right - lens.left : lens.frame;
  double cx = lens.right != 0 ? (lens.left + lens.right) / 2.0 - 0.5 : lens.frame / 2.0 - 0.5;
  double cy = lens.right != 0 ? (lens.top + lens.bottom) / 2.0 - 0.5 : lens.frame / 2.0 - 0.5;
  double perRadian = size / (lens.fovDeg * kPiD / 180.0);
  double r = std::sqrt(t.x * t.x + t.y * t.y);
  double beta = std::atan2(r, t.z);
  double k = r > 0 ? perRadian * beta / r : 0.0;
  *px = cx + t.x * k;
  *py = cy + t.y * k;
}

struct ViewCase {
  const char* name;
  int projection;
  double fovDeg, yaw, pitch, roll;
};

struct Deviation {
  double worst = 0.0;
  long compared = 0;
  long missing = 0; // inside by the reference, outside by the table
};

Deviation Compare(const Lens& lens, const ViewCase& c, int w, int h) {
  SourceDesc source;
  source.frameWidth = source.width = lens.frame;
  source.frameHeight = source.height = lens.frame;
  source.stride = lens.frame;
  source.bitsPerPixel = 8;
  source.formatClass = FormatClassPlanar;
  source.projection = ProjectionEquidistant;
  source.fovDeg = static_cast<float>(lens.fovDeg);
  source.yawDeg = static_cast<float>(c.yaw);
  source.pitchDeg = static_cast<float>(c.pitch);
  source.rollDeg = static_cast<float>(c.roll);
  source.useRegion = lens.right != 0 ? 1 : 0;
  source.regionLeft = lens.left;
  source.regionRight = lens.right;
  source.regionTop = lens.top;
  source.regionBottom = lens.bottom;
  ImageDesc view;
  view.width = w;
  view.height = h;
  view.stride = w;
  view.formatClass = FormatClassPlanar;
  view.projection = c.projection;
  view.fovDeg = static_cast<float>(c.fovDeg);

  EllipsePixels ellipse;
  float angle = 0.0f;
  const ViewMapper mapper(&source, &view, &ellipse, &angle);
  std::vector<int32_t> Y(w * h), Yx(w * h), Yy(w * h), UV(((w + 1) / 2) * ((h + 1) / 2));
  BuildRemapTable(source, view, mapper, Y.data(), Yx.data(), Yy.data(), UV.data(), 1);

  Deviation dev;
  const double fv = c.fovDeg * kPiD / 180.0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      Vec ray;
      if (!ViewRay(c.projection, x - (w / 2.0 - 0.5), y - (h / 2.0 - 0.5), w, fv, &ray)) continue;
      double px, py;
      ReferenceFisheye(lens, ToLens(ray, c.yaw, c.pitch, c.roll), &px, &py);
      if (px < 2 || py < 2 || px > lens.frame - 3 || py > lens.frame - 3) continue; // near or past the border
      int i = y * w + x;
      if (Y[i] == 0) {
        ++dev.missing;
        continue;
      }
      double e = std::hypot(Yx[i] / 1024.0 - px, Yy[i] / 1024.0 - py);
      dev.worst = std::fmax(dev.worst, e);
      ++dev.compared;
    }
  }
  return dev;
}

// Every trigonometric value of the chain comes from a table of 0.025-degree
// steps, and each lookup truncates its angle: the view stage, the two sphere
// angles, the angle from the forward axis and the angle from the lens axis
// each lose up to one step, the Panini view two.
constexpr double kToleranceSteps = 5.5;

// Pixels of the lens per table step (0.025 degree).
double StepPixels(const Lens& lens) {
  double size = lens.right != 0 ? lens.right - lens.left : lens.frame;
  return size / lens.fovDeg * 0.025;
}

const ViewCase kRectilinearCases[] = {
    {"wall ahead", ProjectionRectilinear, 90, 0, 0, 0},
    {"wall pan left", ProjectionRectilinear, 90, 30, 0, 0},
    {"wall pan right", ProjectionRectilinear, 60, -40, 0, 0},
    {"wall tilt down", ProjectionRectilinear, 90, 0, 25, 0},
    {"wall tilt up, zoomed", ProjectionRectilinear, 20, 0, -30, 0},
    {"wall pan and tilt", ProjectionRectilinear, 70, 35, 20, 0},
    {"ceiling", ProjectionRectilinear, 90, 0, 60, 0},
    {"ceiling turned", ProjectionRectilinear, 60, 0, 55, 90},
    {"ceiling turned back", ProjectionRectilinear, 10, 0, 40, -135},
    {"floor", ProjectionRectilinear, 80, 0, -50, 45},
    {"wide", ProjectionRectilinear, 120, 10, 10, 0},
};

TEST(GeometryReference, RectilinearViewsFollowTheEquidistantLens) {
  const Lens lenses[3] = {Lens{}, Lens{256, 28, 30, 228, 230, 180.0}, Lens{256, 0, 0, 0, 0, 200.0}};
  double worstSteps = 0.0;
  for (const Lens& lens : lenses) {
    for (const ViewCase& c : kRectilinearCases) {
      Deviation dev = Compare(lens, c, 160, 120);
      ASSERT_GT(dev.compared, 1000) << c.name;
      EXPECT_EQ(dev.missing, 0) << c.name;
      double steps = dev.worst / StepPixels(lens);
      worstSteps = std::fmax(worstSteps, steps);
      EXPECT_LT(steps, kToleranceSteps) << c.name << ": " << dev.worst << " px";
      std::fprintf(stderr, "%-22s lens %d/%d/%.0f: %.2f steps\n", c.name, lens.frame, lens.right - lens.left,
                   lens.fovDeg, steps);
    }
  }
  std::fprintf(stderr, "rectilinear: worst deviation %.2f table steps (%.3f px on a 2048 px 180-degree lens)\n",
               worstSteps, worstSteps * 2048.0 / 180.0 * 0.025);
}

TEST(GeometryReference, OtherViewProjectionsFollowTheirFormulas) {
  const ViewCase cases[] = {
      {"equirectangular", ProjectionEquirectangular, 120, 0, 0, 0},
      {"equirectangular turned", ProjectionEquirectangular, 90, 20, 15, 0},
      {"mercator", ProjectionMercator, 120, 0, 0, 0},
      {"mercator ceiling", ProjectionMercator, 100, 0, 50, 30},
      {"miller", ProjectionMiller, 120, -15, 0, 0},
      {"miller ceiling", ProjectionMiller, 90, 0, 45, -60},
      {"panini", ProjectionPanini, 150, 0, 0, 0},
      {"panini turned", ProjectionPanini, 120, 25, -10, 0},
  };
  const Lens lens;
  double worstSteps = 0.0;
  for (const ViewCase& c : cases) {
    Deviation dev = Compare(lens, c, 160, 120);
    ASSERT_GT(dev.compared, 1000) << c.name;
    EXPECT_EQ(dev.missing, 0) << c.name;
    double steps = dev.worst / StepPixels(lens);
    worstSteps = std::fmax(worstSteps, steps);
    EXPECT_LT(steps, kToleranceSteps) << c.name << ": " << dev.worst << " px";
    std::fprintf(stderr, "%-22s: %.2f steps\n", c.name, steps);
  }
  std::fprintf(stderr, "other projections: worst deviation %.2f table steps (%.3f px on a 2048 px 180-degree lens)\n",
               worstSteps, worstSteps * 2048.0 / 180.0 * 0.025);
}

// Where the view centre looks, in plain words. The centre is pushed through
// the chain exactly, which also catches a tilted view whose centre falls
// back onto the lens axis.
TEST(GeometryReference, PanAndTiltTurnTheViewCentreToTheirSideOfTheLens) {
  struct Case {
    double yaw, pitch, roll;
    int signX, signY; // expected side of the lens centre
  } cases[] = {
      {30, 0, 0, -1, 0},  // wallPan > 0: left
      {-30, 0, 0, 1, 0},  // wallPan < 0: right
      {0, 30, 0, 0, 1},   // tilt > 0: down
      {0, -30, 0, 0, -1}, // tilt < 0: up
      {0, 40, 90, 1, 0},  // tilted down, then rolled a quarter turn: right
      {0, 40, -90, -1, 0},
  };
  for (const Case& c : cases) {
    Lens lens;
    SourceDesc source;
    source.frameWidth = source.width = source.frameHeight = source.height = source.stride = lens.frame;
    source.formatClass = FormatClassPlanar;
    source.projection = ProjectionEquidistant;
    source.fovDeg = 180.0f;
    source.yawDeg = static_cast<float>(c.yaw);
    source.pitchDeg = static_cast<float>(c.pitch);
    source.rollDeg = static_cast<float>(c.roll);
    ImageDesc view;
    view.width = view.stride = 64;
    view.height = 48;
    view.projection = ProjectionRectilinear;
    view.fovDeg = 90.0f;
    EllipsePixels ellipse;
    float angle = 0.0f;
    const ViewMapper mapper(&source, &view, &ellipse, &angle);
    const TransformStage chain = mapper.Stage();
    float sx = 0.0f, sy = 0.0f;
    chain.function(0.0f, 0.0f, &sx, &sy, chain.param);
    double expectedOffset = lens.frame / 180.0 * (c.roll != 0 ? 40.0 : 30.0);
    EXPECT_NEAR(sx, c.signX * expectedOffset, 0.5) << c.yaw << " " << c.pitch << " " << c.roll;
    EXPECT_NEAR(sy, c.signY * expectedOffset, 0.5) << c.yaw << " " << c.pitch << " " << c.roll;
  }
}

} // namespace
