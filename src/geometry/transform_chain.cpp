/*
 * Turns the source and view descriptors into a null-terminated list of stages and runs points
 * through it. BuildTransformChain first derives the distance d in pixels per radian, because the
 * source scale and the yaw offset depend on it, and then appends the stages in the order a point
 * passes them. The stages hold pointers into params, so that record must stay in place while the
 * chain is in use. RunTransformChain feeds each stage's output to the next and stops at the first
 * failure.
 */
#include "geometry/transform_chain.h"

#include <cmath>
#include <cstdint>

#include "geometry/lens_model.h"
#include "geometry/trig_tables.h"

namespace {

constexpr double kPiDouble = 3.14159265358979323846;

// A divisor of 360 keeps the sign and -360 reverses it: 90 degrees become pi / 2 or -pi / 2.
float DegreesToRadians(float degrees, double divisor) {
  return static_cast<float>(static_cast<double>(degrees) * (2.0 * kPiDouble) / divisor);
}

// Null for an unlisted projection: the chain then starts with the sphere stage, which
// ViewMapper::Reset detects from the first entry.
StageFn ViewStage(int32_t projection) {
  switch (projection) {
  case ProjectionRectilinear: return RectilinearToSphere;
  case ProjectionEquirectangular: return EquirectangularToSphere;
  case ProjectionMercator: return MercatorToSphere;
  case ProjectionMiller: return MillerToSphere;
  case ProjectionPanini: return PaniniToSphere;
  default: return nullptr;
  }
}

} // namespace

void BuildTransformChain(TransformStage* chain, SphereTransformParams* params, const SourceDesc* source,
                         const ImageDesc* view) {
  // MakeRotationMatrix below reads the sine and cosine tables, so they must be filled before it
  // runs.
  if (!g_geometryTablesReady.load(std::memory_order_acquire)) InitGeometryTables();

  const SourceDesc& S = *source;
  const ImageDesc& D = *view;
  params->source = source;
  params->view = view;
  params->horizontalShift = 0.0f;
  params->verticalShift = 0.0f;

  // The lens image: the whole frame, or the lens region when one is given.
  float sw = static_cast<float>(S.width);
  float sh = static_cast<float>(S.height);
  if (S.useRegion != 0 && (S.regionLeft != 0 || S.regionTop != 0 || S.regionBottom != 0 || S.regionRight != 0)) {
    // In 64 bits: the region comes from a host calibration and may be huge.
    const int64_t left = S.regionLeft, right = S.regionRight, top = S.regionTop, bottom = S.regionBottom;
    sw = static_cast<float>(right - left);
    sh = static_cast<float>(bottom - top);
    // The shift is the region's centre relative to the frame's: with width 1000, left 100 and
    // right 700, sw is 600 and the shift is (800 - 1000) / 2 = -100.
    params->horizontalShift = static_cast<float>(right + left - S.width) * 0.5f;
    params->verticalShift = static_cast<float>(bottom + top - S.height) * 0.5f;
  }

  const float fs = DegreesToRadians(S.fovDeg, 360.0);
  const float fv = DegreesToRadians(D.fovDeg, 360.0);
  const float a0 = DegreesToRadians(S.pitchDeg, -360.0);
  const float a2 = DegreesToRadians(S.rollDeg, -360.0);
  // Yaw is not part of the matrix; it becomes a longitude offset, Rot[1].
  MakeRotationMatrix(a0, 0.0f, a2, params->matrix);

  // View distance d in pixels per radian.
  switch (D.projection) {
  case ProjectionRectilinear: {
    // Half the width over the tangent of half the field of view: 1000 pixels at 90 degrees give d
    // = 500.
    double t = std::tan(static_cast<double>(fv * 0.5f));
    params->Distance[0] = static_cast<float>(static_cast<double>(D.width) / (2.0 * t));
    params->Distance[1] = static_cast<float>(static_cast<double>(D.height) / (2.0 * t));
    break;
  }
  case ProjectionEquirectangular:
  case ProjectionMercator:
  case ProjectionMiller:
    params->Distance[0] = static_cast<float>(D.width) / fv;
    params->Distance[1] = static_cast<float>(D.height) / fv;
    break;
  case ProjectionPanini: {
    const float one = 1.0f;
    float halfWidth = 0.0f;
    float unused = 0.0f;
    PaniniToSphere(fv * 0.5f, 0.0f, &halfWidth, &unused, &one);
    params->Distance[0] = static_cast<float>(D.width) / (halfWidth + halfWidth);
    break;
  }
  default:
    params->Distance[0] = 1.0f;
    params->Distance[1] = 1.0f;
    break;
  }
  const float d = params->Distance[0];

  // Fisheye plane to source pixels by lens model. A lens curve gives r/R in
  // units of d (EquidistantToLensCurve): R is half the lens region.
  params->lens = S.projection == ProjectionEquidistant ? S.lens : nullptr;
  if (params->lens != nullptr) {
    params->scaleFactor[0] = (sw * 0.5f) / d;
    params->scaleFactor[1] = (sh * 0.5f) / d;
  } else switch (S.projection) {
  case ProjectionEquidistant:
    params->scaleFactor[0] = (sw / fs) / d;
    params->scaleFactor[1] = (sh / fs) / d;
    break;
  case ProjectionEquisolid:
  case ProjectionStereographic: {
    // The rim lies at fs / 2 from the axis, where the radius 2 f sin(fs / 4), or 2 f tan(fs / 4),
    // must equal sw / 2. Hence f = sw / k; for 180 degrees equisolid, k is about 2.83.
    float k = (S.projection == ProjectionEquisolid ? std::sin(fs * 0.25f) : std::tan(fs * 0.25f)) * 4.0f;
    params->scaleFactor[0] = (sw / k) / d;
    params->scaleFactor[1] = (sh / k) / d;
    break;
  }
  default:
    params->scaleFactor[0] = 1.0f;
    params->scaleFactor[1] = 1.0f;
    break;
  }

  params->Rot[0] = static_cast<float>(static_cast<double>(d) * kPiDouble);
  // Yaw as a sideways offset in pixels: with d = 500, 90 degrees give about -785.4.
  params->Rot[1] =
      static_cast<float>(((0.0 - static_cast<double>(S.yawDeg)) * static_cast<double>(d)) * kPiDouble / 180.0);

  int n = 0;
  if (StageFn stage = ViewStage(D.projection)) chain[n++] = TransformStage{stage, &params->Distance[0]};
  chain[n++] = TransformStage{SphereToEquidistant, params};
  if (params->lens != nullptr) chain[n++] = TransformStage{EquidistantToLensCurve, params};
  if (S.projection == ProjectionEquisolid) {
    chain[n++] = TransformStage{EquidistantToSphere, &params->Distance[0]};
    chain[n++] = TransformStage{SphereToEquisolid, &params->Distance[0]};
  } else if (S.projection == ProjectionStereographic) {
    chain[n++] = TransformStage{EquidistantToSphere, &params->Distance[0]};
    chain[n++] = TransformStage{SphereToStereographic, &params->Distance[0]};
  }
  chain[n++] = TransformStage{ScaleStage, params};
  // The shifts are in source pixels, so they must follow the scale.
  if (params->verticalShift != 0.0f) chain[n++] = TransformStage{VerticalShiftStage, &params->verticalShift};
  if (params->horizontalShift != 0.0f) chain[n++] = TransformStage{HorizontalShiftStage, &params->horizontalShift};
  if (params->ellipse != nullptr && params->ellipseAngle != nullptr && *params->ellipseAngle != 0.0f) {
    chain[n++] = TransformStage{EllipseRotateStage, params};
  }
  // At most eight stages come before this terminator, which fits kTransformChainCapacity.
  chain[n] = TransformStage{};
}

int RunTransformChain(float x, float y, float* outX, float* outY, const void* chain) {
  const TransformStage* stage = static_cast<const TransformStage*>(chain);
  // Each stage writes straight into the outputs, so a failing stage leaves
  // the point it wrote in place.
  for (; stage->function != nullptr; ++stage) {
    if (stage->function(x, y, outX, outY, stage->param) == 0) return 0;
    x = *outX;
    y = *outY;
  }
  return 1;
}
