// The library's only two exported functions.
#include "OruFishEye.h"
#include "core/oru_fisheye_core.h"

#include <new>

ORU_FISHEYE_EXPORT IOruFishEyeCore* GetOruFishEyeCore() {
  // No exception may cross the interface: a failed allocation yields null.
  return new (std::nothrow) OruFishEyeCore();
}

ORU_FISHEYE_EXPORT void DeleteFishEyeCore(IOruFishEyeCore* core) {
  if (core == nullptr) return;
  OruFishEyeCore* own = dynamic_cast<OruFishEyeCore*>(core);
  if (own == nullptr) return;
  delete own;
}
