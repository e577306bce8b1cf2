// The arithmetic of the view and sphere stages, split at the points where
// a table build can hoist work out of its loops: what depends on the view
// column only, on the row only, and on the pixel. The stage functions and
// the view mapper's row loops are both made of these, so a row mapped in
// one go gives exactly the points of the stage chain.
#ifndef ORU_GEOMETRY_STAGE_MATH_H
#define ORU_GEOMETRY_STAGE_MATH_H

#include <cmath>

#include "geometry/trig_tables.h"

namespace stage_math {

constexpr double kPiDouble = 3.14159265358979323846;
constexpr float kHalfPi = kPi * 0.5f;

// --- view stages: sideways output (column), forward output (row or pixel) ---

inline float RectilinearX(float x, float d) { return d * FastAtan2(x, d); }
inline float RectilinearRadius(float x, float d) { return std::sqrt(x * x + d * d); }
inline float RectilinearY(float y, float radius, float d) { return d * FastAtan2(y, radius); }

inline float EquirectangularY(float y, float d) { return d * FastAtan(y / d); }
inline float MercatorY(float y, float d) { return d * FastAtan(std::sinh(y / d)); }
inline float MillerY(float y, float d) {
  double u = static_cast<double>((y / d) * 4.0f) / 5.0;
  return d * static_cast<float>(1.25 * std::atan(std::sinh(u)));
}

inline float PaniniAngle(float x, float d) { return FastAtan((x / d) * 0.5f); }
inline float PaniniX(float a, float d) { return 2.0f * a * d; }
inline float PaniniCosine(float a) { return std::cos(a); }
inline float PaniniY(float y, float cosine, float d) { return d * std::atan(cosine * ((y / d) * cosine)); }

// --- sphere to equidistant lens plane ---

// The longitude folded into [-half turn, half turn] by whole turns.
inline float FoldLongitude(float u, float halfTurn) {
  if (halfTurn > 0.0f && std::isfinite(halfTurn) && std::isfinite(u)) {
    if (std::fabs(u) > 64.0f * halfTurn) {
      u = static_cast<float>(std::fmod(static_cast<double>(u), 2.0 * static_cast<double>(halfTurn)));
    }
    while (u < -halfTurn) u += 2.0f * halfTurn;
    while (u > halfTurn) u -= 2.0f * halfTurn;
  }
  return u;
}

inline float Colatitude(float y, float inverse) {
  return static_cast<float>(static_cast<double>(-(y * inverse)) + kPiDouble / 2.0);
}

// The lens-plane point (d pixels per radian) of the direction with
// longitude phi and colatitude theta, turned by the row-major matrix m.
inline void EquidistantPoint(float phi, float theta, const float* m, float d, float* outX, float* outY) {
  if (theta < 0.0f) {
    theta = -theta;
    phi += kPi;
  }
  if (static_cast<double>(theta) > kPiDouble) {
    theta = static_cast<float>(2.0 * kPiDouble - static_cast<double>(theta));
    phi += kPi;
  }

  const int it = AngleIndex(theta);
  const int ip = AngleIndex(phi);
  const float Z = g_cosTable[it];                  // downwards
  const float X = g_sinTable[ip] * g_sinTable[it]; // sideways
  const float F = g_sinTable[it] * g_cosTable[ip]; // forwards
  const float rho = std::sqrt(Z * Z + X * X);

  // Direction on the viewing sphere as (sideways, down, forward), re-derived
  // from its angle alpha to the forward axis. A direction on the forward
  // axis itself (rho or alpha 0) is still turned by the matrix below: a
  // tilted or rolled view does not look along the lens axis.
  float v0 = 0.0f;
  float v1 = 0.0f;
  float v2 = F >= 0.0f ? 1.0f : -1.0f;
  if (rho != 0.0f) {
    const float alpha = (F == 0.0f) ? kHalfPi : FastAtan2(rho, F);
    const int ia = AngleIndex(alpha);
    const float s = g_sinTable[ia] / rho;
    v0 = X * s;
    v1 = Z * s;
    v2 = g_cosTable[ia];
  }

  // The transpose of the row-major matrix times v.
  const float t0 = m[0] * v0 + m[3] * v1 + m[6] * v2;
  const float t1 = m[1] * v0 + m[4] * v1 + m[7] * v2;
  const float t2 = m[2] * v0 + m[5] * v1 + m[8] * v2;

  const float r = std::sqrt(t0 * t0 + t1 * t1);
  if (r == 0.0f) {
    *outX = 0.0f;
    *outY = 0.0f;
    return;
  }
  const float beta = (t2 == 0.0f) ? kHalfPi : FastAtan2(r, t2);
  const float k = (d / r) * beta;
  *outX = t0 * k;
  *outY = t1 * k;
}

} // namespace stage_math

#endif
