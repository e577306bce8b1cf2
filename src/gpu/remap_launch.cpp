#include "gpu/remap_launch.h"

#include <cmath>
#include <cstdint>

#include "geometry/view_mapper.h"

namespace {
// The largest divisor of n that is at most limit (n, limit >= 1).
size_t LargestDivisorUpTo(size_t n, size_t limit) {
  for (size_t d = limit < n ? limit : n; d > 1; --d) {
    if (n % d == 0) return d;
  }
  return 1;
}
} // namespace

RemapLaunch RemapLaunchFor(size_t width, size_t height, size_t maxGroupItems) {
  RemapLaunch launch{{width, height}, {1, 1}, false};
  const size_t fullTile = kRemapTileSide * kRemapTileSide;
  if (maxGroupItems < fullTile / 4 || width == 0 || height == 0) return launch;
  const size_t items = maxGroupItems < fullTile ? maxGroupItems : fullTile;
  const size_t tileWidth = LargestDivisorUpTo(width, kRemapTileSide);
  size_t rowLimit = items / tileWidth;
  if (rowLimit > kRemapTileSide) rowLimit = kRemapTileSide;
  const size_t tileHeight = LargestDivisorUpTo(height, rowLimit);
  if (tileWidth * tileHeight < kRemapTileSide) return launch;
  launch.local[0] = tileWidth;
  launch.local[1] = tileHeight;
  launch.tiled = true;
  return launch;
}

bool ViewRowsCrossSourceRows(const ViewMapper& mapper, int width, int height) {
  if (width < 2 || height < 1) return false;
  // The points a quarter and three quarters along the middle row (exactly
  // two: the row ends right behind the second).
  float x[2] = {0.0f, 0.0f};
  float y[2] = {0.0f, 0.0f};
  uint8_t ok[2] = {0, 0};
  const int first = width / 4;
  const int step = width / 2;
  if (mapper.MapRow(height / 2, first, first + step + 1, step, x, y, ok) != 2 || !ok[0] || !ok[1]) return false;
  return 2.0f * std::fabs(y[1] - y[0]) > std::fabs(x[1] - x[0]);
}
