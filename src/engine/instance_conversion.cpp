#include "engine/fish_eye_instance.h"

// Not built yet: conversions refuse.
uint32_t FishEyeInstance::ViewToFisheye(int32_t, int32_t, int32_t*, int32_t*, int32_t) { return 0; }
int32_t FishEyeInstance::ViewToFisheyeWithOptions(const OruFEOption*, int32_t, int32_t, int32_t, int32_t*,
                                                  int32_t*) {
  return 0;
}
void FishEyeInstance::ConvertViewPoint(const OruFEOption*, int32_t, int32_t, int32_t, int32_t* fx, int32_t* fy) {
  *fx = 0;
  *fy = 0;
}
