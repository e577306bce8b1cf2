#include "geometry/lens_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "geometry/transform_chain.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;
// The stereographic radius grows without bound towards the back of the
// lens: its curve ends where the image lies this many lens radii out.
constexpr double kStereographicReach = 64.0;
// Steps over [0, pi] on which a polynomial's rising part is searched.
constexpr int kPolynomialSearchSteps = 8192;

float NaN() { return std::numeric_limits<float>::quiet_NaN(); }

bool Finite(float v) { return std::isfinite(v); }

double HalfFieldOfView(float fovDeg, int32_t model) {
  double fov = std::min(359.0, std::max(1.0, static_cast<double>(fovDeg)));
  if (!std::isfinite(static_cast<double>(fovDeg))) fov = 180.0;
  if (model == LensKindOrthographic) fov = std::min(fov, 180.0);
  return fov * kDegree * 0.5;
}

double Polynomial(const LensModelParams& p, double theta) {
  double value = 0.0;
  for (int k = p.count - 1; k >= 0; --k) value = (value + p.coefficients[k]) * theta;
  return value;
}

// The angle where a polynomial stops rising (at most pi); 0 when it does
// not rise from the origin.
double PolynomialEnd(const LensModelParams& p) {
  const double step = kPi / kPolynomialSearchSteps;
  double previous = 0.0;
  for (int i = 1; i <= kPolynomialSearchSteps; ++i) {
    const double value = Polynomial(p, i * step);
    if (!(value > previous)) return (i - 1) * step;
    previous = value;
  }
  return kPi;
}

// The table's nodes in radians with the origin first: n nodes.
int TableNodes(const LensModelParams& p, double* x, double* y) {
  int n = 0;
  if (p.angles[0] > 0.0f) {
    x[n] = 0.0;
    y[n] = 0.0;
    ++n;
  }
  for (int k = 0; k < p.count; ++k, ++n) {
    x[n] = p.angles[k] * kDegree;
    y[n] = p.radii[k];
  }
  return n;
}

// The monotone cubic (Fritsch-Carlson) through the table's nodes at theta
// (0 <= theta <= the last angle).
double TableRadius(const LensModelParams& p, double theta) {
  double x[kLensTablePairs + 1] = {};
  double y[kLensTablePairs + 1] = {};
  const int n = TableNodes(p, x, y);
  if (n < 2) return theta;
  double delta[kLensTablePairs + 1] = {};
  double m[kLensTablePairs + 1] = {};
  for (int k = 0; k + 1 < n; ++k) delta[k] = (y[k + 1] - y[k]) / (x[k + 1] - x[k]);
  m[0] = delta[0];
  m[n - 1] = delta[n - 2];
  for (int k = 1; k + 1 < n; ++k) m[k] = 0.5 * (delta[k - 1] + delta[k]);
  // Every secant rises: the tangents only need the limiter that keeps each
  // piece monotone.
  for (int k = 0; k + 1 < n; ++k) {
    const double a = m[k] / delta[k];
    const double b = m[k + 1] / delta[k];
    const double s = a * a + b * b;
    if (s > 9.0) {
      const double t = 3.0 / std::sqrt(s);
      m[k] = t * a * delta[k];
      m[k + 1] = t * b * delta[k];
    }
  }
  int k = 0;
  while (k + 2 < n && theta > x[k + 1]) ++k;
  const double h = x[k + 1] - x[k];
  const double t = (theta - x[k]) / h;
  const double t2 = t * t;
  const double t3 = t2 * t;
  return (2.0 * t3 - 3.0 * t2 + 1.0) * y[k] + (t3 - 2.0 * t2 + t) * h * m[k] + (-2.0 * t3 + 3.0 * t2) * y[k + 1] +
         (t3 - t2) * h * m[k + 1];
}

// The largest angle of the model with an image.
double ModelEnd(const LensModelParams& p, float fovDeg) {
  switch (p.model) {
  case LensKindEquidistant:
  case LensKindEquisolid: return kPi;
  case LensKindStereographic:
    return std::min(kPi, 2.0 * std::atan(kStereographicReach * std::tan(0.5 * HalfFieldOfView(fovDeg, p.model))));
  case LensKindOrthographic: return 0.5 * kPi;
  case LensKindPolynomial: return PolynomialEnd(p);
  case LensKindTable: return p.angles[p.count - 1] * kDegree;
  default: return 0.0;
  }
}

} // namespace

bool operator==(const LensModelParams& a, const LensModelParams& b) {
  return a.model == b.model && a.count == b.count &&
         std::memcmp(a.coefficients, b.coefficients, sizeof a.coefficients) == 0 &&
         std::memcmp(a.angles, b.angles, sizeof a.angles) == 0 && std::memcmp(a.radii, b.radii, sizeof a.radii) == 0;
}

LensModelParams CanonicalLensModel(const LensModelParams& params) {
  LensModelParams c;
  c.model = params.model;
  if (params.model == LensKindPolynomial) {
    c.count = std::max(0, std::min(params.count, kLensPolynomialTerms));
    std::copy(params.coefficients, params.coefficients + c.count, c.coefficients);
  } else if (params.model == LensKindTable) {
    c.count = std::max(0, std::min(params.count, kLensTablePairs));
    std::copy(params.angles, params.angles + c.count, c.angles);
    std::copy(params.radii, params.radii + c.count, c.radii);
  }
  return c;
}

bool ValidLensModel(const LensModelParams& params) {
  const LensModelParams& p = params;
  switch (p.model) {
  case LensKindEquidistant:
  case LensKindEquisolid:
  case LensKindStereographic:
  case LensKindOrthographic: return true;
  case LensKindPolynomial: {
    if (p.count < 1 || p.count > kLensPolynomialTerms) return false;
    for (int k = 0; k < p.count; ++k) {
      if (!Finite(p.coefficients[k])) return false;
    }
    return PolynomialEnd(p) >= kDegree;
  }
  case LensKindTable: {
    if (p.count < 1 || p.count > kLensTablePairs) return false;
    for (int k = 0; k < p.count; ++k) {
      if (!Finite(p.angles[k]) || !Finite(p.radii[k])) return false;
      if (p.angles[k] > 180.0f || p.angles[k] < 0.0f) return false;
      if (k > 0 && !(p.angles[k] > p.angles[k - 1] && p.radii[k] > p.radii[k - 1])) return false;
    }
    if (p.angles[0] == 0.0f) return p.radii[0] == 0.0f && p.count >= 2;
    return p.radii[0] > 0.0f;
  }
  default: return false;
  }
}

namespace {

// The model's radius at theta, within its range.
double RadiusOf(const LensModelParams& p, float fovDeg, double theta) {
  const double half = HalfFieldOfView(fovDeg, p.model);
  switch (p.model) {
  case LensKindEquidistant: return theta / half;
  case LensKindEquisolid: return std::sin(0.5 * theta) / std::sin(0.5 * half);
  case LensKindStereographic: return std::tan(0.5 * theta) / std::tan(0.5 * half);
  case LensKindOrthographic: return std::sin(theta) / std::sin(half);
  case LensKindPolynomial: return Polynomial(p, theta);
  case LensKindTable: return TableRadius(p, theta);
  default: return std::numeric_limits<double>::quiet_NaN();
  }
}

} // namespace

double LensRelativeRadius(const LensModelParams& params, float fovDeg, double theta) {
  const LensModelParams p = CanonicalLensModel(params);
  if (!ValidLensModel(p) || !(theta >= 0.0) || theta > ModelEnd(p, fovDeg)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return RadiusOf(p, fovDeg, theta);
}

bool LensCurve::Make(const LensModelParams& params, float fovDeg, LensCurve* curve) {
  if (params.model == LensKindEquidistant || !ValidLensModel(params)) return false;
  const LensModelParams p = CanonicalLensModel(params);
  const double end = ModelEnd(p, fovDeg);
  if (!(end > 0.0)) return false;
  curve->params_ = p;
  curve->fovDeg_ = fovDeg;
  curve->maxAngle_ = static_cast<float>(end);
  // The samples' spacing from the float end, so that the stage's index of
  // MaxAngle() itself is the last sample.
  const double maxAngle = curve->maxAngle_;
  curve->inverseStep_ = static_cast<float>(kIntervals / maxAngle);
  curve->samples_[0] = 0.0f;
  for (int i = 1; i < kSamples; ++i) {
    const double theta = std::min(end, maxAngle * i / kIntervals);
    curve->samples_[i] = static_cast<float>(RadiusOf(p, fovDeg, theta));
    // Rounding to float may flatten neighbours; the inverse needs them rising.
    if (!(curve->samples_[i] > curve->samples_[i - 1])) {
      curve->samples_[i] = std::nextafter(curve->samples_[i - 1], std::numeric_limits<float>::infinity());
    }
  }
  return true;
}

float LensCurve::RadiusAt(float theta) const {
  if (!(theta >= 0.0f && theta <= maxAngle_)) return NaN();
  const float u = theta * inverseStep_;
  int i = static_cast<int>(u);
  if (i >= kIntervals) i = kIntervals - 1;
  const float f = u - static_cast<float>(i);
  return samples_[i] + f * (samples_[i + 1] - samples_[i]);
}

float LensCurve::RatioAt(float theta) const {
  if (!(theta > 0.0f && theta <= maxAngle_)) return NaN();
  const float u = theta * inverseStep_;
  // The first piece is a line through the origin: its ratio is its slope.
  if (u < 1.0f) return samples_[1] * inverseStep_;
  return RadiusAt(theta) / theta;
}

bool LensCurve::AngleAt(float r, float* theta) const {
  if (!(r >= 0.0f && r <= samples_[kIntervals])) return false;
  const float* upper = std::lower_bound(samples_, samples_ + kSamples, r);
  const int i = static_cast<int>(upper - samples_);
  if (i == 0) {
    *theta = 0.0f;
    return true;
  }
  const float f = (r - samples_[i - 1]) / (samples_[i] - samples_[i - 1]);
  *theta = (static_cast<float>(i - 1) + f) / inverseStep_;
  return true;
}

int EquidistantToLensCurve(float x, float y, float* outX, float* outY, const void* param) {
  const SphereTransformParams* p = static_cast<const SphereTransformParams*>(param);
  const float rho = std::sqrt(x * x + y * y);
  if (rho == 0.0f) {
    *outX = 0.0f;
    *outY = 0.0f;
    return 1;
  }
  float k = p->lens->RatioAt(rho / p->Distance[0]);
  if (!std::isfinite(k) && p->lensToReach && std::isfinite(rho)) {
    // The rim on the point's ray: the farthest the lens sees that way.
    k = (p->Distance[0] * p->lens->Samples()[LensCurve::kIntervals]) / rho;
  }
  if (!std::isfinite(k)) {
    *outX = NaN();
    *outY = NaN();
    return 0;
  }
  *outX = x * k;
  *outY = y * k;
  return 1;
}
