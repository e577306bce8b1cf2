#include "geometry/coordinate_conversion.h"

// Not built yet.
void ApplyViewDirection(const OruFEOption&, int, ImageDesc*, ImageDesc*) {}
bool FramePointToViewPoint(int32_t, int, int, int, int, int, int*, int*) { return false; }
void ConvertViewPointWith(const ConversionGeometry&, const OruFEOption&, int, int, int, int* fx, int* fy) {
  *fx = 0;
  *fy = 0;
}
void ConvertViewPointClampedWith(const ConversionGeometry&, const OruFEOption&, int, int, int, int* fx, int* fy) {
  *fx = 0;
  *fy = 0;
}
