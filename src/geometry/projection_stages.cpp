#include "geometry/projection_stages.h"

// Not built yet: every stage passes the point through unchanged.
#define ORU_PASS_STAGE(name)                                                 \
  int name(float x, float y, float* outX, float* outY, const void*) {        \
    *outX = x;                                                               \
    *outY = y;                                                               \
    return 1;                                                                \
  }
ORU_PASS_STAGE(RectilinearToSphere)
ORU_PASS_STAGE(EquirectangularToSphere)
ORU_PASS_STAGE(MercatorToSphere)
ORU_PASS_STAGE(MillerToSphere)
ORU_PASS_STAGE(PaniniToSphere)
ORU_PASS_STAGE(SphereToEquidistant)
ORU_PASS_STAGE(EquidistantToSphere)
ORU_PASS_STAGE(SphereToEquisolid)
ORU_PASS_STAGE(SphereToStereographic)
ORU_PASS_STAGE(ScaleStage)
ORU_PASS_STAGE(VerticalShiftStage)
ORU_PASS_STAGE(HorizontalShiftStage)
ORU_PASS_STAGE(EllipseRotateStage)
#undef ORU_PASS_STAGE

void ToPolar(int, int, const int*, float* radius, float* angle) {
  *radius = 0.0f;
  *angle = 0.0f;
}
void FromPolar(float, float, const int centre[2], int* x, int* y) {
  *x = centre[0];
  *y = centre[1];
}
