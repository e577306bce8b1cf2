// Circles fitted to rim points: through three points, by algebraic least
// squares, refined geometrically, and a robust fit that keeps only the
// points lying on one circle (the others being scene edges, noise or gaps
// of the rim).
#ifndef ORU_LENS_CIRCLE_FIT_H
#define ORU_LENS_CIRCLE_FIT_H

#include <cstddef>
#include <cstdint>
#include <vector>

struct RimPoint {
  double x = 0.0;
  double y = 0.0;
};

struct Circle {
  double centerX = 0.0;
  double centerY = 0.0;
  double radius = 0.0;
};

// The circle through three points; false when they are (nearly) collinear.
bool CircleThroughPoints(const RimPoint& a, const RimPoint& b, const RimPoint& c, Circle* out);

// The circle minimising the sum of (x^2 + y^2 + D x + E y + F)^2 over the
// points (Kasa's fit); false with fewer than three points or collinear ones.
bool FitCircleAlgebraic(const std::vector<RimPoint>& points, Circle* out);

// Gauss-Newton steps on the sum of squared distances from the circle,
// starting from *circle; false (and *circle unchanged) when the steps
// diverge or the points are too few.
bool RefineCircleGeometric(const std::vector<RimPoint>& points, Circle* circle);

struct CircleFitLimits {
  double tolerance = 1.0; // a point within this distance of the circle is an inlier
  double minRadius = 0.0;
  double maxRadius = 1e30;
};

struct RobustCircle {
  Circle circle;
  size_t inliers = 0;
  double rms = 0.0; // root mean square distance of the inliers from the circle
};

// Sample consensus over circles through three points (a fixed sequence of
// triples, so the result is the same on every run), then least squares on
// the inliers of the best, repeated while the inliers change. *inlier, when
// given, receives 1 for each inlier point. False when fewer than three
// points agree on a circle within the limits.
bool FitCircleRobust(const std::vector<RimPoint>& points, const CircleFitLimits& limits, RobustCircle* out,
                     std::vector<uint8_t>* inlier = nullptr);

#endif
