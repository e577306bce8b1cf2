// libswscale conversion between two frames of the same size.
#ifndef ORU_DEWARP_PIXEL_CONVERTER_H
#define ORU_DEWARP_PIXEL_CONVERTER_H

#include <string>

extern "C" {
#include <libavutil/frame.h>
}

struct SwsContext;

class PixelConverter {
public:
  PixelConverter() = default;
  ~PixelConverter();
  PixelConverter(const PixelConverter&) = delete;
  PixelConverter& operator=(const PixelConverter&) = delete;

  // dst has its size, format and colour range set and its buffers allocated.
  bool Convert(const AVFrame* src, AVFrame* dst, std::string* error);

private:
  SwsContext* context_ = nullptr;
};

// True when libswscale can read frames of this format.
bool CanConvertFrom(int pixelFormat);

#endif

#include <cstdint>

#include "picture.h"

// Converts RGB rows (3 bytes per pixel) into a limited-range YUV picture.
bool RgbToPicture(const uint8_t* rgb, int width, int height, ColorFormat format, Picture* out, std::string* error);
