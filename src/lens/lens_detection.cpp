/*
 * Finds a lens circle by searching for the longest distance between two edge points.
 * DetectLensCircle samples the first plane down by a whole factor, then runs a chain over pictures
 * of equal size: median, Gaussian, Laplacian, pair search. Each filter writes to a picture of its
 * own, because it still needs the unfiltered neighbours of samples it has already passed. The
 * circle stays in reduced pixels, so a caller needs the factor handed out beside it to get back to
 * frame pixels.
 */
#include "lens/lens_detection.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

namespace {

inline void SortPair(uint8_t& a, uint8_t& b) {
  if (a > b) {
    uint8_t t = a;
    a = b;
    b = t;
  }
}

// Fifth smallest of nine, by a fixed exchange network.
inline uint8_t MedianOfNine(uint8_t* p) {
  // The first nine exchanges sort each of the three triples. The next seven leave the largest of
  // the minima in p[6], the median of the medians in p[4] and the smallest of the maxima in p[2];
  // the last three bring the median of those to p[4]. The caller's array is reordered on the way.
  SortPair(p[1], p[2]);
  SortPair(p[4], p[5]);
  SortPair(p[7], p[8]);
  SortPair(p[0], p[1]);
  SortPair(p[3], p[4]);
  SortPair(p[6], p[7]);
  SortPair(p[1], p[2]);
  SortPair(p[4], p[5]);
  SortPair(p[7], p[8]);
  SortPair(p[0], p[3]);
  SortPair(p[5], p[8]);
  SortPair(p[4], p[7]);
  SortPair(p[3], p[6]);
  SortPair(p[1], p[4]);
  SortPair(p[2], p[5]);
  SortPair(p[4], p[7]);
  SortPair(p[4], p[2]);
  SortPair(p[6], p[4]);
  SortPair(p[4], p[2]);
  return p[4];
}

// Distance truncated to an integer, from single-precision squares.
inline uint32_t TruncatedDistance(int dx, int dy) {
  return static_cast<uint32_t>(std::sqrt(static_cast<float>(dx * dx + dy * dy)));
}

struct EdgePoint {
  int x;
  int y;
  uint32_t centre; // truncated distance from the picture centre
};

} // namespace

int ReductionFactor(int32_t frameWidth) { return frameWidth / 8 < 300 ? 4 : 8; }

void ReducePlane(const uint8_t* plane, int32_t planeWidth, int s, int w, int h, uint8_t* out) {
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = plane + static_cast<size_t>(y) * static_cast<size_t>(s) * static_cast<size_t>(planeWidth);
    uint8_t* dst = out + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) dst[x] = row[static_cast<size_t>(x) * s];
  }
}

void ReducePackedPlane(const uint8_t* plane, int32_t planeWidth, int bytesPerPixel, int s, int w, int h,
                       uint8_t* out) {
  const size_t rowBytes = static_cast<size_t>(planeWidth) * static_cast<size_t>(bytesPerPixel);
  const size_t step = static_cast<size_t>(s) * static_cast<size_t>(bytesPerPixel);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = plane + static_cast<size_t>(y) * static_cast<size_t>(s) * rowBytes;
    uint8_t* dst = out + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      const uint8_t* pixel = row + static_cast<size_t>(x) * step;
      // The bytes are added as int, so the sum (at most 765) cannot wrap before the division.
      dst[x] = static_cast<uint8_t>((pixel[0] + pixel[1] + pixel[2]) / 3);
    }
  }
}

void MedianFilter3x3(const uint8_t* in, int w, int h, uint8_t* out) {
  for (int y = 1; y <= h - 2; ++y) {
    const uint8_t* above = in + static_cast<size_t>(y - 1) * w;
    const uint8_t* row = above + w;
    const uint8_t* below = row + w;
    uint8_t* dst = out + static_cast<size_t>(y) * w;
    for (int x = 1; x <= w - 2; ++x) {
      uint8_t p[9] = {above[x - 1], above[x], above[x + 1], row[x - 1], row[x],
                      row[x + 1],   below[x - 1], below[x], below[x + 1]};
      dst[x] = MedianOfNine(p);
    }
  }
  // Columns go first so that the rows copied next already hold their end samples: the top left
  // corner gets out(0, 1), which is out(1, 1). What this loop puts in the first and last row is
  // overwritten below.
  for (int y = 0; y < h; ++y) {
    uint8_t* dst = out + static_cast<size_t>(y) * w;
    dst[0] = dst[1];
    dst[w - 1] = dst[w - 2];
  }
  for (int x = 0; x < w; ++x) {
    out[x] = out[static_cast<size_t>(w) + x];
    out[static_cast<size_t>(h - 1) * w + x] = out[static_cast<size_t>(h - 2) * w + x];
  }
}

void GaussianWeights3x3(float weights[9]) {
  double g[9];
  double sum = 0.0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      // The unnormalised weights are 1 at the centre, about 0.0111 at the sides and 0.0001 at the
      // corners. Divided by their sum, the centre keeps about 0.957, so the smoothing is slight.
      double value = std::exp(-static_cast<double>(dx * dx + dy * dy) / (2.0 / 9.0));
      g[(dy + 1) * 3 + dx + 1] = value;
      sum += value;
    }
  }
  for (int k = 0; k < 9; ++k) weights[k] = static_cast<float>(g[k] / sum);
}

void GaussianFilter3x3(const uint8_t* in, int w, int h, uint8_t* out) {
  float weights[9];
  GaussianWeights3x3(weights);
  for (size_t k = 0; k < static_cast<size_t>(w) * h; ++k) out[k] = in[k];
  for (int y = 1; y <= h - 2; ++y) {
    uint8_t* dst = out + static_cast<size_t>(y) * w;
    for (int x = 1; x <= w - 2; ++x) {
      float sum = 0.0f;
      for (int dy = -1; dy <= 1; ++dy) {
        const uint8_t* row = in + static_cast<size_t>(y + dy) * w;
        for (int dx = -1; dx <= 1; ++dx) sum += static_cast<float>(row[x + dx]) * weights[(dy + 1) * 3 + dx + 1];
      }
      dst[x] = static_cast<uint8_t>(static_cast<int>(sum));
    }
  }
}

void LaplacianEdges(const uint8_t* in, int w, int h, uint8_t* out) {
  for (size_t k = 0; k < static_cast<size_t>(w) * h; ++k) out[k] = 0;
  for (int y = 1; y <= h - 2; ++y) {
    const uint8_t* above = in + static_cast<size_t>(y - 1) * w;
    const uint8_t* row = above + w;
    const uint8_t* below = row + w;
    uint8_t* dst = out + static_cast<size_t>(y) * w;
    for (int x = 1; x <= w - 2; ++x) {
      int neighbours = above[x - 1] + above[x] + above[x + 1] + row[x - 1] + row[x + 1] + below[x - 1] + below[x] +
                       below[x + 1];
      // A flat area gives 0, and at a straight step only the bright side is marked. With three
      // neighbours at 10 and the rest at 30, a sample of 30 gives 240 - 180 = 60, above the
      // threshold; the dark side gives a negative value.
      dst[x] = 8 * row[x] - neighbours > kEdgeThreshold ? 255 : 0;
    }
  }
}

LensCircle FindLensCircle(const uint8_t* edges, int w, int h) {
  // A twentieth of the height is left out at top and bottom, and bottom itself is excluded: h =
  // 270 gives top 13 and bottom 256, so rows 13, 15, ... 255 are searched.
  const int top = h / 20;
  const int bottom = h - top - 1;
  const int halfW = w / 2;
  const int halfH = h / 2;
  const int larger = w > h ? w : h;
  const uint32_t rmin = static_cast<uint32_t>(larger / 4);
  const uint32_t rmax = static_cast<uint32_t>(larger / 2);

  // The searched points that qualify, with their distance from the centre.
  std::vector<EdgePoint> points;
  for (int y = top; y < bottom; y += 2) {
    const uint8_t* row = edges + static_cast<size_t>(y) * w;
    for (int x = 1; x <= w - 2; x += 2) {
      if (row[x] != 255) continue;
      uint32_t distance = TruncatedDistance(x - halfW, y - halfH);
      if (distance > rmin && distance < rmax) points.push_back(EdgePoint{x, y, distance});
    }
  }

  // The result is the same whatever order the pairs are met in: the largest
  // distance below w, and the sums over every pair at that distance, each
  // pair counted twice (once in each order). So the points are taken
  // farthest from the centre first, and pairs that cannot reach the best
  // distance so far are skipped: two points are never farther apart than
  // the sum of their distances from the centre (+ 2 for the truncations,
  // + 1 for rounding of the square roots).
  std::stable_sort(points.begin(), points.end(),
                   [](const EdgePoint& a, const EdgePoint& b) { return a.centre > b.centre; });
  // These values stand only when no pair is accepted. Points that differ in both x and y are at
  // least 2 apart in each, so d is never 0 and the first accepted pair replaces the sums instead
  // of adding to them.
  uint32_t best = 0;
  uint64_t count = 1;
  uint64_t sumX = static_cast<uint64_t>(halfW);
  uint64_t sumY = static_cast<uint64_t>(halfH);
  const uint32_t width = static_cast<uint32_t>(w);
  for (size_t i = 0; i < points.size(); ++i) {
    const EdgePoint p1 = points[i];
    // Later points are no farther from the centre than p1, so twice its distance bounds every
    // remaining pair. The comparison is strict because pairs that equal best must still be
    // counted.
    if (2 * p1.centre + 3 < best) break;
    for (size_t j = i + 1; j < points.size(); ++j) {
      const EdgePoint p2 = points[j];
      if (p1.centre + p2.centre + 3 < best) break;
      if (p1.x == p2.x || p1.y == p2.y) continue;
      uint32_t d = TruncatedDistance(p1.x - p2.x, p1.y - p2.y);
      if (d > best && d < width) {
        best = d;
        count = 2;
        // Each pair adds both its points twice, hence the division by 2 * count at the end: x of
        // 100 and 300 give sumX 800 and count 2, so centre 200.
        sumX = 2 * static_cast<uint64_t>(p1.x + p2.x);
        sumY = 2 * static_cast<uint64_t>(p1.y + p2.y);
      } else if (d == best) {
        count += 2;
        sumX += 2 * static_cast<uint64_t>(p1.x + p2.x);
        sumY += 2 * static_cast<uint64_t>(p1.y + p2.y);
      }
    }
  }
  LensCircle circle;
  circle.centerX = static_cast<uint32_t>(sumX / (2 * count));
  circle.centerY = static_cast<uint32_t>(sumY / (2 * count));
  circle.radius = static_cast<float>(best) * 0.5f;
  return circle;
}

bool DetectLensCircle(const FrameDesc& frame, LensCircle* circle, int* factor) {
  // On this return neither output is written; when memory runs out further down, factor is already
  // set but the circle is not.
  if (frame.width <= 0 || frame.height <= 0 || frame.plane0 == nullptr) return false;
  const int s = ReductionFactor(frame.width);
  const int w = frame.width / s;
  const int h = frame.height / s;
  *factor = s;
  if (w < 3 || h < 3) {
    // Nothing to filter: the result of a picture without edges.
    *circle = LensCircle{};
    circle->centerX = static_cast<uint32_t>((w / 2) / 2);
    circle->centerY = static_cast<uint32_t>((h / 2) / 2);
    return true;
  }
  const size_t area = static_cast<size_t>(w) * static_cast<size_t>(h);
  // The try also covers the list of edge points that FindLensCircle grows, not just the four
  // pictures.
  try {
    std::vector<uint8_t> reduced(area), median(area), smoothed(area), edges(area);
    if (frame.format == ColorFormatPacked24 || frame.format == ColorFormatPacked32) {
      ReducePackedPlane(frame.plane0, frame.width, frame.format == ColorFormatPacked24 ? 3 : 4, s, w, h,
                        reduced.data());
    } else {
      ReducePlane(frame.plane0, frame.width, s, w, h, reduced.data());
    }
    MedianFilter3x3(reduced.data(), w, h, median.data());
    GaussianFilter3x3(median.data(), w, h, smoothed.data());
    LaplacianEdges(smoothed.data(), w, h, edges.data());
    *circle = FindLensCircle(edges.data(), w, h);
  } catch (const std::bad_alloc&) {
    return false; // a frame too large for its working pictures: nothing detected
  }
  return true;
}
