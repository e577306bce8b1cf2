// The lens model: set and read from any thread, put in force by a frame.
// A frame holds its curve for as long as its tables are built from it;
// conversions on other threads take their own reference.
#include <new>

#include "engine/engine_settings.h"

namespace {

class LensLockGuard {
public:
  explicit LensLockGuard(CoreLock* lock) : lock_(lock) { lock_->Enter(); }
  ~LensLockGuard() { lock_->Leave(); }
  LensLockGuard(const LensLockGuard&) = delete;
  LensLockGuard& operator=(const LensLockGuard&) = delete;

private:
  CoreLock* lock_;
};

} // namespace

bool EngineSettings::SetLensModel(const LensModelParams& params) {
  if (!ValidLensModel(params)) return false;
  LensLockGuard guard(&lensLock_);
  lensModel_ = CanonicalLensModel(params);
  return true;
}

LensModelParams EngineSettings::GetLensModel() const {
  LensLockGuard guard(&lensLock_);
  return lensModel_;
}

bool EngineSettings::ApplyLensModel() {
  const float fov = static_cast<float>(static_cast<int32_t>(fisheyeFov_));
  LensModelParams wanted;
  {
    LensLockGuard guard(&lensLock_);
    wanted = lensModel_;
    // The equidistant model has no curve: its field of view is the chain's.
    const bool sameFov = wanted.model == LensKindEquidistant || fov == appliedLensFov_;
    if (wanted == appliedLensModel_ && sameFov) return false;
  }
  std::shared_ptr<LensCurve> curve;
  if (wanted.model != LensKindEquidistant) {
    try {
      curve = std::make_shared<LensCurve>();
    } catch (const std::bad_alloc&) {
      // Without memory for a curve the frames go on with the equidistant model.
    }
    if (curve != nullptr && !LensCurve::Make(wanted, fov, curve.get())) curve.reset();
  }
  LensLockGuard guard(&lensLock_);
  appliedLensModel_ = wanted;
  appliedLensFov_ = fov;
  appliedLensCurve_ = std::move(curve);
  return true;
}

std::shared_ptr<const LensCurve> EngineSettings::AppliedLensCurve() const {
  LensLockGuard guard(&lensLock_);
  return appliedLensCurve_;
}
