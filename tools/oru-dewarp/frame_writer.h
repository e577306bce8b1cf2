// Where the dewarped frames go: a video file, one PNG picture, a numbered
// PNG sequence, or a y4m stream (a file or standard output).
#ifndef ORU_DEWARP_FRAME_WRITER_H
#define ORU_DEWARP_FRAME_WRITER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "picture.h"

struct OutputSettings {
  std::string name;  // the output name as the user gave it
  std::string codec; // encoder name for video files; empty: the default choice
  int crf = 18;
  std::string preset = "medium"; // x264's speed preset, for H.264
  int rateNum = 25;
  int rateDen = 1;
  bool overwrite = true;
  std::string container; // FFmpeg's muxer name; empty: chosen from the name
  int threads = 0;       // encoder threads, 0 to let FFmpeg choose
};

enum class OutputKind { Video, Png, PngSequence, Y4m };

// The kind of output a name asks for: "-" and .y4m are y4m, a .png name
// with a frame number pattern (%d, %04d, as FFmpeg's image sequences take
// it) is a sequence, another .png one picture, anything else a video file
// or stream whose container FFmpeg picks from the name (or container).
OutputKind KindOfOutput(const std::string& name, const std::string& container = std::string());

// True for a name FFmpeg opens through a network or other non-file protocol
// (tcp://, udp://, rtsp://, ...): written directly, without a temporary name.
bool IsUrl(const std::string& name);

// The file name of picture number (from 1) of a sequence pattern; false when
// the pattern holds no valid number field.
bool SequenceFileName(const std::string& pattern, int64_t number, std::string* name);

class FrameWriter {
public:
  virtual ~FrameWriter() = default; // without Finish: removes what it wrote
  // Called with the first frame, which fixes the size and the format.
  virtual bool Open(const OutputSettings& settings, const Picture& first, std::string* error) = 0;
  virtual bool Write(const Picture& picture, std::string* error) = 0;
  // Completes the output and gives it its real name.
  virtual bool Finish(std::string* error) = 0;
  // What was written, for the summary (e.g. "H.264 (libx264) in matroska").
  virtual std::string Describe() const = 0;
};

std::unique_ptr<FrameWriter> MakeFrameWriter(OutputKind kind);

// Checks before any frame is read that the output can be written: its folder,
// and for video files the container and the encoder.
bool CheckOutput(const OutputSettings& settings, OutputKind kind, std::string* error);
bool CheckVideoOutput(const OutputSettings& settings, std::string* error);

// Every kind through libavformat's muxers: y4m with yuv4mpegpipe, PNG
// pictures and sequences with image2 and the PNG encoder.
std::unique_ptr<FrameWriter> MakeVideoWriter(OutputKind kind);

// Encodes RGB rows (3 bytes a pixel, no padding) as PNG bytes, for the
// overlay picture that the tool draws in RGB.
bool EncodeRgbPng(const uint8_t* rgb, int width, int height, std::string* bytes, std::string* error);
// A picture as full-range RGB rows.
bool PictureToRgb(const Picture& picture, std::vector<uint8_t>* rgb, std::string* error);
// Writes bytes to a file through a temporary name.
bool WriteWholeFile(const std::string& path, const std::string& bytes, bool overwrite, std::string* error);

#endif
