/*
 * Paints a world on a sphere and photographs it through an ideal equidistant lens. RenderSampleRgb
 * works backwards, from picture position to lens angle to world direction, and asks SceneColour
 * for the colour there. SceneColour takes the first layer that claims the direction: labels,
 * horizon, grid, then ground or sky tint. The label table and its index of elevation bands are
 * built on first use and only read afterwards.
 */
#include "sample_scene.h"

#include <cmath>
#include <string>

#include "glyphs.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

struct Label {
  std::string text;
  double azimuth;   // centre, degrees
  double elevation; // centre, degrees
  double height;    // degrees
  Rgb colour;
};

// fmod keeps the sign of its first operand, so a negative remainder is lifted by 360: 350 gives
// 170 - 180 = -10, and -190 gives -10 + 360 - 180 = 170.
double WrapDegrees(double a) { // to [-180, 180)
  a = std::fmod(a + 180.0, 360.0);
  if (a < 0) a += 360.0;
  return a - 180.0;
}

std::vector<Label> MakeLabels() {
  std::vector<Label> labels;
  const char* letters[] = {"N", "E", "S", "W"};
  for (int i = 0; i < 4; ++i) {
    Rgb colour = i == 0 ? Rgb{170, 0, 0} : Rgb{25, 25, 25};
    labels.push_back({letters[i], 90.0 * i, 27.0, 16.0, colour});
    labels.push_back({letters[i], 90.0 * i, -27.0, 16.0, colour});
  }
  for (int az = 30; az < 360; az += 30) {
    if (az % 90 == 0) continue;
    labels.push_back({std::to_string(az), static_cast<double>(az), 6.0, 4.5, Rgb{20, 20, 20}});
    labels.push_back({std::to_string(az), static_cast<double>(az), -6.0, 4.5, Rgb{20, 20, 20}});
  }
  for (int az = 45; az < 360; az += 90) {
    for (int el = -75; el <= 75; el += 15) {
      if (el == 0) continue;
      labels.push_back({std::to_string(el), az + 5.0, el + 3.5, 3.5, Rgb{20, 20, 90}});
    }
  }
  return labels;
}

const std::vector<Label>& Labels() {
  static const std::vector<Label> labels = MakeLabels();
  return labels;
}

// Whether any label reaches into each one-degree band of elevation, so that
// most directions skip the label search.
struct LabelBands {
  // Entry b covers elevations from b - 90 up to b - 89; the last entry takes exactly +90.
  bool band[181] = {};
  LabelBands() {
    for (const Label& label : Labels()) {
      // Rounding outward may mark a band too many, which costs a search but loses no ink: a label
      // at 6 with height 4.5 spans 3.75 to 8.25 and marks 3 to 9.
      int low = static_cast<int>(std::floor(label.elevation - label.height * 0.5)) + 90;
      int high = static_cast<int>(std::ceil(label.elevation + label.height * 0.5)) + 90;
      for (int b = low < 0 ? 0 : low; b <= high && b <= 180; ++b) band[b] = true;
    }
  }
  bool Near(double elevation) const {
    int b = static_cast<int>(std::floor(elevation)) + 90;
    return b >= 0 && b <= 180 && band[b];
  }
};

// Maps the direction back to a glyph cell. Cells are square and a character takes six columns, but
// the last one's sixth is not counted in the width: one character is 5 cells wide, three are 17.
bool LabelInk(const Label& label, double azimuth, double elevation) {
  double half = label.height * 0.5;
  if (std::fabs(elevation - label.elevation) > half) return false;
  double cell = label.height / kGlyphRows;
  double width = cell * (6.0 * static_cast<double>(label.text.size()) - 1.0);
  // Across the label in degrees on the sphere; increasing azimuth is to the
  // right for an upright viewer facing the label from the centre.
  double u = WrapDegrees(azimuth - label.azimuth) * std::cos(elevation * kDeg) + width * 0.5;
  // Bounds u before the column is derived from it, so the character index stays within the text.
  if (u < 0 || u >= width) return false;
  int column = static_cast<int>(u / cell);
  int row = static_cast<int>((label.elevation + half - elevation) / cell);
  int character = column / 6;
  return GlyphCell(label.text[static_cast<size_t>(character)], column % 6, row);
}

} // namespace

Rgb SceneColour(double azimuth, double elevation) {
  static const LabelBands bands;
  if (bands.Near(elevation)) {
    for (const Label& label : Labels()) {
      if (LabelInk(label, azimuth, elevation)) return label.colour;
    }
  }
  // Tested before the grid, whose parallel at 0 would otherwise paint the horizon grey.
  if (std::fabs(elevation) < 0.8) return Rgb{210, 30, 30}; // horizon
  double cosEl = std::cos(elevation * kDeg);
  double az = std::fmod(azimuth + 360.0, 360.0);
  // Azimuth shrinks with the cosine of elevation, so this scaling keeps a line equally thick on
  // the sphere: one degree off the 45 meridian counts as 0.5 at elevation 60, just outside its
  // 0.45.
  double toMeridian = std::fabs(az - 15.0 * std::round(az / 15.0)) * cosEl;
  bool major = std::fmod(std::round(az / 15.0), 3.0) == 0.0;
  double toParallel = std::fabs(elevation - 15.0 * std::round(elevation / 15.0));
  // Meridians converge at the poles: at elevation 89, 15 degrees of azimuth span about 0.26, so
  // the minor lines would merge into one grey patch.
  bool nearPole = std::fabs(elevation) > 75.0 && !major;
  if ((!nearPole && toMeridian < (major ? 0.45 : 0.25)) || toParallel < 0.3) return Rgb{70, 70, 70};
  // The quarter of the compass: north reddish, east yellowish, south green, west blue.
  static const Rgb ground[4] = {{228, 182, 170}, {222, 214, 160}, {172, 212, 168}, {172, 190, 228}};
  static const Rgb sky[4] = {{244, 214, 214}, {242, 238, 200}, {210, 240, 210}, {206, 222, 250}};
  // Adding 45 centres the quarters on the compass points: azimuth 350 gives 35 and quarter 0,
  // azimuth 45 gives 90 and quarter 1.
  int quarter = static_cast<int>(std::fmod(az + 45.0, 360.0) / 90.0) & 3;
  return elevation > 0 ? sky[quarter] : ground[quarter];
}

std::vector<uint8_t> RenderSampleRgb(const SampleLens& lens) {
  // Camera axes (picture right, picture down, lens axis) in world
  // coordinates (east, north, up).
  double right[3], down[3], axis[3];
  auto set = [](double* v, double x, double y, double z) { v[0] = x, v[1] = y, v[2] = z; };
  // In each case right x down equals the lens axis; a set that broke this would mirror the
  // picture.
  switch (lens.mount) {
  case MountWall: set(right, 1, 0, 0), set(down, 0, 0, -1), set(axis, 0, 1, 0); break;
  case MountFloor: set(right, -1, 0, 0), set(down, 0, -1, 0), set(axis, 0, 0, 1); break;
  default: set(right, 1, 0, 0), set(down, 0, -1, 0), set(axis, 0, 0, -1); break;
  }
  const int n = lens.size;
  const double centre = n * 0.5 - 0.5;
  const double radius = lens.radiusFraction * n;
  const double halfFov = lens.fovDeg * 0.5 * kDeg;
  std::vector<uint8_t> rgb(static_cast<size_t>(n) * n * 3, 0);
  for (int py = 0; py < n; ++py) {
    for (int px = 0; px < n; ++px) {
      int sum[3] = {0, 0, 0};
      for (int s = 0; s < 4; ++s) {
        double dx = px - centre + ((s & 1) ? 0.25 : -0.25);
        double dy = py - centre + ((s & 2) ? 0.25 : -0.25);
        double r = std::sqrt(dx * dx + dy * dy);
        double theta = r / radius * halfFov;
        // A skipped sample adds black but still counts in the division by 4, which softens the
        // circle's edge.
        if (theta > halfFov) continue;
        double sinT = std::sin(theta);
        double cx = r > 0 ? sinT * dx / r : 0.0;
        double cy = r > 0 ? sinT * dy / r : 0.0;
        double cz = std::cos(theta);
        double east = cx * right[0] + cy * down[0] + cz * axis[0];
        double north = cx * right[1] + cy * down[1] + cz * axis[1];
        double up = cx * right[2] + cy * down[2] + cz * axis[2];
        double azimuth = std::atan2(east, north) / kDeg;
        // Rounding can push up slightly past 1, where asin would return NaN.
        double elevation = std::asin(std::fmax(-1.0, std::fmin(1.0, up))) / kDeg;
        Rgb c = SceneColour(azimuth, elevation);
        sum[0] += c.r, sum[1] += c.g, sum[2] += c.b;
      }
      uint8_t* out = &rgb[(static_cast<size_t>(py) * n + px) * 3];
      for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>((sum[k] + 2) / 4);
    }
  }
  return rgb;
}

// Has to agree with the centre and radius that RenderSampleRgb draws with; both half axes are
// equal because the picture is square.
void SampleEllipse(const SampleLens& lens, float ellipse[5]) {
  ellipse[0] = 0.5f;
  ellipse[1] = 0.5f;
  ellipse[2] = static_cast<float>(lens.radiusFraction);
  ellipse[3] = static_cast<float>(lens.radiusFraction);
  ellipse[4] = 0.0f;
}
