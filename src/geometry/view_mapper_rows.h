// The row loops of the view mapper, chosen once per process: the plain
// scalar loops (made of the stage arithmetic of geometry/stage_math.h) and
// their SIMD variants for the CPU's best target (Highway run-time
// dispatch), which give the same bits.
#ifndef ORU_GEOMETRY_VIEW_MAPPER_ROWS_H
#define ORU_GEOMETRY_VIEW_MAPPER_ROWS_H

struct ViewMapperRowLoops {
  // outY[i] = d * FastAtan2(fy, radius[i]): the rectilinear view stage's
  // forward output along a row.
  void (*rectilinearY)(float fy, const float* radius, int n, float d, float* outY);
  // The sphere stage for n points of longitude phi[i] (already divided by
  // d) and forward output y[i]: the equidistant lens-plane points, turned
  // by the row-major matrix m.
  void (*sphereRow)(const float* phi, const float* y, int n, const float* m, float d, float* outX, float* outY);
};

const ViewMapperRowLoops& ActiveViewMapperRowLoops();
ViewMapperRowLoops ReferenceViewMapperRowLoops();
// The variants of the target Highway chooses now (for the tests).
ViewMapperRowLoops ChosenTargetViewMapperRowLoops();

#endif
