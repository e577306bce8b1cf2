// The row loops of the view mapper, chosen once per process: the plain
// scalar loops (made of the stage arithmetic of geometry/stage_math.h) and
// their SIMD variants for the CPU's best target (Highway run-time
// dispatch), which give the same bits.
#ifndef ORU_GEOMETRY_VIEW_MAPPER_ROWS_H
#define ORU_GEOMETRY_VIEW_MAPPER_ROWS_H

#include <cstdint>

// What the rectilinear row loop reads besides the row itself.
struct RectilinearRowTables {
  // Per FastAtan2 result index (g_atanResultAngle): the sine and cosine
  // of the colatitude's step for the forward output d * result, or a NaN
  // sine where the colatitude leaves [0, pi] (the point then takes the
  // plain stages). Filled by FillColatitudeTable for this d.
  const float* colatitudeSin = nullptr;
  const float* colatitudeCos = nullptr;
  const float* m = nullptr; // row-major rotation matrix
  float d = 0.0f;
  // When not null: the colatitude's sine and cosine of each point of the
  // call (as colatitudeRow gives them), read instead of computed.
  const float* pointSin = nullptr;
  const float* pointCos = nullptr;
  // Scale and shift steps that follow the sphere stage, applied to every
  // point in this order: kind 0 multiplies x by value[0] and y by
  // value[1], kind 1 adds value[0] to x, kind 2 adds value[0] to y.
  static constexpr int kMaxTailSteps = 8;
  int tailSteps = 0;
  uint8_t tailKind[kMaxTailSteps] = {};
  float tailValue[kMaxTailSteps][2] = {};
};

// The colatitude tables of RectilinearRowTables for the distance d
// (kAtanResultsPadded entries each).
void FillColatitudeTable(float d, float* colatitudeSin, float* colatitudeCos);

struct ViewMapperRowLoops {
  // The sphere stage for n points of longitude phi[i] (already divided by
  // d) and forward output y[i]: the equidistant lens-plane points, turned
  // by the row-major matrix m.
  void (*sphereRow)(const float* phi, const float* y, int n, const float* m, float d, float* outX, float* outY);
  // Both stages of a rectilinear view for n points of one row: the
  // forward output d * FastAtan2(fy, radius[i]) and the sphere stage at
  // longitude phi[i], whose step's sine and cosine are sinPhi[i] and
  // cosPhi[i]. The same points as the rectilinear view stage followed by
  // sphereRow.
  void (*rectilinearRow)(float fy, const float* radius, const float* phi, const float* sinPhi, const float* cosPhi,
                         int n, const RectilinearRowTables& t, float* outX, float* outY);
  // The colatitude's sine and cosine (a NaN sine where the colatitude
  // leaves [0, pi]) of the rectilinear forward output d * FastAtan2(fy,
  // radius[i]), for rectilinearRow's pointSin and pointCos.
  void (*colatitudeRow)(float fy, const float* radius, int n, const RectilinearRowTables& t, float* outSin,
                        float* outCos);
};

const ViewMapperRowLoops& ActiveViewMapperRowLoops();
ViewMapperRowLoops ReferenceViewMapperRowLoops();
// The variants of the target Highway chooses now (for the tests).
ViewMapperRowLoops ChosenTargetViewMapperRowLoops();

#endif
