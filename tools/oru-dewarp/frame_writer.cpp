#include "frame_writer.h"

#include <cstdio>

#include "output_file.h"

namespace {

bool EndsWith(const std::string& text, const std::string& tail) {
  if (text.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    char c = text[text.size() - tail.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != tail[i]) return false;
  }
  return true;
}

bool HasNumberPattern(const std::string& name) {
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '%') continue;
    size_t j = i + 1;
    while (j < name.size() && name[j] >= '0' && name[j] <= '9') ++j;
    if (j < name.size() && name[j] == 'd') return true;
  }
  return false;
}

} // namespace

OutputKind KindOfOutput(const std::string& name) {
  if (name == "-" || EndsWith(name, ".y4m")) return OutputKind::Y4m;
  if (EndsWith(name, ".png")) return HasNumberPattern(name) ? OutputKind::PngSequence : OutputKind::Png;
  return OutputKind::Video;
}

std::unique_ptr<FrameWriter> MakeFrameWriter(OutputKind kind) {
  switch (kind) {
  case OutputKind::Video: return MakeVideoWriter();
  case OutputKind::Png: return MakePngWriter(false);
  case OutputKind::PngSequence: return MakePngWriter(true);
  case OutputKind::Y4m: return MakeY4mWriter();
  }
  return nullptr;
}

bool CheckOutput(const OutputSettings& settings, OutputKind kind, std::string* error) {
  if (settings.name == "-") return true;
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
  ok = std::fclose(stream) == 0 && ok;
  if (!ok) {
    *error = "cannot write '" + path + "': is the disk full?";
    return false;
  }
  return file.Commit(error);
}
