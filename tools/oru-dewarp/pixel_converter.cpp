/*
 * Converts frames between pixel formats through libswscale, with BT.601 coefficients on both
 * sides. Convert takes each frame's range from its color_range and format, gets a context, sets
 * the ranges on it and then scales. RgbToPicture wraps the caller's RGB rows and the output
 * picture in two temporary frames and passes them to a converter of its own.
 */
#include "pixel_converter.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "ffmpeg_util.h"

PixelConverter::~PixelConverter() { sws_freeContext(context_); }

bool CanConvertFrom(int pixelFormat) {
  bool full = false;
  AVPixelFormat format = WithoutRangeAlias(static_cast<AVPixelFormat>(pixelFormat), &full);
  return sws_isSupportedInput(format) > 0;
}

bool PixelConverter::Convert(const AVFrame* src, AVFrame* dst, std::string* error) {
  bool srcFull = src->color_range == AVCOL_RANGE_JPEG;
  bool dstFull = dst->color_range == AVCOL_RANGE_JPEG;
  AVPixelFormat srcFormat = WithoutRangeAlias(static_cast<AVPixelFormat>(src->format), &srcFull);
  AVPixelFormat dstFormat = WithoutRangeAlias(static_cast<AVPixelFormat>(dst->format), &dstFull);
  // The context is kept while sizes, formats and flags stay the same and replaced otherwise, so
  // the returned pointer must be stored each time.
  context_ = sws_getCachedContext(context_, src->width, src->height, srcFormat, dst->width, dst->height, dstFormat,
                                  SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
  if (context_ == nullptr) {
    const char* from = av_get_pix_fmt_name(srcFormat);
    const char* to = av_get_pix_fmt_name(dstFormat);
    *error = std::string("cannot convert pixel format ") + (from ? from : "unknown") + " to " + (to ? to : "unknown");
    return false;
  }
  const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
  // Ranges are not part of the context lookup, so they are set on every call. Brightness 0 with
  // contrast and saturation 1 << 16 (1.0 in 16.16 fixed point) leaves the picture's levels alone.
  sws_setColorspaceDetails(context_, coefficients, srcFull ? 1 : 0, coefficients, dstFull ? 1 : 0, 0, 1 << 16, 1 << 16);
  int rows = sws_scale(context_, src->data, src->linesize, 0, src->height, dst->data, dst->linesize);
  if (rows <= 0) {
    *error = "the pixel format conversion failed";
    return false;
  }
  return true;
}

bool RgbToPicture(const uint8_t* rgb, int width, int height, ColorFormat format, Picture* out, std::string* error) {
  out->Allocate(width, height, format);
  out->fullRange = false;
  AVFrame* src = av_frame_alloc();
  AVFrame* dst = av_frame_alloc();
  bool ok = src != nullptr && dst != nullptr;
  if (ok) {
    src->width = width;
    src->height = height;
    src->format = AV_PIX_FMT_RGB24;
    src->color_range = AVCOL_RANGE_JPEG;
    src->data[0] = const_cast<uint8_t*>(rgb);
    src->linesize[0] = 3 * width;
    PointFrameAtPicture(*out, dst);
    PixelConverter converter;
    ok = converter.Convert(src, dst, error);
  } else {
    *error = "out of memory";
  }
  // The frames hold no buffer references to the RGB rows, so this frees only the frame structures
  // and the caller keeps its memory.
  av_frame_free(&src);
  av_frame_free(&dst);
  return ok;
}
