// Helpers of the oru-dewarp tests: running programs, reading y4m and PNG
// files, and dewarping frames through the library as the reference.
#ifndef ORU_TESTS_TOOL_TOOL_HELPERS_H
#define ORU_TESTS_TOOL_TOOL_HELPERS_H

#include <cstdint>
#include <string>
#include <vector>

#include "OruFishEye.h"

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs a shell command line; standard output and error are captured.
RunResult RunShell(const std::string& command);
// Runs the tool with the given arguments (already quoted where needed).
RunResult RunTool(const std::string& arguments);
// Single-quotes a word for the shell.
std::string Quote(const std::string& word);

bool HaveFfmpeg();
std::string Ffmpeg(); // the quoted program path

// The ffmpeg filters that make a width x height fisheye frame of an
// equirectangular input: FFmpeg's v360 renders the 180-degree lens in a
// circle of about 0.42 x the smaller side, centred, on a black surround (as
// cameras deliver it, so that the lens can be detected).
std::string FisheyeFilters(int width, int height);

// A planar YUV 4:2:0 video, each frame width * height + 2 * ceil(w/2) * ceil(h/2) bytes.
struct YuvVideo {
  int width = 0;
  int height = 0;
  std::vector<std::vector<uint8_t>> frames;
};

// Reads a y4m file (4:2:0 only); empty video on failure.
YuvVideo ReadY4m(const std::string& path);
// Decodes any video file with the ffmpeg program into planar 4:2:0 frames.
YuvVideo DecodeWithFfmpeg(const std::string& path, const std::string& scratchDir);

// Width and height from a PNG file's header; false when it is not a PNG.
bool ReadPngSize(const std::string& path, int* width, int* height);

// The settings a test hands both to the tool and to the library.
struct DewarpCase {
  LayoutMode layout = LayoutSingle;
  MountMode mount = MountCeiling;
  int projection = 0; // 0: default
  int quality = 5;
  int outWidth = 96;
  int outHeight = 64;
  // pan, tilt, zoom per view (used views only)
  float views[4][3] = {{0, -40, 1}, {90, -40, 1}, {180, -40, 1}, {270, -40, 1}};
  bool ellipseGiven = false;
  float ellipse[5] = {0, 0, 0, 0, 0};
  // The lens model: the tool's --lens text, and the record the library
  // gets for it through PropertyLensModel (model -1: neither).
  std::string lensText;
  OruLensModel lens = {{sizeof(OruLensModel), 0}, -1, 0, {}, {}, {}};

  // The same settings as tool options (OpenCL off, no progress).
  std::string ToolArguments() const;
};

// Dewarps every frame through the library's interface.
YuvVideo ReferenceDewarp(const YuvVideo& input, const DewarpCase& settings);

// Names in a folder (without . and ..).
std::vector<std::string> ListFolder(const std::string& dir);

#endif
