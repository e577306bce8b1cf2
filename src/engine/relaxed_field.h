// Engine fields that the host's unlocked operations (calibration text,
// properties, conversions) may write while a frame reads them on another
// thread. Each access is one relaxed atomic load or store: a frame sees the
// old or the new value of each field, never a torn one, and the access is
// defined behaviour.
#ifndef ORU_ENGINE_RELAXED_FIELD_H
#define ORU_ENGINE_RELAXED_FIELD_H

#include <atomic>
#include <cstdint>

#include "OruFishEye.h"

template <typename T>
class RelaxedField {
public:
  RelaxedField() : value_(T()) {}
  RelaxedField(T value) : value_(value) {} // NOLINT: reads like the plain field
  RelaxedField(const RelaxedField&) = delete;
  RelaxedField& operator=(const RelaxedField&) = delete;

  operator T() const { return value_.load(std::memory_order_relaxed); } // NOLINT
  RelaxedField& operator=(T value) {
    value_.store(value, std::memory_order_relaxed);
    return *this;
  }
  // Reads and clears in one step (a change flag taken by the frame).
  T Exchange(T value) { return value_.exchange(value, std::memory_order_relaxed); }
  // Sets the given bits, keeping the others (changes left for a frame).
  void Include(T bits) { value_.fetch_or(bits, std::memory_order_relaxed); }

private:
  std::atomic<T> value_;
};

// The calibration ellipse in fractions of the frame, field by field.
struct RelaxedEllipse {
  RelaxedField<float> centerX, centerY, horizontalRadius, verticalRadius, rotateAngle;

  RelaxedEllipse& operator=(const CalibrationEllipse& e) {
    centerX = e.centerX;
    centerY = e.centerY;
    horizontalRadius = e.horizontalRadius;
    verticalRadius = e.verticalRadius;
    rotateAngle = e.rotateAngle;
    return *this;
  }
  operator CalibrationEllipse() const { // NOLINT
    return CalibrationEllipse{centerX, centerY, horizontalRadius, verticalRadius, rotateAngle};
  }
};

#endif
