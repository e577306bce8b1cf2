// oru-dewarp on bad input: each failure names the problem, exits non-zero
// and leaves nothing under the output name (nor a temporary file).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "support/temp_dir.h"
#include "tool_helpers.h"

namespace {

// Runs the tool on a table of command lines that must fail, one test per row, and checks how each
// fails. A test fills a fresh folder with a short video and a text file named like a picture, puts
// their paths into the row's placeholders and runs the line through the shell. It then checks the
// exit code and the message, and compares the folder's names before and after. Rows about
// malformed options, the lens table included, expect exit code 2; the others, such as an
// unreadable input or a missing folder, expect 1.
struct BadRun {
  const char* name;
  const char* arguments; // {video}: a valid fisheye video; {dir}: the test's folder
  int exitCode;
  const char* message;   // a part of the error message
  const char* output;    // the output name that must not appear
};

// Replaces {video} first and {dir} second; text with neither comes back unchanged. With dir
// /tmp/x, "{dir}/a {dir}/b" becomes "/tmp/x/a /tmp/x/b".
std::string Expand(std::string text, const std::string& video, const std::string& dir) {
  // The first element spells out its pair type because the list's element type is deduced from it;
  // the second, a bare brace list, cannot supply one.
  for (auto [key, value] : {std::pair<std::string, std::string>{"{video}", video}, {"{dir}", dir}}) {
    // Each search starts again from the beginning, so a value must not contain its own key, or the
    // loop would never end.
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key)) text.replace(at, key.size(), value);
  }
  return text;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadRun. Without it a failing test would show the row as raw bytes instead of its name.
void PrintTo(const BadRun& bad, std::ostream* os) { *os << bad.name; }

class ToolErrorTest : public testing::TestWithParam<BadRun> {};

TEST_P(ToolErrorTest, FailsWithAClearMessageAndNoOutput) {
  // This skips every row, also those that never read the video, because the setup below makes one
  // each time.
  if (!HaveFfmpeg()) GTEST_SKIP() << "the ffmpeg program is not installed";
  const BadRun& bad = GetParam();
  ScopedTempDir dir;
  std::string video = dir.path() + "/fish.mkv";
  // Rows depend on these numbers. Two messages count 3 frames, and --start 10 lies past them. In a
  // frame 64 wide, the circle at 500,40 with radius 60 begins at x = 440, so it lies wholly
  // outside.
  ASSERT_EQ(RunShell(Ffmpeg() + " -f lavfi -i testsrc2=size=64x64:rate=5 -frames:v 3 -pix_fmt yuv420p -c:v ffv1 " +
                     Quote(video)).exitCode, 0);
  dir.WriteFile("notapic.png", "this is text, not a picture\n");
  // Listed only once both inputs exist, so that they do not count as left behind.
  std::vector<std::string> before = ListFolder(dir.path());

  // The video path goes in quoted because the shell reads this line. {dir} goes in bare, since
  // rows join file names to it, so the folder's path must hold no spaces or shell characters.
  // Going through the shell also lets a row redirect standard input with "<".
  RunResult run = RunTool("--opencl off " + Expand(bad.arguments, Quote(video), dir.path()));
  // A tool killed by a signal gives -1 or the shell's 128 plus the signal number, so such a crash
  // cannot pass for the expected 1 or 2.
  EXPECT_EQ(run.exitCode, bad.exitCode) << run.err;
  EXPECT_NE(run.err.find("oru-dewarp: error: "), std::string::npos) << run.err;
  // Here the video path is not quoted: a message would show the path as the tool received it,
  // after the shell has removed the quotes.
  EXPECT_NE(run.err.find(Expand(bad.message, video, dir.path())), std::string::npos) << run.err;
  std::vector<std::string> after = ListFolder(dir.path());
  // ListFolder returns names in no set order, so both lists are sorted before comparing. Comparing
  // whole lists also catches temporary files under other names and inputs that have vanished.
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before) << "a file was left behind";
  // ListFolder does not look into subfolders, so the output name is also tried directly. Where the
  // output itself exists beforehand, the row names its .tmp neighbour instead; for a picture
  // sequence it names the first picture.
  std::ifstream output(Expand(bad.output, video, dir.path()));
  EXPECT_FALSE(output.good()) << bad.output << " exists";
}

// The last argument makes each row's name part of the test's name, so names must be unique and
// hold only letters, digits and underscores. A new row needs an output name that is absent before
// the run, since the test demands that it cannot be opened afterwards.
INSTANTIATE_TEST_SUITE_P(
    BadInput, ToolErrorTest,
    testing::Values(
        BadRun{"missing_file", "{dir}/missing.mp4 {dir}/out.mkv", 1, "cannot open '", "{dir}/out.mkv"},
        BadRun{"not_a_picture", "{dir}/notapic.png {dir}/out.png", 1, "is not a picture or video", "{dir}/out.png"},
        BadRun{"not_y4m_on_standard_input", "- {dir}/out.mkv < {dir}/notapic.png", 1, "Standard input must carry y4m",
               "{dir}/out.mkv"},
        BadRun{"bad_layout", "--layout triangle {video} {dir}/out.mkv", 2, "bad value 'triangle' for --layout: expected single, quad or dual",
               "{dir}/out.mkv"},
        BadRun{"bad_preset", "--preset fastest {video} {dir}/out.mp4", 2,
               "bad value 'fastest' for --preset: expected ultrafast, superfast, veryfast", "{dir}/out.mp4"},
        BadRun{"bad_quality", "-q 6 {video} {dir}/out.mkv", 2, "for --quality", "{dir}/out.mkv"},
        BadRun{"odd_size", "--size 101x50 {video} {dir}/out.mkv", 2, "for --size", "{dir}/out.mkv"},
        BadRun{"bad_view", "--view 5:0,0,0 {video} {dir}/out.mkv", 2, "for --view", "{dir}/out.mkv"},
        BadRun{"bad_circle", "--circle 1136,852,0 {video} {dir}/out.mkv", 2, "for --circle", "{dir}/out.mkv"},
        BadRun{"circle_and_ellipse", "--circle 64,64,60 --ellipse 0.5,0.5,0.4,0.4 {video} {dir}/out.mkv", 2,
               "only one of", "{dir}/out.mkv"},
        BadRun{"unknown_lens", "--lens fisheye {video} {dir}/out.mkv", 2,
               "is not one of equidistant, equisolid, stereographic, orthographic, poly:c1,c2,... and table:FILE",
               "{dir}/out.mkv"},
        BadRun{"lens_poly_text", "--lens poly:0.6,x {video} {dir}/out.mkv", 2, "poly: takes 1 to 5 numbers",
               "{dir}/out.mkv"},
        BadRun{"lens_table_missing", "--lens table:{dir}/no-table.txt {video} {dir}/out.mkv", 2,
               "cannot open the lens table", "{dir}/out.mkv"},
        BadRun{"lens_table_line", "--lens table:{dir}/notapic.png {video} {dir}/out.mkv", 2,
               "line 1: give up to 32 lines of two numbers", "{dir}/out.mkv"},
        BadRun{"lens_refused", "--lens poly:-0.6 {video} {dir}/out.mkv", 1, "the library refused the lens 'poly:-0.6'",
               "{dir}/out.mkv"},
        BadRun{"unknown_option", "--colour red {video} {dir}/out.mkv", 2, "unknown option '--colour'", "{dir}/out.mkv"},
        BadRun{"unknown_container", "{video} {dir}/out.abc", 1, "cannot tell the kind of file", "{dir}/out.abc"},
        BadRun{"codec_not_in_container", "-c ffv1 {video} {dir}/out.mp4", 1, "cannot hold ffv1; use .mkv", "{dir}/out.mp4"},
        BadRun{"missing_folder", "{video} {dir}/no/such/out.mkv", 1, "does not exist", "{dir}/no/such/out.mkv"},
        // A file where a folder of the output's path should be.
        BadRun{"folder_is_a_file", "{video} {dir}/notapic.png/out.mkv", 1,
               "'{dir}/notapic.png' is a file, not a folder", "{dir}/notapic.png/out.mkv"},
        BadRun{"deeper_folder_is_a_file", "{video} {dir}/notapic.png/sub/out.png", 1,
               "'{dir}/notapic.png' is a file, not a folder", "{dir}/notapic.png/sub/out.png"},
        BadRun{"start_past_the_end", "--start 10 {video} {dir}/out.mkv", 1, "has only 3 frames", "{dir}/out.mkv"},
        BadRun{"missing_calibration_file", "--calibration-file {dir}/none.txt {video} {dir}/out.mkv", 1,
               "cannot open the calibration file", "{dir}/out.mkv"},
        BadRun{"calibration_file_without_ellipse", "--calibration-file {dir}/notapic.png {video} {dir}/out.mkv", 1,
               "lacks EllipseCenterX", "{dir}/out.mkv"},
        BadRun{"calibration_text_without_ellipse", "--calibration 'FOV=190;' {video} {dir}/out.mkv", 1,
               "holds no lens ellipse", "{dir}/out.mkv"},
        BadRun{"circle_outside_the_frame", "--circle 500,40,60 {video} {dir}/out.mkv", 1,
               "lies entirely outside the frame", "{dir}/out.mkv"},
        BadRun{"ellipse_outside_the_frame", "--ellipse 0.5,-1.5,0.4,0.4 {video} {dir}/out.png", 1,
               "lies entirely outside the frame", "{dir}/out.png"},
        // The test pattern holds no lens in any frame: its views would be black.
        BadRun{"no_lens_in_any_frame", "{video} {dir}/out.mkv", 1, "no lens was found in any of the 3 frames",
               "{dir}/out.mkv"},
        // Fails after the first frame, when the video is already being written.
        BadRun{"calibration_into_missing_folder", "--save-calibration {dir}/no/lens.txt {video} {dir}/out.mkv", 1,
               "does not exist", "{dir}/out.mkv"},
        // The same with pictures already written by the image2 muxer: they go.
        BadRun{"calibration_into_missing_folder_after_pictures",
               "--save-calibration {dir}/no/lens.txt --threads 1 {video} {dir}/seq_%02d.png", 1, "does not exist",
               "{dir}/seq_01.png"},
        BadRun{"picture_exists_without_overwrite", "--no-overwrite {video} {dir}/notapic.png", 1, "exists already",
               "{dir}/notapic.png.tmp"},
        BadRun{"calibration_under_a_file", "--save-calibration {dir}/notapic.png/lens.txt {video} {dir}/out.mkv", 1,
               "'{dir}/notapic.png' is a file, not a folder", "{dir}/out.mkv"}),
    [](const testing::TestParamInfo<BadRun>& info) { return std::string(info.param.name); });

} // namespace
