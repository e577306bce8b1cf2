/*
 * Maps a colour format code to its pixel layout and rests two checks on it: whether a frame stays
 * within a byte limit, and whether pixels can be copied between two formats. A bitsPerPixel of 0
 * marks an unknown code.
 */
#include "formats/image_format.h"

#include "OruFishEye.h"

PixelLayout PixelLayoutOf(int32_t colorFormat) {
  switch (colorFormat) {
    case ColorFormatPacked24:
      return PixelLayout{FormatClassPacked, 24};
    case ColorFormatPacked32:
      return PixelLayout{FormatClassPacked, 32};
    case ColorFormatYUV420:
      return PixelLayout{FormatClassPlanar, 8};
    case ColorFormatNV12:
      return PixelLayout{FormatClassNV12, 8};
    default:
      return PixelLayout{};
  }
}

bool FrameFits(int64_t width, int64_t height, int32_t colorFormat, int64_t limit) {
  // Dividing the limit tests the product without forming it: with limit 100 and width 30 the
  // quotient is 3, so height 4 is refused.
  if (width <= 0 || height <= 0 || width > limit || height > limit / width) return false;
  const int64_t pixels = width * height; // <= limit
  const PixelLayout layout = PixelLayoutOf(colorFormat);
  if (layout.bitsPerPixel == 0) return false;
  if (layout.formatClass == FormatClassPacked) return pixels <= limit / (layout.bitsPerPixel / 8);
  // A 5 x 3 frame takes 15 + 2 * 6 = 27 bytes.
  return 2 * ChromaSamples(width, height) <= limit - pixels; // chroma <= pixels + width + height + 1
}

bool FormatsCompatible(int32_t sourceFormat, int32_t destinationFormat) {
  const PixelLayout source = PixelLayoutOf(sourceFormat);
  const PixelLayout destination = PixelLayoutOf(destinationFormat);
  const bool sourcePacked = source.bitsPerPixel > 8; // unknown formats count as YUV here
  const bool destinationPacked = destination.bitsPerPixel > 8;
  return sourcePacked ? sourceFormat == destinationFormat : !destinationPacked;
}
