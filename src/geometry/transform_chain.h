// The per-view transform record and the chain of stages that maps a view
// point to a source point.
#ifndef ORU_GEOMETRY_TRANSFORM_CHAIN_H
#define ORU_GEOMETRY_TRANSFORM_CHAIN_H

#include "geometry/image_desc.h"
#include "geometry/projection_stages.h"

struct SphereTransformParams {
  float scaleFactor[2] = {0.0f, 0.0f};
  float Rot[2] = {0.0f, 0.0f};        // [0] = d * pi, [1] = yaw offset
  float matrix[9] = {};
  float Distance[2] = {0.0f, 0.0f};   // [0] = d, pixels per radian
  float horizontalShift = 0.0f;
  float verticalShift = 0.0f;
  const SourceDesc* source = nullptr;
  const ImageDesc* view = nullptr;
  const EllipsePixels* ellipse = nullptr; // set by the owner
  const float* ellipseAngle = nullptr;    // set by the owner, radians
  const LensCurve* lens = nullptr;        // the source's lens curve, or null
  // Set by the owner for single points (the coordinate conversions): a
  // direction past the lens curve's reach goes to the rim on its ray
  // instead of having no image.
  bool lensToReach = false;
};

struct TransformStage {
  StageFn function = nullptr;
  const void* param = nullptr;
};

constexpr int kTransformChainCapacity = 15;

// Fills params and chain (null-terminated) from the two descriptors.
// params.ellipse and params.ellipseAngle must be set before.
void BuildTransformChain(TransformStage* chain, SphereTransformParams* params, const SourceDesc* source,
                         const ImageDesc* view);

// Runs the chain (a const TransformStage*, passed as void* so that the pair
// {RunTransformChain, chain} is itself a TransformStage).
int RunTransformChain(float x, float y, float* outX, float* outY, const void* chain);

#endif
