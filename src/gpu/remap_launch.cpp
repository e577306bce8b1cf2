#include "gpu/remap_launch.h"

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
