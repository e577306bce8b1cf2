// One uncompressed frame as the library takes it: planar YUV 4:2:0 or NV12,
// luma rows of exactly width bytes, then the chroma, without padding (the
// layout of av_image_fill_arrays with alignment 1).
#ifndef ORU_DEWARP_PICTURE_H
#define ORU_DEWARP_PICTURE_H

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "OruFishEye.h"

struct Picture {
  int width = 0;
  int height = 0;
  ColorFormat format = ColorFormatYUV420; // ColorFormatYUV420 or ColorFormatNV12
  bool fullRange = false;                 // JPEG-style full-range YUV
  std::vector<uint8_t> data;

  static AVPixelFormat PixelFormat(ColorFormat f) { return f == ColorFormatNV12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P; }
  static size_t Bytes(int width, int height, ColorFormat f) {
    int bytes = av_image_get_buffer_size(PixelFormat(f), width, height, 1);
    return bytes > 0 ? static_cast<size_t>(bytes) : 0;
  }
  void Allocate(int w, int h, ColorFormat f) {
    width = w;
    height = h;
    format = f;
    data.assign(Bytes(w, h, f), 0);
  }
  // The planes and their strides, as FFmpeg describes this layout.
  void Planes(uint8_t* planes[4], int strides[4]) const {
    av_image_fill_arrays(planes, strides, data.data(), PixelFormat(format), width, height, 1);
  }
  uint8_t* luma() { return data.data(); }
  const uint8_t* luma() const { return data.data(); }
  uint8_t* chroma() { return data.data() + static_cast<size_t>(width) * height; }
  const uint8_t* chroma() const { return data.data() + static_cast<size_t>(width) * height; }
};

#endif
