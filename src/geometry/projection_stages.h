// The stage functions of a transform chain: view stages, sphere and lens
// stages, adjustment stages; and the polar conversions used by navigation.
#ifndef ORU_GEOMETRY_PROJECTION_STAGES_H
#define ORU_GEOMETRY_PROJECTION_STAGES_H

#include <cstdint>

// Lens model of a source descriptor (0..3) or projection of a view (4..8).
enum ProjectionType : int32_t {
  ProjectionEquidistant = 0,
  ProjectionEquisolid = 2,
  ProjectionStereographic = 3,
  ProjectionRectilinear = 4,
  ProjectionEquirectangular = 5,
  ProjectionMercator = 6,
  ProjectionMiller = 7,
  ProjectionPanini = 8,
};

// A stage maps (x, y) to (*outX, *outY); returns non-zero on success.
typedef int (*StageFn)(float x, float y, float* outX, float* outY, const void* param);

// View stages (param: const float* d).
int RectilinearToSphere(float x, float y, float* outX, float* outY, const void* param);
int EquirectangularToSphere(float x, float y, float* outX, float* outY, const void* param);
int MercatorToSphere(float x, float y, float* outX, float* outY, const void* param);
int MillerToSphere(float x, float y, float* outX, float* outY, const void* param);
int PaniniToSphere(float x, float y, float* outX, float* outY, const void* param);

// Sphere and lens stages. SphereToEquidistant takes the SphereTransformParams
// record; the others take const float* d.
int SphereToEquidistant(float x, float y, float* outX, float* outY, const void* param);
int EquidistantToSphere(float x, float y, float* outX, float* outY, const void* param);
int SphereToEquisolid(float x, float y, float* outX, float* outY, const void* param);
int SphereToStereographic(float x, float y, float* outX, float* outY, const void* param);

// Adjustment stages. ScaleStage and EllipseRotateStage take the record,
// the shift stages a const float* shift.
int ScaleStage(float x, float y, float* outX, float* outY, const void* param);
int VerticalShiftStage(float x, float y, float* outX, float* outY, const void* param);
int HorizontalShiftStage(float x, float y, float* outX, float* outY, const void* param);
int EllipseRotateStage(float x, float y, float* outX, float* outY, const void* param);

// Polar conversions about an integer centre.
void ToPolar(int x, int y, const int centre[2], float* radius, float* angle);
void FromPolar(float radius, float angle, const int centre[2], int* x, int* y);

#endif
