// PNG output: one picture, or a numbered sequence (name_%04d.png), each file
// written under a temporary name first. PNG bytes come from FFmpeg's own
// PNG encoder, fed RGB converted from the YUV frame.
#include <cstdio>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "ffmpeg_util.h"
#include "frame_writer.h"
#include "pixel_converter.h"

// Runs allocation, encoder start, conversion and encoding in turn, with ok carrying the first
// failure past the remaining steps to the shared frees at the end. bytes is changed only on
// success.
bool EncodePng(const Picture& picture, std::string* bytes, std::string* error) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
  if (codec == nullptr) {
    *error = "this FFmpeg has no PNG encoder; write .y4m or a video file instead";
    return false;
  }
  AVCodecContext* encoder = avcodec_alloc_context3(codec);
  AVFrame* yuv = av_frame_alloc();
  AVFrame* rgb = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  bool ok = encoder != nullptr && yuv != nullptr && rgb != nullptr && packet != nullptr;
  if (!ok) *error = "out of memory";
  if (ok) {
    encoder->width = picture.width;
    encoder->height = picture.height;
    encoder->pix_fmt = AV_PIX_FMT_RGB24;
    // FFmpeg wants a time base for encoding even for one still picture.
    encoder->time_base = AVRational{1, 25};
    int code = avcodec_open2(encoder, codec, nullptr);
    ok = code >= 0;
    if (!ok) *error = "cannot start the PNG encoder: " + AvError(code);
  }
  if (ok) {
    PointFrameAtPicture(picture, yuv);
    rgb->width = picture.width;
    rgb->height = picture.height;
    rgb->format = AV_PIX_FMT_RGB24;
    // Convert expects the target's size, format, range and buffers to be in place, so all are set
    // before it; RGB here uses the full 0 to 255.
    rgb->color_range = AVCOL_RANGE_JPEG;
    ok = av_frame_get_buffer(rgb, 0) >= 0;
    if (!ok) *error = "out of memory";
  }
  if (ok) {
    PixelConverter converter;
    ok = converter.Convert(yuv, rgb, error);
  }
  if (ok) {
    int code = avcodec_send_frame(encoder, rgb);
    // One frame must give its packet at once: no flush follows, and a request for more input would
    // count as a failure.
    if (code >= 0) code = avcodec_receive_packet(encoder, packet);
    ok = code >= 0;
    if (ok) {
      // A copy is needed because the packet is freed below.
      bytes->assign(reinterpret_cast<const char*>(packet->data), static_cast<size_t>(packet->size));
    } else {
      *error = "the PNG encoder failed: " + AvError(code);
    }
  }
  // These calls accept null, so a partly failed allocation passes through here too.
  av_packet_free(&packet);
  av_frame_free(&rgb);
  av_frame_free(&yuv);
  avcodec_free_context(&encoder);
  return ok;
}

namespace {

// Writes each picture as a complete file as it arrives. The written_ list gives the next number,
// the count for Describe and the files to remove if Finish never succeeds.
class PngWriter : public FrameWriter {
public:
  explicit PngWriter(bool sequence) : sequence_(sequence) {}
  ~PngWriter() override {
    if (finished_) return;
    for (const std::string& name : written_) std::remove(name.c_str());
  }

  bool Open(const OutputSettings& settings, const Picture&, std::string*) override {
    settings_ = settings;
    return true;
  }

  bool Write(const Picture& picture, std::string* error) override {
    std::string name = settings_.name;
    if (sequence_) {
      std::vector<char> buffer(settings_.name.size() + 32);
      // Numbers start at 1: with two files written, "out_%04d.png" gives "out_0003.png". The 32
      // spare bytes make room for the digits.
      std::snprintf(buffer.data(), buffer.size(), settings_.name.c_str(), static_cast<int>(written_.size() + 1));
      name = buffer.data();
    } else if (!written_.empty()) {
      *error = "a single .png holds one picture; name a sequence such as out_%04d.png";
      return false;
    }
    std::string bytes;
    if (!EncodePng(picture, &bytes, error)) return false;
    if (!WriteWholeFile(name, bytes, settings_.overwrite, error)) return false;
    // Recorded only after success, so a failed write uses up no number.
    written_.push_back(name);
    return true;
  }

  bool Finish(std::string* error) override {
    if (written_.empty()) {
      *error = "no frame to write";
      return false;
    }
    finished_ = true;
    return true;
  }

  std::string Describe() const override {
    return sequence_ ? std::to_string(written_.size()) + " PNG pictures" : std::string("a PNG picture");
  }

private:
  bool sequence_;
  bool finished_ = false;
  OutputSettings settings_;
  std::vector<std::string> written_;
};

} // namespace

std::unique_ptr<FrameWriter> MakePngWriter(bool sequence) { return std::make_unique<PngWriter>(sequence); }
