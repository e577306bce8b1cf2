#include "lens/lens_finder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

namespace {

constexpr int kRimRays = 360;
// The largest standard deviation of a lens's surround (the darkest
// corner's samples): sensor noise, not texture.
constexpr float kRoughestSurround = 20.0f;
constexpr double kPi = 3.14159265358979323846;

// What the frame's statistics say a step from lens to surround must be.
struct Levels {
  float surround = 0.0f;       // mean of the surround
  float litAbove = 0.0f;       // reduced sample above surround + this: lit
  float edgeStep = 0.0f;       // smallest step of a rim in a profile
  float darkTolerance = 0.0f;  // a profile mean within this of the surround is dark
  float sampleTolerance = 0.0f; // the same for a mean of three samples
  float faintLight = 0.0f;      // a mean of three samples this far above the surround is light
};

// Standard deviation of the frame's own samples under the darkest corner
// patch of the reduced picture (the noise a single sample carries).
float FullNoise(const LumaSource& luma, const ReducedLuma& reduced, int patchX, int patchY, int patchW,
                int patchH) {
  const int s = reduced.factor;
  double sum = 0.0, sum2 = 0.0;
  size_t n = 0;
  for (int y = patchY * s; y < (patchY + patchH) * s; ++y) {
    for (int x = patchX * s; x < (patchX + patchW) * s; ++x) {
      const double v = luma.At(x, y);
      sum += v;
      sum2 += v * v;
      ++n;
    }
  }
  if (n == 0) return 0.0f;
  const double mean = sum / static_cast<double>(n);
  return static_cast<float>(std::sqrt(std::max(0.0, sum2 / static_cast<double>(n) - mean * mean)));
}

struct Patch {
  int x, y, w, h;
};

// The four corner patches of the reduced picture.
void CornerPatches(const ReducedLuma& r, Patch patches[4]) {
  const int w = std::max(2, r.width / 12), h = std::max(2, r.height / 12);
  patches[0] = Patch{0, 0, w, h};
  patches[1] = Patch{r.width - w, 0, w, h};
  patches[2] = Patch{0, r.height - h, w, h};
  patches[3] = Patch{r.width - w, r.height - h, w, h};
}

void PatchStatistics(const ReducedLuma& r, const Patch& p, float* mean, float* deviation) {
  double sum = 0.0, sum2 = 0.0;
  for (int y = p.y; y < p.y + p.h; ++y) {
    for (int x = p.x; x < p.x + p.w; ++x) {
      const double v = r.values[static_cast<size_t>(y) * r.width + x];
      sum += v;
      sum2 += v * v;
    }
  }
  const double n = static_cast<double>(p.w) * p.h;
  *mean = static_cast<float>(sum / n);
  *deviation = static_cast<float>(std::sqrt(std::max(0.0, sum2 / n - (sum / n) * (sum / n))));
}

// Boundary points of the lit region: the outermost lit samples (two lit in
// a row) of every row and column, where they do not touch the border.
std::vector<RimPoint> LitBoundary(const ReducedLuma& r, float threshold) {
  const int w = r.width, h = r.height, s = r.factor;
  auto lit = [&](int x, int y) { return r.values[static_cast<size_t>(y) * w + x] > threshold; };
  // Reduced sample k covers frame pixels k*s .. k*s+s-1, centred on
  // k*s + (s-1)/2; the boundary before it lies half a sample earlier.
  const double half = (s - 1) * 0.5;
  auto toFrame = [&](double k) { return k * s + half; };
  std::vector<RimPoint> points;
  for (int y = 0; y < h; ++y) {
    int first = -1, last = -1;
    for (int x = 0; x + 1 < w; ++x) {
      if (lit(x, y) && lit(x + 1, y)) {
        first = x;
        break;
      }
    }
    if (first < 0) continue;
    for (int x = w - 1; x >= 1; --x) {
      if (lit(x, y) && lit(x - 1, y)) {
        last = x;
        break;
      }
    }
    if (first > 0) points.push_back(RimPoint{toFrame(first - 0.5), toFrame(y)});
    if (last < w - 1) points.push_back(RimPoint{toFrame(last + 0.5), toFrame(y)});
  }
  for (int x = 0; x < w; ++x) {
    int first = -1, last = -1;
    for (int y = 0; y + 1 < h; ++y) {
      if (lit(x, y) && lit(x, y + 1)) {
        first = y;
        break;
      }
    }
    if (first < 0) continue;
    for (int y = h - 1; y >= 1; --y) {
      if (lit(x, y) && lit(x, y - 1)) {
        last = y;
        break;
      }
    }
    if (first > 0) points.push_back(RimPoint{toFrame(x), toFrame(first - 0.5)});
    if (last < h - 1) points.push_back(RimPoint{toFrame(x), toFrame(last + 0.5)});
  }
  return points;
}

bool InsideFrame(const LumaSource& luma, double x, double y) {
  return x >= 0.0 && y >= 0.0 && x <= luma.Width() - 1 && y <= luma.Height() - 1;
}

// Mean of three samples across the ray (one pixel either side), or -1
// when one of them lies outside the frame.
float AcrossRay(const LumaSource& luma, double x, double y, double dx, double dy) {
  const double nx = -dy, ny = dx;
  if (!InsideFrame(luma, x - nx, y - ny) || !InsideFrame(luma, x + nx, y + ny)) return -1.0f;
  return (luma.Sample(x - nx, y - ny) + luma.Sample(x, y) + luma.Sample(x + nx, y + ny)) / 3.0f;
}

// The rim along one ray from (cx, cy) in direction (dx, dy), searched from
// distance t0 to t1 in samples stride pixels apart: the outermost step from
// lit to surround level. Returns the distance, or -1 when there is none.
double RimAlongRay(const LumaSource& luma, const Levels& levels, double cx, double cy, double dx, double dy,
                   double t0, double t1, double radius, double stride, std::vector<float>& profile,
                   std::vector<float>& step) {
  profile.clear();
  for (double t = t0; t <= t1; t += stride) {
    const float v = AcrossRay(luma, cx + t * dx, cy + t * dy, dx, dy);
    if (v < 0.0f) {
      if (profile.empty()) continue; // not yet inside the frame
      break;                          // left the frame
    }
    if (profile.empty()) t0 = t;
    profile.push_back(v);
  }
  const int h = std::clamp(static_cast<int>(std::lround(0.004 * radius / stride)), 2, 6);
  const int outside = std::clamp(static_cast<int>(std::lround(0.02 * radius / stride)), 4, 24);
  const int n = static_cast<int>(profile.size());
  if (n < 3 * h + outside + 3) return -1.0;
  // Prefix sums for the window means.
  std::vector<double> prefix(static_cast<size_t>(n) + 1, 0.0);
  for (int i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + profile[i];
  auto mean = [&](int a, int b) { return (prefix[b] - prefix[a]) / (b - a); }; // [a, b)
  step.assign(static_cast<size_t>(n), 0.0f);
  // The dark run is looked for beyond the step's own width.
  const int gap = 2 * h + 1;
  const int last = n - gap - outside;
  float strongest = 0.0f;
  for (int i = h; i < last; ++i) {
    step[i] = static_cast<float>(mean(i - h, i) - mean(i + 1, i + 1 + h));
    strongest = std::max(strongest, step[i]);
  }
  const float needed = std::max(levels.edgeStep, 0.15f * strongest);
  for (int i = last - 1; i > h; --i) {
    if (step[i] < needed || step[i] < step[i - 1] || step[i] <= step[i + 1]) continue;
    // Beyond the rim only the surround, give or take the step's blur.
    const double dark = std::max<double>(levels.darkTolerance, 0.08 * step[i]);
    if (mean(i + gap, i + gap + outside) > levels.surround + dark) continue;
    // Sub-sample position: the vertex of the parabola through the three steps.
    const double a = step[i - 1], b = step[i], c = step[i + 1];
    const double curvature = a - 2.0 * b + c;
    double offset = curvature < 0.0 ? 0.5 * (a - c) / curvature : 0.0;
    offset = std::clamp(offset, -0.5, 0.5);
    return t0 + (i + offset) * stride;
  }
  return -1.0;
}

// Half the width of the band searched for a rim about a circle of radius
// r: spread x r, and at least room for the step and the dark run beyond it.
double SearchHalfWidth(double r, double spread) {
  const double room = 3.0 * std::clamp(std::lround(0.004 * r), 2L, 6L) + std::clamp(std::lround(0.02 * r), 4L, 24L) + 6.0;
  return std::max(spread * r, room);
}

// Rim points along kRimRays rays from the circle's centre, searched in the
// band of SearchHalfWidth about its radius. distances[k] is the rim's
// distance along ray k, or -1.
std::vector<RimPoint> RimPoints(const LumaSource& luma, const Levels& levels, const Circle& c, double spread,
                                std::vector<double>* distances) {
  std::vector<RimPoint> points;
  std::vector<float> profile, step;
  distances->assign(kRimRays, -1.0);
  const double half = SearchHalfWidth(c.radius, spread);
  // The wide first search of a large circle in steps of a few pixels: the
  // narrow second one places the rim to a fraction of a pixel.
  const double stride = spread > 0.1 ? std::max(1.0, std::floor(c.radius / 400.0)) : 1.0;
  for (int k = 0; k < kRimRays; ++k) {
    const double angle = 2.0 * kPi * k / kRimRays;
    const double dx = std::cos(angle), dy = std::sin(angle);
    const double t = RimAlongRay(luma, levels, c.centerX, c.centerY, dx, dy, std::max(0.0, c.radius - half),
                                 c.radius + half, c.radius, stride, profile, step);
    if (t < 0.0) continue;
    (*distances)[k] = t;
    points.push_back(RimPoint{c.centerX + t * dx, c.centerY + t * dy});
  }
  return points;
}

// The check of a circle: rim rays inside the frame, those with an edge on
// the circle, and the darkness of the band just outside it.
void CheckCircle(const LumaSource& luma, const Levels& levels, const Circle& c, LensFinding* out) {
  const double margin = std::max(4.0, 0.04 * c.radius);
  const double tolerance = std::max(1.5, 0.01 * c.radius);
  std::vector<float> profile, step;
  int visible = 0, onCircle = 0, outsideSamples = 0, darkSamples = 0;
  for (int k = 0; k < kRimRays; ++k) {
    const double angle = 2.0 * kPi * k / kRimRays;
    const double dx = std::cos(angle), dy = std::sin(angle);
    const double rx = c.centerX + c.radius * dx, ry = c.centerY + c.radius * dy;
    if (rx < margin || ry < margin || rx > luma.Width() - 1 - margin || ry > luma.Height() - 1 - margin) continue;
    ++visible;
    const double half = SearchHalfWidth(c.radius, 0.03);
    const double t = RimAlongRay(luma, levels, c.centerX, c.centerY, dx, dy, std::max(0.0, c.radius - half),
                                 c.radius + half, c.radius, 1.0, profile, step);
    if (t >= 0.0 && std::fabs(t - c.radius) <= tolerance) ++onCircle;
    for (double f : {1.02, 1.04, 1.06, 1.08}) {
      const double t2 = c.radius * f + 2.0;
      const float v = AcrossRay(luma, c.centerX + t2 * dx, c.centerY + t2 * dy, dx, dy);
      if (v < 0.0f) continue;
      ++outsideSamples;
      if (v <= levels.surround + levels.sampleTolerance) ++darkSamples;
    }
  }
  out->rimAngles = visible;
  out->rimInliers = onCircle;
  out->darkOutside = outsideSamples > 0 ? static_cast<float>(darkSamples) / outsideSamples : 0.0f;
  const float support = visible > 0 ? static_cast<float>(onCircle) / visible : 0.0f;
  out->confidence = visible >= kRimRays / 4 ? support * out->darkOutside : 0.0f;
}

// The rim as a step from lit to surround: the coarse circle through the
// lit region's boundary, then rim points in the full frame, twice, the
// second time about the refined circle and in a narrower band; then the
// check of the circle found.
// The outline of what is brighter than level in a reduced picture, fitted
// with a robust circle: the first guess that both rim searches refine. The
// fit's tolerance is a share of the frame's smaller side (at least one and a
// half reduced pixels); limits keeps the radius bounds for the later fits.
bool CoarseLitCircle(const LumaSource& luma, const ReducedLuma& reduced, float level, double toleranceShare,
                     double minRadius, CircleFitLimits* limits, Circle* circle) {
  const double smaller = std::min(luma.Width(), luma.Height()), larger = std::max(luma.Width(), luma.Height());
  const std::vector<RimPoint> boundary = LitBoundary(reduced, level);
  limits->tolerance = std::max(1.5 * reduced.factor, toleranceShare * smaller);
  limits->minRadius = minRadius;
  limits->maxRadius = larger;
  RobustCircle coarse;
  if (boundary.size() < 8 || !FitCircleRobust(boundary, *limits, &coarse)) return false;
  *circle = coarse.circle;
  return true;
}

void FitRim(const LumaSource& luma, const ReducedLuma& reduced, const Levels& levels, double minRadius,
            LensFinding* out) {
  CircleFitLimits limits;
  Circle circle;
  if (!CoarseLitCircle(luma, reduced, levels.surround + levels.litAbove, 0.02, minRadius, &limits, &circle)) return;
  for (double spread : {0.12, 0.04}) {
    std::vector<double> distances;
    std::vector<RimPoint> rim = RimPoints(luma, levels, circle, spread, &distances);
    limits.tolerance = std::max(1.0, (spread > 0.1 ? 0.01 : 0.004) * circle.radius);
    RobustCircle fine;
    if (rim.size() < 8 || !FitCircleRobust(rim, limits, &fine)) {
      out->circle = circle;
      return;
    }
    circle = fine.circle;
  }
  out->circle = circle;
  if (circle.centerX < 0.0 || circle.centerY < 0.0 || circle.centerX > luma.Width() - 1 ||
      circle.centerY > luma.Height() - 1) {
    return; // a lens's centre lies in its picture
  }
  CheckCircle(luma, levels, circle, out);
}

// The reduced picture of box maxima: a speck of light keeps its box lit.
ReducedLuma ReduceLumaMax(const LumaSource& luma, int factor) {
  ReducedLuma r;
  r.factor = factor;
  r.width = luma.Width() / factor;
  r.height = luma.Height() / factor;
  r.values.assign(static_cast<size_t>(r.width) * r.height, 0.0f);
  for (int y = 0; y < r.height * factor; ++y) {
    float* dst = r.values.data() + static_cast<size_t>(y / factor) * r.width;
    for (int x = 0; x < r.width * factor; ++x) dst[x / factor] = std::max(dst[x / factor], luma.At(x, y));
  }
  return r;
}

// The ninth decile of the points' distances from (x, y).
double NinthDecile(const std::vector<RimPoint>& points, double x, double y, std::vector<double>& distances) {
  distances.clear();
  for (const RimPoint& p : points) distances.push_back(std::hypot(p.x - x, p.y - y));
  std::nth_element(distances.begin(), distances.begin() + distances.size() * 19 / 20, distances.end());
  return distances[distances.size() * 19 / 20];
}

// The circle of least radius holding nine in ten of the points: a pattern
// search of its centre from start's, in steps from a twentieth of the
// radius down to half a pixel.
Circle SmallestEnclosing(const std::vector<RimPoint>& points, const Circle& start) {
  std::vector<double> distances;
  Circle best = start;
  best.radius = NinthDecile(points, best.centerX, best.centerY, distances);
  for (double step = 0.05 * start.radius; step >= 0.5; step *= 0.5) {
    for (bool moved = true; moved;) {
      moved = false;
      const double offsets[4][2] = {{step, 0}, {-step, 0}, {0, step}, {0, -step}};
      for (const auto& o : offsets) {
        const double r = NinthDecile(points, best.centerX + o[0], best.centerY + o[1], distances);
        if (r < best.radius - 1e-9) {
          best = Circle{best.centerX + o[0], best.centerY + o[1], r};
          moved = true;
        }
      }
    }
  }
  return best;
}

// The outermost lit sample along a ray (two in a row above the level),
// searched inwards from t1 to t0; -1 when there is none.
double OutermostLit(const LumaSource& luma, double cx, double cy, double dx, double dy, double t0, double t1,
                    float level) {
  bool previous = false;
  for (double t = t1; t >= t0; t -= 1.0) {
    const float v = AcrossRay(luma, cx + t * dx, cy + t * dy, dx, dy);
    if (v < 0.0f) {
      previous = false;
      continue;
    }
    const bool lit = v > level;
    if (lit && previous) return t + 1.0;
    previous = lit;
  }
  return -1.0;
}

// A lens whose rim is not a step but the edge of scattered light (leaves
// against the sky, a black horizon): the circle the lit samples reach.
// The boundary of the lit boxes of the maxima picture gives the coarse
// circle, the outermost lit pixel of every ray the fine one; the check
// counts the rays whose outermost light lies near the circle, and the dark
// band outside it. Such a circle is less certain than a rim: its
// confidence is scaled by kEnvelopeTrust.
void FindLitEnvelope(const LumaSource& luma, int factor, const Levels& levels, double minRadius, LensFinding* out) {
  constexpr float kEnvelopeTrust = 0.9f;
  const ReducedLuma maxima = ReduceLumaMax(luma, factor);
  // Light is what stands above the surround's noise, however dim.
  const float level = levels.surround + levels.faintLight;
  CircleFitLimits limits;
  Circle c;
  if (!CoarseLitCircle(luma, maxima, level, 0.015, minRadius, &limits, &c)) return;
  // The outermost light of every ray, and the smallest circle that holds
  // nine in ten of those points (light scattered inside the circle leaves
  // many rays short of it, none beyond).
  for (int pass = 0; pass < 3; ++pass) {
    std::vector<RimPoint> rim;
    for (int k = 0; k < kRimRays; ++k) {
      const double angle = 2.0 * kPi * k / kRimRays;
      const double dx = std::cos(angle), dy = std::sin(angle);
      const double t = OutermostLit(luma, c.centerX, c.centerY, dx, dy, 0.7 * c.radius, 1.25 * c.radius, level);
      // Rays that leave the frame while still lit give no point.
      const double beyond = t + 0.02 * c.radius + 2.0;
      if (t < 0.0 || !InsideFrame(luma, c.centerX + beyond * dx, c.centerY + beyond * dy)) continue;
      rim.push_back(RimPoint{c.centerX + t * dx, c.centerY + t * dy});
    }
    if (rim.size() < 16) return;
    c = SmallestEnclosing(rim, c);
  }
  if (c.centerX < 0.0 || c.centerY < 0.0 || c.centerX > luma.Width() - 1 || c.centerY > luma.Height() - 1) return;
  // The check: light reaching the circle in every tenth of a quarter turn
  // (sector) whose rim lies in the frame, and the dark band beyond it.
  constexpr int kSectors = 36;
  const double margin = std::max(4.0, 0.04 * c.radius);
  int visible = 0, outsideSamples = 0, darkSamples = 0;
  bool sectorSeen[kSectors] = {}, sectorReached[kSectors] = {};
  for (int k = 0; k < kRimRays; ++k) {
    const double angle = 2.0 * kPi * k / kRimRays;
    const double dx = std::cos(angle), dy = std::sin(angle);
    const double rx = c.centerX + c.radius * dx, ry = c.centerY + c.radius * dy;
    if (rx < margin || ry < margin || rx > luma.Width() - 1 - margin || ry > luma.Height() - 1 - margin) continue;
    ++visible;
    const int sector = k * kSectors / kRimRays;
    sectorSeen[sector] = true;
    const double t = OutermostLit(luma, c.centerX, c.centerY, dx, dy, 0.7 * c.radius, 1.25 * c.radius, level);
    if (t >= 0.94 * c.radius && t <= 1.02 * c.radius) sectorReached[sector] = true;
    for (double f : {1.02, 1.04, 1.06, 1.08}) {
      const double t2 = c.radius * f + 2.0;
      const float v = AcrossRay(luma, c.centerX + t2 * dx, c.centerY + t2 * dy, dx, dy);
      if (v < 0.0f) continue;
      ++outsideSamples;
      if (v <= level) ++darkSamples;
    }
  }
  int seen = 0, near = 0;
  for (int k = 0; k < kSectors; ++k) {
    seen += sectorSeen[k] ? 1 : 0;
    near += sectorReached[k] ? 1 : 0;
  }
  if (visible < kRimRays / 4 || outsideSamples == 0) return;
  const float dark = static_cast<float>(darkSamples) / outsideSamples;
  const float confidence = kEnvelopeTrust * static_cast<float>(near) / static_cast<float>(seen) * dark;
  if (confidence <= out->confidence) return;
  out->circle = c;
  out->confidence = confidence;
  out->rimAngles = seen * (kRimRays / kSectors);
  out->rimInliers = near * (kRimRays / kSectors);
  out->darkOutside = dark;
}

} // namespace

LumaSource::LumaSource(const FrameDesc& frame)
    : plane_(frame.plane0), width_(frame.width), height_(frame.height),
      bytesPerPixel_(frame.format == ColorFormatPacked24 ? 3 : frame.format == ColorFormatPacked32 ? 4 : 1) {}

uint32_t LumaSource::Sum3(int x, int y) const {
  const uint8_t* p = plane_ + (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) *
                                  static_cast<size_t>(bytesPerPixel_);
  if (bytesPerPixel_ == 1) return 3u * p[0];
  return static_cast<uint32_t>(p[0]) + p[1] + p[2];
}

float LumaSource::Sample(double x, double y) const {
  int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
  x0 = std::min(x0, std::max(0, width_ - 2));
  y0 = std::min(y0, std::max(0, height_ - 2));
  const int x1 = std::min(x0 + 1, width_ - 1), y1 = std::min(y0 + 1, height_ - 1);
  const float fx = static_cast<float>(x - x0), fy = static_cast<float>(y - y0);
  if (bytesPerPixel_ == 1) {
    const uint8_t* a = Row(y0);
    const uint8_t* b = Row(y1);
    const float top = a[x0] + (a[x1] - a[x0]) * fx;
    const float bottom = b[x0] + (b[x1] - b[x0]) * fx;
    return top + (bottom - top) * fy;
  }
  const float top = At(x0, y0) + (At(x1, y0) - At(x0, y0)) * fx;
  const float bottom = At(x0, y1) + (At(x1, y1) - At(x0, y1)) * fx;
  return top + (bottom - top) * fy;
}

int LensReductionFactor(int width, int height) {
  const int larger = std::max(width, height);
  return std::max(1, (larger + 479) / 480);
}

ReducedLuma ReduceLuma(const LumaSource& luma, int factor) {
  ReducedLuma r;
  r.factor = factor;
  r.width = luma.Width() / factor;
  r.height = luma.Height() / factor;
  r.values.assign(static_cast<size_t>(r.width) * r.height, 0.0f);
  std::vector<uint32_t> sums(static_cast<size_t>(r.width));
  const float scale = 1.0f / static_cast<float>(3 * factor * factor);
  for (int ry = 0; ry < r.height; ++ry) {
    std::fill(sums.begin(), sums.end(), 0u);
    for (int y = ry * factor; y < (ry + 1) * factor; ++y) {
      const uint8_t* row = luma.Row(y);
      if (luma.BytesPerPixel() == 1) {
        // Planar: the bytes themselves, three times over at the end.
        for (int rx = 0; rx < r.width; ++rx) {
          uint32_t sum = 0;
          const uint8_t* box = row + static_cast<size_t>(rx) * factor;
          for (int k = 0; k < factor; ++k) sum += box[k];
          sums[rx] += 3u * sum;
        }
        continue;
      }
      for (int rx = 0; rx < r.width; ++rx) {
        uint32_t sum = 0;
        for (int x = rx * factor; x < (rx + 1) * factor; ++x) sum += luma.Sum3(x, y);
        sums[rx] += sum;
      }
    }
    float* dst = r.values.data() + static_cast<size_t>(ry) * r.width;
    for (int rx = 0; rx < r.width; ++rx) dst[rx] = static_cast<float>(sums[rx]) * scale;
  }
  return r;
}

SurroundLevel CornerSurround(const ReducedLuma& reduced) {
  Patch patches[4];
  CornerPatches(reduced, patches);
  SurroundLevel best;
  best.mean = 1e9f;
  for (const Patch& p : patches) {
    SurroundLevel level;
    PatchStatistics(reduced, p, &level.mean, &level.deviation);
    if (level.mean < best.mean) best = level;
  }
  return best;
}

bool FindLens(const FrameDesc& frame, LensFinding* out) {
  if (frame.width <= 0 || frame.height <= 0 || frame.plane0 == nullptr) return false;
  *out = LensFinding{};
  const LumaSource luma(frame);
  const int factor = LensReductionFactor(frame.width, frame.height);
  if (frame.width / factor < 16 || frame.height / factor < 16) return true; // too small to hold a rim
  try {
    const ReducedLuma reduced = ReduceLuma(luma, factor);
    // The surround's level and the noise of reduced and full samples.
    Patch patches[4];
    CornerPatches(reduced, patches);
    int darkest = 0;
    float means[4], deviations[4];
    for (int p = 0; p < 4; ++p) {
      PatchStatistics(reduced, patches[p], &means[p], &deviations[p]);
      if (means[p] < means[darkest]) darkest = p;
    }
    const Patch& patch = patches[darkest];
    const float noise = FullNoise(luma, reduced, patch.x, patch.y, patch.w, patch.h);
    // A lens's surround is even, whatever its level (black, or the level a
    // packed format gives black): a textured one is a picture's background.
    if (noise > kRoughestSurround) return true;
    Levels levels;
    levels.surround = means[darkest];
    levels.litAbove = std::max(6.0f, 4.0f * deviations[darkest] + 2.0f);
    levels.edgeStep = std::max(5.0f, 3.0f * noise);
    levels.darkTolerance = std::max(6.0f, 1.2f * noise + 2.0f);
    levels.sampleTolerance = std::max(8.0f, 4.0f * noise / std::sqrt(3.0f) + 2.0f);
    levels.faintLight = std::max(3.0f, 5.0f * noise / std::sqrt(3.0f) + 2.0f);

    // The surround is the darkest level of a lens picture: a corner with
    // much of the picture darker still is a background (a chart, a scene).
    size_t darker = 0;
    for (float v : reduced.values) darker += v < levels.surround - levels.litAbove ? 1 : 0;
    if (darker > reduced.values.size() / 12) return true;

    const double minRadius = std::max(8.0, 0.08 * std::min(frame.width, frame.height));
    FitRim(luma, reduced, levels, minRadius, out);
    if (!(out->confidence >= kLensConfidenceFound)) FindLitEnvelope(luma, factor, levels, minRadius, out);
    out->found = out->confidence >= kLensConfidenceFound && out->rimInliers >= 16;
  } catch (const std::bad_alloc&) {
    *out = LensFinding{}; // too large for the working pictures: nothing found
  }
  return true;
}
