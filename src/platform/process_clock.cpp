#include "platform/process_clock.h"

#include <ctime>

int32_t MillisecondsSinceProcessStart() {
  // CLOCK_MONOTONIC counts from boot; the process start time is taken once
  // and the clock reported relative to it.
  auto now = []() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  };
  static const int64_t start = now();
  return static_cast<int32_t>(now() - start);
}
