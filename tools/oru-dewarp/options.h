// The command line of oru-dewarp: what the user asked for, parsed and checked.
#ifndef ORU_DEWARP_OPTIONS_H
#define ORU_DEWARP_OPTIONS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "OruFishEye.h"
#include "host_settings.h"

// Angles of one view as the interface takes them (SetViewAngles).
struct ViewAngles {
  bool given = false;
  float pan = 0.0f;
  float tilt = 0.0f;
  float zoom = 1.0f;
};

enum class OpenCLChoice { Default, On, Off };
enum class PixelChoice { Auto, YUV420, NV12 };

struct ToolOptions {
  // What to do.
  bool help = false;
  bool version = false;
  bool listDevices = false;
  std::string demoDir;     // --demo DIR: dewarp the built-in sample into DIR
  bool sampleInput = false; // --sample: the built-in sample is the input
  std::string writeSample; // --write-sample FILE: write the fisheye sample itself

  // Input and output.
  std::string input;  // file, pattern, URL, or "-" for y4m on standard input
  std::string output; // video file, .png, pattern.png, .y4m, or "-" for y4m on standard output
  bool overwrite = true;
  std::string codec;  // encoder name; empty: H.264 when present, else a lossless codec
  int crf = 18;       // quality of the H.264 encoder
  std::string preset = "medium"; // speed of the H.264 encoder (x264's preset names)
  int outWidth = 0;   // 0: chosen from the input
  int outHeight = 0;
  int64_t startFrame = 0;
  int64_t frameCount = -1; // -1: all
  PixelChoice pixels = PixelChoice::Auto;
  std::string container; // --container: FFmpeg's muxer name for the output
  std::string overlay;   // --overlay FILE.png: the first frame with the lens and the views drawn on it
  int threads = 0;       // --threads: 0 lets FFmpeg and the tool choose
  bool strict = false;   // --strict: a damaged packet ends the run with an error

  // Engine settings.
  LayoutMode layout = static_cast<LayoutMode>(host_kit::kDefaultLayout);
  MountMode mount = static_cast<MountMode>(host_kit::kDefaultMount);
  int projection = 0;  // 1..5, 0: the layout's default
  int lensFov = 0;     // 1..359 degrees, 0: the library's default (180)
  std::string lensText;   // --lens MODEL as given; empty: the library's (equidistant, or the calibration's)
  OruLensModel lens = {}; // its record (a table file read when the option is read)
  int quality = host_kit::kDefaultQuality; // 0..5
  ViewAngles views[4];
  std::string calibrationText;
  std::string calibrationFile;
  bool ellipseGiven = false;
  float ellipse[5] = {0, 0, 0, 0, 0};
  bool circleGiven = false;     // --circle: the lens circle in frame pixels,
  float circle[3] = {0, 0, 0};  // turned into an ellipse once the frame size is known
  std::string saveCalibration;
  bool printCalibration = false;
  OpenCLChoice openCL = OpenCLChoice::Default;
  std::string device; // label or index
  std::string libraryPath;

  // Messages.
  bool quiet = false;
  bool verbose = false; // FFmpeg's own warnings and errors, and the library's debug lines, too
  bool progress = true;
  std::string timeline; // --timeline FILE: when the run's stages began and ended
};

// The sections of --help that the options fall in, in the order shown.
enum class OptionSection { Views, Processing, Calibration, Frames, Demo, Other };

// One option of the command line: long and one-letter name, the value it
// takes (its name in the help; null for a switch), what it does to the
// options, and its help (lines; null: described with the row before).
struct OptionRow {
  const char* longName;
  char shortName;
  const char* argument;
  OptionSection section;
  bool (*apply)(const char* name, const std::string& value, ToolOptions* options, std::string* error);
  const char* help;
};

// Every option, in the order --help shows them.
const OptionRow* OptionTable(size_t* count);

// Parses argv into options. On a bad command line returns false with a
// message that names the option, the value and what is accepted.
bool ParseOptions(int argc, char** argv, ToolOptions* options, std::string* error);

// The lowest OruLogLevel of the library's lines the tool shows: every line
// with -v (also beside --quiet), errors with --quiet, else warnings.
int32_t LibraryLogLevel(const ToolOptions& options);

// Names of the values, for messages and the summary.
const char* LayoutName(LayoutMode layout);
const char* MountName(MountMode mount);
const char* ProjectionName(int projection); // 1..5, else "default"

#endif
