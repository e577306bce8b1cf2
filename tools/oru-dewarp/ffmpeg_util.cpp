/*
 * Connects the tool's Picture with FFmpeg's AVFrame, either by copying a frame's pixels into a
 * picture or by letting a frame borrow a picture's bytes. Both ways take the pixel format from the
 * picture through PixelFormatOf.
 */
#include "ffmpeg_util.h"


extern "C" {
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
}

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  return text;
}

void QuietFFmpegLogs(bool verbose) { av_log_set_level(verbose ? AV_LOG_WARNING : AV_LOG_FATAL); }

AVPixelFormat PixelFormatOf(const Picture& picture) { return Picture::PixelFormat(picture.format); }

// Sets *full only for the "J" formats and otherwise leaves it alone, so the caller must give it a
// starting value.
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

// The picture must already be allocated. The final 1 is the row alignment: rows stored 704 bytes
// apart for a width of 640 end up 640 apart.
void CopyFrameToPicture(const AVFrame* frame, Picture* picture) {
  av_image_copy_to_buffer(picture->data.data(), static_cast<int>(picture->data.size()), frame->data, frame->linesize,
                          PixelFormatOf(*picture), picture->width, picture->height, 1);
}

// The frame does not own these bytes, so the picture must outlive its use and must not be
// reallocated meanwhile.
void PointFrameAtPicture(const Picture& picture, AVFrame* frame) {
  frame->width = picture.width;
  frame->height = picture.height;
  frame->format = PixelFormatOf(picture);
  uint8_t* planes[4] = {};
  int strides[4] = {};
  picture.Planes(planes, strides);
  for (int i = 0; i < 4; ++i) {
    frame->data[i] = planes[i];
    frame->linesize[i] = strides[i];
  }
  frame->color_range = picture.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
}
