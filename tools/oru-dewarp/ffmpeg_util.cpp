#include "ffmpeg_util.h"

#include <cstring>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  return text;
}

void QuietFFmpegLogs(bool verbose) { av_log_set_level(verbose ? AV_LOG_WARNING : AV_LOG_FATAL); }

AVPixelFormat PixelFormatOf(const Picture& picture) {
  return picture.format == ColorFormatNV12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P;
}

AVPixelFormat WithoutRangeAlias(AVPixelFormat format, bool* full) {
  switch (format) {
  case AV_PIX_FMT_YUVJ420P: *full = true; return AV_PIX_FMT_YUV420P;
  case AV_PIX_FMT_YUVJ422P: *full = true; return AV_PIX_FMT_YUV422P;
  case AV_PIX_FMT_YUVJ444P: *full = true; return AV_PIX_FMT_YUV444P;
  case AV_PIX_FMT_YUVJ440P: *full = true; return AV_PIX_FMT_YUV440P;
  case AV_PIX_FMT_YUVJ411P: *full = true; return AV_PIX_FMT_YUV411P;
  default: return format;
  }
}

void CopyFrameToPicture(const AVFrame* frame, Picture* picture) {
  const int w = picture->width;
  const int h = picture->height;
  const int cw = (w + 1) / 2;
  const int ch = (h + 1) / 2;
  uint8_t* out = picture->luma();
  for (int y = 0; y < h; ++y) std::memcpy(out + static_cast<size_t>(y) * w, frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0], w);
  out = picture->chroma();
  if (picture->format == ColorFormatNV12) {
    for (int y = 0; y < ch; ++y) {
      std::memcpy(out + static_cast<size_t>(y) * 2 * cw, frame->data[1] + static_cast<ptrdiff_t>(y) * frame->linesize[1], 2 * static_cast<size_t>(cw));
    }
    return;
  }
  for (int plane = 1; plane <= 2; ++plane) {
    for (int y = 0; y < ch; ++y) {
      std::memcpy(out + static_cast<size_t>(y) * cw, frame->data[plane] + static_cast<ptrdiff_t>(y) * frame->linesize[plane], cw);
    }
    out += static_cast<size_t>(cw) * ch;
  }
}

void PointFrameAtPicture(const Picture& picture, AVFrame* frame) {
  const int cw = (picture.width + 1) / 2;
  uint8_t* data = const_cast<uint8_t*>(picture.data.data());
  frame->width = picture.width;
  frame->height = picture.height;
  frame->format = PixelFormatOf(picture);
  frame->data[0] = data;
  frame->linesize[0] = picture.width;
  frame->data[1] = data + static_cast<size_t>(picture.width) * picture.height;
  if (picture.format == ColorFormatNV12) {
    frame->linesize[1] = 2 * cw;
    frame->data[2] = nullptr;
    frame->linesize[2] = 0;
  } else {
    frame->linesize[1] = cw;
    frame->data[2] = frame->data[1] + picture.chromaPlaneBytes();
    frame->linesize[2] = cw;
  }
  frame->color_range = picture.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
}
