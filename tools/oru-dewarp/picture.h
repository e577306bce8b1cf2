// One uncompressed frame as the library takes it: planar YUV 4:2:0 or NV12,
// luma rows of exactly width bytes, then the chroma, without padding.
#ifndef ORU_DEWARP_PICTURE_H
#define ORU_DEWARP_PICTURE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "OruFishEye.h"

struct Picture {
  int width = 0;
  int height = 0;
  ColorFormat format = ColorFormatYUV420; // ColorFormatYUV420 or ColorFormatNV12
  bool fullRange = false;                 // JPEG-style full-range YUV
  std::vector<uint8_t> data;

  static size_t Bytes(int width, int height) {
    size_t chroma = static_cast<size_t>((width + 1) / 2) * static_cast<size_t>((height + 1) / 2);
    return static_cast<size_t>(width) * static_cast<size_t>(height) + 2 * chroma;
  }
  void Allocate(int w, int h, ColorFormat f) {
    width = w;
    height = h;
    format = f;
    data.assign(Bytes(w, h), 0);
  }
  uint8_t* luma() { return data.data(); }
  const uint8_t* luma() const { return data.data(); }
  uint8_t* chroma() { return data.data() + static_cast<size_t>(width) * height; }
  const uint8_t* chroma() const { return data.data() + static_cast<size_t>(width) * height; }
  size_t chromaPlaneBytes() const { return static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2); }
};

#endif
