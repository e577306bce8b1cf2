// oru-dewarp with awkward names and inputs: picture sequence names that are
// not plain number patterns, a damaged file, the overlay picture checked
// against the library's own conversion, and a live MPEG-TS stream over
// loopback TCP in and out.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "support/library_loader.h"
#include "support/temp_dir.h"
#include "tool_helpers.h"

namespace {

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A fisheye video of the ffmpeg test pattern (FFmpeg's v360 filter), lossless.
std::string MakeFisheye(const std::string& dir, const std::string& name, int frames, const std::string& codec) {
  std::string path = dir + "/" + name;
  RunResult run = RunShell(Ffmpeg() + " -f lavfi -i testsrc2=size=256x128:rate=25 -frames:v " + std::to_string(frames) +
                           " -vf \"" + FisheyeFilters(128, 128) + "\" -pix_fmt yuv420p "
                           "-c:v " + codec + " " + Quote(path));
  return run.exitCode == 0 ? path : std::string();
}

class ToolFfmpegTest : public testing::Test {
protected:
  void SetUp() override {
    if (!HaveFfmpeg()) GTEST_SKIP() << "the ffmpeg program is not installed";
  }
  ScopedTempDir dir_;
};

// Sequence names go through FFmpeg's frame file names: only %d fields (with
// widths, several allowed) and %% count; any other % makes the name a plain
// single picture. Handing such names to a printf-style formatter is
// undefined behaviour, which the sanitizer builds would catch here.
TEST_F(ToolFfmpegTest, PictureSequenceNamesFollowFfmpegsFrameFileNames) {
  std::string video = MakeFisheye(dir_.path(), "fish.mkv", 3, "ffv1");
  ASSERT_FALSE(video.empty());
  struct Case {
    const char* pattern;
    std::vector<std::string> files; // in the folder afterwards, sorted
  } cases[] = {
      {"x%03d.png", {"x001.png", "x002.png", "x003.png"}},
      {"p%d_%02d.png", {"p1_01.png", "p2_02.png", "p3_03.png"}},
      {"v%%_%d.png", {"v%_1.png", "v%_2.png", "v%_3.png"}},
      {"a%s_%d.png", {"a%s_%d.png"}},
      {"n%n%n%n.png", {"n%n%n%n.png"}},
      {"%x%d.png", {"%x%d.png"}},
  };
  for (const Case& c : cases) {
    ScopedTempDir out;
    RunResult run = RunTool("--opencl off --no-progress -s 64x48 " + Quote(video) + " " + Quote(out.path() + "/" + c.pattern));
    EXPECT_EQ(run.exitCode, 0) << c.pattern << ": " << run.err;
    std::vector<std::string> names = ListFolder(out.path());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.files) << c.pattern;
    for (const std::string& name : names) {
      int w = 0, h = 0;
      EXPECT_TRUE(ReadPngSize(out.path() + "/" + name, &w, &h) && w == 64 && h == 48) << name;
    }
  }
}

// A file with two damaged pictures: the tool does what the ffmpeg program
// does (warns with the frame number, skips them, keeps the rest in order),
// and with --strict stops with an error and leaves nothing.
TEST_F(ToolFfmpegTest, DamagedFramesAreSkippedWithAWarningUnlessStrict) {
  std::string video = MakeFisheye(dir_.path(), "fish.mov", 20, "png");
  ASSERT_FALSE(video.empty());
  // Spoil the compressed data in the middle of two pictures.
  std::string bytes = ReadBytes(video);
  std::string sizes = RunShell("ffprobe -v error -select_streams v -show_entries packet=pos,size -of csv=p=0 " +
                               Quote(video)).out;
  std::vector<std::pair<long, long>> packets;
  for (size_t at = 0; at < sizes.size();) {
    size_t end = sizes.find('\n', at);
    std::string line = sizes.substr(at, end - at);
    size_t comma = line.find(',');
    if (comma != std::string::npos) packets.emplace_back(std::stol(line.substr(comma + 1)), std::stol(line.substr(0, comma)));
    at = end == std::string::npos ? sizes.size() : end + 1;
  }
  ASSERT_EQ(packets.size(), 20u) << sizes;
  for (int damaged : {6, 13}) {
    const auto [pos, size] = packets[static_cast<size_t>(damaged)];
    for (long k = size / 3; k < size / 3 + 16; ++k) bytes[static_cast<size_t>(pos + k)] ^= 0x5A;
  }
  std::string spoilt = dir_.path() + "/spoilt.mov";
  {
    std::ofstream out(spoilt, std::ios::binary);
    out << bytes;
  }
  DewarpCase c;
  c.ellipseGiven = true;
  const float ellipse[5] = {0.5f, 0.5f, 0.45f, 0.45f, 0.0f};
  std::copy(ellipse, ellipse + 5, c.ellipse);
  std::string out = dir_.path() + "/out.y4m";
  RunResult run = RunTool(c.ToolArguments() + " " + Quote(spoilt) + " " + Quote(out));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("warning: frame 6 does not decode"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("warning: frame 13 does not decode"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("18 frames"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("2 damaged input frames"), std::string::npos) << run.err;
  // The same as the clean file gives, less the two damaged frames.
  std::string whole = dir_.path() + "/whole.y4m";
  ASSERT_EQ(RunTool(c.ToolArguments() + " " + Quote(video) + " " + Quote(whole)).exitCode, 0);
  YuvVideo expected = ReadY4m(whole);
  ASSERT_EQ(expected.frames.size(), 20u);
  expected.frames.erase(expected.frames.begin() + 13);
  expected.frames.erase(expected.frames.begin() + 6);
  YuvVideo written = ReadY4m(out);
  ASSERT_EQ(written.frames.size(), expected.frames.size());
  for (size_t i = 0; i < written.frames.size(); ++i) EXPECT_TRUE(written.frames[i] == expected.frames[i]) << "frame " << i;

  std::string strict = dir_.path() + "/strict.y4m";
  run = RunTool(c.ToolArguments() + " --strict " + Quote(spoilt) + " " + Quote(strict));
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("error: cannot decode frame 6"), std::string::npos) << run.err;
  EXPECT_TRUE(ReadBytes(strict).empty()) << "--strict left an output";
}

// RGB rows of a picture file, decoded by the ffmpeg program.
std::vector<uint8_t> ReadRgb(const std::string& path, const std::string& scratch, int width, int height) {
  std::string raw = scratch + "/picture.rgb";
  RunResult run = RunShell(Ffmpeg() + " -i " + Quote(path) + " -f rawvideo -pix_fmt rgb24 " + Quote(raw));
  std::string bytes = ReadBytes(raw);
  if (run.exitCode != 0 || bytes.size() != static_cast<size_t>(width) * height * 3) return {};
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The overlay draws the lens circle in force and each view's border where
// the library's ViewToFisheye puts it, in the view's colour (views 1 to 4:
// red, green, yellow, magenta; the lens cyan). A mirrored, turned or
// misnumbered outline lands on plain grey and fails.
TEST_F(ToolFfmpegTest, OverlayOutlinesAreTheLibrarysViewBorders) {
  const int fw = 320, fh = 240;
  std::string grey = dir_.path() + "/grey.mkv";
  ASSERT_EQ(RunShell(Ffmpeg() + " -f lavfi -i color=c=0x606060:size=320x240:rate=5 -frames:v 2 -pix_fmt yuv420p -c:v ffv1 " +
                     Quote(grey)).exitCode, 0);
  const uint8_t lensColor[3] = {0, 255, 255};
  const uint8_t viewColors[4][3] = {{255, 48, 48}, {48, 255, 48}, {255, 255, 0}, {255, 48, 255}};
  struct Case {
    LayoutMode layout;
    MountMode mount;
    float views[4][3];
    int32_t lens; // LensModel, given to both as --lens and PropertyLensModel
  } cases[] = {
      {LayoutQuad, MountCeiling, {{0, -50, 1}, {-90, -40, 10}, {-180, -50, 1}, {-270, -30, 20}}, LensEquidistant},
      {LayoutSingle, MountFloor, {{60, 35, 15}}, LensEquidistant},
      {LayoutQuad, MountWall, {{40, -25, 1}, {-40, -25, 1}, {40, 25, 1}, {-40, 25, 1}}, LensEquidistant},
      // The outline follows the lens model: far from the equidistant one's
      // (views narrow enough to stay inside the orthographic lens's circle).
      {LayoutQuad, MountCeiling, {{0, -30, 30}, {-90, -25, 30}, {-180, -30, 35}, {-270, -20, 30}}, LensOrthographic},
  };
  const char* const lensNames[] = {"equidistant", "equisolid", "stereographic", "orthographic"};
  for (const Case& oc : cases) {
    DewarpCase c;
    c.layout = oc.layout;
    c.mount = oc.mount;
    c.outWidth = 96;
    c.outHeight = 64;
    std::copy(&oc.views[0][0], &oc.views[0][0] + 12, &c.views[0][0]);
    std::string overlay = dir_.path() + "/overlay.png";
    RunResult run = RunTool(c.ToolArguments() + " --lens " + lensNames[oc.lens] + " --circle 160,120,100 --overlay " +
                            Quote(overlay) + " " + Quote(grey) + " " + Quote(dir_.path() + "/out.y4m"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<uint8_t> rgb = ReadRgb(overlay, dir_.path(), fw, fh);
    ASSERT_FALSE(rgb.empty()) << "the overlay is not a 320x240 picture";
    auto colourAt = [&](int x, int y, const uint8_t color[3]) {
      if (x < 0 || y < 0 || x >= fw || y >= fh) return false;
      const uint8_t* p = &rgb[(static_cast<size_t>(y) * fw + x) * 3];
      return p[0] == color[0] && p[1] == color[1] && p[2] == color[2];
    };
    // The frame itself shows through away from the drawing.
    size_t plain = 0;
    for (size_t i = 0; i < rgb.size(); i += 3) plain += std::abs(rgb[i] - 0x60) <= 2 && rgb[i] == rgb[i + 1] && rgb[i] == rgb[i + 2];
    EXPECT_GT(plain, rgb.size() / 3 / 2) << "the overlay does not show the input frame";

    int hits = 0, points = 0;
    for (int i = 0; i < 72; ++i, ++points) {
      const double t = 2 * M_PI * i / 72;
      hits += colourAt(static_cast<int>(std::lround(160 + 100 * std::cos(t))), static_cast<int>(std::lround(120 + 100 * std::sin(t))),
                       lensColor);
    }
    EXPECT_GE(hits, points * 9 / 10) << "lens circle: " << hits << " of " << points;

    // The same settings in a core of our own, after one frame of the same size.
    LoadedLibrary library;
    ASSERT_TRUE(library.ok());
    IOruFishEyeCore* core = library.Create();
    core->CreateInstance();
    core->RequestOpenCL(false);
    core->SetLayoutMode(static_cast<uint32_t>(c.layout));
    core->SetMountMode(static_cast<uint32_t>(c.mount));
    const int count = c.layout == LayoutQuad ? 4 : 1;
    for (int v = 0; v < count; ++v) core->SetViewAngles(c.views[v][0], c.views[v][1], c.views[v][2], v + 1);
    core->SetCalibrationEllipse(160.0f / fw, 120.0f / fh, 100.0f / fw, 100.0f / fh, 0.0f);
    OruLensModel lens{};
    lens.header.size = sizeof lens;
    lens.model = oc.lens;
    const int32_t lensId = PropertyLensModel;
    core->SetProperty(&lensId, &lens);
    ASSERT_EQ(lens.header.result, 1);
    std::vector<uint8_t> frame(static_cast<size_t>(fw) * fh * 3 / 2, 96), dst(96 * 64 * 3 / 2);
    FrameDesc desc = {fw, fh, ColorFormatYUV420, frame.data(), nullptr};
    core->ProcessFrame(&desc, 96, 64, ColorFormatYUV420, dst.data(), 0);
    const int vw = count == 4 ? 48 : 96, vh = count == 4 ? 32 : 64;
    for (int v = 0; v < count; ++v) {
      const int left = (v % 2) * (count == 4 ? vw : 0), top = (v / 2) * vh;
      hits = points = 0;
      for (int k = 0; k < 2 * (vw + vh); k += 3) {
        // Around the border: top, right, bottom, left.
        int x = left, y = top;
        if (k < vw) x = left + k;
        else if (k < vw + vh) x = left + vw - 1, y = top + (k - vw);
        else if (k < 2 * vw + vh) x = left + vw - 1 - (k - vw - vh), y = top + vh - 1;
        else y = top + vh - 1 - (k - 2 * vw - vh);
        int32_t fx = 0, fy = 0;
        ASSERT_EQ(core->ViewToFisheye(x, y, &fx, &fy, v + 1), 1u);
        ++points;
        hits += colourAt(fx, fy, viewColors[v]);
      }
      EXPECT_GE(hits, points * 8 / 10) << "layout " << c.layout << " mount " << c.mount << " view " << v + 1 << ": "
                                       << hits << " of " << points << " border points in the view's colour";
    }
    core->ReleaseInstance();
    library.Delete(core);
  }
}

// A free TCP port on the loopback address (bound and released).
int FreeLoopbackPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  close(s);
  return port;
}

// One ffmpeg process serves a fisheye video live (at its frame rate) as
// MPEG-TS over TCP on 127.0.0.1; the tool reads it and writes MPEG-TS to a
// second local listener, an ffmpeg process that stores what arrives. The
// server is stopped part way: the tool must then end by itself, exit 0, and
// the stored stream must hold exactly the frames the summary counts, each
// the library's dewarp of the frame sent at its place (lossless H.264 on
// both legs, so the comparison is exact).
TEST_F(ToolFfmpegTest, LiveStreamInAndOutOverLoopbackTcp) {
  std::string video = MakeFisheye(dir_.path(), "fish.mkv", 250, "ffv1");
  ASSERT_FALSE(video.empty());
  YuvVideo input = DecodeWithFfmpeg(video, dir_.path());
  ASSERT_EQ(input.frames.size(), 250u);
  const int in = FreeLoopbackPort(), out = FreeLoopbackPort();
  ASSERT_TRUE(in > 0 && out > 0 && in != out);
  DewarpCase c;
  c.layout = LayoutQuad;
  c.outWidth = 96;
  c.outHeight = 64;
  c.ellipseGiven = true;
  const float ellipse[5] = {0.5f, 0.5f, 0.45f, 0.45f, 0.0f};
  std::copy(ellipse, ellipse + 5, c.ellipse);
  const std::string d = dir_.path();
  const std::string inUrl = "tcp://127.0.0.1:" + std::to_string(in), outUrl = "tcp://127.0.0.1:" + std::to_string(out);
  auto listening = [](int port) {
    return "for i in $(seq 100); do ss -ltnH 'sport = :" + std::to_string(port) + "' | grep -q . && break; sleep 0.05; done";
  };
  // Every process runs under timeout, so a hang cannot outlive the test.
  std::string script =
      "timeout 20 " + Ffmpeg() + " -i " + Quote(outUrl + "?listen=1") + " -c copy -f mpegts " + Quote(d + "/stored.ts") +
      " 2>" + Quote(d + "/sink.err") + " & SINK=$!\n" +
      "timeout 20 " + Ffmpeg() + " -re -i " + Quote(video) + " -c:v libx264 -qp 0 -g 25 -f mpegts " +
      Quote(inUrl + "?listen=1") + " 2>" + Quote(d + "/server.err") + " & SERVER=$!\n" + listening(in) + "\n" +
      listening(out) + "\n" + "timeout 20 " + Quote(ORU_TOOL_PATH) + " " + c.ToolArguments() +
      " -c libx264 --crf 0 --container mpegts " + Quote(inUrl) + " " + Quote(outUrl) + " 2>" + Quote(d + "/tool.err") +
      " & TOOL=$!\n" + "sleep 3; kill -INT $SERVER\n" + "wait $TOOL; echo tool=$?\n" + "(sleep 5; kill $SINK $SERVER 2>/dev/null) & wait $SINK; echo sink=$?\n" +
      "wait $SERVER\n";
  RunResult run = RunShell(script);
  std::string toolErr = ReadBytes(d + "/tool.err");
  EXPECT_NE(run.out.find("tool=0"), std::string::npos) << run.out << toolErr << ReadBytes(d + "/server.err");
  EXPECT_NE(run.out.find("sink=0"), std::string::npos) << run.out << ReadBytes(d + "/sink.err");

  YuvVideo stored = DecodeWithFfmpeg(d + "/stored.ts", d);
  ASSERT_GE(stored.frames.size(), 25u) << "less than a second of the stream arrived\n" << toolErr;
  ASSERT_LT(stored.frames.size(), 250u) << "the server was not stopped part way";
  EXPECT_NE(toolErr.find(" " + std::to_string(stored.frames.size()) + " frames -> "), std::string::npos)
      << "the stored stream is not what the tool wrote\n" << toolErr;
  YuvVideo sent = input;
  sent.frames.resize(stored.frames.size());
  YuvVideo expected = ReferenceDewarp(sent, c);
  ASSERT_EQ(stored.width, 96);
  for (size_t i = 0; i < stored.frames.size(); ++i) {
    ASSERT_TRUE(stored.frames[i] == expected.frames[i]) << "frame " << i << " is not the dewarp of frame " << i << " sent";
  }
}

// A stream that stalls (a listener that never sends, or a server frozen
// part way with SIGSTOP) must not hold the tool: Ctrl-C ends it at once
// with exit 1, and the partial output is removed. timeout's 124 would
// mean the tool hung.
TEST_F(ToolFfmpegTest, InterruptEndsAStalledStream) {
  std::string video = MakeFisheye(dir_.path(), "fish.mkv", 250, "ffv1");
  ASSERT_FALSE(video.empty());
  const std::string d = dir_.path();
  for (bool framesFirst : {false, true}) {
    const int port = FreeLoopbackPort();
    ASSERT_GT(port, 0);
    const std::string url = "tcp://127.0.0.1:" + std::to_string(port);
    const std::string out = d + "/out.mkv";
    // The server: silent (python3 holds a listening socket), or ffmpeg
    // serving frames and then frozen.
    std::string server =
        framesFirst ? "timeout 20 " + Ffmpeg() + " -re -i " + Quote(video) + " -c:v libx264 -qp 0 -f mpegts " +
                          Quote(url + "?listen=1") + " 2>/dev/null & SERVER=$!\n"
                    : "timeout 20 /usr/bin/python3 -c 'import socket,time; s=socket.socket(); "
                      "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); s.bind((\"127.0.0.1\", " +
                          std::to_string(port) + ")); s.listen(1); c=s.accept(); time.sleep(20)' & SERVER=$!\n";
    std::string script =
        server + "for i in $(seq 100); do ss -ltnH 'sport = :" + std::to_string(port) +
        "' | grep -q . && break; sleep 0.05; done\n" +
        // No leak check at the interrupted tool's exit: LeakSanitizer's
        // stop-the-world can wait forever for a thread that is ending at
        // that moment. -k: a tool that ignores the TERM is killed.
        "ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" timeout -k 5 10 " + Quote(ORU_TOOL_PATH) +
        " --opencl off --no-progress -s 96x64 -c ffv1 " + Quote(url) + " " + Quote(out) + " 2>" + Quote(d + "/tool.err") +
        " & TOOL=$!\n" + (framesFirst ? "sleep 2; kill -STOP $SERVER; sleep 1\n" : "sleep 1.5\n") +
        "kill -INT $TOOL; wait $TOOL; echo tool=$?\n" + "kill -KILL $SERVER 2>/dev/null; wait $SERVER 2>/dev/null\n";
    RunResult run = RunShell(script);
    std::string toolErr = ReadBytes(d + "/tool.err");
    EXPECT_NE(run.out.find("tool=1\n"), std::string::npos) << (framesFirst ? "frozen" : "silent") << ": " << run.out
                                                         << toolErr;
    EXPECT_NE(toolErr.find("error: interrupted"), std::string::npos) << toolErr;
    EXPECT_TRUE(ReadBytes(out).empty()) << "an interrupted run left its output";
    if (framesFirst) {
      EXPECT_NE(toolErr.find("lens found"), std::string::npos) << "no frame arrived before the freeze";
    }
  }
}

} // namespace
