#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/parseutils.h>
}

namespace {

struct NamedValue {
  const char* name;
  int value;
};

const NamedValue kLayouts[] = {{"single", LayoutSingle}, {"quad", LayoutQuad}, {"dual", LayoutDualPerimeter}};
const NamedValue kMounts[] = {{"wall", MountWall}, {"ceiling", MountCeiling}, {"floor", MountFloor}};
const NamedValue kProjections[] = {{"rectilinear", ViewProjectionRectilinear},
                                   {"equirectangular", ViewProjectionEquirectangular},
                                   {"mercator", ViewProjectionMercator},
                                   {"miller", ViewProjectionMiller},
                                   {"panini", ViewProjectionPanini}};

template <size_t N>
std::string Choices(const NamedValue (&table)[N]) {
  std::string text;
  for (size_t i = 0; i < N; ++i) {
    if (i > 0) text += i + 1 == N ? " or " : ", ";
    text += table[i].name;
  }
  return text;
}

template <size_t N>
bool LookUp(const NamedValue (&table)[N], const std::string& text, int* value) {
  for (const NamedValue& entry : table) {
    if (text == entry.name) {
      *value = entry.value;
      return true;
    }
  }
  return false;
}

bool ParseInteger(const std::string& text, long long low, long long high, long long* value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long parsed = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

bool ParseFloat(const std::string& text, float* value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  float parsed = std::strtof(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(parsed)) return false;
  *value = parsed;
  return true;
}

// Splits "a,b,c" into its parts (empty parts kept).
std::vector<std::string> SplitList(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

// The option names that take a value, with their one-letter forms.
struct OptionSpec {
  const char* longName;
  char shortName;
  bool takesValue;
};

const OptionSpec kOptionSpecs[] = {
    {"help", 'h', false},          {"version", 0, false},          {"list-devices", 0, false},
    {"demo", 0, true},             {"sample", 0, false},           {"write-sample", 0, true},
    {"input", 'i', true},          {"output", 'o', true},          {"no-overwrite", 0, false},
    {"codec", 'c', true},          {"crf", 0, true},               {"size", 's', true},
    {"start", 0, true},            {"frames", 'n', true},          {"format", 0, true},
    {"layout", 'l', true},         {"mount", 'm', true},           {"projection", 'p', true},
    {"fov", 0, true},              {"quality", 'q', true},         {"view", 0, true},
    {"pan", 0, true},              {"tilt", 0, true},              {"zoom", 0, true},
    {"calibration", 0, true},      {"calibration-file", 0, true},  {"ellipse", 0, true},
    {"circle", 0, true},
    {"save-calibration", 0, true}, {"print-calibration", 0, false}, {"opencl", 0, true},
    {"device", 0, true},           {"library", 0, true},           {"quiet", 0, false},
    {"no-progress", 0, false},     {"verbose", 'v', false},        {"threads", 0, true},
    {"strict", 0, false},          {"overlay", 0, true},           {"container", 'f', true},
};

const OptionSpec* FindOption(const std::string& name, bool isShort) {
  for (const OptionSpec& option : kOptionSpecs) {
    if (isShort ? (option.shortName != 0 && name.size() == 1 && name[0] == option.shortName) : name == option.longName) {
      return &option;
    }
  }
  return nullptr;
}

std::string BadValue(const std::string& option, const std::string& value, const std::string& accepted) {
  return "bad value '" + value + "' for --" + option + ": expected " + accepted;
}

bool ApplyOption(const std::string& name, const std::string& value, ToolOptions* o, std::string* error) {
  long long number = 0;
  int choice = 0;
  if (name == "help") {
    o->help = true;
  } else if (name == "version") {
    o->version = true;
  } else if (name == "list-devices") {
    o->listDevices = true;
  } else if (name == "demo") {
    o->demoDir = value;
  } else if (name == "sample") {
    o->sampleInput = true;
  } else if (name == "write-sample") {
    o->writeSample = value;
  } else if (name == "input") {
    o->input = value;
  } else if (name == "output") {
    o->output = value;
  } else if (name == "no-overwrite") {
    o->overwrite = false;
  } else if (name == "codec") {
    o->codec = value;
  } else if (name == "crf") {
    if (!ParseInteger(value, 0, 51, &number)) {
      *error = BadValue(name, value, "a whole number from 0 (lossless) to 51");
      return false;
    }
    o->crf = static_cast<int>(number);
  } else if (name == "size") {
    int w = 0, h = 0;
    if (av_parse_video_size(&w, &h, value.c_str()) < 0 || w < 2 || h < 2 || w > 16384 || h > 16384 || w % 2 != 0 ||
        h % 2 != 0) {
      *error = BadValue(name, value,
                        "WIDTHxHEIGHT with even sizes from 2 to 16384, e.g. 1920x1080, or a name such as hd720 or hd1080");
      return false;
    }
    o->outWidth = w;
    o->outHeight = h;
  } else if (name == "start") {
    if (!ParseInteger(value, 0, INT64_MAX, &number)) {
      *error = BadValue(name, value, "the index of the first frame to dewarp (0 or more)");
      return false;
    }
    o->startFrame = number;
  } else if (name == "frames") {
    if (!ParseInteger(value, 1, INT64_MAX, &number)) {
      *error = BadValue(name, value, "the number of frames to dewarp (1 or more)");
      return false;
    }
    o->frameCount = number;
  } else if (name == "format") {
    if (value == "yuv420" || value == "yuv420p" || value == "i420") {
      o->pixels = PixelChoice::YUV420;
    } else if (value == "nv12") {
      o->pixels = PixelChoice::NV12;
    } else if (value == "auto") {
      o->pixels = PixelChoice::Auto;
    } else {
      *error = BadValue(name, value, "yuv420, nv12 or auto");
      return false;
    }
  } else if (name == "layout") {
    if (!LookUp(kLayouts, value, &choice)) {
      *error = BadValue(name, value, Choices(kLayouts));
      return false;
    }
    o->layout = static_cast<LayoutMode>(choice);
  } else if (name == "mount") {
    if (!LookUp(kMounts, value, &choice)) {
      *error = BadValue(name, value, Choices(kMounts));
      return false;
    }
    o->mount = static_cast<MountMode>(choice);
  } else if (name == "projection") {
    if (LookUp(kProjections, value, &choice)) {
      o->projection = choice;
    } else if (ParseInteger(value, 1, 5, &number)) {
      o->projection = static_cast<int>(number);
    } else {
      *error = BadValue(name, value, Choices(kProjections) + " (or 1 to 5)");
      return false;
    }
  } else if (name == "fov") {
    if (!ParseInteger(value, 1, 359, &number)) {
      *error = BadValue(name, value, "the lens field of view in whole degrees, 1 to 359");
      return false;
    }
    o->lensFov = static_cast<int>(number);
  } else if (name == "quality") {
    if (!ParseInteger(value, 0, 5, &number)) {
      *error = BadValue(name, value, "a quality level from 0 to 5");
      return false;
    }
    o->quality = static_cast<int>(number);
  } else if (name == "view") {
    // N:PAN,TILT,ZOOM
    size_t colon = value.find(':');
    std::vector<std::string> parts =
        colon == std::string::npos ? std::vector<std::string>() : SplitList(value.substr(colon + 1), ',');
    ViewAngles angles;
    angles.given = true;
    if (colon == std::string::npos || !ParseInteger(value.substr(0, colon), 1, 4, &number) || parts.size() != 3 ||
        !ParseFloat(parts[0], &angles.pan) || !ParseFloat(parts[1], &angles.tilt) ||
        !ParseFloat(parts[2], &angles.zoom)) {
      *error = BadValue(name, value, "VIEW:PAN,TILT,ZOOM with VIEW 1 to 4 and angles in degrees, e.g. 2:90,-40,10");
      return false;
    }
    o->views[number - 1] = angles;
  } else if (name == "pan" || name == "tilt" || name == "zoom") {
    float angle = 0;
    if (!ParseFloat(value, &angle)) {
      *error = BadValue(name, value, "an angle in degrees");
      return false;
    }
    ViewAngles& first = o->views[0];
    first.given = true;
    (name == "pan" ? first.pan : name == "tilt" ? first.tilt : first.zoom) = angle;
  } else if (name == "calibration") {
    if (value.empty()) {
      *error = BadValue(name, value, "a calibration text such as \"FOV=180; EllipseCenterX=0.5; ...\"");
      return false;
    }
    o->calibrationText = value;
  } else if (name == "calibration-file") {
    o->calibrationFile = value;
  } else if (name == "ellipse") {
    std::vector<std::string> parts = SplitList(value, ',');
    bool ok = parts.size() == 4 || parts.size() == 5;
    for (size_t i = 0; ok && i < parts.size(); ++i) ok = ParseFloat(parts[i], &o->ellipse[i]);
    if (!ok || o->ellipse[2] <= 0 || o->ellipse[3] <= 0) {
      *error = BadValue(name, value,
                        "CX,CY,RX,RY[,ANGLE]: centre and radii as fractions of the frame width and height "
                        "(radii above 0), angle in radians, e.g. 0.5,0.5,0.45,0.6");
      return false;
    }
    if (parts.size() == 4) o->ellipse[4] = 0;
    o->ellipseGiven = true;
  } else if (name == "circle") {
    std::vector<std::string> parts = SplitList(value, ',');
    bool ok = parts.size() == 3;
    for (size_t i = 0; ok && i < parts.size(); ++i) ok = ParseFloat(parts[i], &o->circle[i]);
    if (!ok || o->circle[2] <= 0) {
      *error = BadValue(name, value,
                        "X,Y,R: the lens circle's centre and radius in pixels of the frame (radius above 0), "
                        "e.g. 1136,852,754");
      return false;
    }
    o->circleGiven = true;
  } else if (name == "save-calibration") {
    o->saveCalibration = value;
  } else if (name == "print-calibration") {
    o->printCalibration = true;
  } else if (name == "opencl") {
    if (value == "on" || value == "1" || value == "yes") {
      o->openCL = OpenCLChoice::On;
    } else if (value == "off" || value == "0" || value == "no") {
      o->openCL = OpenCLChoice::Off;
    } else {
      *error = BadValue(name, value, "on or off");
      return false;
    }
  } else if (name == "device") {
    if (value.empty()) {
      *error = BadValue(name, value, "a device label or index as --list-devices prints them");
      return false;
    }
    o->device = value;
  } else if (name == "library") {
    o->libraryPath = value;
  } else if (name == "quiet") {
    o->quiet = true;
    o->progress = false;
  } else if (name == "verbose") {
    o->verbose = true;
  } else if (name == "threads") {
    if (!ParseInteger(value, 0, 256, &number)) {
      *error = BadValue(name, value, "the number of threads, 1 to 256 (0: one per processor core)");
      return false;
    }
    o->threads = static_cast<int>(number);
  } else if (name == "strict") {
    o->strict = true;
  } else if (name == "overlay") {
    if (!av_match_ext(value.c_str(), "png")) {
      *error = BadValue(name, value, "a picture name ending in .png");
      return false;
    }
    o->overlay = value;
  } else if (name == "container") {
    if (av_guess_format(value.c_str(), nullptr, nullptr) == nullptr) {
      *error = BadValue(name, value, "a container by FFmpeg's name ('ffmpeg -muxers' lists them), e.g. mpegts");
      return false;
    }
    o->container = value;
  } else if (name == "no-progress") {
    o->progress = false;
  }
  return true;
}

} // namespace

bool ParseOptions(int argc, char** argv, ToolOptions* options, std::string* error) {
  std::vector<std::string> positional;
  bool onlyPositional = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (onlyPositional || arg == "-" || arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyPositional = true;
      continue;
    }
    bool isLong = arg[1] == '-';
    std::string name = isLong ? arg.substr(2) : arg.substr(1);
    std::string value;
    bool inlineValue = false;
    if (isLong) {
      size_t equals = name.find('=');
      if (equals != std::string::npos) {
        value = name.substr(equals + 1);
        name = name.substr(0, equals);
        inlineValue = true;
      }
    } else if (name.size() > 1) {
      value = name.substr(1);
      name = name.substr(0, 1);
      inlineValue = true;
    }
    const OptionSpec* option = FindOption(name, !isLong);
    if (option == nullptr) {
      *error = "unknown option '" + arg + "': see oru-dewarp --help for the options";
      return false;
    }
    if (option->takesValue && !inlineValue) {
      if (i + 1 >= argc) {
        *error = std::string("option --") + option->longName + " needs a value: see oru-dewarp --help";
        return false;
      }
      value = argv[++i];
    } else if (!option->takesValue && inlineValue) {
      *error = std::string("option --") + option->longName + " takes no value";
      return false;
    }
    if (!ApplyOption(option->longName, value, options, error)) return false;
  }
  for (const std::string& arg : positional) {
    if (options->input.empty() && !options->sampleInput) {
      options->input = arg;
    } else if (options->output.empty()) {
      options->output = arg;
    } else {
      *error = "unexpected argument '" + arg + "': give one input and one output";
      return false;
    }
  }
  if (options->help || options->version || options->listDevices || !options->demoDir.empty() ||
      !options->writeSample.empty()) {
    return true;
  }
  if (options->input.empty() && !options->sampleInput) {
    *error = "no input: give a video, picture or stream (or --sample, or --demo DIR); see oru-dewarp --help";
    return false;
  }
  if (options->output.empty()) {
    *error = "no output: give a file name (.mp4, .mkv, .png, .y4m) or - for y4m on standard output";
    return false;
  }
  if (!options->calibrationText.empty() + !options->calibrationFile.empty() + options->ellipseGiven +
          options->circleGiven > 1) {
    *error = "give only one of --calibration, --calibration-file, --ellipse and --circle";
    return false;
  }
  return true;
}

const char* LayoutName(LayoutMode layout) {
  for (const NamedValue& entry : kLayouts) {
    if (entry.value == layout) return entry.name;
  }
  return "unknown";
}

const char* MountName(MountMode mount) {
  for (const NamedValue& entry : kMounts) {
    if (entry.value == mount) return entry.name;
  }
  return "unknown";
}

const char* ProjectionName(int projection) {
  for (const NamedValue& entry : kProjections) {
    if (entry.value == projection) return entry.name;
  }
  return "default";
}
