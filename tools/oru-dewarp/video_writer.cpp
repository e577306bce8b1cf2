// Every output through libavformat and libavcodec. Video files: H.264 when
// an encoder for it is present and the container takes it, otherwise FFV1
// (lossless) where the container takes that, or the encoder the user
// names. y4m: the yuv4mpegpipe muxer. PNG pictures and numbered sequences:
// the image2 muxer with the PNG encoder, each picture written under a
// temporary name and renamed when complete (its atomic_writing).
#include <unistd.h>

#include <cstdio>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "ffmpeg_util.h"
#include "frame_writer.h"
#include "output_file.h"
#include "pixel_converter.h"

namespace {

// 1: it does, 0: it does not, below 0: the container keeps no list (MPEG-TS,
// for one), and the muxer decides when it starts.
bool ContainerTakes(const AVOutputFormat* container, AVCodecID id) {
  return avformat_query_codec(container, id, FF_COMPLIANCE_NORMAL) != 0;
}

// The encoder's pixel format: the picture's own when it takes it, else 4:2:0 planar, else its first.
AVPixelFormat ChoosePixelFormat(const AVCodec* codec, AVPixelFormat wanted) {
  // A null list means that the encoder states no restriction, so the wanted format is tried as it
  // is.
  if (codec->pix_fmts == nullptr) return wanted;
  for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f) {
    if (*f == wanted) return wanted;
  }
  // With NV12 wanted, a list of YUV444P and YUV420P gives YUV420P, and a list of YUV444P and RGB24
  // gives YUV444P.
  for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f) {
    if (*f == AV_PIX_FMT_YUV420P) return *f;
  }
  return codec->pix_fmts[0];
}

// Encodes pictures and muxes them into one output. The order is Open, Write for each picture, then
// Finish; Open needs the first picture because size, pixel format and range of the encoder are
// taken from it. Write points source_ at the picture, converts it if the encoder wants another
// pixel format, and Send passes the resulting packets to the muxer. Each step returns false with
// *error set when it fails. Output counts as complete only once Finish has set finished_; until
// then the destructor removes the pictures written.
class VideoWriter : public FrameWriter {
public:
  explicit VideoWriter(OutputKind kind) : kind_(kind), y4m_(kind == OutputKind::Y4m), png_(IsPng(kind)) {}

  ~VideoWriter() override {
    // Pictures of an output that did not finish go, as a video file's
    // temporary file goes.
    if (!finished_) {
      for (const std::string& name : pictures_) {
        std::remove(name.c_str());
        // The picture being written when the run stopped may exist only under the muxer's
        // temporary name.
        std::remove((name + ".tmp").c_str());
      }
    }
    // avformat_free_context does not close the file, so it is closed here unless Finish already
    // did, which leaves pb null.
    if (container_ != nullptr && container_->pb != nullptr) avio_closep(&container_->pb);
    avformat_free_context(container_);
    avcodec_free_context(&encoder_);
    av_frame_free(&source_);
    av_frame_free(&converted_);
    av_packet_free(&packet_);
  }

  bool Open(const OutputSettings& settings, const Picture& first, std::string* error) override {
    settings_ = settings;
    // A file is written under a temporary name; standard output and network
    // streams directly.
    std::string target = settings.name == "-" ? std::string("pipe:1") : settings.name;
    // PNG output is left out because the image2 muxer handles temporary names itself.
    if (settings.name != "-" && !IsUrl(settings.name) && !png_) {
      file_ = std::make_unique<OutputFile>(settings.name, settings.overwrite);
      if (!file_->Prepare(error)) return false;
      // Only the place written to changes; the muxer is still chosen by the final name below,
      // whose ending tells the kind of file.
      target = file_->temporaryPath();
    }
    const char* muxer = y4m_    ? "yuv4mpegpipe"
                        : png_  ? "image2"
                        : settings.container.empty() ? nullptr
                                                     : settings.container.c_str();
    if (avformat_alloc_output_context2(&container_, nullptr, muxer, settings.name.c_str()) < 0 || container_ == nullptr) {
      *error = "cannot tell the kind of file from the name '" + settings.name +
               "': end it in .mp4, .mkv, .mov, .ts, .png (picture), .y4m, use - for y4m on standard output, or name the "
             "container with --container (e.g. mpegts for a tcp:// or udp:// stream)";
      return false;
    }
    // The encoder is opened before the stream is described, because opening it can produce the
    // codec header data that avcodec_parameters_from_context copies.
    if (!OpenEncoder(first, error)) return false;
    AVStream* stream = avformat_new_stream(container_, nullptr);
    if (stream == nullptr || avcodec_parameters_from_context(stream->codecpar, encoder_) < 0) {
      *error = "out of memory";
      return false;
    }
    // This is only a proposal: avformat_write_header may pick another time base, which is why Send
    // rescales each packet.
    stream->time_base = encoder_->time_base;
    stream->avg_frame_rate = AVRational{settings.rateNum, settings.rateDen};
    // Muxers such as rtsp open their own connection.
    int code = (container_->oformat->flags & AVFMT_NOFILE) ? 0 : avio_open(&container_->pb, target.c_str(), AVIO_FLAG_WRITE);
    if (code < 0) {
      *error = "cannot create '" + settings.name + "': " + AvError(code);
      return false;
    }
    AVDictionary* muxerOptions = nullptr;
    if (png_) {
      av_dict_set(&muxerOptions, "atomic_writing", "1", 0);
      // One picture keeps its name as it is, % signs and all.
      if (kind_ == OutputKind::Png) av_dict_set(&muxerOptions, "update", "1", 0);
    }
    code = avformat_write_header(container_, &muxerOptions);
    // The muxer removes the options it knows from the dictionary, and what remains has to be freed
    // on success and failure alike.
    av_dict_free(&muxerOptions);
    if (code < 0) {
      *error = "cannot start '" + settings.name + "': " + AvError(code);
      return false;
    }
    source_ = av_frame_alloc();
    converted_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (source_ == nullptr || converted_ == nullptr || packet_ == nullptr) {
      *error = "out of memory";
      return false;
    }
    // A buffer of its own is needed only for a conversion. It has the first picture's size, which
    // holds for the whole run because Write refuses any other.
    if (encoder_->pix_fmt != PixelFormatOf(first)) {
      converted_->width = first.width;
      converted_->height = first.height;
      converted_->format = encoder_->pix_fmt;
      // RGB pictures take the full range of their bytes.
      converted_->color_range = png_ ? AVCOL_RANGE_JPEG : encoder_->color_range;
      if (av_frame_get_buffer(converted_, 0) < 0) {
        *error = "out of memory";
        return false;
      }
    }
    return true;
  }

  bool Write(const Picture& picture, std::string* error) override {
    // The encoder's size is fixed when it opens, so a picture of another size cannot be taken.
    if (picture.width != encoder_->width || picture.height != encoder_->height) {
      *error = "the frame size changed within the video";
      return false;
    }
    // Has to run before the frame is sent: it checks the name the muxer is about to use and relies
    // on frames_ not having been raised yet.
    if (png_ && !NamePicture(error)) return false;
    AVFrame* frame = source_;
    PointFrameAtPicture(picture, source_);
    if (encoder_->pix_fmt != PixelFormatOf(picture)) {
      // The encoder may still refer to the previous converted frame. av_frame_make_writable then
      // gives converted_ a new buffer, so that queued data is not overwritten.
      if (av_frame_make_writable(converted_) < 0 || !converter_.Convert(source_, converted_, error)) return false;
      frame = converted_;
    }
    // The pts counts frames, in units of one frame duration. At 30000/1001 frames per second, pts
    // 3 stands for 3 * 1001 / 30000 = 0.1001 s.
    frame->pts = frames_++;
    return Send(frame, error);
  }

  // The order matters: the encoder's delayed packets must be written before the trailer, the
  // trailer before the file is closed, and the file closed before it is committed under its final
  // name.
  bool Finish(std::string* error) override {
    if (encoder_ == nullptr || frames_ == 0) {
      *error = "no frame to write";
      return false;
    }
    if (!Send(nullptr, error)) return false;
    int code = av_write_trailer(container_);
    if (code < 0) {
      *error = "cannot complete '" + settings_.name + "': " + AvError(code);
      return false;
    }
    // Closing writes out buffered data, so a full disk may show only now. For muxers that open no
    // file here pb is null and the call returns 0.
    code = avio_closep(&container_->pb);
    if (code < 0) {
      *error = "cannot write '" + settings_.name + "': " + AvError(code) + " (is the disk full?)";
      return false;
    }
    if (file_ != nullptr && !file_->Commit(error)) return false;
    // Set last, since the destructor deletes the pictures of any output that failed in an earlier
    // step.
    finished_ = true;
    return true;
  }

  std::string Describe() const override {
    if (kind_ == OutputKind::PngSequence) return std::to_string(frames_) + " PNG pictures";
    return kind_ == OutputKind::Png ? std::string("a PNG picture") : description_;
  }

private:
  static bool IsPng(OutputKind kind) { return kind == OutputKind::Png || kind == OutputKind::PngSequence; }

  // The file the next picture goes to, as image2 names it; refused when it
  // exists and may not be replaced. A single .png holds one picture.
  bool NamePicture(std::string* error) {
    std::string name = settings_.name;
    if (kind_ == OutputKind::PngSequence) {
      // The muxer numbers its pictures from 1 while frames_ starts at 0, so out_%04d.png begins
      // with out_0001.png.
      if (!SequenceFileName(settings_.name, frames_ + 1, &name)) {
        *error = "cannot number the pictures of '" + settings_.name + "': use one %d field such as name_%04d.png";
        return false;
      }
    } else if (frames_ > 0) {
      *error = "a single .png holds one picture; name a sequence such as out_%04d.png";
      return false;
    }
    if (!settings_.overwrite && access(name.c_str(), F_OK) == 0) {
      *error = "'" + name + "' exists already; remove it or leave out --no-overwrite";
      return false;
    }
    // Recorded only after the check above: the destructor deletes the listed names, and a file
    // that was refused because it already existed must not be among them.
    pictures_.push_back(name);
    return true;
  }

  // Collects candidate encoders in order of preference and keeps the first that opens. PNG, y4m
  // and an encoder named by the user leave a single candidate; otherwise H.264 encoders come
  // before FFV1, so a present but unusable H.264 encoder still leads to lossless output where the
  // container allows it.
  bool OpenEncoder(const Picture& first, std::string* error) {
    const AVOutputFormat* container = container_->oformat;
    std::vector<const AVCodec*> candidates;
    if (png_) {
      if (const AVCodec* png = avcodec_find_encoder(AV_CODEC_ID_PNG)) candidates.push_back(png);
      if (candidates.empty()) {
        *error = "this FFmpeg has no PNG encoder; write .y4m or a video file instead";
        return false;
      }
    } else if (y4m_) {
      // The muxer takes the frames themselves.
      if (const AVCodec* wrapped = avcodec_find_encoder(AV_CODEC_ID_WRAPPED_AVFRAME)) candidates.push_back(wrapped);
      if (candidates.empty()) {
        *error = "this FFmpeg cannot write y4m (no wrapped_avframe encoder); write a video file or .png instead";
        return false;
      }
    } else if (!settings_.codec.empty()) {
      const AVCodec* named = avcodec_find_encoder_by_name(settings_.codec.c_str());
      if (named == nullptr || named->type != AVMEDIA_TYPE_VIDEO) {
        *error = "this FFmpeg has no video encoder '" + settings_.codec + "'; 'ffmpeg -encoders' lists them (try libx264 or ffv1)";
        return false;
      }
      // Checked here so that the user gets a message naming both container and encoder, before any
      // attempt to open it.
      if (!ContainerTakes(container, named->id)) {
        *error = std::string("a ") + container->name + " file cannot hold " + named->name + "; use .mkv";
        return false;
      }
      candidates.push_back(named);
    } else {
      if (ContainerTakes(container, AV_CODEC_ID_H264)) {
        if (const AVCodec* x264 = avcodec_find_encoder_by_name("libx264")) candidates.push_back(x264);
        if (const AVCodec* h264 = avcodec_find_encoder(AV_CODEC_ID_H264)) candidates.push_back(h264);
      }
      if (ContainerTakes(container, AV_CODEC_ID_FFV1)) {
        if (const AVCodec* ffv1 = avcodec_find_encoder(AV_CODEC_ID_FFV1)) candidates.push_back(ffv1);
      }
      if (candidates.empty()) {
        *error = std::string("no H.264 encoder in this FFmpeg that a ") + container->name +
                 " file can hold, and no lossless one: write .mkv (FFV1), .y4m or .png instead";
        return false;
      }
    }
    std::string failures;
    for (const AVCodec* codec : candidates) {
      // Drops the context of a candidate that failed to open; each encoder needs a fresh one
      // allocated for it.
      avcodec_free_context(&encoder_);
      encoder_ = avcodec_alloc_context3(codec);
      if (encoder_ == nullptr) break;
      encoder_->width = first.width;
      encoder_->height = first.height;
      // y4m holds planar YUV only: NV12 frames are written as planar 4:2:0.
      encoder_->pix_fmt = y4m_   ? AV_PIX_FMT_YUV420P
                          : png_ ? AV_PIX_FMT_RGB24
                                 : ChoosePixelFormat(codec, PixelFormatOf(first));
      encoder_->thread_count = settings_.threads;
      // The time base is the inverse of the frame rate: 25/1 frames per second gives 1/25 s, so
      // that pts can simply count frames.
      encoder_->time_base = AVRational{settings_.rateDen, settings_.rateNum};
      encoder_->framerate = AVRational{settings_.rateNum, settings_.rateDen};
      encoder_->color_range = first.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
      encoder_->sample_aspect_ratio = AVRational{1, 1};
      // Such containers keep the codec's headers once in the file header instead of in the stream.
      // The flag takes effect only if set before avcodec_open2.
      if (container->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
      if (codec->id == AV_CODEC_ID_H264) {
        // The results are ignored on purpose of the fallback: an H.264 encoder without these
        // options simply keeps its own settings.
        av_opt_set_int(encoder_->priv_data, "crf", settings_.crf, 0);
        av_opt_set(encoder_->priv_data, "preset", settings_.preset.c_str(), 0);
      }
      int code = avcodec_open2(encoder_, codec, nullptr);
      if (code >= 0) {
        const char* pixels = av_get_pix_fmt_name(encoder_->pix_fmt);
        if (y4m_) {
          description_ = settings_.name == "-" ? "y4m on standard output" : "y4m";
          return true;
        }
        description_ = std::string(avcodec_get_name(codec->id)) + " (" + codec->name + ", " + (pixels ? pixels : "?") +
                       ") in " + container->name;
        return true;
      }
      // Failures are collected and shown together only if no candidate opens.
      failures += std::string("\n  ") + codec->name + ": " + AvError(code);
    }
    *error = "cannot start a video encoder for '" + settings_.name + "':" + failures;
    return false;
  }

  // Sends one frame, or null to flush, and writes every packet the encoder has ready. A frame may
  // yield no packet, as encoders can delay their output, and a flush may yield many.
  bool Send(AVFrame* frame, std::string* error) {
    int code = avcodec_send_frame(encoder_, frame);
    if (code < 0) {
      *error = "the encoder failed: " + AvError(code);
      return false;
    }
    while (true) {
      code = avcodec_receive_packet(encoder_, packet_);
      // EAGAIN means that the encoder wants another frame, and EOF that a flush is complete; both
      // are normal ends.
      if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
      if (code < 0) {
        *error = "the encoder failed: " + AvError(code);
        return false;
      }
      // Converts from the encoder's units to the stream's: pts 3 at 1/25 s becomes 10800 in a
      // stream that counts 1/90000 s.
      av_packet_rescale_ts(packet_, encoder_->time_base, container_->streams[0]->time_base);
      packet_->stream_index = 0;
      // This call takes over the packet's reference and leaves packet_ blank, so it can be reused
      // without an unref.
      code = av_interleaved_write_frame(container_, packet_);
      if (code < 0) {
        *error = "cannot write '" + settings_.name + "': " + AvError(code) + " (is the disk full?)";
        return false;
      }
    }
  }

  OutputKind kind_;
  bool y4m_;
  bool png_;
  bool finished_ = false;
  std::vector<std::string> pictures_;  // the PNG files written, in order
  OutputSettings settings_;
  // Stays null for standard output, URLs and PNG, which have no temporary file to commit.
  std::unique_ptr<OutputFile> file_;
  AVFormatContext* container_ = nullptr;
  AVCodecContext* encoder_ = nullptr;
  // source_ refers to the caller's picture, while converted_ has a buffer of its own when a
  // conversion is needed.
  AVFrame* source_ = nullptr;
  AVFrame* converted_ = nullptr;
  AVPacket* packet_ = nullptr;
  PixelConverter converter_;
  // Counts the frames handed to the encoder; it serves as the next pts and, plus one, as the next
  // picture's number.
  int64_t frames_ = 0;
  std::string description_;
};

} // namespace

// Tests container and encoder names from the settings alone, without creating a file or opening an
// encoder. A true result therefore does not promise that Open will succeed.
bool CheckVideoOutput(const OutputSettings& settings, std::string* error) {
  const AVOutputFormat* container =
      av_guess_format(settings.container.empty() ? nullptr : settings.container.c_str(), settings.name.c_str(), nullptr);
  // An unknown container name gets its own message; the next check covers a file name whose ending
  // tells nothing.
  if (!settings.container.empty() && container == nullptr) {
    *error = "this FFmpeg has no container '" + settings.container + "'; 'ffmpeg -muxers' lists them (e.g. mpegts, matroska, mp4)";
    return false;
  }
  if (container == nullptr) {
    *error = "cannot tell the kind of file from the name '" + settings.name +
             "': end it in .mp4, .mkv, .mov, .ts, .png (picture), .y4m, use - for y4m on standard output, or name the "
             "container with --container (e.g. mpegts for a tcp:// or udp:// stream)";
    return false;
  }
  // An empty codec name passes, because the choice is then left to OpenEncoder.
  if (!settings.codec.empty()) {
    const AVCodec* named = avcodec_find_encoder_by_name(settings.codec.c_str());
    if (named == nullptr || named->type != AVMEDIA_TYPE_VIDEO) {
      *error = "this FFmpeg has no video encoder '" + settings.codec + "'; 'ffmpeg -encoders' lists them (try libx264 or ffv1)";
      return false;
    }
    if (!ContainerTakes(container, named->id)) {
      *error = std::string("a ") + container->name + " file cannot hold " + named->name + "; use .mkv";
      return false;
    }
  }
  return true;
}

std::unique_ptr<FrameWriter> MakeVideoWriter(OutputKind kind) { return std::make_unique<VideoWriter>(kind); }
