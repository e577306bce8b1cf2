/*
 * Sorts an output name into a kind, checks early that it can be written and makes the writer for
 * it. Names that count as URLs, and "-", skip the temporary-file steps that ordinary files go
 * through.
 */
#include "frame_writer.h"

#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "output_file.h"

bool IsUrl(const std::string& name) {
  if (name == "-" || name.find("://") == std::string::npos) return false;
  const char* protocol = avio_find_protocol_name(name.c_str());
  return protocol == nullptr || std::strcmp(protocol, "file") != 0;
}

bool SequenceFileName(const std::string& pattern, int64_t number, std::string* name) {
  // The extra 64 bytes leave room for the digits: "a%d_b%03d" with number 7 becomes "a7_b007".
  std::vector<char> buffer(pattern.size() + 64);
  if (av_get_frame_filename2(buffer.data(), static_cast<int>(buffer.size()), pattern.c_str(), static_cast<int>(number),
                             AV_FRAME_FILENAME_FLAGS_MULTIPLE) < 0) {
    return false;
  }
  *name = buffer.data();
  return true;
}

OutputKind KindOfOutput(const std::string& name, const std::string& container) {
  // A container given by the user overrides the name's extension.
  if (!container.empty()) return container == "yuv4mpegpipe" ? OutputKind::Y4m : OutputKind::Video;
  if (name == "-" || (!IsUrl(name) && av_match_ext(name.c_str(), "y4m"))) return OutputKind::Y4m;
  if (!IsUrl(name) && av_match_ext(name.c_str(), "png")) {
    std::string first;
    // Trying number 1 shows whether the name is a pattern: "view_%04d.png" is, "view.png" is not.
    return SequenceFileName(name, 1, &first) ? OutputKind::PngSequence : OutputKind::Png;
  }
  return OutputKind::Video;
}

std::unique_ptr<FrameWriter> MakeFrameWriter(OutputKind kind) {
  switch (kind) {
  case OutputKind::Video:
  case OutputKind::Png:
  case OutputKind::PngSequence:
  case OutputKind::Y4m: return MakeVideoWriter(kind);
  }
  return nullptr;
}

bool CheckOutput(const OutputSettings& settings, OutputKind kind, std::string* error) {
  if (settings.name == "-" || IsUrl(settings.name)) return kind != OutputKind::Video || CheckVideoOutput(settings, error);
  // A pattern is no file name itself, so a neighbouring name tests the folder. The probe is never
  // committed.
  OutputFile probe(kind == OutputKind::PngSequence ? settings.name + ".check" : settings.name, settings.overwrite);
  if (!probe.Prepare(error)) return false;
  return kind != OutputKind::Video || CheckVideoOutput(settings, error);
}

bool WriteWholeFile(const std::string& path, const std::string& bytes, bool overwrite, std::string* error) {
  OutputFile file(path, overwrite);
  if (!file.Prepare(error)) return false;
  FILE* stream = std::fopen(file.temporaryPath().c_str(), "wb");
  if (stream == nullptr) {
    *error = "cannot create '" + path + "': check the folder's permissions";
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
  // fclose stands first so that it runs even after a failed write; it also reports errors from
  // flushing buffered bytes.
  ok = std::fclose(stream) == 0 && ok;
  if (!ok) {
    *error = "cannot write '" + path + "': is the disk full?";
    return false;
  }
  return file.Commit(error);
}
