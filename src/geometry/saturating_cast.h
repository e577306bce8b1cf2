// Float-to-integer conversion for values that come from hosts or from
// arithmetic on them: truncation toward zero that saturates at the int32
// range instead of overflowing, and 0 for NaN.
#ifndef ORU_GEOMETRY_SATURATING_CAST_H
#define ORU_GEOMETRY_SATURATING_CAST_H

#include <cmath>
#include <cstdint>

inline int32_t TruncateToInt32(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0f) return INT32_MAX;
  if (value <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(value);
}

#endif
