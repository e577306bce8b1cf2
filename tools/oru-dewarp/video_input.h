// Reads any video, stream or picture that FFmpeg's libraries can open and
// hands out its frames as planar YUV 4:2:0 or NV12.
#ifndef ORU_DEWARP_VIDEO_INPUT_H
#define ORU_DEWARP_VIDEO_INPUT_H

#include <cstdint>
#include <string>

#include "options.h"
#include "picture.h"
#include "pixel_converter.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class VideoInput {
public:
  VideoInput() = default;
  ~VideoInput();
  VideoInput(const VideoInput&) = delete;
  VideoInput& operator=(const VideoInput&) = delete;

  // name: a file, an image pattern (frame_%04d.png), a URL (rtsp://, http://),
  // or "-" for a y4m stream on standard input.
  bool Open(const std::string& name, PixelChoice pixels, std::string* error);

  // 1: the next frame is in *out; 0: no more frames; -1: error.
  int Read(Picture* out, std::string* error);

  int width() const { return width_; }
  int height() const { return height_; }
  int frameRateNum() const { return rateNum_; }
  int frameRateDen() const { return rateDen_; }
  int64_t expectedFrames() const { return expectedFrames_; } // -1 when unknown
  const std::string& description() const { return description_; }

private:
  bool Deliver(Picture* out, std::string* error);

  std::string name_;
  PixelChoice pixels_ = PixelChoice::Auto;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* decoder_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVFrame* converted_ = nullptr;
  AVPacket* packet_ = nullptr;
  PixelConverter converter_;
  int stream_ = -1;
  int width_ = 0;
  int height_ = 0;
  int rateNum_ = 25;
  int rateDen_ = 1;
  int64_t expectedFrames_ = -1;
  bool flushing_ = false;
  bool finished_ = false;
  std::string description_;
};

#endif
