/*
 * Opens a source with libavformat, decodes its best video stream and passes on one frame per
 * successful Read. Open has to succeed first, as it sets up the contexts and working frames that
 * Read uses. Read empties the decoder before feeding it another packet, and Deliver then moves the
 * decoded frame into the SourceFrame or converts it into that object's picture. For H.264 the
 * decoder can fetch its buffers through GetBuffer, which lays the planes out so that SourceFrame
 * has less to copy. The counters delivered_ and lost_ number the frames in warnings, and
 * undecoded_ finds the losses the decoder did not report.
 */
#include "video_input.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstdio>
#include <vector>

#include "ffmpeg_util.h"

namespace {

std::string PixelFormatName(int format) {
  const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
  return name != nullptr ? name : "unknown";
}

} // namespace

VideoInput::~VideoInput() {
  av_packet_free(&packet_);
  av_frame_free(&frame_);
  av_frame_free(&converted_);
  // The decoder goes before the pool, because its threads may call GetBuffer, which uses pool_.
  avcodec_free_context(&decoder_);
  avformat_close_input(&format_);
  // Buffers still held by frames in flight keep the pool until they return.
  av_buffer_pool_uninit(&pool_);
}

bool VideoInput::TightFits(AVCodecContext* context, const AVFrame* frame, int* chromaStride) const {
  // Returning false here is no error: GetBuffer then falls back to FFmpeg's default allocation.
  if (!tightBuffers_ || (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P)) return false;
  const int w = frame->width, h = frame->height;
  // The allocation the decoder asks for is the picture itself: whole
  // macroblocks, no cropping, luma rows that meet its alignment without
  // padding. Chroma rows that do not are padded to it (and copied later).
  if (w != context->width || h != context->height || w % 16 != 0 || h % 16 != 0) return false;
  int alignedW = w, alignedH = h;
  int align[AV_NUM_DATA_POINTERS] = {};
  avcodec_align_dimensions2(context, &alignedW, &alignedH, align);
  // Luma must meet the alignment without padding, while chroma may be padded. With an alignment of
  // 64, a width of 1296 is refused (1296 % 64 = 16); 1344 passes, and its chroma rows of 672 bytes
  // get a stride of 704. U and V must share one alignment, since a single stride serves both.
  if (alignedW != w || align[0] <= 0 || align[1] <= 0 || align[1] != align[2] || w % align[0] != 0) return false;
  *chromaStride = FFALIGN(w / 2, align[1]);
  return true;
}

AVBufferRef* VideoInput::TightBuffer(size_t size) {
  // With frame threads the decoder may ask for buffers from several threads at once, so the pool
  // is checked, replaced and used under one lock.
  std::lock_guard<std::mutex> lock(poolMutex_);
  if (pool_ == nullptr || poolSize_ != size) {
    // A changed size needs a new pool. The old one is only marked for release here; buffers of it
    // that are still in use stay valid until their last reference goes.
    av_buffer_pool_uninit(&pool_);
    pool_ = av_buffer_pool_init(size, nullptr);
    poolSize_ = size;
  }
  return pool_ != nullptr ? av_buffer_pool_get(pool_) : nullptr;
}

// Runs as the decoder's get_buffer2 callback, with the VideoInput in context->opaque. The decoder
// writes straight into the block returned here.
int VideoInput::GetBuffer(AVCodecContext* context, AVFrame* frame, int flags) {
  VideoInput* self = static_cast<VideoInput*>(context->opaque);
  int chromaStride = 0;
  if (!self->TightFits(context, frame, &chromaStride)) return avcodec_default_get_buffer2(context, frame, flags);
  const size_t w = static_cast<size_t>(frame->width), h = static_cast<size_t>(frame->height);
  // For 1280x720 with a chroma stride of 640, luma is 921600 bytes and each chroma plane 640 * 360
  // = 230400, so U starts at 921600 and V at 1152000. These are the offsets that
  // SourceFrame::Tight checks for.
  const size_t luma = w * h, chroma = static_cast<size_t>(chromaStride) * (h / 2);
  // After V: room for the rows that motion compensation reads past the
  // last one of a plane (the decoder's aligned height adds two), and
  // FFmpeg's SIMD padding.
  const size_t size = luma + 2 * chroma + 4 * w + AV_INPUT_BUFFER_PADDING_SIZE;
  AVBufferRef* buffer = self->TightBuffer(size);
  if (buffer == nullptr) return AVERROR(ENOMEM);
  // buf[0] owns the block: when the last reference to it is dropped, the block returns to the pool
  // for another frame.
  frame->buf[0] = buffer;
  frame->data[0] = buffer->data;
  frame->data[1] = buffer->data + luma;
  frame->data[2] = buffer->data + luma + chroma;
  frame->linesize[0] = static_cast<int>(w);
  frame->linesize[1] = frame->linesize[2] = chromaStride;
  frame->extended_data = frame->data;
  return 0;
}

// libavformat polls this during blocking calls, and a nonzero result aborts them. stop_ is atomic
// so that Stop can be called from another thread while Read is blocked.
int VideoInput::InterruptCallback(void* opaque) {
  const VideoInput* self = static_cast<const VideoInput*>(opaque);
  return self->stop_ || (self->stopCheck_ != nullptr && self->stopCheck_()) ? 1 : 0;
}

void VideoInput::Warn(const std::string& what, int code) {
  std::fprintf(stderr, "oru-dewarp: warning: %s in '%s': %s; skipped\n", what.c_str(), name_.c_str(), AvError(code).c_str());
}

void VideoInput::ReportSilentLosses() {
  // Each reported loss should account for one leftover packet, so only a surplus means silent
  // losses: 3 left over with 2 reported leaves 1 to report.
  if (!trackPts_ || static_cast<int64_t>(undecoded_.size()) <= lost_) return;
  // The frames left over that no warning named; when warnings surfaced a
  // frame late and named a neighbour, the last of them are the silent ones.
  std::vector<int64_t> unnamed;
  for (const auto& [pts, number] : undecoded_) {
    (void)pts;
    if (warnedFrames_.count(number) == 0) unnamed.push_back(number);
  }
  std::sort(unnamed.begin(), unnamed.end());
  // Example: frames 10, 11 and 40 are left over, and two warnings named 11 and 12. Unnamed are
  // then 10 and 40, but only 3 - 2 = 1 loss is silent, so the loop starts at index 1 and names
  // frame 40.
  const size_t silent = std::min(unnamed.size(), undecoded_.size() - static_cast<size_t>(lost_));
  constexpr size_t kNamedAtMost = 10;
  size_t named = 0;
  for (size_t k = unnamed.size() - silent; k < unnamed.size() && named < kNamedAtMost; ++k, ++named) {
    std::fprintf(stderr, "oru-dewarp: warning: frame %lld does not decode in '%s': the decoder dropped it; skipped\n",
                 static_cast<long long>(unnamed[k]), name_.c_str());
  }
  if (silent > named) {
    std::fprintf(stderr, "oru-dewarp: warning: %zu more frames do not decode in '%s': the decoder dropped them; skipped\n",
                 silent - named, name_.c_str());
  }
  // Silent losses join the count that lostFrames() returns, including those beyond the ones named
  // singly.
  lost_ += static_cast<int64_t>(silent);
}

// Fills the members step by step. On failure it returns at once with *error set, and the
// destructor frees whatever had been allocated up to then.
bool VideoInput::Open(const std::string& name, PixelChoice pixels, int threads, bool strict, std::string* error) {
  name_ = name;
  pixels_ = pixels;
  strict_ = strict;
  format_ = avformat_alloc_context();
  if (format_ == nullptr) {
    *error = "out of memory";
    return false;
  }
  // The callback has to be in place before avformat_open_input, because connecting to a stream can
  // already block.
  format_->interrupt_callback.callback = &VideoInput::InterruptCallback;
  format_->interrupt_callback.opaque = this;
  const AVInputFormat* forced = nullptr;
  std::string url = name;
  if (name == "-") {
    url = "pipe:0";
    // Standard input has no file name to judge the format by, so the y4m demuxer is chosen
    // explicitly.
    forced = av_find_input_format("yuv4mpegpipe");
  }
  int code = avformat_open_input(&format_, url.c_str(), forced, nullptr);
  if (code < 0) {
    *error = "cannot open '" + name + "': " + AvError(code) +
             (name == "-" ? std::string("\nStandard input must carry y4m, e.g. ffmpeg -i IN -f yuv4mpegpipe - | oru-dewarp - OUT")
                          : std::string("\nCheck the file name or URL (image sequences: name_%04d.png)"));
    return false;
  }
  code = avformat_find_stream_info(format_, nullptr);
  if (code < 0) {
    *error = "cannot read '" + name + "': " + AvError(code) + "; is it a video or a picture?";
    return false;
  }
  const AVCodec* codec = nullptr;
  stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (stream_ < 0) {
    *error = "'" + name + "' holds no picture or video stream: give a video file, a picture or a stream URL";
    return false;
  }
  AVStream* stream = format_->streams[stream_];
  if (codec == nullptr) {
    *error = "'" + name + "': this FFmpeg has no decoder for its video (" +
             avcodec_get_name(stream->codecpar->codec_id) + "); convert it with the ffmpeg program first";
    return false;
  }
  decoder_ = avcodec_alloc_context3(codec);
  if (decoder_ == nullptr || avcodec_parameters_to_context(decoder_, stream->codecpar) < 0) {
    *error = "out of memory while opening '" + name + "'";
    return false;
  }
  // Frame and slice threads of FFmpeg's decoder; 0 lets FFmpeg take one per core.
  decoder_->thread_count = threads;
  decoder_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  // H.264 writes whole macroblock rows only, so its frames can be the
  // library's tight layout, or at least its luma (planar 4:2:0 wanted).
  tightBuffers_ = codec->id == AV_CODEC_ID_H264 && (codec->capabilities & AV_CODEC_CAP_DR1) != 0 &&
                  pixels != PixelChoice::NV12;
  // Both fields must be set before avcodec_open2, since frame threads get their own contexts from
  // this one. The decoder also needs the DR1 capability, which says that it can work in buffers
  // supplied by the caller.
  if (tightBuffers_) {
    decoder_->opaque = this;
    decoder_->get_buffer2 = &VideoInput::GetBuffer;
  }
  code = avcodec_open2(decoder_, codec, nullptr);
  if (code < 0) {
    *error = "cannot decode '" + name + "' (" + codec->name + "): " + AvError(code);
    return false;
  }
  width_ = decoder_->width;
  height_ = decoder_->height;
  if (width_ <= 0 || height_ <= 0) {
    *error = "'" + name + "' is not a picture or video that FFmpeg can read (no picture size found); check the file";
    return false;
  }
  AVRational rate = av_guess_frame_rate(format_, stream, nullptr);
  // Without a usable rate the defaults of 25/1 stay.
  if (rate.num > 0 && rate.den > 0) {
    rateNum_ = rate.num;
    rateDen_ = rate.den;
  }
  // Prefers the container's own frame count, then the stream's duration, then the whole file's. A
  // duration of 900000 in units of 1/90000 s is 10 s, which at 25 frames per second rescales to
  // 250. If none is known, -1 stays.
  if (stream->nb_frames > 0) {
    expectedFrames_ = stream->nb_frames;
  } else if (stream->duration > 0 && rate.num > 0) {
    expectedFrames_ = av_rescale_q(stream->duration, stream->time_base, av_inv_q(rate));
  } else if (format_->duration > 0 && rate.num > 0) {
    expectedFrames_ = av_rescale_q(format_->duration, AVRational{1, AV_TIME_BASE}, av_inv_q(rate));
  }
  description_ = std::string(format_->iformat->name) + ", " + codec->name + ", " + std::to_string(width_) + "x" +
                 std::to_string(height_) + " " + PixelFormatName(decoder_->pix_fmt);
  frame_ = av_frame_alloc();
  converted_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (frame_ == nullptr || converted_ == nullptr || packet_ == nullptr) {
    *error = "out of memory";
    return false;
  }
  return true;
}

// Each pass first asks the decoder for a frame and reads a packet only when it answers EAGAIN,
// because one packet may yield no frame yet and the decoder may still hold several. finished_ is
// sticky, so calls after the end keep returning 0.
int VideoInput::Read(SourceFrame* out, std::string* error) {
  while (!finished_) {
    int code = avcodec_receive_frame(decoder_, frame_);
    if (code == 0) {
      // A frame without a pts, or with one that matches no waiting packet, makes the bookkeeping
      // unreliable. Tracking then stays off for the rest of the input and ReportSilentLosses does
      // nothing.
      if (trackPts_ && (frame_->pts == AV_NOPTS_VALUE || undecoded_.erase(frame_->pts) == 0)) trackPts_ = false;
      bool ok = Deliver(out, error);
      // After a move into the SourceFrame frame_ is already blank and this does nothing; after a
      // conversion it frees the decoded data.
      av_frame_unref(frame_);
      ++delivered_;
      return ok ? 1 : -1;
    }
    if (code == AVERROR_EOF) {
      finished_ = true;
      ReportSilentLosses();
      break;
    }
    if (code != AVERROR(EAGAIN)) {
      if (strict_) {
        *error = "cannot decode frame " + std::to_string(delivered_ + lost_) + " of '" + name_ + "': " + AvError(code) +
                 " (leave out --strict to skip damaged frames)";
        return -1;
      }
      Warn("frame " + std::to_string(delivered_ + lost_) + " does not decode", code);
      warnedFrames_.insert(delivered_ + lost_);
      ++lost_;
      continue;
    }
    // All packets have been sent by now, so a decoder that still asks for input has nothing more
    // to give; reading on would not end the loop.
    if (flushing_) {
      finished_ = true;
      ReportSilentLosses();
      break;
    }
    // AVERROR_EXIT comes from InterruptCallback. It ends the input like a normal end of file,
    // without a warning and without an error under strict.
    code = av_read_frame(format_, packet_);
    if (code < 0 && code != AVERROR_EOF && code != AVERROR_EXIT) {
      // A damaged container or a broken stream: what was read stays, as with
      // the ffmpeg program; --strict makes it an error.
      if (strict_) {
        *error = "cannot read '" + name_ + "': " + AvError(code);
        return -1;
      }
      std::fprintf(stderr, "oru-dewarp: warning: cannot read '%s' beyond video packet %lld: %s; the input ends there\n",
                   name_.c_str(), static_cast<long long>(packets_), AvError(code).c_str());
    }
    if (code < 0) {
      flushing_ = true;
      // A null packet tells the decoder to drain: the following passes collect the frames it still
      // holds until it returns AVERROR_EOF.
      avcodec_send_packet(decoder_, nullptr);
      continue;
    }
    if (packet_->stream_index == stream_) {
      // emplace refuses a pts that is still waiting for its frame. Two packets with one pts could
      // not be told apart, so tracking is given up.
      if (trackPts_ && (packet_->pts == AV_NOPTS_VALUE || !undecoded_.emplace(packet_->pts, packets_).second)) {
        trackPts_ = false;
      }
      ++packets_;
      code = avcodec_send_packet(decoder_, packet_);
      if (code < 0 && code != AVERROR(EAGAIN)) {
        // The early exits below skip the unref at the end of the loop, so the packet is released
        // here.
        av_packet_unref(packet_);
        // With frame threads the error surfaces a few packets late; frames
        // are counted in decoding order, the damaged ones included.
        const int64_t number = delivered_ + lost_;
        if (strict_) {
          *error = "cannot decode frame " + std::to_string(number) + " of '" + name_ + "': " + AvError(code) +
                   " (leave out --strict to skip damaged frames)";
          return -1;
        }
        Warn("frame " + std::to_string(number) + " does not decode", code);
        warnedFrames_.insert(number);
        ++lost_;
        continue;
      }
    }
    av_packet_unref(packet_);
  }
  return 0;
}

void VideoInput::LayoutFor(int pixelFormat, int colorRange, PixelChoice pixels, ColorFormat* format, bool* fullRange) {
  // Only an explicit JPEG range counts as full at this point; WithoutRangeAlias gets the flag by
  // pointer and so has to run before it is used.
  bool full = colorRange == AVCOL_RANGE_JPEG;
  AVPixelFormat plain = WithoutRangeAlias(static_cast<AVPixelFormat>(pixelFormat), &full);
  *format = pixels == PixelChoice::NV12 || (pixels == PixelChoice::Auto && plain == AV_PIX_FMT_NV12) ? ColorFormatNV12
                                                                                                     : ColorFormatYUV420;
  // RGB and other YUV layouts become limited-range YUV; YUV keeps its range.
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(plain);
  // With PixelChoice::Auto, full-range NV12 stays full-range NV12, whereas a full-range RGB
  // picture becomes limited-range planar 4:2:0.
  const bool isRgb = descriptor != nullptr && (descriptor->flags & AV_PIX_FMT_FLAG_RGB) != 0;
  *fullRange = full && !isRgb;
}

// Reads decoder_, so it may be called only after Open has succeeded.
void VideoInput::ExpectedLayout(ColorFormat* format, bool* fullRange) const {
  LayoutFor(decoder_->pix_fmt, decoder_->color_range, pixels_, format, fullRange);
}

// Produces either a held frame or a filled picture, never both, since SourceFrame::Describe lets a
// held frame win. LayoutFor is applied to each frame anew because a stream may change its format
// midway.
bool VideoInput::Deliver(SourceFrame* source, std::string* error) {
  bool full = frame_->color_range == AVCOL_RANGE_JPEG;
  AVPixelFormat format = WithoutRangeAlias(static_cast<AVPixelFormat>(frame_->format), &full);
  ColorFormat wanted = ColorFormatYUV420;
  bool wantedFull = false;
  LayoutFor(frame_->format, frame_->color_range, pixels_, &wanted, &wantedFull);
  Picture* out = &source->picture;
  if ((format == AV_PIX_FMT_YUV420P && wanted == ColorFormatYUV420) || (format == AV_PIX_FMT_NV12 && wanted == ColorFormatNV12)) {
    // Handed on as decoded; a dewarping thread reads it in place or copies it.
    out->format = wanted;
    out->fullRange = wantedFull;
    source->Hold(frame_);
    return true;
  }
  // A frame left from an earlier use must go, or Describe would return it instead of the picture
  // converted below.
  source->Release();
  // The buffer is reused as long as size and format stay the same.
  if (out->width != frame_->width || out->height != frame_->height || out->format != wanted) {
    out->Allocate(frame_->width, frame_->height, wanted);
  }
  out->fullRange = wantedFull;
  if (!CanConvertFrom(frame_->format)) {
    *error = "unsupported pixel format " + PixelFormatName(frame_->format) + " in '" + name_ +
             "'; convert it first, e.g. ffmpeg -i IN -pix_fmt yuv420p -f yuv4mpegpipe - | oru-dewarp - OUT";
    return false;
  }
  // converted_ merely refers to the picture's planes, so the converter writes its result directly
  // into *out.
  PointFrameAtPicture(*out, converted_);
  // The range found through a format alias is written back to the frame, so that the converter
  // sees it in color_range.
  frame_->color_range = full ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  return converter_.Convert(frame_, converted_, error);
}
