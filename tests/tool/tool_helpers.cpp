/*
 * Runs programs through the shell, reads back the files they write, and dewarps frames directly
 * through the library for comparison. One DewarpCase drives both sides: ToolArguments turns it
 * into options and ReferenceDewarp into library calls, so the two must stay in step. Failures are
 * reported by the return value (exit code -1, a video without frames, false, an empty list), and
 * callers have to check it.
 */
#include "tool_helpers.h"

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/library_loader.h"

namespace {

// A file that cannot be opened gives an empty string, just like an empty file.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Chroma sides round up: 5x3 takes 15 + 2 * 3 * 2 = 27 bytes.
size_t FrameBytes(int w, int h) {
  return static_cast<size_t>(w) * h + 2 * static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2);
}

} // namespace

std::string Quote(const std::string& word) {
  std::string quoted = "'";
  // A quote cannot be escaped inside single quotes, so each one closes the word, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

RunResult RunShell(const std::string& command) {
  // A writable array, because mkdtemp puts the chosen name over the X characters.
  char pattern[] = "/tmp/oru-tool-test-XXXXXX";
  RunResult result;
  if (mkdtemp(pattern) == nullptr) return result;
  std::string dir = pattern;
  std::string out = dir + "/stdout", err = dir + "/stderr";
  // The parentheses make the redirections cover every command of a longer script, not just the
  // last.
  std::string line = "( " + command + " ) >" + Quote(out) + " 2>" + Quote(err);
  int status = std::system(line.c_str());
  // Without a normal exit there is no exit code to read, so the result is -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadAll(out);
  result.err = ReadAll(err);
  std::remove(out.c_str());
  std::remove(err.c_str());
  // rmdir removes only an empty folder, so both files go first.
  rmdir(dir.c_str());
  return result;
}

RunResult RunTool(const std::string& arguments) { return RunShell(Quote(ORU_TOOL_PATH) + " " + arguments); }

bool HaveFfmpeg() { return std::string(ORU_FFMPEG_PROGRAM).size() > 0 && access(ORU_FFMPEG_PROGRAM, X_OK) == 0; }

// -nostdin keeps ffmpeg from reading the test's input, and -y lets it replace existing files
// without asking.
std::string Ffmpeg() { return Quote(ORU_FFMPEG_PROGRAM) + " -nostdin -v error -y"; }

YuvVideo ReadY4m(const std::string& path) {
  YuvVideo video;
  std::string data = ReadAll(path);
  size_t end = data.find('\n');
  // The magic includes its trailing space, so the header's fields begin at offset 10.
  if (data.compare(0, 10, "YUV4MPEG2 ") != 0 || end == std::string::npos) return video;
  std::istringstream header(data.substr(10, end - 10));
  std::string token;
  while (header >> token) {
    if (token[0] == 'W') video.width = std::atoi(token.c_str() + 1);
    if (token[0] == 'H') video.height = std::atoi(token.c_str() + 1);
    // Only the prefix counts, so C420jpeg passes; a header without a C field is taken as 4:2:0.
    if (token[0] == 'C' && token.compare(0, 4, "C420") != 0) return YuvVideo();
  }
  size_t bytes = FrameBytes(video.width, video.height);
  size_t at = end + 1;
  while (at < data.size()) {
    size_t lineEnd = data.find('\n', at);
    // A FRAME line may carry parameters, so the pixels start after its newline. One cut or
    // malformed frame discards the whole video, so a test never compares a shortened one.
    if (lineEnd == std::string::npos || data.compare(at, 5, "FRAME") != 0 || lineEnd + 1 + bytes > data.size()) {
      return YuvVideo();
    }
    at = lineEnd + 1;
    video.frames.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + bytes));
    at += bytes;
  }
  return video;
}

YuvVideo DecodeWithFfmpeg(const std::string& path, const std::string& scratchDir) {
  std::string y4m = scratchDir + "/decoded.y4m";
  RunResult run = RunShell(Ffmpeg() + " -i " + Quote(path) + " -pix_fmt yuv420p -f yuv4mpegpipe " + Quote(y4m));
  if (run.exitCode != 0) return YuvVideo();
  YuvVideo video = ReadY4m(y4m);
  std::remove(y4m.c_str());
  return video;
}

bool ReadPngSize(const std::string& path, int* width, int* height) {
  std::string data = ReadAll(path);
  // 24 bytes reach just past the height: signature 8, chunk length 4, type 4, width 4, height 4.
  if (data.size() < 24 || data.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || data.compare(12, 4, "IHDR") != 0) return false;
  auto u32 = [&](size_t at) {
    // PNG numbers are big-endian: 00 00 01 40 is 320. The casts stop a signed char from spreading
    // its sign into the higher bytes.
    return static_cast<int>((static_cast<uint8_t>(data[at]) << 24) | (static_cast<uint8_t>(data[at + 1]) << 16) |
                            (static_cast<uint8_t>(data[at + 2]) << 8) | static_cast<uint8_t>(data[at + 3]));
  };
  *width = u32(16);
  *height = u32(20);
  return true;
}

std::string DewarpCase::ToolArguments() const {
  // Indexed by the enum's value, so the names must keep the enum's order.
  const char* layouts[] = {"single", "quad", "dual"};
  const char* mounts[] = {"wall", "ceiling", "floor"};
  std::string args = std::string("--opencl off --no-progress --layout ") + layouts[layout] + " --mount " + mounts[mount] +
                     " --quality " + std::to_string(quality) + " --size " + std::to_string(outWidth) + "x" +
                     std::to_string(outHeight);
  if (projection != 0) args += " --projection " + std::to_string(projection);
  int count = layout == LayoutQuad ? 4 : 1;
  for (int v = 0; v < count; ++v) {
    char view[96];
    // Views count from 1 on the command line; the default second view gives " --view 2:90,-40,1".
    std::snprintf(view, sizeof(view), " --view %d:%g,%g,%g", v + 1, views[v][0], views[v][1], views[v][2]);
    args += view;
  }
  if (ellipseGiven) {
    char text[160];
    // Nine significant digits bring a float back exactly, so the tool and the library can work
    // from the same ellipse: 0.45f prints as 0.449999988.
    std::snprintf(text, sizeof(text), " --ellipse %.9g,%.9g,%.9g,%.9g,%.9g", ellipse[0], ellipse[1], ellipse[2],
                  ellipse[3], ellipse[4]);
    args += text;
  }
  if (!lensText.empty()) args += " --lens " + Quote(lensText);
  return args;
}

YuvVideo ReferenceDewarp(const YuvVideo& input, const DewarpCase& c) {
  YuvVideo output;
  LoadedLibrary library;
  if (!library.ok()) return output;
  IOruFishEyeCore* core = library.Create();
  core->CreateInstance();
  core->SetLayoutMode(static_cast<uint32_t>(c.layout));
  core->SetMountMode(static_cast<uint32_t>(c.mount));
  if (c.projection != 0) core->SetProjectionType(c.projection);
  core->SetQualityLevel(static_cast<uint32_t>(c.quality));
  int count = c.layout == LayoutQuad ? 4 : 1;
  for (int v = 0; v < count; ++v) core->SetViewAngles(c.views[v][0], c.views[v][1], c.views[v][2], v + 1);
  if (c.ellipseGiven) core->SetCalibrationEllipse(c.ellipse[0], c.ellipse[1], c.ellipse[2], c.ellipse[3], c.ellipse[4]);
  if (c.lens.model >= 0) {
    // A copy, because the settings are const and the library writes its verdict into the record's
    // header. Anything but 1 means the lens was not accepted, and the result has no frames.
    OruLensModel lens = c.lens;
    const int32_t id = PropertyLensModel;
    core->SetProperty(&id, &lens);
    if (lens.header.result != 1) return output;
  }
  core->RequestOpenCL(false);
  output.width = c.outWidth;
  output.height = c.outHeight;
  // One core takes all frames in order, as a video. Each source is copied so that the caller's
  // frames stay untouched.
  for (const std::vector<uint8_t>& frame : input.frames) {
    std::vector<uint8_t> source = frame;
    FrameDesc desc = {input.width, input.height, ColorFormatYUV420, source.data(), nullptr};
    std::vector<uint8_t> dst(FrameBytes(c.outWidth, c.outHeight));
    core->ProcessFrame(&desc, static_cast<uint32_t>(c.outWidth), static_cast<uint32_t>(c.outHeight), ColorFormatYUV420,
                       dst.data(), 0);
    output.frames.push_back(dst);
  }
  core->ReleaseInstance();
  library.Delete(core);
  return output;
}

// Names come in readdir's order, which is unspecified, so callers sort them. A folder that cannot
// be opened looks empty.
std::vector<std::string> ListFolder(const std::string& dir) {
  std::vector<std::string> names;
  DIR* folder = opendir(dir.c_str());
  if (folder == nullptr) return names;
  while (dirent* entry = readdir(folder)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(folder);
  return names;
}

std::string FisheyeFilters(int width, int height) {
  // Clearing the lowest bit makes the diameter even, as halved chroma needs. For 320x240, 240 * 84
  // / 100 = 201 becomes 200, padded by 60 at the left and 20 at the top.
  const int d = (std::min(width, height) * 84 / 100) & ~1;
  const std::string inside = "lt(hypot(X-W/2+0.5,Y-H/2+0.5),W/2-0.5)";
  // The inner single quotes keep the expressions' commas from ending a filter, so a shell command
  // must wrap the whole chain in double quotes.
  return "v360=input=equirect:output=fisheye:h_fov=180:v_fov=180:w=" + std::to_string(d) + ":h=" + std::to_string(d) +
         ",format=yuv420p,geq=lum='if(" + inside + ",lum(X,Y),16)':cb='if(" + inside + ",cb(X,Y),128)':cr='if(" +
         inside + ",cr(X,Y),128)',pad=" + std::to_string(width) + ":" + std::to_string(height) + ":" +
         std::to_string((width - d) / 2) + ":" + std::to_string((height - d) / 2) + ":black";
}
