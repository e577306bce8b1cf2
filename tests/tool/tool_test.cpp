// oru-dewarp end to end: videos made with the ffmpeg program's test sources
// and the built-in sample go through the tool, and what it writes must be
// what the library produces for the same frames through its interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>

#include "support/png_writer.h"
#include "support/temp_dir.h"
#include "tool_helpers.h"

namespace {

// A short fisheye video: the ffmpeg test pattern seen through a 180-degree
// fisheye (FFmpeg's v360 filter) on a black surround, stored losslessly.
std::string MakeFisheyeVideo(const std::string& dir, int frames = 4) {
  std::string path = dir + "/fish.mkv";
  RunResult run = RunShell(Ffmpeg() + " -f lavfi -i testsrc2=size=256x128:rate=10 -frames:v " + std::to_string(frames) +
                           " -vf \"" + FisheyeFilters(128, 128) + "\" -pix_fmt yuv420p "
                           "-c:v ffv1 " + Quote(path));
  return run.exitCode == 0 ? path : std::string();
}

class ToolTest : public testing::Test {
protected:
  void SetUp() override {
    if (!HaveFfmpeg()) GTEST_SKIP() << "the ffmpeg program is not installed";
    video_ = MakeFisheyeVideo(dir_.path());
    ASSERT_FALSE(video_.empty()) << "ffmpeg could not make the test video";
    input_ = DecodeWithFfmpeg(video_, dir_.path());
    ASSERT_EQ(input_.frames.size(), 4u);
  }

  void ExpectSameVideo(const YuvVideo& actual, const YuvVideo& expected, const std::string& what) {
    ASSERT_EQ(actual.width, expected.width) << what;
    ASSERT_EQ(actual.height, expected.height) << what;
    ASSERT_EQ(actual.frames.size(), expected.frames.size()) << what;
    for (size_t i = 0; i < actual.frames.size(); ++i) {
      EXPECT_TRUE(actual.frames[i] == expected.frames[i]) << what << ": frame " << i << " differs from the library's";
    }
  }

  ScopedTempDir dir_;
  std::string video_;
  YuvVideo input_;
};

struct LayoutCase {
  const char* name;
  DewarpCase settings;
};

DewarpCase Case(LayoutMode layout, MountMode mount, int projection, int quality) {
  DewarpCase c;
  c.layout = layout;
  c.mount = mount;
  c.projection = projection;
  c.quality = quality;
  if (mount == MountFloor) {
    for (auto& view : c.views) view[1] = 40;
  }
  return c;
}

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class ToolLayoutTest : public ToolTest, public testing::WithParamInterface<LayoutCase> {};

TEST_P(ToolLayoutTest, LosslessVideoMatchesTheLibraryFrameForFrame) {
  const DewarpCase& c = GetParam().settings;
  std::string out = dir_.path() + "/out.mkv";
  RunResult run = RunTool(c.ToolArguments() + " -c ffv1 " + Quote(video_) + " " + Quote(out));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("4 frames"), std::string::npos) << run.err;
  YuvVideo written = DecodeWithFfmpeg(out, dir_.path());
  YuvVideo expected = ReferenceDewarp(input_, c);
  ExpectSameVideo(written, expected, GetParam().name);
  // Three engines on three threads dewarp successive frames; the lens the
  // first one detected is shared, and the frames come out in order.
  std::string threaded = dir_.path() + "/threaded.y4m";
  run = RunTool(c.ToolArguments() + " --threads 3 " + Quote(video_) + " " + Quote(threaded));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("3 engines"), std::string::npos) << run.err;
  // The summary: two short lines of the tool's at the end (the library's
  // own lines of the cores' release may follow).
  const size_t summary = run.err.rfind("oru-dewarp: 4 frames -> ");
  ASSERT_NE(summary, std::string::npos) << run.err;
  const std::string tail = run.err.substr(summary);
  int toolLines = 0;
  for (size_t start = 0, end; (end = tail.find('\n', start)) != std::string::npos; start = end + 1) {
    if (tail.compare(start, 12, "oru-dewarp: ") != 0) continue;
    ++toolLines;
    EXPECT_LE(end - start, 120u) << tail.substr(start, end - start);
  }
  EXPECT_EQ(toolLines, 2) << tail;
  EXPECT_NE(tail.find("\noru-dewarp: library time a frame: mean "), std::string::npos) << tail;
  ExpectSameVideo(ReadY4m(threaded), expected, std::string(GetParam().name) + " on three engines");
  if (!written.frames.empty()) {
    WriteYuvPng(TestOutputDir() + "tool_" + GetParam().name + ".png", written.frames.back().data(), written.width,
                written.height, false);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ToolLayoutTest,
    testing::Values(LayoutCase{"single_ceiling", Case(LayoutSingle, MountCeiling, 0, 5)},
                    LayoutCase{"quad_ceiling", Case(LayoutQuad, MountCeiling, 0, 4)},
                    LayoutCase{"dual_ceiling", Case(LayoutDualPerimeter, MountCeiling, 0, 5)},
                    LayoutCase{"quad_floor_panini", Case(LayoutQuad, MountFloor, 5, 5)},
                    LayoutCase{"single_wall_mercator", Case(LayoutSingle, MountWall, 3, 0)}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// --lens in each of its forms: the tool's frames are the library's with
// the same model set through PropertyLensModel, and not the default's.
TEST_F(ToolTest, LensModelsReachTheLibrary) {
  dir_.WriteFile("lens-table.txt", "# angle  r/R\n30 0.36\n60, 0.69\n\n90 0.96 # the rim\n");
  struct LensCase {
    const char* name;
    std::string text;
    OruLensModel record;
  };
  auto record = [](int32_t model, int32_t count, std::vector<float> a, std::vector<float> b) {
    OruLensModel r = {{sizeof(OruLensModel), 0}, model, count, {}, {}, {}};
    if (model == LensPolynomial) std::copy(a.begin(), a.end(), r.coefficients);
    if (model == LensTable) {
      std::copy(a.begin(), a.end(), r.angles);
      std::copy(b.begin(), b.end(), r.radii);
    }
    return r;
  };
  const LensCase cases[] = {
      {"equisolid", "equisolid", record(LensEquisolid, 0, {}, {})},
      {"stereographic", "stereographic", record(LensStereographic, 0, {}, {})},
      {"orthographic", "orthographic", record(LensOrthographic, 0, {}, {})},
      {"poly", "poly:0.6,0.02,-0.01", record(LensPolynomial, 3, {0.6f, 0.02f, -0.01f}, {})},
      {"table", "table:" + dir_.path() + "/lens-table.txt", record(LensTable, 3, {30, 60, 90}, {0.36f, 0.69f, 0.96f})},
  };
  DewarpCase plain = Case(LayoutSingle, MountCeiling, 0, 5);
  const YuvVideo equidistant = ReferenceDewarp(input_, plain);
  ASSERT_EQ(equidistant.frames.size(), 4u);
  for (const LensCase& c : cases) {
    DewarpCase settings = plain;
    settings.lensText = c.text;
    settings.lens = c.record;
    const std::string out = dir_.path() + "/lens-" + c.name + ".mkv";
    RunResult run = RunTool(settings.ToolArguments() + " -c ffv1 " + Quote(video_) + " " + Quote(out));
    ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
    const YuvVideo expected = ReferenceDewarp(input_, settings);
    ASSERT_EQ(expected.frames.size(), 4u) << c.name << ": the library refused the model";
    ExpectSameVideo(DecodeWithFfmpeg(out, dir_.path()), expected, c.name);
    EXPECT_FALSE(expected.frames[0] == equidistant.frames[0]) << c.name << " looks like the equidistant lens";
  }
}

TEST_F(ToolTest, H264VideoHasEveryFrameAtTheOutputSize) {
  // Sizes as numbers or by FFmpeg's names.
  const struct {
    const char* size;
    int width, height;
  } sizes[] = {{"128x96", 128, 96}, {"qcif", 176, 144}};
  for (const auto& size : sizes) {
    std::string out = dir_.path() + "/out.mp4";
    RunResult run = RunTool(std::string("--opencl off --no-progress --layout quad --size ") + size.size + " " +
                            Quote(video_) + " " + Quote(out));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    YuvVideo written = DecodeWithFfmpeg(out, dir_.path());
    EXPECT_EQ(written.width, size.width) << size.size;
    EXPECT_EQ(written.height, size.height) << size.size;
    EXPECT_EQ(written.frames.size(), 4u) << size.size;
  }
}

// x264 writes its settings into the stream: the preset asked for is the one used.
TEST_F(ToolTest, PresetReachesTheH264Encoder) {
  const struct {
    const char* option;
    const char* setting; // in x264's settings text
  } presets[] = {{"", "subme=7 "}, {" --preset veryfast", "subme=2 "}, {" --preset slower", "subme=9 "}};
  for (const auto& preset : presets) {
    SCOPED_TRACE(preset.option);
    const std::string out = dir_.path() + "/out.mp4";
    RunResult run = RunTool(std::string("--opencl off --no-progress -l single -s 96x64") + preset.option + " " +
                            Quote(video_) + " " + Quote(out));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::ifstream file(out, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t settings = bytes.find("x264 - core");
    ASSERT_NE(settings, std::string::npos) << "no x264 settings in the stream";
    EXPECT_NE(bytes.find(preset.setting, settings), std::string::npos) << bytes.substr(settings, 600);
  }
}

// H.264 frames go to the library as decoded, each plane read in place
// through its linesize (PropertyProcessPlanes): back to back (whole
// macroblocks, rows that meet the decoder's alignment without padding),
// with padded chroma rows, with padded luma rows, cropped. Either way
// every frame must be the library's own result for the frame ffmpeg
// decodes.
TEST(ToolDecodedFrames, H264FramesReadInPlaceThroughTheirLinesizesGiveTheLibrarysResult) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "the ffmpeg program is not installed";
  const struct {
    int width, height;
    const char* why;
  } sizes[] = {
      {128, 128, "read in place"},
      {256, 128, "read in place, wider than high"},
      {192, 96, "chroma rows off the decoder's alignment: padded chroma rows"},
      {160, 96, "luma rows off the decoder's alignment: padded rows"},
      {120, 88, "a partial macroblock column: padded rows"},
      {128, 120, "cropped rows"},
  };
  ScopedTempDir dir;
  DewarpCase c;
  c.layout = LayoutQuad;
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + ", " + size.why);
    const std::string video = dir.path() + "/fish.mp4";
    // B-frames and several references: frames stay in use by the decoder
    // while the dewarping threads read them.
    RunResult made = RunShell(Ffmpeg() + " -y -f lavfi -i testsrc2=size=256x128:rate=10 -frames:v 12 -vf "
                              "\"" + FisheyeFilters(size.width, size.height) + "\" -pix_fmt yuv420p -c:v libx264 -bf 3 -refs 4 -g 6 " +
                              Quote(video));
    ASSERT_EQ(made.exitCode, 0) << made.err;
    YuvVideo input = DecodeWithFfmpeg(video, dir.path());
    ASSERT_EQ(input.frames.size(), 12u);
    const YuvVideo expected = ReferenceDewarp(input, c);
    for (const char* threads : {"", " --threads 3"}) {
      const std::string out = dir.path() + "/out.y4m";
      RunResult run = RunTool(c.ToolArguments() + threads + " " + Quote(video) + " " + Quote(out));
      ASSERT_EQ(run.exitCode, 0) << run.err;
      const YuvVideo written = ReadY4m(out);
      ASSERT_EQ(written.frames.size(), expected.frames.size()) << threads;
      for (size_t i = 0; i < written.frames.size(); ++i) {
        EXPECT_TRUE(written.frames[i] == expected.frames[i]) << "frame " << i << threads;
      }
    }
  }
}

// With the lens on the command line the engines build their tables on a
// stand-in frame while the first frames decode, and a file output opens
// meanwhile with the layout the stream announces. The frames must still be
// the library's for the real frames: on one engine or several (the ones
// added later built the same way), into y4m or into a video file.
TEST(ToolGivenLens, TablesBuiltBeforeTheFirstFrameGiveTheLibrarysResult) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "the ffmpeg program is not installed";
  ScopedTempDir dir;
  const std::string video = dir.path() + "/fish.mp4";
  RunResult made = RunShell(Ffmpeg() + " -y -f lavfi -i testsrc2=size=256x128:rate=10 -frames:v 12 -vf "
                            "\"" + FisheyeFilters(128, 128) + "\" -pix_fmt yuv420p "
                            "-c:v libx264 -bf 3 -refs 4 -g 6 " + Quote(video));
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const YuvVideo input = DecodeWithFfmpeg(video, dir.path());
  ASSERT_EQ(input.frames.size(), 12u);
  const struct {
    LayoutMode layout;
    const char* options;
    const char* output;
  } cases[] = {
      {LayoutQuad, "", "out.y4m"},
      {LayoutQuad, " --threads 3", "out.mkv"},
      {LayoutDualPerimeter, " --threads 3", "out.y4m"},
      {LayoutSingle, "", "out.mkv"},
  };
  for (const auto& c : cases) {
    DewarpCase settings;
    settings.layout = c.layout;
    settings.ellipseGiven = true;
    const float ellipse[5] = {0.5f, 0.48f, 0.45f, 0.42f, 0.0f};
    std::copy(ellipse, ellipse + 5, settings.ellipse);
    SCOPED_TRACE(settings.ToolArguments() + c.options + " " + c.output);
    const std::string out = dir.path() + "/" + c.output;
    RunResult run = RunTool(settings.ToolArguments() + c.options + " -c ffv1 " + Quote(video) + " " + Quote(out));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const YuvVideo written = DecodeWithFfmpeg(out, dir.path());
    const YuvVideo expected = ReferenceDewarp(input, settings);
    ASSERT_EQ(written.frames.size(), expected.frames.size());
    for (size_t i = 0; i < written.frames.size(); ++i) EXPECT_TRUE(written.frames[i] == expected.frames[i]) << "frame " << i;
  }
  // A full-range stream: the output opened before the first frame says so.
  const std::string full = dir.path() + "/full.mp4";
  made = RunShell(Ffmpeg() + " -y -f lavfi -i testsrc2=size=128x128:rate=10 -frames:v 4 -pix_fmt yuvj420p -c:v libx264 " +
                  Quote(full));
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string out = dir.path() + "/full.mkv";
  RunResult run = RunTool("--opencl off --no-progress -l single -s 96x64 --circle 64,64,60 -c ffv1 " + Quote(full) + " " +
                          Quote(out));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  RunResult probe = RunShell("ffprobe -v error -show_entries stream=color_range -of csv=p=0 " + Quote(out));
  ASSERT_EQ(probe.exitCode, 0) << probe.err;
  EXPECT_EQ(probe.out, "pc\n");
}

TEST_F(ToolTest, PngSequenceHoldsEveryFrameAndASinglePngTheFirst) {
  DewarpCase c = Case(LayoutQuad, MountCeiling, 0, 5);
  RunResult run = RunTool(c.ToolArguments() + " " + Quote(video_) + " " + Quote(dir_.path() + "/seq_%02d.png"));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (int i = 1; i <= 4; ++i) {
    int w = 0, h = 0;
    std::string name = dir_.path() + "/seq_0" + std::to_string(i) + ".png";
    ASSERT_TRUE(ReadPngSize(name, &w, &h)) << name;
    EXPECT_EQ(w, c.outWidth);
    EXPECT_EQ(h, c.outHeight);
  }
  int w5 = 0, h5 = 0;
  EXPECT_FALSE(ReadPngSize(dir_.path() + "/seq_05.png", &w5, &h5)) << "a fifth picture from four frames";

  run = RunTool(c.ToolArguments() + " " + Quote(video_) + " " + Quote(dir_.path() + "/one.png"));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("1 frame "), std::string::npos) << run.err;
  int w = 0, h = 0;
  ASSERT_TRUE(ReadPngSize(dir_.path() + "/one.png", &w, &h));
  EXPECT_EQ(w, c.outWidth);
  EXPECT_EQ(h, c.outHeight);
}

TEST_F(ToolTest, PipesFromAndToTheFfmpegProgram) {
  DewarpCase c = Case(LayoutSingle, MountCeiling, 2, 5);
  std::string out = dir_.path() + "/piped.y4m";
  RunResult run = RunShell(Ffmpeg() + " -i " + Quote(video_) + " -f yuv4mpegpipe - | " + Quote(ORU_TOOL_PATH) + " " +
                           c.ToolArguments() + " - - > " + Quote(out));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ExpectSameVideo(ReadY4m(out), ReferenceDewarp(input_, c), "piped");
}

TEST_F(ToolTest, FrameRangeStartsAtTheGivenFrame) {
  DewarpCase c = Case(LayoutSingle, MountCeiling, 0, 5);
  std::string out = dir_.path() + "/range.y4m";
  RunResult run = RunTool(c.ToolArguments() + " --start 1 --frames 2 " + Quote(video_) + " " + Quote(out));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  YuvVideo middle = input_;
  middle.frames = {input_.frames[1], input_.frames[2]};
  ExpectSameVideo(ReadY4m(out), ReferenceDewarp(middle, c), "frames 1 and 2");
}

// --timeline writes the moments of the run in the order a run passes them,
// on the clock the test reads too, and changes nothing in the output.
TEST_F(ToolTest, TimelineNamesEachStageInOrderAndLeavesTheOutputAlone) {
  auto readAll = [](const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  };
  const char* const moments[] = {"started",      "library_loaded", "input_opened", "first_decoded", "first_written",
                                 "last_written", "output_closed",  "ended"};
  const char* const waits[] = {"decoder_blocked", "engines_idle", "engines_blocked", "writer_idle", "writer_busy"};
  DewarpCase c = Case(LayoutQuad, MountCeiling, 0, 5);
  for (const char* output : {"out.y4m", "out.mp4"}) {
    SCOPED_TRACE(output);
    const std::string plain = dir_.path() + "/plain-" + output, timed = dir_.path() + "/timed-" + output;
    const std::string timeline = dir_.path() + "/timeline.txt";
    const auto before = std::chrono::steady_clock::now();
    RunResult run = RunTool(c.ToolArguments() + " --timeline " + Quote(timeline) + " " + Quote(video_) + " " +
                            Quote(timed));
    const auto after = std::chrono::steady_clock::now();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(RunTool(c.ToolArguments() + " " + Quote(video_) + " " + Quote(plain)).exitCode, 0);
    EXPECT_TRUE(readAll(plain) == readAll(timed)) << "the output differs with --timeline";

    std::map<std::string, double> seconds;
    std::istringstream lines(readAll(timeline));
    std::string name;
    double value = 0;
    while (lines >> name >> value) seconds[name] = value;
    auto at = [](std::chrono::steady_clock::time_point t) {
      return std::chrono::duration<double>(t.time_since_epoch()).count();
    };
    double previous = at(before);
    for (const char* moment : moments) {
      ASSERT_EQ(seconds.count(moment), 1u) << moment << " missing";
      EXPECT_GE(seconds[moment], previous) << moment << " before the stage ahead of it";
      previous = seconds[moment];
    }
    EXPECT_LE(previous, at(after)) << "ended after the program's exit";
    ASSERT_EQ(seconds.count("last_decoded"), 1u);
    EXPECT_GE(seconds["last_decoded"], seconds["first_decoded"]);
    EXPECT_LE(seconds["last_decoded"], seconds["last_written"]);
    for (const char* wait : waits) {
      ASSERT_EQ(seconds.count(wait), 1u) << wait << " missing";
      EXPECT_GE(seconds[wait], 0.0) << wait;
      EXPECT_LE(seconds[wait], 8 * (seconds["ended"] - seconds["started"])) << wait << ": more than 8 threads' time";
    }
  }
  // A timeline that cannot be written fails the run with its name.
  RunResult run = RunTool(c.ToolArguments() + " --timeline " + Quote(dir_.path() + "/missing/timeline.txt") + " " +
                          Quote(video_) + " " + Quote(dir_.path() + "/out.y4m"));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("missing/timeline.txt"), std::string::npos) << run.err;
}

TEST_F(ToolTest, GivenEllipseAndSavedCalibrationReachTheLibrary) {
  DewarpCase c = Case(LayoutSingle, MountCeiling, 0, 5);
  c.ellipseGiven = true;
  const float ellipse[5] = {0.5f, 0.5f, 0.4f, 0.45f, 0.0f};
  std::copy(ellipse, ellipse + 5, c.ellipse);
  std::string out = dir_.path() + "/ellipse.y4m";
  std::string saved = dir_.path() + "/lens.txt";
  RunResult run = RunTool(c.ToolArguments() + " --save-calibration " + Quote(saved) + " " + Quote(video_) + " " + Quote(out));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ExpectSameVideo(ReadY4m(out), ReferenceDewarp(input_, c), "ellipse");

  std::ifstream file(saved);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("EllipseHorizontalRadius=0.4;"), std::string::npos) << text;
  EXPECT_NE(text.find("EllipseVerticalRadius=0.45;"), std::string::npos) << text;

  // The saved file loads back and gives the same pictures.
  DewarpCase plain = c;
  plain.ellipseGiven = false;
  std::string again = dir_.path() + "/again.y4m";
  run = RunTool(plain.ToolArguments() + " --calibration-file " + Quote(saved) + " " + Quote(video_) + " " + Quote(again));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ExpectSameVideo(ReadY4m(again), ReadY4m(out), "loaded calibration");

  // A circle in pixels of the 128 x 128 frames is the ellipse in fractions.
  DewarpCase round = c;
  round.ellipse[2] = round.ellipse[3] = 0.45f;
  std::string circled = dir_.path() + "/circle.y4m";
  run = RunTool(plain.ToolArguments() + " --circle 64,64,57.6 " + Quote(video_) + " " + Quote(circled));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ExpectSameVideo(ReadY4m(circled), ReferenceDewarp(input_, round), "circle");
}

// The built-in sample as the tool writes it, dewarped by the tool, equals the
// library's result for the same picture and lens.
TEST(ToolSample, SampleDewarpMatchesTheLibrary) {
  ScopedTempDir dir;
  std::string fisheye = dir.path() + "/sample.y4m";
  RunResult run = RunTool("--write-sample " + Quote(fisheye));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  YuvVideo sample = ReadY4m(fisheye);
  ASSERT_EQ(sample.width, 1280);
  ASSERT_EQ(sample.height, 1280);
  ASSERT_EQ(sample.frames.size(), 1u);

  for (LayoutMode layout : {LayoutSingle, LayoutQuad, LayoutDualPerimeter}) {
    DewarpCase c = Case(layout, MountCeiling, 0, 5);
    c.outWidth = 320;
    c.outHeight = 180;
    std::string out = dir.path() + "/dewarped.y4m";
    run = RunTool(c.ToolArguments() + " --sample " + Quote(out));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    YuvVideo written = ReadY4m(out);
    c.ellipseGiven = true;
    const float ellipse[5] = {0.5f, 0.5f, 0.47f, 0.47f, 0.0f};
    std::copy(ellipse, ellipse + 5, c.ellipse);
    YuvVideo expected = ReferenceDewarp(sample, c);
    ASSERT_EQ(written.frames.size(), 1u);
    ASSERT_EQ(expected.frames.size(), 1u);
    EXPECT_EQ(written.width, 320);
    EXPECT_EQ(written.height, 180);
    EXPECT_TRUE(written.frames[0] == expected.frames[0]) << "layout " << layout;
  }
}

// The quarter of the compass a region of a dewarped sample shows, from its
// mean chroma: the sample tints north red, east yellow, south green and
// west blue (grid lines and letters are grey, black or red).
char CompassQuarter(const YuvVideo& video, int x0, int y0, int x1, int y1) {
  const std::vector<uint8_t>& f = video.frames[0];
  const int cw = (video.width + 1) / 2, ch = (video.height + 1) / 2;
  const uint8_t* u = f.data() + static_cast<size_t>(video.width) * video.height;
  const uint8_t* v = u + static_cast<size_t>(cw) * ch;
  double su = 0, sv = 0;
  int n = 0;
  for (int y = y0 / 2; y < y1 / 2; ++y) {
    for (int x = x0 / 2; x < x1 / 2; ++x, ++n) {
      su += u[y * cw + x] - 128.0;
      sv += v[y * cw + x] - 128.0;
    }
  }
  su /= n, sv /= n;
  // U and V of the four tints (full-range BT.601, offsets from 128).
  const struct { char name; double u, v; } tints[] = {{'N', -14, 24}, {'E', -28, 8}, {'S', -15, -16}, {'W', 22, -12}};
  char best = '?';
  double bestDistance = 1e9;
  for (const auto& t : tints) {
    double d = (su - t.u) * (su - t.u) + (sv - t.v) * (sv - t.v);
    if (d < bestDistance) bestDistance = d, best = t.name;
  }
  return best;
}

// Without view options the tool's views start at the top of the fisheye
// picture (north in the sample, for both mounts, as the panorama does) and
// turn right view by view: N, E, S, W in the quad's reading order. A mirror
// or a wrong sign of the pan gives W where E belongs.
TEST(ToolSample, DefaultViewsFaceNorthThenTurnRight) {
  ScopedTempDir dir;
  struct Expectation {
    const char* options;
    const char* quarters; // per view in reading order (one for single; the top band's centre for dual)
  } cases[] = {
      {"--mount ceiling --layout quad", "NESW"}, {"--mount floor --layout quad", "NESW"},
      {"--mount ceiling --layout single", "N"},  {"--mount floor --layout single", "N"},
      {"--mount ceiling --layout dual", "N"},    {"--mount floor --layout dual", "N"},
  };
  const int w = 320, h = 180;
  for (const Expectation& c : cases) {
    std::string out = dir.path() + "/views.y4m";
    RunResult run = RunTool(std::string("--opencl off --no-progress --size 320x180 ") + c.options + " --sample " + Quote(out));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    YuvVideo video = ReadY4m(out);
    ASSERT_EQ(video.frames.size(), 1u) << c.options;
    std::string seen;
    if (std::string(c.quarters).size() == 4) {
      for (int view = 0; view < 4; ++view) {
        int left = (view % 2) * w / 2, top = (view / 2) * h / 2;
        seen += CompassQuarter(video, left + w / 8, top + h / 8, left + 3 * w / 8, top + 3 * h / 8);
      }
    } else {
      seen += CompassQuarter(video, w / 3, h / 8, 2 * w / 3, 3 * h / 8);
    }
    EXPECT_EQ(seen, c.quarters) << c.options;
  }
}

TEST(ToolSample, DemoWritesTheSampleAndEveryLayoutAndProjection) {
  ScopedTempDir dir;
  std::string out = dir.path() + "/demo/pictures";
  RunResult run = RunTool("--opencl off --size 192x108 --demo " + Quote(out));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find(out), std::string::npos) << run.out;
  std::vector<std::string> names = ListFolder(out);
  EXPECT_EQ(names.size(), 23u);
  const char* layouts[] = {"single", "quad", "dual"};
  const char* projections[] = {"rectilinear", "equirectangular", "mercator", "miller", "panini"};
  std::vector<std::string> expected = {"fisheye-ceiling.png", "fisheye-wall.png", "fisheye-floor.png"};
  for (const char* layout : layouts) {
    for (const char* projection : projections) {
      if (std::string(layout) == "dual" && std::string(projection) == "rectilinear") continue; // dual keeps Panini
      expected.push_back(std::string("ceiling-") + layout + "-" + projection + ".png");
    }
    expected.push_back(std::string("wall-") + layout + ".png");
    expected.push_back(std::string("floor-") + layout + ".png");
  }
  for (const std::string& name : expected) {
    int w = 0, h = 0;
    ASSERT_TRUE(ReadPngSize(out + "/" + name, &w, &h)) << name;
    bool isFisheye = name.compare(0, 8, "fisheye-") == 0;
    EXPECT_EQ(w, isFisheye ? 1280 : 192) << name;
    EXPECT_EQ(h, isFisheye ? 1280 : 108) << name;
    EXPECT_NE(run.out.find(name), std::string::npos) << name << " is not listed";
  }
}

// A real circular fisheye photograph (a canopy seen from below) goes through
// the tool as a floor camera.
TEST(ToolRealPicture, CanopyPhotographBecomesFourViews) {
  ScopedTempDir dir;
  std::string photo = std::string(ORU_TEST_DATA_DIR) + "/real_fisheye_canopy_2272x1704.jpg";
  std::string out = TestOutputDir() + "tool_canopy_quad.png";
  RunResult run = RunTool("--opencl off --no-progress --mount floor --layout quad --size 960x720 " + Quote(photo) + " " + Quote(out));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  int w = 0, h = 0;
  ASSERT_TRUE(ReadPngSize(out, &w, &h));
  EXPECT_EQ(w, 960);
  EXPECT_EQ(h, 720);
  run = RunTool("--opencl off --no-progress --mount floor --print-calibration " + Quote(photo) + " " +
                Quote(TestOutputDir() + "tool_canopy_dual.png"));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("calibration: FOV="), std::string::npos) << run.err;
}

// A camera that starts with black frames: the tool says no lens was found,
// keeps looking, names the frame where it found one, and writes the
// library's frames (black views, then the lens) as one engine given the
// same frames in order does.
TEST(ToolLensDetection, BlackFramesFirstThenTheLensFromItsFirstFrame) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "the ffmpeg program is not installed";
  ScopedTempDir dir;
  const std::string video = dir.path() + "/late.mkv";
  RunResult made = RunShell(Ffmpeg() + " -f lavfi -i color=black:size=128x128:rate=10 -f lavfi -i "
                            "testsrc2=size=256x128:rate=10 -filter_complex \"[0]trim=end_frame=5,format=yuv420p[a];"
                            "[1]trim=end_frame=4," + FisheyeFilters(128, 128) + "[b];[a][b]concat=n=2\" "
                            "-pix_fmt yuv420p -c:v ffv1 " + Quote(video));
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const YuvVideo input = DecodeWithFfmpeg(video, dir.path());
  ASSERT_EQ(input.frames.size(), 9u);
  DewarpCase c;
  const YuvVideo expected = ReferenceDewarp(input, c);
  const std::string out = dir.path() + "/out.mkv";
  RunResult run = RunTool(c.ToolArguments() + " -c ffv1 " + Quote(video) + " " + Quote(out));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("no lens found in the first frame"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("lens found in frame 6 at"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("confidence "), std::string::npos) << run.err;
  const YuvVideo written = DecodeWithFfmpeg(out, dir.path());
  ASSERT_EQ(written.frames.size(), expected.frames.size());
  for (size_t i = 0; i < written.frames.size(); ++i) {
    EXPECT_TRUE(written.frames[i] == expected.frames[i]) << "frame " << i;
  }
  // The lens frames are not black.
  const std::vector<uint8_t>& last = written.frames.back();
  EXPECT_GT(*std::max_element(last.begin(), last.begin() + written.width * written.height), 100);
}

TEST(ToolVersion, PrintsTheToolsAndTheLoadedLibrarysVersions) {
  RunResult run = RunTool("--version");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The library's line names the file the tool loaded: by its soname, which
  // the run-time package installs without the development link.
  const std::string first = std::string("oru-dewarp ") + ORU_PROJECT_VERSION + "\nlibOruFishEye " + ORU_PROJECT_VERSION + " (";
  const std::string version = ORU_PROJECT_VERSION;
  const std::string last = "/libOruFishEye.so." + version.substr(0, version.find('.')) + ")\n";
  ASSERT_GT(run.out.size(), first.size() + last.size()) << run.out;
  EXPECT_EQ(run.out.substr(0, first.size()), first) << run.out;
  EXPECT_EQ(run.out.substr(run.out.size() - last.size()), last) << run.out;
  EXPECT_EQ(run.err, "");
  run = RunTool("--version --library /nonexistent/libOruFishEye.so");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, std::string("oru-dewarp ") + ORU_PROJECT_VERSION + "\nlibOruFishEye: not found (see --library)\n");
}

// What reaches standard error: the library's lines by level (--quiet:
// errors only; -v: debug lines too; else warnings and errors), and the one
// line saying that "OruFishEye.ini" chose in place of the options.
TEST(ToolMessages, QuietVerboseAndTheConfigurationFile) {
  struct Case {
    const char* options;
    const char* ini; // null: no file
    bool quiet;      // nothing at all on standard error
    bool debug;      // "[OruFishEye] new FishEyeInstance"
    bool note;       // the configuration file's line
  };
  const Case cases[] = {
      {"", nullptr, false, false, false},
      {"--quiet", nullptr, true, false, false},
      {"-v", nullptr, false, true, false},
      {"", "OpenCLEnable=false;\n", false, false, true},
      {"--quiet", "OpenCLEnable=false;\n", true, false, false},
      {"-v", "OpenCLEnable=false;\nQualityLevel=3;\n", false, true, true},
  };
  // A small lens picture with its circle given: quick runs, no detection.
  ScopedTempDir pictures;
  const int w = 96, h = 64;
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if ((x - 48) * (x - 48) + (y - 32) * (y - 32) < 30 * 30) {
        std::fill_n(rgb.begin() + (static_cast<ptrdiff_t>(y) * w + x) * 3, 3, static_cast<uint8_t>(60 + x + y));
      }
    }
  }
  const std::string input = pictures.path() + "/lens.png";
  ASSERT_TRUE(WritePng(input, rgb.data(), w, h, 3));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.options) + (c.ini != nullptr ? std::string(", file ") + c.ini : ""));
    ScopedTempDir dir;
    if (c.ini != nullptr) dir.WriteFile("OruFishEye.ini", c.ini);
    RunResult run = RunShell("cd " + Quote(dir.path()) + " && " + Quote(ORU_TOOL_PATH) + " --no-progress --opencl off " +
                             c.options + " --circle 48,32,30 " + Quote(input) + " -s 64x48 out.png");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    if (c.quiet) {
      EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(run.err.find("[OruFishEye] new FishEyeInstance\n") != std::string::npos, c.debug) << run.err;
    const size_t note = run.err.find("oru-dewarp: warning: OruFishEye.ini in the current folder was read: OpenCL off");
    EXPECT_EQ(note != std::string::npos, c.note) << run.err;
    if (c.note && c.debug) {
      // The note names the file's quality, which the first frame applies.
      EXPECT_NE(run.err.find("OpenCL off, quality 3, in place of"), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("[OruFishEye] Default quality level is 3\n"), std::string::npos) << run.err;
    }
  }
}

TEST(ToolDevices, ListingDevicesSucceedsWithOrWithoutOpenCL) {
  RunResult run = RunTool("--list-devices");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(run.out.empty());
}

} // namespace
