/*
 * Turns the command line into a ToolOptions and gives names to the values in it. The table
 * kOptionRows drives the parsing: ParseOptions splits an argument into name and value, FindOption
 * finds the row, and the row's apply function checks and stores the value. A refused value puts a
 * message in error and ends the parsing, which leaves the options partly filled. Rules that span
 * several options are checked after the last argument. OptionTable hands the same rows to other
 * code, and the name functions read the tables that the parser reads.
 */
#include "options.h"

#include "host_names.h"
#include "lens_option.h"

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

using host_kit::NamedValue;

// References, not copies: auto& keeps the array type, from which Choices, LookUp and Choice deduce
// the number of entries. A plain auto would decay to a pointer and no longer match them.
const auto& kLayouts = host_kit::kLayoutNames;
const auto& kMounts = host_kit::kMountNames;
const auto& kProjections = host_kit::kProjectionNames;
// x264's speed presets, fastest first (the value is the index).
const NamedValue kPresets[] = {{"ultrafast", 0}, {"superfast", 1}, {"veryfast", 2}, {"faster", 3},  {"fast", 4},
                               {"medium", 5},    {"slow", 6},      {"slower", 7},   {"veryslow", 8}, {"placebo", 9}};

// Joins the names of a table for a message, with commas between them and "or" before the last: the
// entries a, b and c give "a, b or c", a single entry just its name.
template <size_t N>
std::string Choices(const NamedValue (&table)[N]) {
  std::string text;
  for (size_t i = 0; i < N; ++i) {
    if (i > 0) text += i + 1 == N ? " or " : ", ";
    text += table[i].name;
  }
  return text;
}

// Finds text among a table's names by exact comparison, so upper and lower case differ. On a miss
// it leaves *value as it was and returns false, which lets the projection option go on to try a
// number.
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

// Accepts a whole decimal number from low to high, both included. The text must be used up to its
// end, so "12x" and "1.5" fail, and *value is written only on success.
bool ParseInteger(const std::string& text, long long low, long long high, long long* value) {
  // strtoll turns an empty text into 0 with end at the closing null, which would pass the test
  // below whenever 0 is in range.
  if (text.empty()) return false;
  // strtoll reports overflow through errno and does not clear it on success, so a value left by an
  // earlier call would refuse a good number.
  errno = 0;
  char* end = nullptr;
  long long parsed = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

// Works as ParseInteger does but without a range; callers test limits of their own, such as radii
// above 0. strtof reads "inf" and "nan" as numbers without setting errno, so isfinite has to
// refuse them.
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
    // Without a further separator the rest of the text is the last part, so there is one part more
    // than there are separators: "90,-40,10" gives three parts and an empty text gives one empty
    // part. "1," ends in an empty part, which ParseFloat then refuses.
    size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

// The option appears by its long name even when the user typed the short one, since ParseOptions
// passes longName to the apply functions.
std::string BadValue(const std::string& option, const std::string& value, const std::string& accepted) {
  return "bad value '" + value + "' for --" + option + ": expected " + accepted;
}

using Apply = bool (*)(const char* name, const std::string& value, ToolOptions* o, std::string* error);

// Adds the error message to ParseInteger. The limits are numbers but accepted is only text, so a
// change of range needs both the limits and the wording changed.
bool Integer(const char* name, const std::string& value, long long low, long long high, const char* accepted,
             long long* number, std::string* error) {
  if (ParseInteger(value, low, high, number)) return true;
  *error = BadValue(name, value, accepted);
  return false;
}

// Looks a name up and, on a miss, lists the table's own names in the message, so a new table entry
// shows up there by itself.
template <size_t N>
bool Choice(const char* name, const std::string& value, const NamedValue (&table)[N], int* choice, std::string* error) {
  if (LookUp(table, value, choice)) return true;
  *error = BadValue(name, value, Choices(table));
  return false;
}

bool ParseView(const char* name, const std::string& value, ToolOptions* o, std::string* error) {
  // N:PAN,TILT,ZOOM
  size_t colon = value.find(':');
  std::vector<std::string> parts =
      colon == std::string::npos ? std::vector<std::string>() : SplitList(value.substr(colon + 1), ',');
  // Filled apart from the options, so a text that fails halfway, such as "2:90,x,10", leaves the
  // stored view untouched.
  ViewAngles angles;
  angles.given = true;
  long long number = 0;
  // The order of these tests matters: the text before the colon is cut out only when there is a
  // colon, and parts[0] to parts[2] are read only once the size is known to be 3.
  if (colon == std::string::npos || !ParseInteger(value.substr(0, colon), 1, 4, &number) || parts.size() != 3 ||
      !ParseFloat(parts[0], &angles.pan) || !ParseFloat(parts[1], &angles.tilt) || !ParseFloat(parts[2], &angles.zoom)) {
    *error = BadValue(name, value, "VIEW:PAN,TILT,ZOOM with VIEW 1 to 4 and angles in degrees, e.g. 2:90,-40,10");
    return false;
  }
  // Views count from 1 on the command line and from 0 here: "2:90,-40,10" puts pan 90, tilt -40
  // and zoom 10 into views[1]. The whole entry is replaced, so a --view for view 1 drops an
  // earlier --pan, while a --pan after it changes the pan alone.
  o->views[number - 1] = angles;
  return true;
}

// Serves --pan, --tilt and --zoom. Only the named angle of view 1 changes, so the three can be
// given in any order without disturbing each other.
bool ParseFirstViewAngle(const char* name, const std::string& value, ToolOptions* o, std::string* error) {
  float angle = 0;
  if (!ParseFloat(value, &angle)) {
    *error = BadValue(name, value, "an angle in degrees");
    return false;
  }
  ViewAngles& first = o->views[0];
  first.given = true;
  // The row's long name selects the angle. Any name other than pan or tilt sets the zoom, so a
  // further row that uses this function needs a case of its own.
  const std::string which = name;
  (which == "pan" ? first.pan : which == "tilt" ? first.tilt : first.zoom) = angle;
  return true;
}

bool ParseEllipse(const char* name, const std::string& value, ToolOptions* o, std::string* error) {
  std::vector<std::string> parts = SplitList(value, ',');
  // Checked before the loop, so the index stays within the five numbers of o->ellipse: with six
  // parts ok is false at once and nothing is written.
  bool ok = parts.size() == 4 || parts.size() == 5;
  // The numbers go straight into the options and the first bad one ends the loop. A refused value
  // can therefore leave some of them changed, but it does not set ellipseGiven, and ParseOptions
  // ends with the error.
  for (size_t i = 0; ok && i < parts.size(); ++i) ok = ParseFloat(parts[i], &o->ellipse[i]);
  if (!ok || o->ellipse[2] <= 0 || o->ellipse[3] <= 0) {
    *error = BadValue(name, value,
                      "CX,CY,RX,RY[,ANGLE]: centre and radii as fractions of the frame width and height "
                      "(radii above 0), angle in radians, e.g. 0.5,0.5,0.45,0.6");
    return false;
  }
  // Clears the angle that an earlier --ellipse with five numbers may have set, since the last one
  // given counts as a whole.
  if (parts.size() == 4) o->ellipse[4] = 0;
  o->ellipseGiven = true;
  return true;
}

// The circle is kept in pixels, because the frame size is not known while the command line is
// read. Only the radius has a limit here; the centre may be any pair of finite numbers, even
// outside the frame.
bool ParseCircle(const char* name, const std::string& value, ToolOptions* o, std::string* error) {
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
  return true;
}

bool ParseSize(const char* name, const std::string& value, ToolOptions* o, std::string* error) {
  int w = 0, h = 0;
  // av_parse_video_size reads both "1920x1080" and names such as hd720, which gives 1280 by 720.
  // The limits are tested on its result, so they hold for names as well. Sizes must be even
  // because the output is YUV 4:2:0, whose chroma has half the luma's width and height.
  if (av_parse_video_size(&w, &h, value.c_str()) < 0 || w < 2 || h < 2 || w > 16384 || h > 16384 || w % 2 != 0 ||
      h % 2 != 0) {
    *error = BadValue(name, value,
                      "WIDTHxHEIGHT with even sizes from 2 to 16384, e.g. 1920x1080, or a name such as hd720 or hd1080");
    return false;
  }
  o->outWidth = w;
  o->outHeight = h;
  return true;
}

bool ParseFormat(const char* name, const std::string& value, ToolOptions* o, std::string* error) {
  // The tool writes YUV only: the packed names of the hosts are refused.
  const NamedValue* format = host_kit::FindName(host_kit::kFormatNames, value.c_str());
  // A name that is in the table but stands for another format fails both tests by value and ends
  // in the error. "auto" is compared as text, as it is a choice of the tool and not a format.
  if (format != nullptr && format->value == ColorFormatYUV420) {
    o->pixels = PixelChoice::YUV420;
  } else if (format != nullptr && format->value == ColorFormatNV12) {
    o->pixels = PixelChoice::NV12;
  } else if (value == "auto") {
    o->pixels = PixelChoice::Auto;
  } else {
    *error = BadValue(name, value, "yuv420, nv12 or auto");
    return false;
  }
  return true;
}

bool ParseOpenCL(const char* name, const std::string& value, ToolOptions* o, std::string* error) {
  // The comparison is exact, so "ON" is refused. Either answer replaces Default, after which
  // OpenCLChoiceOpen no longer leaves the choice to the device survey.
  if (value == "on" || value == "1" || value == "yes") {
    o->openCL = OpenCLChoice::On;
  } else if (value == "off" || value == "0" || value == "no") {
    o->openCL = OpenCLChoice::Off;
  } else {
    *error = BadValue(name, value, "on or off");
    return false;
  }
  return true;
}

// For options whose value is stored as plain text. An empty value is refused because an empty
// string in the options means that the option was not given, as OpenCLChoiceOpen takes it for the
// device.
bool NotEmpty(const char* name, const std::string& value, const char* accepted, std::string* target, std::string* error) {
  if (value.empty()) {
    *error = BadValue(name, value, accepted);
    return false;
  }
  *target = value;
  return true;
}

// One row per option: its names, its value, what it does to the options,
// and its help. The parser and --help are both made from this table.
const OptionRow kOptionRows[] = {
    // Layout and views.
    {"layout", 'l', "single|quad|dual", OptionSection::Views,
     [](const char* n, const std::string& v, ToolOptions* o, std::string* e) {
       // The functions in this table capture nothing, which lets them convert to the plain pointer
       // type Apply; whatever they need must come through the parameters. The number found is cast
       // to LayoutMode, so the entries of kLayouts must carry that enum's values.
       int c = 0;
       if (!Choice(n, v, kLayouts, &c, e)) return false;
       o->layout = static_cast<LayoutMode>(c);
       return true;
     },
     "single: one view filling the output; quad: four views in a 2 x 2\n"
     "grid (view 1 top left, 2 top right, 3 bottom left, 4 bottom right);\n"
     "dual: the lens circle as two stacked 180-degree panorama bands.\n"
     "Default: dual."},
    {"mount", 'm', "ceiling|floor|wall", OptionSection::Views,
     [](const char* n, const std::string& v, ToolOptions* o, std::string* e) {
       int c = 0;
       if (!Choice(n, v, kMounts, &c, e)) return false;
       o->mount = static_cast<MountMode>(c);
       return true;
     },
     "How the camera is mounted: ceiling (lens looking down), floor (lens\n"
     "looking up), wall (lens axis horizontal). Default: ceiling."},
    {"projection", 'p', "rectilinear|equirectangular|mercator|miller|panini", OptionSection::Views,
     [](const char* n, const std::string& v, ToolOptions* o, std::string* e) {
       int c = 0;
       long long number = 0;
       // The name is tried first, then a number from 1 to 5, which is stored as it stands: for "3"
       // LookUp finds no name and ParseInteger supplies 3. Only when both fail does the message
       // list the names with the numbers added.
       if (LookUp(kProjections, v, &c)) {
         o->projection = c;
       } else if (ParseInteger(v, 1, 5, &number)) {
         o->projection = static_cast<int>(number);
       } else {
         *e = BadValue(n, v, Choices(kProjections) + " (or 1 to 5)");
         return false;
       }
       return true;
     },
     "Projection of the views (or 1 to 5). Default: rectilinear for the\n"
     "single and quad layouts, Panini for dual (which keeps Panini when\n"
     "rectilinear is asked for)."},
    {"view", 0, "N:PAN,TILT,ZOOM", OptionSection::Views, ParseView,
     "Angles of view N (1 to 4) in degrees, as the library takes them.\n"
     "Ceiling and floor: PAN turns about the lens axis (full circle; pan 0\n"
     "of a ceiling view looks towards the top of the fisheye picture, of a\n"
     "floor view towards its bottom; a growing pan turns a ceiling view to\n"
     "the left, a floor view to the right), TILT leans away from the axis\n"
     "(ceiling: 0 or below, floor: 0 or above). Wall: PAN is horizontal,\n"
     "positive to the left; TILT vertical, positive downwards. The view's\n"
     "field of view is 90 - ZOOM degrees. The library clamps the angles to\n"
     "what the lens can show. In the dual layout only PAN of view 1\n"
     "counts: it turns the panorama.\n"
     "Defaults: single: towards the top of the fisheye picture, 45 degrees\n"
     "from the axis (wall: straight ahead); quad: the same and then a\n"
     "quarter turn to the right for each next view (ceiling: pans 0, -90,\n"
     "-180, -270; floor: 180, 270, 0, 90), wall: up-left, up-right,\n"
     "down-left, down-right (pan 40 or -40, tilt -20 or 20); dual: pan 0.\n"
     "ZOOM defaults to 1."},
    {"pan", 0, "DEG", OptionSection::Views, ParseFirstViewAngle, "The same for view 1."},
    {"tilt", 0, "DEG", OptionSection::Views, ParseFirstViewAngle, nullptr},
    {"zoom", 0, "DEG", OptionSection::Views, ParseFirstViewAngle, nullptr},
    {"fov", 0, "DEG", OptionSection::Views,
     [](const char* n, const std::string& v, ToolOptions* o, std::string* e) {
       long long x = 0;
       // Integer delivers a long long for every row that uses it; the range of 1 to 359 is what
       // keeps the cast to int below from losing anything.
       if (!Integer(n, v, 1, 359, "the lens field of view in whole degrees, 1 to 359", &x, e)) return false;
       o->lensFov = static_cast<int>(x);
       return true;
     },
     "Field of view of the fisheye lens, 1 to 359. Default: 180."},
    {"lens", 0, "MODEL", OptionSection::Views,
     [](const char*, const std::string& v, ToolOptions* o, std::string* e) {
       // ParseLensOption is given the error string and reports through it, so BadValue is not used
       // here. The text is kept beside the parsed model, and only once it has been accepted.
       if (!host_lens::ParseLensOption(v, &o->lens, e)) return false;
       o->lensText = v;
       return true;
     },
     "How the angle theta from the lens axis maps to the distance r from\n"
     "the circle's centre (R its radius): equidistant (r/R = theta /\n"
     "(fov/2), the default), equisolid (sin(theta/2) / sin(fov/4)),\n"
     "stereographic (tan(theta/2) / tan(fov/4)), orthographic (sin(theta)\n"
     "/ sin(fov/2)), poly:c1,c2,... (r/R = c1 theta + c2 theta^2 + ...,\n"
     "theta in radians, up to 5 terms; --fov does not apply) or table:FILE\n"
     "(lines of an angle in degrees and r/R, interpolated monotonically;\n"
     "--fov does not apply). It overrides a calibration's LensModel entry."},

    // Quality and processing.
    {"quality", 'q', "0..5", OptionSection::Processing,
     [](const char* n, const std::string& v, ToolOptions* o, std::string* e) {
       long long x = 0;
       if (!Integer(n, v, 0, 5, "a quality level from 0 to 5", &x, e)) return false;
       o->quality = static_cast<int>(x);
       return true;
     },
     "0: full table first, coarse tables while a view moves, refined when\n"
     "it rests; 1 to 4: tables built at every 4th, 3rd, 2nd, every pixel,\n"
     "nearest sampling; 5: every pixel, bilinear luma. Default: 5."},
    {"opencl", 0, "on|off", OptionSection::Processing, ParseOpenCL,
     "Use an OpenCL device when one works (on) or the processor only (off).\n"
     "Default: on when the OpenCL runtime has a device other than a\n"
     "processor (a GPU, an accelerator); when all its devices are\n"
     "processors (as with PoCL) off, which is faster on the same cores,\n"
     "with a note that says so. Both give the same views, but not the same\n"
     "bytes: the device computes its sampling positions in its own\n"
     "floating point, so fine detail differs slightly (PSNR between the two\n"
     "from 19 dB on a photograph of foliage to 34 dB on the built-in\n"
     "sample)."},
    {"device", 0, "LABEL|INDEX", OptionSection::Processing,
     [](const char* n, const std::string& v, ToolOptions* o, std::string* e) {
       // Only an empty value can be refused here. Whether the device exists cannot be known yet,
       // since main loads the library after the options are parsed.
       return NotEmpty(n, v, "a device label or index as --list-devices prints them", &o->device, e);
     },
     "The OpenCL device, by its label or index from --list-devices\n"
     "(asks for OpenCL, as --opencl on does)."},
    {"list-devices", 0, nullptr, OptionSection::Processing,
     [](const char*, const std::string&, ToolOptions* o, std::string*) { return o->listDevices = true; },
     "Print the OpenCL devices the library sees, by index, and exit."},
    {"format", 0, "auto|yuv420|nv12", OptionSection::Processing, ParseFormat,
     "Pixel format handed to the library. auto: NV12 when the decoder\n"
     "gives NV12, else planar YUV 4:2:0."},
    {"threads", 0, "N", OptionSection::Processing,
     [](const char* n, const std::string& v, ToolOptions* o, std::string* e) {
       long long x = 0;
       if (!Integer(n, v, 0, 256, "the number of threads, 1 to 256 (0: one per processor core)", &x, e)) return false;
       o->threads = static_cast<int>(x);
       return true;
     },
     "Decoding, dewarping and encoding run at the same time on their own\n"
     "threads. N limits FFmpeg's decoder and encoder to N threads each and\n"
     "dewarps with N engines (at most 8) on N threads for successive\n"
     "frames, from the start. Default (0): FFmpeg takes one thread per core;\n"
     "two engines for more than a few frames, and more, up to one per core\n"
     "(at most 8), while dewarping is the slower side (each engine builds\n"
     "its own tables).\n"
     "With OpenCL in use one engine feeds the device."},

    // Calibration.
    {"calibration", 0, "TEXT", OptionSection::Calibration,
     [](const char* n, const std::string& v, ToolOptions* o, std::string* e) {
       // The entries in the text are not read here. A text that is not empty counts as one
       // calibration source in the check at the end of ParseOptions.
       return NotEmpty(n, v, "a calibration text such as \"FOV=180; EllipseCenterX=0.5; ...\"", &o->calibrationText, e);
     },
     "A calibration text, e.g. \"FOV=180; EllipseCenterX=0.5;\n"
     "EllipseCenterY=0.5; EllipseHorizontalRadius=0.3;\n"
     "EllipseVerticalRadius=0.4; EllipseRotateAngle=0;\" (centre and radii\n"
     "as fractions of the frame width and height, angle in radians)."},
    {"calibration-file", 0, "FILE", OptionSection::Calibration,
     [](const char*, const std::string& v, ToolOptions* o, std::string*) {
       o->calibrationFile = v;
       return true;
     },
     "The same entries from a file (as written by --save-calibration)."},
    {"ellipse", 0, "CX,CY,RX,RY[,ANGLE]", OptionSection::Calibration, ParseEllipse,
     "The ellipse as five numbers, fractions of width and height."},
    {"circle", 0, "X,Y,R", OptionSection::Calibration, ParseCircle,
     "The lens circle in pixels of the frame: centre X, Y and radius R,\n"
     "as measured in any picture viewer on the first frame. Without it\n"
     "the lens is detected: the rim of a bright picture on a dark\n"
     "surround. A frame without one (black, grey, an ordinary camera's\n"
     "picture) finds none: the views stay black, later frames are\n"
     "searched, and a run that never finds one fails. Give the circle when\n"
     "the lens has no dark surround or the circle found is off (a\n"
     "confidence well below 1 says so). Check with --overlay."},
    {"overlay", 0, "FILE.png", OptionSection::Calibration,
     [](const char* n, const std::string& v, ToolOptions* o, std::string* e) {
       // av_match_ext compares the ending without regard to case, so "lens.PNG" passes as well.
       if (!av_match_ext(v.c_str(), "png")) {
         *e = BadValue(n, v, "a picture name ending in .png");
         return false;
       }
       o->overlay = v;
       return true;
     },
     "Write the first input frame with the lens ellipse in force (detected\n"
     "or given) drawn on it in cyan, and the outline of each view (its\n"
     "border mapped onto the fisheye with the library's ViewToFisheye) with\n"
     "its number: view 1 red, 2 green, 3 yellow, 4 magenta. It shows at\n"
     "once whether the lens was found and where each view looks. The dual\n"
     "panorama shows the lens only."},
    {"save-calibration", 0, "FILE", OptionSection::Calibration,
     [](const char*, const std::string& v, ToolOptions* o, std::string*) {
       o->saveCalibration = v;
       return true;
     },
     "After the first frame, write the calibration in force (detected or\n"
     "given) to FILE."},
    {"print-calibration", 0, nullptr, OptionSection::Calibration,
     [](const char*, const std::string&, ToolOptions* o, std::string*) { return o->printCalibration = true; },
     "After the first frame, print the calibration text on standard error."},

    // Frames, size and output.
    {"size", 's', "WxH", OptionSection::Frames, ParseSize,
     "Output size, even numbers, or one of FFmpeg's size names (hd720,\n"
     "hd1080, ...). Default: 16:9 at the input's height, at most 1920x1080\n"
     "(multiples of 4)."},
    {"start", 0, "N", OptionSection::Frames,
     [](const char* n, const std::string& v, ToolOptions* o, std::string* e) {
       long long x = 0;
       // The upper limit is the largest 64-bit value, so in effect only negative numbers are out
       // of range; a larger number already fails in strtoll through errno.
       if (!Integer(n, v, 0, INT64_MAX, "the index of the first frame to dewarp (0 or more)", &x, e)) return false;
       o->startFrame = x;
       return true;
     },
     "Skip the first N frames (counted from 0)."},
    {"frames", 'n', "N", OptionSection::Frames,
     [](const char* n, const std::string& v, ToolOptions* o, std::string* e) {
       long long x = 0;
       // 0 is refused and not read as "no limit".
       if (!Integer(n, v, 1, INT64_MAX, "the number of frames to dewarp (1 or more)", &x, e)) return false;
       o->frameCount = x;
       return true;
     },
     "Dewarp at most N frames."},
    {"codec", 'c', "NAME", OptionSection::Frames,
     [](const char*, const std::string& v, ToolOptions* o, std::string*) {
       // Stored without a check, unlike the container's name, which is looked up at once.
       o->codec = v;
       return true;
     },
     "Video encoder by FFmpeg's name (libx264, ffv1, ...)."},
    {"crf", 0, "N", OptionSection::Frames,
     [](const char* n, const std::string& v, ToolOptions* o, std::string* e) {
       long long x = 0;
       if (!Integer(n, v, 0, 51, "a whole number from 0 (lossless) to 51", &x, e)) return false;
       o->crf = static_cast<int>(x);
       return true;
     },
     "Quality of the H.264 encoder, 0 to 51 (lower is better; 0 is\n"
     "lossless). Default: 18."},
    {"preset", 0, "NAME", OptionSection::Frames,
     [](const char* n, const std::string& v, ToolOptions* o, std::string* e) {
       int c = 0;
       // The value of an entry in kPresets is its own index, so c can pick the name out again:
       // "slow" gives 6, and kPresets[6].name is "slow". A preset inserted in the middle needs the
       // values after it renumbered.
       if (!Choice(n, v, kPresets, &c, e)) return false;
       o->preset = kPresets[c].name;
       return true;
     },
     "Speed of the H.264 encoder, by x264's preset names from ultrafast\n"
     "to veryslow (and placebo): a faster preset takes less processor\n"
     "time for a larger file at the same --crf. veryfast suits live\n"
     "re-streaming. Default: medium."},
    {"container", 'f', "NAME", OptionSection::Frames,
     [](const char* n, const std::string& v, ToolOptions* o, std::string* e) {
       // Given a short name alone, av_guess_format returns a muxer that carries it, or null. An
       // unknown container is thus refused before any input is opened. The muxer found is not
       // kept, only the name.
       if (av_guess_format(v.c_str(), nullptr, nullptr) == nullptr) {
         *e = BadValue(n, v, "a container by FFmpeg's name ('ffmpeg -muxers' lists them), e.g. mpegts");
         return false;
       }
       o->container = v;
       return true;
     },
     "The output's container by FFmpeg's name (mpegts, matroska, mp4,\n"
     "rtsp, ...), for outputs whose name does not tell it, such as\n"
     "tcp://HOST:PORT or udp://HOST:PORT. Network outputs are written\n"
     "directly, without a temporary name."},
    {"strict", 0, nullptr, OptionSection::Frames,
     [](const char*, const std::string&, ToolOptions* o, std::string*) { return o->strict = true; },
     "Stop with an error at the first frame that does not decode. Without\n"
     "it, as the ffmpeg program does, a damaged frame is reported as a\n"
     "warning with its number and skipped, the summary counts the frames\n"
     "lost, and the run fails only when no frame decodes."},
    {"no-overwrite", 0, nullptr, OptionSection::Frames,
     [](const char*, const std::string&, ToolOptions* o, std::string*) {
       // Needs a return of its own. The rows that say "return o->strict = true" and the like use
       // the assigned true as their success; the same form with false would report a failure
       // without a message.
       o->overwrite = false;
       return true;
     },
     "Refuse to replace an existing output file."},
    {"input", 'i', "INPUT", OptionSection::Frames,
     [](const char*, const std::string& v, ToolOptions* o, std::string*) {
       // With the input filled here, ParseOptions does not give it a plain name any more, so a
       // single plain name becomes the output.
       o->input = v;
       return true;
     },
     "The input, in place of the first name."},
    {"output", 'o', "OUTPUT", OptionSection::Frames,
     [](const char*, const std::string& v, ToolOptions* o, std::string*) {
       o->output = v;
       return true;
     },
     "The output, in place of the second name."},

    // Sample and demo.
    {"sample", 0, nullptr, OptionSection::Demo,
     [](const char*, const std::string&, ToolOptions* o, std::string*) { return o->sampleInput = true; },
     "Use the built-in sample as INPUT: a synthetic 180-degree fisheye\n"
     "picture, rendered by the tool for the --mount given, of a scene with\n"
     "a numbered grid, a red horizon and the letters N, E, S, W on the\n"
     "walls. A mirrored or turned view shows at once."},
    {"write-sample", 0, "FILE", OptionSection::Demo,
     [](const char*, const std::string& v, ToolOptions* o, std::string*) {
       // A name here also frees the command line from needing an input and an output, as --demo
       // does.
       o->writeSample = v;
       return true;
     },
     "Write the sample fisheye picture itself (.png, .y4m, video)."},
    {"demo", 0, "DIR", OptionSection::Demo,
     [](const char*, const std::string& v, ToolOptions* o, std::string*) {
       o->demoDir = v;
       return true;
     },
     "Render the sample for the ceiling, wall and floor mounts and dewarp\n"
     "it into every layout and projection (the dual layout in Panini,\n"
     "which it keeps), as PNG pictures in DIR (created when missing);\n"
     "prints the list of files."},

    // Other.
    {"library", 0, "PATH", OptionSection::Other,
     [](const char*, const std::string& v, ToolOptions* o, std::string*) {
       // Reaches LibraryHost::Load as explicitPath, where a path that is not empty replaces the
       // default search and does not add to it.
       o->libraryPath = v;
       return true;
     },
     "libOruFishEye.so to load (a file or its folder). Default: beside\n"
     "the executable, in ../lib beside it, or in the build's lib folder."},
    {"quiet", 0, nullptr, OptionSection::Other,
     [](const char*, const std::string&, ToolOptions* o, std::string*) {
       o->quiet = true;
       // No row sets progress back to true, so --quiet and --no-progress can come in any order.
       o->progress = false;
       return true;
     },
     "Only errors: the tool's and the library's (with -v, the library's\n"
     "other lines too)."},
    {"verbose", 'v', nullptr, OptionSection::Other,
     [](const char*, const std::string&, ToolOptions* o, std::string*) { return o->verbose = true; },
     "FFmpeg's own warnings and errors too, and every line of the\n"
     "library, its debug lines included (engines made and freed, quality,\n"
     "the OpenCL probe). Without it the library shows its warnings and\n"
     "errors only."},
    {"no-progress", 0, nullptr, OptionSection::Other,
     [](const char*, const std::string&, ToolOptions* o, std::string*) {
       o->progress = false;
       return true;
     },
     "No progress line (it is shown only on a terminal anyway)."},
    {"timeline", 0, "FILE", OptionSection::Other,
     [](const char*, const std::string& v, ToolOptions* o, std::string*) {
       // A name that is not empty is what makes main enable the timeline and write it at the end.
       o->timeline = v;
       return true;
     },
     "At the end, write to FILE when the stages of the run began and\n"
     "ended, one 'name seconds' line each, in seconds of the system's\n"
     "monotonic clock (CLOCK_MONOTONIC): started, library_loaded,\n"
     "input_opened, first_decoded, first_written, last_decoded,\n"
     "last_written, output_closed, ended; then the seconds the stages\n"
     "waited, summed over their threads: decoder_blocked (the queue to\n"
     "the engines full), engines_idle (no decoded frame), engines_blocked\n"
     "(a result too far ahead of the writer), writer_idle (the next result\n"
     "not there), writer_busy (inside the encoder and muxer). For\n"
     "measuring where a run's time goes; the output is the same."},
    {"help", 'h', nullptr, OptionSection::Other,
     [](const char*, const std::string&, ToolOptions* o, std::string*) { return o->help = true; }, "This text."},
    {"version", 0, nullptr, OptionSection::Other,
     [](const char*, const std::string&, ToolOptions* o, std::string*) { return o->version = true; },
     "The tool's version and the version and file of the library it\n"
     "loads."},
};

// Searches the table from the top and returns the row itself, or null for an unknown name. Long
// names must match in full, so "--lay" does not find layout. Rows without a short name hold 0
// there and are passed over when a short one is sought. The pointer stays good for the whole run,
// since the table is static.
const OptionRow* FindOption(const std::string& name, bool isShort) {
  for (const OptionRow& option : kOptionRows) {
    if (isShort ? (option.shortName != 0 && name.size() == 1 && name[0] == option.shortName) : name == option.longName) {
      return &option;
    }
  }
  return nullptr;
}

} // namespace

// Applies options in the order given, so a later one overrides an earlier one that sets the same
// field. Plain names are only collected in the loop and dealt out after it, because --input,
// --output or --sample may follow them. On failure error holds the message and options holds
// whatever was applied until then.
bool ParseOptions(int argc, char** argv, ToolOptions* options, std::string* error) {
  std::vector<std::string> positional;
  bool onlyPositional = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // A lone "-" is a plain name, which as the output stands for y4m on standard output; an empty
    // argument is a plain name too. A file name that begins with a dash has to come after "--".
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
      // The first equals sign splits, so the value may hold more of them: "--calibration=FOV=180"
      // gives the name calibration and the value "FOV=180".
      size_t equals = name.find('=');
      if (equals != std::string::npos) {
        value = name.substr(equals + 1);
        name = name.substr(0, equals);
        inlineValue = true;
      }
    } else if (name.size() > 1) {
      // Everything after the short letter is its value: "-n5" means --frames 5. Flags therefore
      // cannot be bundled: "-hv" reads as -h with the value "v" and is refused below, since help
      // takes none.
      value = name.substr(1);
      name = name.substr(0, 1);
      inlineValue = true;
    }
    const OptionRow* option = FindOption(name, !isLong);
    if (option == nullptr) {
      *error = "unknown option '" + arg + "': see oru-dewarp --help for the options";
      return false;
    }
    // A row whose argument is null is a flag. The same field thus decides whether the next
    // argument is consumed.
    const bool takesValue = option->argument != nullptr;
    if (takesValue && !inlineValue) {
      if (i + 1 >= argc) {
        *error = std::string("option --") + option->longName + " needs a value: see oru-dewarp --help";
        return false;
      }
      // The next argument is taken even when it begins with a dash, so that "--pan -90" works.
      // Advancing i keeps the loop from reading it again as an option.
      value = argv[++i];
    } else if (!takesValue && inlineValue) {
      *error = std::string("option --") + option->longName + " takes no value";
      return false;
    }
    // The long name goes along for short options too: the messages show it, and
    // ParseFirstViewAngle chooses its angle by it.
    if (!option->apply(option->longName, value, options, error)) return false;
  }
  // A name goes to the input unless --input or --sample has supplied that, and otherwise to the
  // output. With "a.mp4 b.mp4 -i c.mp4" the input is c.mp4, a.mp4 becomes the output and b.mp4 is
  // one too many.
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
  // These modes need neither an input nor an output, so the checks below do not apply to them. The
  // errors above still do: an unknown option is refused even beside --help.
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
  // Each term counts as 0 or 1, so the sum is the number of different sources given: --ellipse and
  // --circle together make 2 and are refused. The same option given twice counts once.
  if (!options->calibrationText.empty() + !options->calibrationFile.empty() + options->ellipseGiven +
          options->circleGiven > 1) {
    *error = "give only one of --calibration, --calibration-file, --ellipse and --circle";
    return false;
  }
  return true;
}

// verbose is tested first, so with --quiet and -v together the library still writes its debug
// lines, as the help of --quiet promises.
int32_t LibraryLogLevel(const ToolOptions& options) {
  if (options.verbose) return OruLogDebug;
  return options.quiet ? OruLogError : OruLogWarning;
}

// The reverse of LookUp: from a value to the name of the first entry that holds it. A value
// outside the table gives "unknown" and not null, so the result can be printed without a check.
// The text belongs to the table or is a literal; the caller does not free it.
const char* LayoutName(LayoutMode layout) {
  for (const NamedValue& entry : kLayouts) {
    if (entry.value == layout) return entry.name;
  }
  return "unknown";
}

// Reads the table that the --mount option is checked against, so a mount chosen there comes back
// under the name the user can type.
const char* MountName(MountMode mount) {
  for (const NamedValue& entry : kMounts) {
    if (entry.value == mount) return entry.name;
  }
  return "unknown";
}

// Takes an int because --projection stores one, from a name or a number. A value that no entry
// holds is reported as "default", where the other two name functions say "unknown".
const char* ProjectionName(int projection) {
  for (const NamedValue& entry : kProjections) {
    if (entry.value == projection) return entry.name;
  }
  return "default";
}

// Gives out the table itself, not a copy, with the number of rows taken from the array's size, so
// an added row is counted by itself. Readers must expect null pointers: argument is null for
// flags, and help is null for --tilt and --zoom, which share the text of --pan.
const OptionRow* OptionTable(size_t* count) {
  *count = sizeof(kOptionRows) / sizeof(kOptionRows[0]);
  return kOptionRows;
}
