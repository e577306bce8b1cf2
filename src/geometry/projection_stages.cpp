/*
 * Holds the point-by-point steps that a transform chain strings together, from the view plane over
 * a sphere plane to the lens image, plus scaling, shifts and the ellipse turn. Sphere plane
 * coordinates are angles multiplied by the distance d, so dividing by d gives radians. Each stage
 * reads its parameters through an untyped pointer, so the chain must pair a stage with the right
 * kind: a single float or the SphereTransformParams record. The stages keep no state between
 * calls.
 */
#include "geometry/projection_stages.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "geometry/transform_chain.h"
#include "geometry/stage_math.h"
#include "geometry/trig_tables.h"

namespace {

float Distance(const void* param) { return *static_cast<const float*>(param); }

// Step index of an angle for the lens-model stages: (trunc(steps) + 14400)
// mod 14400. Inputs beyond that range (or non-finite) are folded by whole
// turns so that no index leaves the tables.
int LensStepIndex(float radians) {
  float steps = radians * kStepsPerRadian;
  // The test is negated so that a NaN, for which both comparisons are false, also ends at step 0.
  if (!(steps > -2147483520.0f && steps < 2147483520.0f)) return 0;
  int i = (static_cast<int>(steps) + kAngleSteps) % kAngleSteps;
  // The remainder keeps the sign of its operand: with 14400 steps, -20000 gives -5600 and then
  // 8800.
  if (i < 0) i += kAngleSteps;
  return i;
}

// Truncation toward zero of a value that must fit an int; false when it
// does not (the point then has no image).
bool TruncToInt(float v, int* out) {
  // The bound is the largest float below 2^31, so a value that passes can be cast; a NaN fails. On
  // failure *out is left unchanged.
  if (!(v > -2147483520.0f && v < 2147483520.0f)) return false;
  *out = static_cast<int>(v);
  return true;
}

} // namespace

// --- view stages: view plane to sphere plane ---

int RectilinearToSphere(float x, float y, float* outX, float* outY, const void* param) {
  // The vertical result depends on x as well, through the radius, while the horizontal one depends
  // on x alone.
  float d = Distance(param);
  *outX = stage_math::RectilinearX(x, d);
  *outY = stage_math::RectilinearY(y, stage_math::RectilinearRadius(x, d), d);
  return 1;
}

int EquirectangularToSphere(float x, float y, float* outX, float* outY, const void* param) {
  float d = Distance(param);
  *outX = x;
  *outY = stage_math::EquirectangularY(y, d);
  return 1;
}

int MercatorToSphere(float x, float y, float* outX, float* outY, const void* param) {
  float d = Distance(param);
  *outX = x;
  *outY = stage_math::MercatorY(y, d);
  return 1;
}

int MillerToSphere(float x, float y, float* outX, float* outY, const void* param) {
  float d = Distance(param);
  *outX = x;
  *outY = stage_math::MillerY(y, d);
  return 1;
}

int PaniniToSphere(float x, float y, float* outX, float* outY, const void* param) {
  float d = Distance(param);
  // The column's angle is found once from x; it gives the new x, and its cosine enters the new y.
  float a = stage_math::PaniniAngle(x, d);
  *outX = stage_math::PaniniX(a, d);
  *outY = stage_math::PaniniY(y, stage_math::PaniniCosine(a), d);
  return 1;
}

// --- sphere and lens stages ---

int SphereToEquidistant(float x, float y, float* outX, float* outY, const void* param) {
  const SphereTransformParams* p = static_cast<const SphereTransformParams*>(param);
  const float d = p->Distance[0];
  const float inverse = 1.0f / d;
  // The longitude is shifted and folded while still multiplied by d, and only then turned into
  // radians.
  const float phi = stage_math::FoldLongitude(x + p->Rot[1], p->Rot[0]) * inverse;
  stage_math::EquidistantPoint(phi, stage_math::Colatitude(y, inverse), p->matrix, d, outX, outY);
  return 1;
}

int EquidistantToSphere(float x, float y, float* outX, float* outY, const void* param) {
  float d = Distance(param);
  float rho = std::sqrt(x * x + y * y);
  float theta = rho / d;
  int it = LensStepIndex(theta);
  // sin(theta) / rho tends to 1 / d as rho goes to 0, so the centre takes that limit instead of
  // dividing zero by zero.
  float s = (theta != 0.0f) ? g_sinTable[it] / rho : 1.0f / d;
  // X, y * s and Z form a direction of unit length. Its longitude and latitude, each times d, are
  // the result; at theta = 90 degrees Z is about 0.
  float X = x * s;
  float Z = g_cosTable[it];
  *outX = d * FastAtan2(X, Z);
  *outY = d * FastAtan((y * s) / std::sqrt(X * X + Z * Z));
  return 1;
}

int SphereToEquisolid(float x, float y, float* outX, float* outY, const void* param) {
  float d = Distance(param);
  int iy = LensStepIndex(y / d);
  int ix = LensStepIndex(x / d);
  float c = g_cosTable[iy] * g_cosTable[ix];
  // c is the cosine of the angle from the lens axis. Straight behind the lens it is -1 and the
  // scale below would divide by zero, so the point is reported as having no image.
  double e = std::fabs(1.0 + static_cast<double>(c));
  if (e <= 1e-10) {
    *outX = 2.0f * d;
    *outY = 0.0f;
    return 0;
  }
  // On the axis c = 1 and k = 1; at 90 degrees c = 0 and k is about 1.414, which puts the point
  // about 1.414 * d from the centre.
  float k = std::sqrt(2.0f / (c + 1.0f));
  *outX = d * k * g_cosTable[iy] * g_sinTable[ix];
  *outY = d * k * g_sinTable[iy];
  return 1;
}

int SphereToStereographic(float x, float y, float* outX, float* outY, const void* param) {
  float d = Distance(param);
  int iy = LensStepIndex(y / d);
  int ix = LensStepIndex(x / d);
  // On the axis k equals d; at 90 degrees it is 2 * d, so the image grows faster toward the edge
  // than in the equisolid model.
  float k = (2.0f * d) / (g_cosTable[iy] * g_cosTable[ix] + 1.0f);
  *outX = k * g_cosTable[iy] * g_sinTable[ix];
  *outY = k * g_sinTable[iy];
  return 1;
}

// --- adjustment stages ---

int ScaleStage(float x, float y, float* outX, float* outY, const void* param) {
  const SphereTransformParams* p = static_cast<const SphereTransformParams*>(param);
  *outX = x * p->scaleFactor[0];
  *outY = y * p->scaleFactor[1];
  return 1;
}

int VerticalShiftStage(float x, float y, float* outX, float* outY, const void* param) {
  *outX = x;
  *outY = y + *static_cast<const float*>(param);
  return 1;
}

int HorizontalShiftStage(float x, float y, float* outX, float* outY, const void* param) {
  *outX = x + *static_cast<const float*>(param);
  *outY = y;
  return 1;
}

int EllipseRotateStage(float x, float y, float* outX, float* outY, const void* param) {
  const SphereTransformParams* p = static_cast<const SphereTransformParams*>(param);
  // Half the size moves a centred point to pixel coordinates, where the ellipse centre is given;
  // it is subtracted again at the end.
  const float hx = static_cast<float>(p->source->width) * 0.5f;
  const float hy = static_cast<float>(p->source->height) * 0.5f;
  const int cx = p->ellipse->centerX;
  const int cy = p->ellipse->centerY;
  int ix = 0;
  int iy = 0;
  int nx = 0;
  int ny = 0;
  if (!TruncToInt(x + hx, &ix) || !TruncToInt(y + hy, &iy)) {
    // A point far off the picture: keep it off the picture.
    *outX = std::numeric_limits<float>::quiet_NaN();
    *outY = std::numeric_limits<float>::quiet_NaN();
    // Success is returned, but the NaN fails the bounds test in BuildRemapTableReference, so the
    // table entry stays 0.
    return 1;
  }
  // The difference of two ints may not fit an int, hence 64 bits here and doubles for the squares.
  const int64_t dx = static_cast<int64_t>(ix) - cx;
  const int64_t dy = static_cast<int64_t>(iy) - cy;
  const float r = std::sqrt(static_cast<float>(static_cast<double>(dx) * static_cast<double>(dx) + static_cast<double>(dy) * static_cast<double>(dy)));
  // The turn is done in polar form: the distance to the ellipse centre is kept and the ellipse
  // angle is added.
  const float a = std::atan2(static_cast<float>(dy), static_cast<float>(dx)) + *p->ellipseAngle;
  const float sine = static_cast<float>(std::sin(static_cast<double>(a)));
  const float cosine = static_cast<float>(std::cos(static_cast<double>(a)));
  // The turned point is cut to whole pixels, as the input was, so the stage moves points in
  // one-pixel steps.
  if (!TruncToInt(cosine * r + static_cast<float>(cx), &nx) || !TruncToInt(sine * r + static_cast<float>(cy), &ny)) {
    *outX = std::numeric_limits<float>::quiet_NaN();
    *outY = std::numeric_limits<float>::quiet_NaN();
    return 1;
  }
  *outX = static_cast<float>(nx) - hx;
  *outY = static_cast<float>(ny) - hy;
  return 1;
}

// --- polar conversions ---

void ToPolar(int x, int y, const int centre[2], float* radius, float* angle) {
  // With centre (100, 100), the point (103, 104) gives radius 5 and an angle of about 0.927
  // radians.
  const float dx = static_cast<float>(static_cast<int64_t>(x) - centre[0]);
  const float dy = static_cast<float>(static_cast<int64_t>(y) - centre[1]);
  *angle = std::atan2(dy, dx);
  *radius = std::sqrt(dx * dx + dy * dy);
}

void FromPolar(float radius, float angle, const int centre[2], int* x, int* y) {
  const float sine = static_cast<float>(std::sin(static_cast<double>(angle)));
  const float cosine = static_cast<float>(std::cos(static_cast<double>(angle)));
  // Each coordinate falls back to the centre on its own when it does not fit an int. Truncation
  // can make a round trip through ToPolar end one pixel off.
  int nx = 0;
  int ny = 0;
  *x = TruncToInt(cosine * radius + static_cast<float>(centre[0]), &nx) ? nx : centre[0];
  *y = TruncToInt(radius * sine + static_cast<float>(centre[1]), &ny) ? ny : centre[1];
}
