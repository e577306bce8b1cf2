// Raw y4m output (YUV4MPEG2, 4:2:0), to a file or to standard output for
// piping into the ffmpeg program. NV12 frames are written as planar 4:2:0.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "frame_writer.h"
#include "output_file.h"

namespace {

// Open writes the stream header, Write adds one FRAME marker and the planes for each picture, and
// Finish flushes and commits. All output goes through Put, which sets the error message.
class Y4mWriter : public FrameWriter {
public:
  ~Y4mWriter() override {
    // stream_ is still set for a file only when Finish did not get as far as closing it. Standard
    // output belongs to the process and is left open.
    if (stream_ != nullptr && stream_ != stdout) std::fclose(stream_);
  }

  bool Open(const OutputSettings& settings, const Picture& first, std::string* error) override {
    settings_ = settings;
    if (settings.name == "-") {
      stream_ = stdout;
    } else {
      file_ = std::make_unique<OutputFile>(settings.name, settings.overwrite);
      if (!file_->Prepare(error)) return false;
      stream_ = std::fopen(file_->temporaryPath().c_str(), "wb");
      if (stream_ == nullptr) {
        *error = "cannot create '" + settings.name + "': " + std::strerror(errno);
        return false;
      }
    }
    width_ = first.width;
    height_ = first.height;
    // A 1920x1080 video at 30000/1001 starts with "YUV4MPEG2 W1920 H1080 F30000:1001 Ip A1:1
    // C420jpeg XYSCSS=420JPEG". The range tag is added for full range only.
    std::string header = "YUV4MPEG2 W" + std::to_string(first.width) + " H" + std::to_string(first.height) + " F" +
                         std::to_string(settings.rateNum) + ":" + std::to_string(settings.rateDen) +
                         " Ip A1:1 C420jpeg XYSCSS=420JPEG" + (first.fullRange ? " XCOLORRANGE=FULL" : "") + "\n";
    return Put(header.data(), header.size(), error);
  }

  bool Write(const Picture& picture, std::string* error) override {
    if (picture.width != width_ || picture.height != height_) {
      *error = "the frame size changed within the stream; y4m holds one size";
      return false;
    }
    if (!Put("FRAME\n", 6, error)) return false;
    // Planar pictures go out in one piece, so data must hold exactly the Y, U and V planes in that
    // order with no padding.
    if (picture.format != ColorFormatNV12) return Put(picture.data.data(), picture.data.size(), error);
    size_t lumaBytes = static_cast<size_t>(picture.width) * picture.height;
    size_t planeBytes = picture.chromaPlaneBytes();
    planar_.resize(2 * planeBytes);
    const uint8_t* pairs = picture.chroma();
    // NV12 interleaves the chroma, so the pairs are split into two planes: with planeBytes 2, U0
    // V0 U1 V1 becomes U0 U1 V0 V1.
    for (size_t i = 0; i < planeBytes; ++i) {
      planar_[i] = pairs[2 * i];
      planar_[planeBytes + i] = pairs[2 * i + 1];
    }
    return Put(picture.luma(), lumaBytes, error) && Put(planar_.data(), planar_.size(), error);
  }

  bool Finish(std::string* error) override {
    if (stream_ == nullptr) {
      *error = "no frame to write";
      return false;
    }
    // Bytes may still sit in the stdio buffer after a successful fwrite, so write errors can first
    // appear here.
    if (std::fflush(stream_) != 0) {
      *error = WriteError();
      return false;
    }
    if (stream_ == stdout) return true;
    FILE* stream = stream_;
    // Cleared before the close because fclose ends the stream even when it fails, and the
    // destructor must not close it a second time.
    stream_ = nullptr;
    if (std::fclose(stream) != 0) {
      *error = WriteError();
      return false;
    }
    return file_->Commit(error);
  }

  std::string Describe() const override { return settings_.name == "-" ? "y4m on standard output" : "y4m"; }

private:
  bool Put(const void* data, size_t size, std::string* error) {
    if (std::fwrite(data, 1, size, stream_) != size) {
      *error = WriteError();
      return false;
    }
    return true;
  }

  // Reads errno, so it has to be called right after the failed call, before another library call
  // can change the value.
  std::string WriteError() const {
    if (stream_ == stdout) return "cannot write to standard output: " + std::string(std::strerror(errno)) + " (did the reading program stop?)";
    return "cannot write '" + settings_.name + "': " + std::strerror(errno) + " (is the disk full?)";
  }

  OutputSettings settings_;
  std::unique_ptr<OutputFile> file_;
  FILE* stream_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  // Kept between frames so that its memory is reused for each NV12 picture.
  std::vector<uint8_t> planar_;
};

} // namespace

std::unique_ptr<FrameWriter> MakeY4mWriter() { return std::make_unique<Y4mWriter>(); }
