// The image formats in one place: how a ColorFormat lays out its pixels and
// the sizes of its frames, planes and chroma. A YUV 4:2:0 image of w x h
// has a w x h luma plane and chroma of HalfUp(w) x HalfUp(h) samples per
// component (planar: the U plane then the V plane; NV12: U,V pairs).
#ifndef ORU_FORMATS_IMAGE_FORMAT_H
#define ORU_FORMATS_IMAGE_FORMAT_H

#include <cstdint>

enum FormatClass : int32_t {
  FormatClassPlanar = 0, // planar YUV 4:2:0
  FormatClassPacked = 1, // packed 24- or 32-bit pixels
  FormatClassNV12 = 2,   // luma plane, then interleaved U,V pairs
};

// How a ColorFormat stores its pixels; bitsPerPixel 0 for an unknown format.
struct PixelLayout {
  int32_t formatClass = FormatClassPacked;
  int32_t bitsPerPixel = 0; // of plane 0: 8, 24 or 32
};
PixelLayout PixelLayoutOf(int32_t colorFormat);

// Bytes of one pixel of plane 0: 1 for YUV, 3 or 4 for packed pixels.
inline int32_t BytesPerPixel(int32_t formatClass, int32_t bitsPerPixel) {
  return formatClass == FormatClassPacked ? bitsPerPixel / 8 : 1;
}

// Chroma rows or columns of a luma extent (4:2:0 rounds up).
inline int64_t HalfUp(int64_t n) { return (n + 1) / 2; }

// Samples of one chroma component of a w x h image.
inline int64_t ChromaSamples(int64_t width, int64_t height) { return HalfUp(width) * HalfUp(height); }

// Bytes of a whole w x h image.
inline int64_t ImageBytes(int32_t formatClass, int32_t bytesPerPixel, int64_t width, int64_t height) {
  if (formatClass == FormatClassPacked) return width * height * bytesPerPixel;
  return width * height + 2 * ChromaSamples(width, height);
}

// True when a whole frame of the given ColorFormat is known and takes at
// most `limit` bytes. Every product is checked against the limit before it
// is formed, so no size a host passes can overflow.
bool FrameFits(int64_t width, int64_t height, int32_t colorFormat, int64_t limit);

// The remap copies source pixels as they are: a packed source needs a
// packed destination of the same pixel size, and a YUV source a YUV one.
bool FormatsCompatible(int32_t sourceFormat, int32_t destinationFormat);

#endif
