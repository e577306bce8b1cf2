// Views of a synthetic fisheye picture rendered through remap tables: the
// grid's great circles stay straight in rectilinear views, and each view
// looks where its angles say (see the convention below), not mirrored.
//
// Convention, as the pictures show it (fisheye picture: x right, y down):
//   wall mount: wallPan > 0 turns the view to the LEFT of the fisheye
//   picture, tilt > 0 turns it DOWN; ceiling/floor mount: tilt moves the
//   view away from the picture centre towards the bottom, pan > 0 then turns
//   it about the lens axis from the bottom towards the right
//   (counter-clockwise on screen).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "config/view_options.h"
#include "geometry/coordinate_conversion.h"
#include "geometry/remap_table.h"
#include "geometry/transform_chain.h"
#include "support/png_writer.h"
#include "support/synthetic_fisheye.h"

namespace {

constexpr int kSrcW = 800, kSrcH = 600, kViewW = 320, kViewH = 240;

FisheyeLens Lens() {
  FisheyeLens lens;
  lens.width = kSrcW;
  lens.height = kSrcH;
  lens.centerX = 399.5; // the lens region 120..680 x 20..580
  lens.centerY = 299.5;
  lens.radius = 280.0;
  lens.fovDeg = 180.0;
  return lens;
}

struct Rendered {
  std::vector<uint8_t> frame; // planar 4:2:0, view size
  uint8_t Luma(int x, int y) const { return frame[y * kViewW + x]; }
  uint8_t U(int x, int y) const { return frame[kViewW * kViewH + (y / 2) * (kViewW / 2) + x / 2]; }
  uint8_t V(int x, int y) const {
    return frame[kViewW * kViewH + (kViewW / 2) * (kViewH / 2) + (y / 2) * (kViewW / 2) + x / 2];
  }
};

struct Direction {
  const char* name;
  int mount;
  int wallPan, tilt, pan, zoom;
  int projection;
};

struct TableSet {
  SourceDesc source;
  ImageDesc view;
  std::vector<int32_t> Y, Yx, Yy, UV;
};

TableSet BuildTables(const Direction& d, int formatClass, int bitsPerPixel, int skip = 1) {
  TableSet t;
  t.source.frameWidth = t.source.width = kSrcW;
  t.source.frameHeight = t.source.height = kSrcH;
  t.source.bitsPerPixel = bitsPerPixel;
  t.source.stride = kSrcW * bitsPerPixel / 8;
  t.source.formatClass = formatClass;
  t.source.projection = ProjectionEquidistant;
  t.source.fovDeg = 180.0f;
  t.source.useRegion = 1;
  t.source.regionLeft = 120;
  t.source.regionRight = 680;
  t.source.regionTop = 20;
  t.source.regionBottom = 580;
  t.view.width = t.view.stride = kViewW;
  t.view.height = kViewH;
  t.view.formatClass = FormatClassPlanar;
  t.view.projection = d.projection;
  t.view.regionRight = kViewW;
  t.view.regionBottom = kViewH;
  OruFEOption options;
  options.layoutMode = LayoutSingle;
  options.mountMode = d.mount;
  options.wallPan[0] = d.wallPan;
  options.tilt[0] = d.tilt;
  options.pan[0] = d.pan;
  options.zoom[0] = d.zoom;
  ApplyViewDirection(AnglesOf(options), 0, &t.source, &t.view);

  EllipsePixels ellipse{400, 300, 280.0f, 280.0f};
  float angle = 0.0f;
  const ViewMapper mapper(&t.source, &t.view, &ellipse, &angle);
  t.Y.resize(kViewW * kViewH);
  t.Yx.resize(kViewW * kViewH);
  t.Yy.resize(kViewW * kViewH);
  t.UV.resize((kViewW / 2) * (kViewH / 2));
  BuildRemapTable(t.source, t.view, mapper, t.Y.data(), t.Yx.data(), t.Yy.data(),
                  t.UV.data(), skip);
  return t;
}

// The grid scene with its meridians only (great circles through the poles
// above and below the camera), so that no curved circle of latitude crosses
// them: every dark line must come out straight in a rectilinear view.
SceneColour MeridianScene(double x, double y, double z) {
  SceneColour c = GridScene(x, y, z);
  double longitude = std::atan2(x, z) * 180.0 / 3.14159265358979323846;
  double r = std::fmod(std::fabs(longitude), 15.0);
  c.y = (r < 0.6 || 15.0 - r < 0.6) ? 40 : 170;
  return c;
}

// Nearest-sample lookup; offset 0 shows black luma and neutral chroma.
Rendered Render(const Direction& d, int skip = 1, bool meridiansOnly = false) {
  static const std::vector<uint8_t> grid = MakeFisheyeFrame(Lens(), SyntheticFormat::YUV420);
  static const std::vector<uint8_t> meridians = MakeFisheyeFrame(Lens(), SyntheticFormat::YUV420, MeridianScene);
  const std::vector<uint8_t>& source = meridiansOnly ? meridians : grid;
  TableSet t = BuildTables(d, FormatClassPlanar, 8, skip);
  Rendered out;
  out.frame.assign(kViewW * kViewH * 3 / 2, 128);
  const uint8_t* u = source.data() + kSrcW * kSrcH;
  const uint8_t* v = u + (kSrcW / 2) * (kSrcH / 2);
  for (int i = 0; i < kViewW * kViewH; ++i) out.frame[i] = t.Y[i] != 0 ? source[t.Y[i]] : 0;
  for (size_t i = 0; i < t.UV.size(); ++i) {
    out.frame[kViewW * kViewH + i] = t.UV[i] != 0 ? u[t.UV[i]] : 128;
    out.frame[kViewW * kViewH + t.UV.size() + i] = t.UV[i] != 0 ? v[t.UV[i]] : 128;
  }
  std::string path = TestOutputDir() + "geometry_view_" + d.name + (skip > 1 ? "_skip" + std::to_string(skip) : "") +
                     (meridiansOnly ? "_meridians" : "") + ".png";
  WriteYuvPng(path, out.frame.data(), kViewW, kViewH, false);
  return out;
}

// A luma picture, possibly transposed, for following lines row by row.
struct Gray {
  int w, h;
  std::vector<uint8_t> p;
  uint8_t At(int x, int y) const { return p[y * w + x]; }
};

Gray LumaOf(const Rendered& r, bool transposed) {
  Gray g{transposed ? kViewH : kViewW, transposed ? kViewW : kViewH, {}};
  g.p.resize(kViewW * kViewH);
  for (int y = 0; y < g.h; ++y) {
    for (int x = 0; x < g.w; ++x) g.p[y * g.w + x] = transposed ? r.Luma(y, x) : r.Luma(x, y);
  }
  return g;
}

// Centres of the dark runs (grid lines) of one row; runs cut by the border
// have no true centre.
std::vector<double> DarkRuns(const Gray& g, int y) {
  std::vector<double> centres;
  int start = -1;
  for (int x = 0; x <= g.w; ++x) {
    bool dark = x < g.w && g.At(x, y) < 100 && g.At(x, y) > 20;
    if (dark && start < 0) start = x;
    if (!dark && start >= 0) {
      if (x - start <= 8 && start > 0 && x < g.w) centres.push_back((start + x - 1) / 2.0);
      start = -1;
    }
  }
  return centres;
}

// Follows each line found in the middle row up and down the picture and
// returns the largest distance of its points from their fitted straight line.
double WorstLineResidual(const Gray& g, int* lines) {
  double worst = 0.0;
  for (double startX : DarkRuns(g, g.h / 2)) {
    std::vector<std::pair<double, double>> points; // (y, x)
    for (int dir : {-1, 1}) {
      double x = startX;
      for (int y = g.h / 2; y >= 0 && y < g.h; y += dir) {
        double best = 1e9;
        for (double c : DarkRuns(g, y)) {
          if (std::fabs(c - x) < std::fabs(best - x)) best = c;
        }
        if (std::fabs(best - x) > 3.0) break;
        x = best;
        points.emplace_back(y, x);
      }
    }
    if (points.size() < static_cast<size_t>(g.h / 3)) continue;
    ++*lines;
    double sy = 0, sx = 0, syy = 0, syx = 0;
    for (auto [y, x] : points) {
      sy += y;
      sx += x;
      syy += y * y;
      syx += y * x;
    }
    double n = static_cast<double>(points.size());
    double b = (n * syx - sy * sx) / (n * syy - sy * sy);
    double a = (sx - b * sy) / n;
    for (auto [y, x] : points) worst = std::fmax(worst, std::fabs(x - (a + b * y)));
  }
  return worst;
}

TEST(GeometryPicture, GreatCirclesStayStraightInRectilinearViews) {
  const Direction views[] = {
      {"wall_ahead", MountWall, 0, 0, 0, 0, ProjectionRectilinear},
      {"wall_pan_left", MountWall, 30, 0, 0, 10, ProjectionRectilinear},
      {"wall_tilt_down", MountWall, 0, 30, 0, 0, ProjectionRectilinear},
      {"ceiling_pan", MountCeiling, 0, 45, 60, 20, ProjectionRectilinear},
  };
  for (const Direction& d : views) {
    Rendered r = Render(d, 1, true);
    // Steep lines are followed down the rows, flat ones along the columns.
    int lines = 0;
    double residual = std::fmax(WorstLineResidual(LumaOf(r, false), &lines), WorstLineResidual(LumaOf(r, true), &lines));
    EXPECT_GE(lines, 3) << d.name;
    // Nearest sampling of a thin, aliased source line moves its centre by up
    // to about a pixel; a curved line leaves its chord by many pixels.
    EXPECT_LT(residual, 1.5) << d.name << " (" << lines << " lines)";
    std::fprintf(stderr, "%s: %d lines, worst residual %.2f px\n", d.name, lines, residual);
  }
}

TEST(GeometryPicture, ViewsLookWhereTheirAnglesSayAndAreNotMirrored) {
  // U high: right of the lens axis; V high: above it.
  Rendered ahead = Render({"ahead_sides", MountWall, 0, 0, 0, 0, ProjectionRectilinear});
  EXPECT_EQ(ahead.U(8, kViewH / 2 + 20), 60);            // left edge shows the left
  EXPECT_EQ(ahead.U(kViewW - 8, kViewH / 2 + 20), 200);  // right edge the right
  EXPECT_EQ(ahead.V(kViewW / 2 + 20, 8), 200);           // top edge the top
  EXPECT_EQ(ahead.V(kViewW / 2 + 20, kViewH - 8), 60);   // bottom edge the bottom

  Rendered left = Render({"pan_30", MountWall, 30, 0, 0, 0, ProjectionRectilinear});
  EXPECT_EQ(left.U(kViewW / 2 + 40, kViewH / 2 + 20), 60);
  Rendered right = Render({"pan_-30", MountWall, -30, 0, 0, 0, ProjectionRectilinear});
  EXPECT_EQ(right.U(kViewW / 2 - 40, kViewH / 2 + 20), 200);
  Rendered down = Render({"tilt_30", MountWall, 0, 30, 0, 0, ProjectionRectilinear});
  EXPECT_EQ(down.V(kViewW / 2 + 20, kViewH / 2 - 40), 60);
  Rendered up = Render({"tilt_-30", MountWall, 0, -30, 0, 0, ProjectionRectilinear});
  EXPECT_EQ(up.V(kViewW / 2 + 20, kViewH / 2 + 40), 200);
  // Ceiling: tilted 50 degrees towards the bottom, then a quarter turn of
  // pan brings the view to the right side of the picture.
  Rendered ceiling = Render({"ceiling_tilt_50_pan_90", MountCeiling, 0, 50, 90, 0, ProjectionRectilinear});
  EXPECT_EQ(ceiling.U(kViewW / 2, kViewH / 2), 200);
  Rendered ceilingBack = Render({"ceiling_tilt_50_pan_-90", MountCeiling, 0, 50, -90, 0, ProjectionRectilinear});
  EXPECT_EQ(ceilingBack.U(kViewW / 2, kViewH / 2), 60);
}

TEST(GeometryPicture, OtherProjectionsAndCoarseTablesRender) {
  const Direction views[] = {
      {"equirectangular", MountWall, 0, 0, 0, -30, ProjectionEquirectangular},
      {"mercator", MountWall, 0, 0, 0, -30, ProjectionMercator},
      {"miller", MountWall, 0, 0, 0, -30, ProjectionMiller},
      {"panini", MountWall, 0, 0, 0, -60, ProjectionPanini},
  };
  for (const Direction& d : views) {
    Rendered r = Render(d);
    EXPECT_EQ(r.U(8, kViewH / 2 + 20), 60) << d.name;
    EXPECT_EQ(r.U(kViewW - 8, kViewH / 2 + 20), 200) << d.name;
    EXPECT_EQ(r.V(kViewW / 2 + 20, 8), 200) << d.name;
  }
  // A skip-4 table shows the same picture in 4 x 4 blocks.
  const Direction d{"wall_pan_left", MountWall, 30, 0, 0, 10, ProjectionRectilinear};
  Rendered fine = Render(d);
  Rendered coarse = Render(d, 4);
  int same = 0;
  for (int y = 0; y < kViewH; y += 4) {
    for (int x = 0; x < kViewW; x += 4) same += fine.Luma(x, y) == coarse.Luma(x, y);
  }
  EXPECT_EQ(same, (kViewW / 4) * (kViewH / 4));
}

TEST(GeometryPicture, PackedSourcesSampleTheSamePixels) {
  const Direction d{"wall_pan_left", MountWall, 30, 20, 0, 10, ProjectionRectilinear};
  TableSet planar = BuildTables(d, FormatClassPlanar, 8);
  for (int bits : {24, 32}) {
    TableSet packed = BuildTables(d, FormatClassPacked, bits);
    std::vector<uint8_t> frame =
        MakeFisheyeFrame(Lens(), bits == 24 ? SyntheticFormat::Packed24 : SyntheticFormat::Packed32);
    std::vector<uint8_t> lumaOnly = MakeFisheyeFrame(Lens(), SyntheticFormat::YUV420);
    for (int i = 0; i < kViewW * kViewH; ++i) {
      ASSERT_EQ(packed.Y[i] != 0, planar.Y[i] != 0) << i;
      if (packed.Y[i] == 0) continue;
      ASSERT_EQ(packed.Y[i] % (bits / 8), 0) << i;
      ASSERT_EQ(frame[packed.Y[i]], lumaOnly[planar.Y[i]]) << i;
    }
  }
}

} // namespace
