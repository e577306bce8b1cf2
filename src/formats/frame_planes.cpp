/*
 * Derives the rows, row bytes and span of each plane from format and size, and builds every other
 * check and copy on those three figures. PlanesUsable rejects a record before its memory is
 * touched; the overlap tests and CopyPlanes make no such check themselves and rely on valid
 * pointers and strides. ContiguousPlanes builds the packed arrangement that PlanesContiguous
 * recognises, both walking the planes with a running pointer.
 */
#include "formats/frame_planes.h"

#include <cstring>

#include "formats/image_format.h"

int PlaneCountOf(int32_t colorFormat) {
  switch (colorFormat) {
    case ColorFormatYUV420:
      return 3;
    case ColorFormatNV12:
      return 2;
    case ColorFormatPacked24:
    case ColorFormatPacked32:
      return 1;
    default:
      return 0;
  }
}

int64_t PlaneRows(int32_t colorFormat, int64_t height, int p) {
  (void)colorFormat;
  // Chroma rounds up so an odd last luma row keeps its chroma: 5 luma rows have 3 chroma rows.
  return p == 0 ? height : HalfUp(height);
}

int64_t PlaneRowBytes(int32_t colorFormat, int64_t width, int p) {
  if (p == 0) {
    const PixelLayout layout = PixelLayoutOf(colorFormat);
    return width * BytesPerPixel(layout.formatClass, layout.bitsPerPixel);
  }
  // An NV12 row holds two bytes per pair, so a width of 5 takes 6 bytes, against 3 in a planar U
  // or V row.
  return colorFormat == ColorFormatNV12 ? 2 * HalfUp(width) : HalfUp(width);
}

int64_t PlaneSpan(const OruPlanes& planes, int p) {
  // The last row counts without its padding, so a buffer may end at its final pixel: 5 x 4 luma
  // with stride 8 spans 8 * 3 + 5 = 29 bytes.
  return int64_t{planes.stride[p]} * (PlaneRows(planes.format, planes.height, p) - 1) +
         PlaneRowBytes(planes.format, planes.width, p);
}

bool PlanesUsable(const OruPlanes& planes) {
  const int count = PlaneCountOf(planes.format);
  if (count == 0 || planes.width <= 0 || planes.height <= 0 || planes.reserved != 0) return false;
  // Bounding the packed frame first keeps the 64-bit row and span products below from overflowing.
  if (!FrameFits(planes.width, planes.height, planes.format, INT32_MAX)) return false;
  for (int p = 0; p < count; ++p) {
    if (planes.data[p] == nullptr) return false;
    // Row bytes are at least 1 here, so this also turns away zero and negative strides.
    if (planes.stride[p] < PlaneRowBytes(planes.format, planes.width, p)) return false;
    // The tables address each plane with 32-bit offsets from its first row.
    if (PlaneSpan(planes, p) > INT32_MAX) return false;
  }
  return true;
}

namespace {

bool SpansMeet(const uint8_t* a, int64_t aBytes, const uint8_t* b, int64_t bBytes) {
  const auto a0 = reinterpret_cast<uintptr_t>(a);
  const auto b0 = reinterpret_cast<uintptr_t>(b);
  // Both spans are half-open, so planes that merely touch end to end do not meet. Addresses are
  // compared as integers because the planes may belong to unrelated allocations.
  return a0 < b0 + static_cast<uintptr_t>(bBytes) && b0 < a0 + static_cast<uintptr_t>(aBytes);
}

} // namespace

bool PlanesOverlap(const OruPlanes& a, const OruPlanes& b) {
  for (int p = 0; p < PlaneCountOf(a.format); ++p) {
    for (int q = 0; q < PlaneCountOf(b.format); ++q) {
      if (SpansMeet(a.data[p], PlaneSpan(a, p), b.data[q], PlaneSpan(b, q))) return true;
    }
  }
  return false;
}

bool PlanesOverlapEachOther(const OruPlanes& planes) {
  const int count = PlaneCountOf(planes.format);
  for (int p = 0; p < count; ++p) {
    for (int q = p + 1; q < count; ++q) {
      if (SpansMeet(planes.data[p], PlaneSpan(planes, p), planes.data[q], PlaneSpan(planes, q))) return true;
    }
  }
  return false;
}

bool PlanesContiguous(const OruPlanes& planes) {
  const int count = PlaneCountOf(planes.format);
  const uint8_t* next = planes.data[0];
  for (int p = 0; p < count; ++p) {
    const int64_t row = PlaneRowBytes(planes.format, planes.width, p);
    if (planes.data[p] != next || planes.stride[p] != row) return false;
    next += row * PlaneRows(planes.format, planes.height, p);
  }
  return true;
}

OruPlanes ContiguousPlanes(int32_t width, int32_t height, int32_t format, uint8_t* plane0, uint8_t* plane1) {
  OruPlanes planes{};
  planes.width = width;
  planes.height = height;
  planes.format = format;
  const int count = PlaneCountOf(format);
  uint8_t* next = plane0;
  for (int p = 0; p < count; ++p) {
    // Only the start of chroma moves; V still follows U from there. For a 5 x 4 planar frame, V
    // lies 3 * 2 = 6 bytes after plane1.
    if (p == 1 && plane1 != nullptr) next = plane1;
    const int64_t row = PlaneRowBytes(format, width, p);
    planes.data[p] = next;
    planes.stride[p] = static_cast<int32_t>(row);
    next += row * PlaneRows(format, height, p);
  }
  return planes;
}

void CopyPlanes(const OruPlanes& from, const OruPlanes& to, int firstPlane) {
  for (int p = firstPlane; p < PlaneCountOf(from.format); ++p) {
    const int64_t rows = PlaneRows(from.format, from.height, p);
    const auto row = static_cast<size_t>(PlaneRowBytes(from.format, from.width, p));
    for (int64_t y = 0; y < rows; ++y) {
      // Only the pixels of a row are copied, so padding in the destination keeps its bytes. The
      // two rows must not overlap, as memcpy requires.
      std::memcpy(to.data[p] + y * to.stride[p], from.data[p] + y * from.stride[p], row);
    }
  }
}
