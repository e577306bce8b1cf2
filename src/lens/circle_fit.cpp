/*
 * Fits circles to points of which many may be stray. One small linear solver serves both
 * least-squares fits. The robust fit draws triples of points, puts a circle through each, counts
 * the points near it, and then polishes the best circle on its inliers with the geometric fit; the
 * algebraic fit stands apart from that path. Failure is a false return, and no state is carried
 * from one call to the next.
 */
#include "lens/circle_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace {

// Solves the 3 x 3 system m x = v by Gaussian elimination with partial
// pivoting; false when it is singular.
bool Solve3(double m[3][3], double v[3], double x[3]) {
  // Elimination works in place, so the caller's m and v are overwritten; both fits build them
  // afresh for each solve.
  for (int col = 0; col < 3; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 3; ++r) {
      if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
    }
    // The bound is absolute, not relative to the size of the entries, so scaling the system
    // changes what counts as singular.
    if (std::fabs(m[pivot][col]) < 1e-12) return false;
    if (pivot != col) {
      for (int k = 0; k < 3; ++k) std::swap(m[col][k], m[pivot][k]);
      std::swap(v[col], v[pivot]);
    }
    for (int r = col + 1; r < 3; ++r) {
      const double f = m[r][col] / m[col][col];
      for (int k = col; k < 3; ++k) m[r][k] -= f * m[col][k];
      v[r] -= f * v[col];
    }
  }
  for (int r = 2; r >= 0; --r) {
    double s = v[r];
    for (int k = r + 1; k < 3; ++k) s -= m[r][k] * x[k];
    x[r] = s / m[r][r];
  }
  return std::isfinite(x[0]) && std::isfinite(x[1]) && std::isfinite(x[2]);
}

double Distance(const RimPoint& p, const Circle& c) {
  const double dx = p.x - c.centerX, dy = p.y - c.centerY;
  return std::fabs(std::sqrt(dx * dx + dy * dy) - c.radius);
}

bool WithinLimits(const Circle& c, const CircleFitLimits& limits) {
  return std::isfinite(c.radius) && c.radius >= limits.minRadius && c.radius <= limits.maxRadius;
}

// The points within the tolerance of c.
std::vector<RimPoint> Inliers(const std::vector<RimPoint>& points, const Circle& c, double tolerance) {
  std::vector<RimPoint> kept;
  for (const RimPoint& p : points) {
    if (Distance(p, c) <= tolerance) kept.push_back(p);
  }
  return kept;
}

// The points within the tolerance of c, counted on squared distances (the
// consensus search calls this for every trial circle).
size_t CountInliers(const std::vector<RimPoint>& points, const Circle& c, double tolerance) {
  // Without the clamp, a tolerance above the radius would give a negative inner bound whose square
  // is positive: radius 1 and tolerance 3 would wrongly drop points within 2 of the centre.
  const double inner = std::max(0.0, c.radius - tolerance), outer = c.radius + tolerance;
  const double inner2 = inner * inner, outer2 = outer * outer;
  size_t n = 0;
  for (const RimPoint& p : points) {
    const double dx = p.x - c.centerX, dy = p.y - c.centerY, d2 = dx * dx + dy * dy;
    n += d2 >= inner2 && d2 <= outer2 ? 1 : 0;
  }
  return n;
}

// A small linear congruential sequence: the same triples on every platform.
struct TripleSequence {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  size_t Next(size_t n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The high bits are used because the low bits of such a sequence repeat after short periods. n
    // must not be 0.
    return static_cast<size_t>((state >> 33) % n);
  }
};

} // namespace

bool CircleThroughPoints(const RimPoint& a, const RimPoint& b, const RimPoint& c, Circle* out) {
  const double bx = b.x - a.x, by = b.y - a.y;
  const double cx = c.x - a.x, cy = c.y - a.y;
  const double d = 2.0 * (bx * cy - by * cx);
  const double scale = (bx * bx + by * by) * (cx * cx + cy * cy);
  // d is twice the cross product of the two sides from a, so the test compares the squared sine of
  // their angle with 2.5e-11, whatever the circle's size. A zero scale means that b or c coincides
  // with a.
  if (scale <= 0.0 || d * d < 1e-10 * scale) return false;
  const double b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
  // Circumcentre relative to a. For (0,0), (2,0), (0,2): d = 8, b2 = c2 = 4, so ux = uy = 1 and
  // the radius is the square root of 2.
  const double ux = (cy * b2 - by * c2) / d;
  const double uy = (bx * c2 - cx * b2) / d;
  out->centerX = a.x + ux;
  out->centerY = a.y + uy;
  out->radius = std::hypot(ux, uy);
  return std::isfinite(out->radius);
}

bool FitCircleAlgebraic(const std::vector<RimPoint>& points, Circle* out) {
  const size_t n = points.size();
  if (n < 3) return false;
  // Centred on the points' mean, for a well-conditioned system.
  double mx = 0.0, my = 0.0;
  for (const RimPoint& p : points) {
    mx += p.x;
    my += p.y;
  }
  mx /= static_cast<double>(n);
  my /= static_cast<double>(n);
  double sxx = 0, sxy = 0, syy = 0, sx = 0, sy = 0, sxz = 0, syz = 0, sz = 0;
  for (const RimPoint& p : points) {
    const double x = p.x - mx, y = p.y - my, z = x * x + y * y;
    sxx += x * x;
    sxy += x * y;
    syy += y * y;
    sx += x;
    sy += y;
    sxz += x * z;
    syz += y * z;
    sz += z;
  }
  double m[3][3] = {{sxx, sxy, sx}, {sxy, syy, sy}, {sx, sy, static_cast<double>(n)}};
  double v[3] = {-sxz, -syz, -sz};
  double s[3];
  if (!Solve3(m, v, s)) return false;
  // The solution s holds D, E and F of x^2 + y^2 + D x + E y + F = 0, hence centre (-D/2, -E/2)
  // and squared radius a^2 + b^2 - F. The mean is added back below.
  const double a = -s[0] / 2.0, b = -s[1] / 2.0;
  const double r2 = a * a + b * b - s[2];
  // Written as a negation so that NaN is refused too.
  if (!(r2 > 0.0)) return false;
  out->centerX = a + mx;
  out->centerY = b + my;
  out->radius = std::sqrt(r2);
  return true;
}

bool RefineCircleGeometric(const std::vector<RimPoint>& points, Circle* circle) {
  if (points.size() < 3) return false;
  // Work on a copy, so that every failing return leaves the caller's circle as it was.
  Circle c = *circle;
  for (int iteration = 0; iteration < 20; ++iteration) {
    double jtj[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    double jtr[3] = {0, 0, 0};
    for (const RimPoint& p : points) {
      const double dx = p.x - c.centerX, dy = p.y - c.centerY;
      const double d = std::hypot(dx, dy);
      // A point on the centre has no direction to the rim, and the division by d would fail.
      if (d < 1e-9) continue;
      // Derivatives of the residual d - radius by centre x, centre y and radius.
      const double j[3] = {-dx / d, -dy / d, -1.0};
      const double r = d - c.radius;
      for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) jtj[a][b] += j[a] * j[b];
        jtr[a] -= j[a] * r;
      }
    }
    double step[3];
    if (!Solve3(jtj, jtr, step)) return false;
    c.centerX += step[0];
    c.centerY += step[1];
    c.radius += step[2];
    if (!std::isfinite(c.radius) || c.radius <= 0.0) return false;
    // Running out of iterations is not a failure: the last circle is still handed back.
    if (std::fabs(step[0]) + std::fabs(step[1]) + std::fabs(step[2]) < 1e-6) break;
  }
  *circle = c;
  return true;
}

bool FitCircleRobust(const std::vector<RimPoint>& points, const CircleFitLimits& limits, RobustCircle* out,
                     std::vector<uint8_t>* inlier) {
  const size_t n = points.size();
  if (n < 3) return false;
  // Consensus: triples whose points lie apart in the list (rim points come
  // in angle order, so such triples span the rim), and random ones.
  Circle best;
  size_t bestCount = 0;
  TripleSequence sequence;
  const int trials = 400;
  for (int t = 0; t < trials; ++t) {
    size_t i, j, k;
    // The first 100 trials take points about a third of the list apart: with n = 360, j lies 120
    // to 180 and k 240 to 300 places after i.
    if (t < trials / 4) {
      i = sequence.Next(n);
      j = (i + n / 3 + sequence.Next(n / 6 + 1)) % n;
      k = (i + 2 * n / 3 + sequence.Next(n / 6 + 1)) % n;
    } else {
      i = sequence.Next(n);
      j = sequence.Next(n);
      k = sequence.Next(n);
    }
    if (i == j || j == k || i == k) continue;
    Circle c;
    if (!CircleThroughPoints(points[i], points[j], points[k], &c) || !WithinLimits(c, limits)) continue;
    const size_t count = CountInliers(points, c, limits.tolerance);
    // Strictly greater, so the earliest circle wins a tie.
    if (count > bestCount) {
      bestCount = count;
      best = c;
    }
  }
  if (bestCount < 3) return false;
  // Least squares on the inliers, again while the set of inliers changes.
  Circle c = best;
  size_t count = bestCount;
  for (int round = 0; round < 6; ++round) {
    std::vector<RimPoint> kept = Inliers(points, c, limits.tolerance);
    Circle fitted = c;
    // A failed or out-of-limits refit ends the loop and keeps the last accepted circle.
    if (kept.size() < 3 || !RefineCircleGeometric(kept, &fitted) || !WithinLimits(fitted, limits)) break;
    const size_t fittedCount = CountInliers(points, fitted, limits.tolerance);
    // A refit may not lose inliers; an equal count is accepted, and the loop stops once the circle
    // has also settled to within 1e-6.
    if (fittedCount < count) break;
    const bool same = fittedCount == count && std::fabs(fitted.radius - c.radius) < 1e-6 &&
                      std::fabs(fitted.centerX - c.centerX) < 1e-6 && std::fabs(fitted.centerY - c.centerY) < 1e-6;
    c = fitted;
    count = fittedCount;
    if (same) break;
  }
  // Count, rms and flags are all taken from this one pass over the final circle, so they agree
  // with each other.
  double sum = 0.0;
  size_t kept = 0;
  if (inlier != nullptr) inlier->assign(n, 0);
  for (size_t p = 0; p < n; ++p) {
    const double d = Distance(points[p], c);
    if (d > limits.tolerance) continue;
    sum += d * d;
    ++kept;
    if (inlier != nullptr) (*inlier)[p] = 1;
  }
  out->circle = c;
  out->inliers = kept;
  out->rms = kept > 0 ? std::sqrt(sum / static_cast<double>(kept)) : 0.0;
  return kept >= 3;
}
