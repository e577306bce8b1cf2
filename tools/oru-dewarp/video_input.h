// Reads any video, stream or picture that FFmpeg's libraries can open and
// hands out its frames as planar YUV 4:2:0 or NV12.
#ifndef ORU_DEWARP_VIDEO_INPUT_H
#define ORU_DEWARP_VIDEO_INPUT_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "options.h"
#include "picture.h"
#include "pixel_converter.h"
#include "source_frame.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVBufferPool;
struct AVBufferRef;

class VideoInput {
public:
  VideoInput() = default;
  ~VideoInput();
  VideoInput(const VideoInput&) = delete;
  VideoInput& operator=(const VideoInput&) = delete;

  // name: a file, an image pattern (frame_%04d.png), a URL (rtsp://, http://),
  // or "-" for a y4m stream on standard input.
  // threads: FFmpeg's decoder threads, 0 to let FFmpeg choose. strict: a
  // packet that does not decode is an error instead of a warning.
  bool Open(const std::string& name, PixelChoice pixels, int threads, bool strict, std::string* error);

  // 1: the next frame is in *out; 0: no more frames; -1: error. A damaged
  // packet is reported as a warning on standard error (with its frame number)
  // and skipped, unless strict. Frames in the library's own formats are
  // handed on as FFmpeg decoded them (H.264 into buffers laid out as the
  // library reads them, where the decoder's alignment allows it); others
  // are converted into out->picture here.
  int Read(SourceFrame* out, std::string* error);

  // Packets of the video that could not be decoded and were skipped.
  int64_t lostFrames() const { return lost_; }
  // Makes a blocking read return: for a stream that stalls when the tool stops.
  void Stop() { stop_ = true; }
  // Also asked while a read blocks (a stalled stream): true makes it return.
  void SetStopCheck(bool (*check)()) { stopCheck_ = check; }

  int width() const { return width_; }
  int height() const { return height_; }
  int frameRateNum() const { return rateNum_; }
  int frameRateDen() const { return rateDen_; }
  int64_t expectedFrames() const { return expectedFrames_; } // -1 when unknown
  const std::string& description() const { return description_; }
  // The format and range that Read is expected to give, from the stream's
  // parameters (the frames decide: a stream may change them).
  void ExpectedLayout(ColorFormat* format, bool* fullRange) const;

private:
  // What Read gives for a decoded frame of this pixel format and range.
  static void LayoutFor(int pixelFormat, int colorRange, PixelChoice pixels, ColorFormat* format, bool* fullRange);
  bool Deliver(SourceFrame* out, std::string* error);
  // The decoder's frame buffers: one block with the planes back to back
  // and luma rows of exactly the width when the frame allows it (chroma
  // rows too, unless the decoder's alignment pads them), else FFmpeg's own.
  static int GetBuffer(AVCodecContext* context, AVFrame* frame, int flags);
  bool TightFits(AVCodecContext* context, const AVFrame* frame, int* chromaStride) const;
  AVBufferRef* TightBuffer(size_t size);
  void Warn(const std::string& what, int code);
  void ReportSilentLosses();
  static int InterruptCallback(void* self);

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
  bool strict_ = false;
  int64_t packets_ = 0; // video packets read
  int64_t lost_ = 0;
  int64_t delivered_ = 0;
  // A frame-threaded decoder may drop a damaged frame without returning an
  // error. Each video packet's pts is kept with its number in decoding
  // order until a frame with that pts comes out; at the end of the input
  // the packets left over are the frames that did not decode, and those
  // not warned of yet are warned of then (ReportSilentLosses). Off when a
  // packet or a frame has no pts or pts repeat.
  std::map<int64_t, int64_t> undecoded_;
  std::set<int64_t> warnedFrames_;
  bool trackPts_ = true;
  std::atomic<bool> stop_{false};
  bool (*stopCheck_)() = nullptr;
  bool flushing_ = false;
  bool finished_ = false;
  std::string description_;
  bool tightBuffers_ = false; // GetBuffer may lay frames out for the library
  std::mutex poolMutex_;
  AVBufferPool* pool_ = nullptr;
  size_t poolSize_ = 0;
};

#endif
