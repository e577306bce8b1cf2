// The lens model: how the angle theta of a direction from the lens axis
// maps to the relative radius r/R of its image, R being the radius of the
// lens circle. The equidistant model (r/R = theta / (fov/2)) is the one the
// transform chain has built in; every other model is a LensCurve, a
// sampled form of r/R over [0, maxAngle] that the processor's lens stage
// and the device kernel read alike, and that inverts by search.
#ifndef ORU_GEOMETRY_LENS_MODEL_H
#define ORU_GEOMETRY_LENS_MODEL_H

#include <cstdint>

// The models, numbered as the public header's LensModel.
enum LensModelKind : int32_t {
  LensKindEquidistant = 0,
  LensKindEquisolid = 1,
  LensKindStereographic = 2,
  LensKindOrthographic = 3,
  LensKindPolynomial = 4,
  LensKindTable = 5,
};

constexpr int kLensPolynomialTerms = 5;
constexpr int kLensTablePairs = 32;

// A model as a host gives it: the kind, and for the polynomial its
// coefficients c1..c5 (count used, the rest 0), for the table its pairs of
// (angle in degrees, relative radius), count of them.
struct LensModelParams {
  int32_t model = LensKindEquidistant;
  int32_t count = 0;
  float coefficients[kLensPolynomialTerms] = {};
  float angles[kLensTablePairs] = {};
  float radii[kLensTablePairs] = {};
};

bool operator==(const LensModelParams& a, const LensModelParams& b);
inline bool operator!=(const LensModelParams& a, const LensModelParams& b) { return !(a == b); }

// True when params describe a model a curve can be made of: a known kind;
// a polynomial of 1 to 5 finite coefficients rising from 0 for at least a
// degree; a table of 1 to 32 finite pairs with angles strictly rising in
// (0, 180] (a first pair at angle 0 must have radius 0) and radii strictly
// rising from above 0. Unused coefficients and pairs are ignored.
bool ValidLensModel(const LensModelParams& params);

// The same params with everything past count cleared, so that two records
// of the same model compare equal.
LensModelParams CanonicalLensModel(const LensModelParams& params);

// The model's relative radius at theta radians, in double precision, from
// its definition (the monotone cubic through the table's pairs, the origin
// first); fovDeg is the lens field of view, which the ideal models put at
// the circle's edge (clamped to 1..359 degrees, and to 180 for the
// orthographic model, which sees no further). Where the model has no
// image (past maxAngle) the value is NaN.
double LensRelativeRadius(const LensModelParams& params, float fovDeg, double theta);

class LensCurve {
public:
  static constexpr int kIntervals = 2048;
  static constexpr int kSamples = kIntervals + 1;

  // The curve of a model valid by ValidLensModel for the given field of
  // view; false (curve untouched) otherwise, and for the equidistant model,
  // which needs no curve.
  static bool Make(const LensModelParams& params, float fovDeg, LensCurve* curve);

  // The largest angle from the axis that has an image, in radians.
  float MaxAngle() const { return maxAngle_; }
  // Samples per radian: sample i lies at i / InverseStep().
  float InverseStep() const { return inverseStep_; }
  // r/R at the angles i * MaxAngle() / kIntervals, rising from 0.
  const float* Samples() const { return samples_; }

  // r/R / theta at theta radians (0 < theta <= MaxAngle()), linear between
  // samples: the factor the lens stage scales an equidistant point by.
  // NaN past MaxAngle() or for a theta that is not a positive number.
  float RatioAt(float theta) const;
  // r/R at theta, linear between samples; NaN past MaxAngle().
  float RadiusAt(float theta) const;
  // The angle in radians whose relative radius is r (the inverse of
  // RadiusAt); false when r is negative, not a number or beyond the
  // radius at MaxAngle().
  bool AngleAt(float r, float* theta) const;

  const LensModelParams& Params() const { return params_; }
  float FovDeg() const { return fovDeg_; }

private:
  LensModelParams params_;
  float fovDeg_ = 0.0f;
  float maxAngle_ = 0.0f;
  float inverseStep_ = 0.0f;
  float samples_[kSamples] = {};
};

// The lens stage of the transform chain (param: the SphereTransformParams
// record): the equidistant-plane point at distance d * theta from the
// centre moved to d * r/R on the same ray, by the record's lens curve.
// Fails (returns 0, the point NaN) where the model has no image, unless
// the record's lensToReach sends such points to the rim on their ray.
int EquidistantToLensCurve(float x, float y, float* outX, float* outY, const void* param);

#endif
