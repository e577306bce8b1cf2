// Where the dewarped frames go: a video file, one PNG picture, a numbered
// PNG sequence, or a y4m stream (a file or standard output).
#ifndef ORU_DEWARP_FRAME_WRITER_H
#define ORU_DEWARP_FRAME_WRITER_H

#include <memory>
#include <string>

#include "picture.h"

struct OutputSettings {
  std::string name;  // the output name as the user gave it
  std::string codec; // encoder name for video files; empty: the default choice
  int crf = 18;
  int rateNum = 25;
  int rateDen = 1;
  bool overwrite = true;
};

enum class OutputKind { Video, Png, PngSequence, Y4m };

// The kind of output a name asks for: "-" and .y4m are y4m, a .png name
// with a %d-style number pattern is a sequence, another .png one picture,
// anything else a video file whose container FFmpeg picks from the name.
OutputKind KindOfOutput(const std::string& name);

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

// One writer each (in their own files).
std::unique_ptr<FrameWriter> MakeVideoWriter();
std::unique_ptr<FrameWriter> MakePngWriter(bool sequence);
std::unique_ptr<FrameWriter> MakeY4mWriter();

// Encodes one picture as PNG bytes (RGB), for the PNG writer and the demo.
bool EncodePng(const Picture& picture, std::string* bytes, std::string* error);
// Writes bytes to a file through a temporary name.
bool WriteWholeFile(const std::string& path, const std::string& bytes, bool overwrite, std::string* error);

#endif
