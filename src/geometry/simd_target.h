// Highway's run-time choice of the processor's best SIMD target, made
// before the first dispatch. A build for one target (WebAssembly's SIMD128,
// HWY_COMPILE_ONLY_*) dispatches statically and has nothing to choose.
#ifndef ORU_GEOMETRY_SIMD_TARGET_H
#define ORU_GEOMETRY_SIMD_TARGET_H

#include "hwy/targets.h"

inline void ChooseSimdTarget() {
#if (HWY_TARGETS & (HWY_TARGETS - 1)) != 0
  hwy::GetChosenTarget().Update(hwy::SupportedTargets());
#endif
}

#endif
