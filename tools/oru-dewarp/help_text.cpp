/*
 * Builds the --help text from fixed passages and the option table, then derives the manual page
 * from that same text, so the two cannot drift apart. HelpText goes through the sections in order
 * and sets each option's heading above its indented help. ManPage has no other source than this
 * layout: a line without a leading space is a section title, four spaces mark the body, and a dash
 * right after them marks bold text. Changes to the passages or indents must keep these rules.
 */
#include "help_text.h"

#include "options.h"

namespace {

// The text before the options and after them.
const char kHead[] = R"(NAME
    oru-dewarp - turn fisheye video and pictures into flat views with OruFishEye

SYNOPSIS
    oru-dewarp [OPTIONS] INPUT OUTPUT
    oru-dewarp [OPTIONS] --sample OUTPUT
    oru-dewarp --demo DIR
    oru-dewarp --list-devices

DESCRIPTION
    Reads every frame of INPUT with FFmpeg's libraries, hands it to the
    OruFishEye library (libOruFishEye.so, loaded at run time as any host
    loads it) and writes the dewarped frames to OUTPUT.

    INPUT is anything FFmpeg can open: a video file (.mp4, .mkv, ...), a
    single picture (.png, .jpg), an image sequence (frame_%04d.png), a
    stream (rtsp://..., http://...), or - for y4m on standard input.
    Frames in other pixel formats are converted to planar YUV 4:2:0 (or
    NV12, see --format) with libswscale.

    OUTPUT decides what is written, by its name:
      name.mp4, name.mkv, ...  a video file: H.264 when FFmpeg has an
                               encoder for it, otherwise FFV1 (lossless,
                               needs .mkv); see --codec
      name.png                 one picture (the first frame of the range)
      name_%04d.png            one numbered picture per frame, from 1
      name.y4m                 raw YUV4MPEG2
      -                        raw YUV4MPEG2 on standard output
      tcp://..., udp://, ...   a live stream; name its container with
                               --container (e.g. mpegts)
    A file is written under a temporary name in the same folder and
    renamed when complete; a failed or interrupted run leaves nothing under
    the output name. A picture sequence takes FFmpeg's frame numbers: %d
    fields (%04d, several allowed) and %% for a percent sign; a name with
    any other % field is one picture of that very name.

    Without options the tool dewarps a ceiling camera into the dual
    panorama (the whole circle as two stacked bands), with bilinear
    sampling, finding the lens circle in the first frame by itself.

)";

// Starts directly with a title in the first column, because HelpText has already put a blank line
// after the last option section. The closing newline ends the whole help text.
const char kTail[] = R"(PROGRESS AND SUMMARY
    On a terminal, standard error shows the frames done and expected, the
    frame rate and the time left. At the end two lines give the frames and
    the engines, then the mean and worst time per frame inside the library
    and the first frame's time (lens detection and table builds); a third
    counts damaged input frames, when there were any. The library does not
    report table builds through its interface, so they are not counted. The
    library's own diagnostic lines ("[OruFishEye] ...") also go to standard
    error.

EXAMPLES
    Check where the lens was found and where the four views look:
        oru-dewarp -l quad -n 1 --overlay check.png in.mp4 first.png
    Re-stream a camera dewarped, as MPEG-TS over TCP:
        oru-dewarp -l quad rtsp://camera/stream --container mpegts tcp://127.0.0.1:5000?listen=1
    Dewarp a ceiling camera recording into the dual panorama:
        oru-dewarp hall.mp4 hall-panorama.mp4
    Four views of a floor camera, 1920x1080, lossless:
        oru-dewarp -m floor -l quad -s 1920x1080 -c ffv1 in.mkv quad.mkv
    One view turned 90 degrees and tilted 40 degrees, Panini projection:
        oru-dewarp -l single --view 1:90,-40,10 -p panini in.mp4 view.mp4
    Every frame as a picture, from frame 100, 50 frames:
        oru-dewarp --start 100 -n 50 in.mp4 'frames/view_%04d.png'
    A still picture:
        oru-dewarp -l quad fisheye.jpg views.png
    From an RTSP camera, 300 frames:
        oru-dewarp -n 300 rtsp://camera.local/stream1 clip.mp4
    Piping from and to the ffmpeg program (y4m on both sides):
        ffmpeg -i in.mov -f yuv4mpegpipe - | oru-dewarp - - | ffmpeg -i - -c:v libx264 out.mp4
    Give the lens circle in pixels and keep it as a calibration file:
        oru-dewarp -m floor --circle 1136,852,754 --save-calibration lens.txt canopy.jpg view.png
    Detect the lens once, keep the result, use it again:
        oru-dewarp --save-calibration lens.txt -n 1 in.mp4 first.png
        oru-dewarp --calibration-file lens.txt in.mp4 out.mp4
    The built-in sample and the demo:
        oru-dewarp --sample -l quad sample-quad.png
        oru-dewarp --demo demo-output

EXIT STATUS
    0 success; 1 the input, the output or the library failed; 2 a bad
    command line. Messages name the problem and how to fix it.
)";

// Ties a section of the option table to its printed title and introduction.
struct SectionText {
  OptionSection section;
  const char* title;
  // Written without indent and without a final newline, since AppendIndented adds both.
  const char* intro; // lines before the options, or null
};

// The order here is the order in the help. An option whose section has no entry in this list would
// not be printed under any title.
const SectionText kSections[] = {
    {OptionSection::Views, "LAYOUT AND VIEWS", nullptr},
    {OptionSection::Processing, "QUALITY AND PROCESSING", nullptr},
    {OptionSection::Calibration, "CALIBRATION (where the lens circle lies in the frame)",
     "Without these options the library detects the lens circle in the\n"
     "first frame that shows one, and the tool prints the circle it found\n"
     "in pixels with the detection's confidence (0 to 1). Give\n"
     "it once with --circle (or --ellipse) and keep it with\n"
     "--save-calibration for --calibration-file later. An \"OruFishEye.ini\"\n"
     "file in the current folder is read by the library too and then\n"
     "overrides --calibration, --opencl and --quality (a key it lacks\n"
     "counts as OpenCL on, quality 0); the tool says so in one line."},
    {OptionSection::Frames, "FRAMES, SIZE AND OUTPUT", nullptr},
    {OptionSection::Demo, "SAMPLE AND DEMO", nullptr},
    {OptionSection::Other, "OTHER", nullptr},
};

// Puts the indent before each line and a newline after it. "ab\ncd" becomes two indented lines:
// the first ends at position 2, the second starts at 3 and ends at 5, and the next start, 6, is
// past the size and stops the loop. Text that already ends in a newline would gain an extra line
// holding just the indent.
void AppendIndented(std::string* text, const char* lines, const char* indent) {
  std::string all = lines;
  size_t start = 0;
  // The comparison includes the size itself, so that empty text still gives one line.
  while (start <= all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    *text += indent + all.substr(start, end - start) + "\n";
    start = end + 1;
  }
}

// A short name x, long name "name" and argument "ARG" give "-x, --name ARG". The short form and
// the argument are left out when the row has none.
std::string Heading(const OptionRow& row) {
  std::string heading;
  if (row.shortName != 0) heading += std::string("-") + row.shortName + ", ";
  heading += std::string("--") + row.longName;
  if (row.argument != nullptr) heading += std::string(" ") + row.argument;
  return heading;
}

} // namespace

// Walks the whole table once per section, so the rows of a section may lie apart in the table and
// still print together, in table order.
std::string HelpText() {
  size_t count = 0;
  const OptionRow* rows = OptionTable(&count);
  std::string text = kHead;
  for (const SectionText& section : kSections) {
    text += std::string(section.title) + "\n";
    if (section.intro != nullptr) AppendIndented(&text, section.intro, "    ");
    for (size_t i = 0; i < count; ++i) {
      // Rows without help are passed over here because the row before them has already printed
      // their headings. Such a row at the very start of the table would have no row to join and
      // would not appear.
      if (rows[i].section != section.section || rows[i].help == nullptr) continue;
      // Rows without help of their own share the heading of the row before.
      std::string heading = Heading(rows[i]);
      // Collects the rows that directly follow until one has help of its own. Their section is not
      // compared, so an alias has to stand right behind the option it belongs to.
      for (size_t j = i + 1; j < count && rows[j].help == nullptr; ++j) heading += ", " + Heading(rows[j]);
      text += "    " + heading + "\n";
      // Eight spaces, four more than the heading, keep the help text apart from headings; ManPage
      // relies on the difference.
      AppendIndented(&text, rows[i].help, "        ");
    }
    // The blank line separates this section from the next title, or from the closing passage after
    // the last one.
    text += "\n";
  }
  return text + kTail;
}

namespace {

// A line of text as roff prints it literally.
std::string RoffEscaped(const std::string& line) {
  // Builds a new string in one pass, so the backslashes it adds are not escaped again: a-b\c
  // becomes a\-b\ec. The escaped dash prints as a real minus sign, which keeps option names fit
  // for copying from the page. The \& put before a leading dot or quote has no width and leaves
  // the visible text unchanged.
  std::string out;
  for (char c : line) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  // A line starting with a control character would be read as a request.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

} // namespace

// Reads the help line by line and turns each into roff: titles become .SH requests, and the lines
// below them are set between .nf and .fi so that roff does not refill them. The version goes into
// the title line as given, without escaping, so it should be plain text without quotes or
// backslashes.
std::string ManPage(const std::string& version) {
  const std::string help = HelpText();
  std::string page = ".TH ORU\\-DEWARP 1 \"\" \"oru\\-dewarp " + version + "\" \"User Commands\"\n";
  // Tells whether a .nf block is open. The first title has none to close before it.
  bool inBody = false;
  size_t start = 0;
  // Stops at the size itself, unlike AppendIndented, so the newline that ends the help does not
  // add an empty line to the page.
  while (start < help.size()) {
    size_t end = help.find('\n', start);
    if (end == std::string::npos) end = help.size();
    const std::string line = help.substr(start, end - start);
    start = end + 1;
    // Any text in the first column becomes a section title, so a passage line that lost its indent
    // would split the page there.
    if (!line.empty() && line[0] != ' ') {
      if (inBody) page += ".fi\n";
      page += ".SH " + RoffEscaped(line) + "\n.nf\n";
      inBody = true;
      continue;
    }
    // The body keeps --help's own line breaks and indents, less the four
    // spaces of every section (the page indents sections by itself).
    const std::string body = line.compare(0, 4, "    ") == 0 ? line.substr(4) : line;
    // A blank line is copied as it is, keeping the gaps between paragraphs. A line with fewer than
    // four leading spaces reaches this point unshortened.
    if (body.empty()) {
      page += "\n";
    } else if (body[0] == '-') {
      // Bold goes to each line whose first character after the removed indent is a dash, as option
      // headings have. Help under an option still has four spaces left here, so it stays plain
      // even where its text begins with a dash.
      page += "\\fB" + RoffEscaped(body) + "\\fR\n";
    } else {
      page += RoffEscaped(body) + "\n";
    }
  }
  // Closes the block of the last section, which no further title follows.
  if (inBody) page += ".fi\n";
  return page;
}
