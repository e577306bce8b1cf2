// "OruFishEye.ini": the start-up values read when an engine is created, and
// the first frame's use of them; which files are read, and how far.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "config/calibration_text.h"
#include "config/text_lines.h"
#include "core/oru_fisheye_core.h"
#include "engine/fish_eye_instance.h"
#include "support/temp_dir.h"

namespace {

struct IniCase {
  const char* name;
  const char* content; // null: no file
  bool loaded;
  bool openCLEnable;
  int32_t qualityLevel;
  int32_t deviceIndex;
};

const std::string kLongLine(256, 'a');
const std::string kLongestLine = "DeviceIndex=4;" + std::string(255 - 14, ' ');

TEST(ConfigFile, StartUpValues) {
  const std::string overLong = "QualityLevel=2;\n" + kLongLine + "\nDeviceIndex=3;\n";
  const std::string longest = kLongestLine + "\r\nQualityLevel=1;\n";
  const IniCase cases[] = {
      {"no file", nullptr, false, true, 0, -1},
      {"empty", "", true, true, 0, -1},
      {"quality 9", "QualityLevel=9;\n", true, true, 0, -1},
      {"quality -1", "QualityLevel=-1;\n", true, true, 0, -1},
      {"quality 5", "QualityLevel=5;\n", true, true, 5, -1},
      {"no semicolon", "QualityLevel=3", true, true, 3, -1},
      {"True", "OpenCLEnable=True;\n", true, false, 0, -1},
      {"1", "OpenCLEnable=1;\n", true, false, 0, -1},
      {"true with CRLF", "OpenCLEnable=true\r\nDeviceIndex=2\r\n", true, true, 0, 2},
      {"two keys on a line", "QualityLevel=2;DeviceIndex=1;\n", true, true, 2, -1},
      {"device unchecked", "DeviceIndex=7;\n", true, true, 0, 7},
      {"space before =", "OpenCLEnable =false;\nQualityLevel =4;\n", true, true, 0, -1},
      {"leading = and ;", "==QualityLevel=;;4;\n", true, true, 4, -1},
      {"last wins", "QualityLevel=1;\nQualityLevel=4;\nQualityLevel=7;\n", true, true, 4, -1},
      {"not a number", "QualityLevel=x;\nDeviceIndex=;\n", true, true, 0, -1},
      {"calibration keys ignored", "FOV=3;\nEllipseCenterX=0.5;\n", true, true, 0, -1},
      {"over-long line stops", overLong.c_str(), true, true, 2, -1},
      {"255 characters are read", longest.c_str(), true, true, 1, 4},
  };
  for (const IniCase& c : cases) {
    ScopedTempDir dir;
    if (c.content != nullptr) dir.WriteFile("OruFishEye.ini", c.content);
    FishEyeInstance engine;
    EXPECT_EQ(engine.Settings().ConfigFileLoaded(), c.loaded) << c.name;
    EXPECT_EQ(engine.Settings().ConfigFileSettings().openCLEnable, c.openCLEnable) << c.name;
    EXPECT_EQ(engine.Settings().ConfigFileSettings().qualityLevel, c.qualityLevel) << c.name;
    EXPECT_EQ(engine.Settings().ConfigFileSettings().deviceIndex, c.deviceIndex) << c.name;
    EXPECT_EQ(engine.GetQualityLevel(), 0) << c.name; // applied only at the first frame
  }
}

TEST(ConfigFile, LinesStopAtTheFirstOverLongLine) {
  ScopedTempDir dir;
  dir.WriteFile("lines.txt", "a\r\nb\n\n" + kLongLine + "\nc\n");
  std::vector<std::string> lines;
  ASSERT_TRUE(ReadTextLines("lines.txt", &lines));
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", ""}));
  dir.WriteFile("last.txt", "x\nlast");
  ASSERT_TRUE(ReadTextLines("last.txt", &lines));
  EXPECT_EQ(lines, (std::vector<std::string>{"x", "last"}));
  dir.WriteFile("long-last.txt", "x\n" + kLongLine);
  ASSERT_TRUE(ReadTextLines("long-last.txt", &lines));
  EXPECT_EQ(lines, (std::vector<std::string>{"x"}));
  EXPECT_FALSE(ReadTextLines("missing.txt", &lines));
}

TEST(ConfigFile, QualityLevelAppliedLikeSetQualityLevel) {
  ScopedTempDir dir;
  dir.WriteFile("OruFishEye.ini", "QualityLevel=3;\n");
  FishEyeInstance engine;
  testing::internal::CaptureStderr();
  engine.Settings().ApplyConfigQualityLevel();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[OruFishEye] Quality level = 3\n");
  EXPECT_EQ(engine.GetQualityLevel(), 3);
  EXPECT_TRUE(engine.Settings().ApplyPendingOptions(64, 48).quality);

  dir.WriteFile("OruFishEye.ini", "QualityLevel=0;\n");
  FishEyeInstance same;
  testing::internal::CaptureStderr();
  same.Settings().ApplyConfigQualityLevel();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(same.Settings().ApplyPendingOptions(64, 48).quality);
}

std::vector<uint8_t> GreyFrame(int width, int height) {
  return std::vector<uint8_t>(static_cast<size_t>(width) * height * 3 / 2, 10);
}

TEST(ConfigFile, FirstFrameTakesQualityAndEllipseFromTheFile) {
  ScopedTempDir dir;
  dir.WriteFile("OruFishEye.ini",
                "OpenCLEnable=false;\nQualityLevel=2;\nFOV=170;\nEllipseCenterX=0.5;\nEllipseCenterY=0.25;\n"
                "EllipseHorizontalRadius=0.375;\nEllipseVerticalRadius=0.5;\n");
  OruFishEyeCore core;
  ASSERT_EQ(core.CreateInstance(), 0);
  std::vector<uint8_t> frame = GreyFrame(64, 48);
  FrameDesc desc{64, 48, ColorFormatYUV420, frame.data(), nullptr};
  std::vector<uint8_t> out(64 * 48 * 3 / 2);
  testing::internal::CaptureStderr();
  ASSERT_EQ(core.ProcessFrame(&desc, 64, 48, ColorFormatYUV420, out.data(), 0), 0);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Calibration parameters from OruFishEye.ini.ini file\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("auto detection"), std::string::npos) << log;
  EXPECT_EQ(core.GetQualityLevel(), 2);
  EXPECT_EQ(core.GetFisheyeFov(), 170);
  float ellipse[5];
  core.GetCalibrationEllipse(ellipse);
  EXPECT_EQ(std::vector<float>(ellipse, ellipse + 5), (std::vector<float>{0.5f, 0.25f, 0.375f, 0.5f, 0.0f}));
}

// The lens model's entry is read with the file's calibration, within the
// part of its lines the calibration is read from.
TEST(ConfigFile, FirstFrameTakesTheLensModelFromTheFile) {
  ScopedTempDir dir;
  dir.WriteFile("OruFishEye.ini",
                "FOV=190;\nEllipseCenterX=0.5;\nEllipseCenterY=0.5;\nEllipseHorizontalRadius=0.375;\n"
                "EllipseVerticalRadius=0.5;\nLensModel=poly:0.6,0.03;\n");
  OruFishEyeCore core;
  ASSERT_EQ(core.CreateInstance(), 0);
  EXPECT_EQ(core.Instance()->GetLensModel().model, LensKindEquidistant) << "not before the first frame";
  std::vector<uint8_t> frame = GreyFrame(64, 48);
  FrameDesc desc{64, 48, ColorFormatYUV420, frame.data(), nullptr};
  std::vector<uint8_t> out(64 * 48 * 3 / 2);
  testing::internal::CaptureStderr();
  ASSERT_EQ(core.ProcessFrame(&desc, 64, 48, ColorFormatYUV420, out.data(), 0), 0);
  testing::internal::GetCapturedStderr();
  const LensModelParams lens = core.Instance()->GetLensModel();
  EXPECT_EQ(lens.model, LensKindPolynomial);
  ASSERT_EQ(lens.count, 2);
  EXPECT_EQ(lens.coefficients[1], 0.03f);
  EXPECT_EQ(core.GetFisheyeFov(), 190);
}

TEST(ConfigFile, FileWithoutCalibrationNeverDetects) {
  ScopedTempDir dir;
  dir.WriteFile("OruFishEye.ini", "");
  FishEyeInstance engine;
  std::vector<uint8_t> frame = GreyFrame(64, 48);
  FrameDesc desc{64, 48, ColorFormatYUV420, frame.data(), nullptr};
  for (int k = 0; k < 3; ++k) {
    testing::internal::CaptureStderr();
    engine.AutoDetectEllipse(&desc);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(engine.Settings().EllipseSet());
  }
  EXPECT_EQ(engine.LastFrameGeometry().source[0].frameWidth, 64);
  EXPECT_EQ(engine.LastFrameGeometry().source[0].height, 48);
  // The file was read once, when the engine was created: a calibration
  // written into it afterwards reaches only engines created later.
  dir.WriteFile("OruFishEye.ini",
                "EllipseCenterX=0.5;EllipseCenterY=0.5;EllipseHorizontalRadius=0.4;EllipseVerticalRadius=0.5;\n");
  testing::internal::CaptureStderr();
  engine.AutoDetectEllipse(&desc);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(engine.Settings().EllipseSet());
  FishEyeInstance later;
  testing::internal::CaptureStderr();
  later.AutoDetectEllipse(&desc);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(later.Settings().EllipseSet());
  EXPECT_FLOAT_EQ(later.Settings().Ellipse().horizontalRadius, 0.4f);
}

// While the file gives no ellipse, each frame of a new size is dewarped
// with tables of its own: a frame after one of another size comes out as
// from an engine that saw only it.
TEST(ConfigFile, FileWithoutCalibrationFollowsTheFrameSize) {
  ScopedTempDir dir;
  dir.WriteFile("OruFishEye.ini", "OpenCLEnable=false;\nQualityLevel=4;\n");
  struct Size {
    int width, height;
  };
  struct Case {
    Size first, second;
  } cases[] = {
      {{128, 96}, {128, 48}}, // fewer rows
      {{128, 48}, {128, 96}}, // more rows
      {{128, 96}, {96, 96}},  // narrower
  };
  auto frameOf = [](Size size) {
    std::vector<uint8_t> bytes(static_cast<size_t>(size.width) * size.height * 3 / 2);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(1 + (i * 37 + i / 7) % 251);
    return bytes;
  };
  auto run = [&frameOf](OruFishEyeCore& core, Size size) {
    std::vector<uint8_t> source = frameOf(size);
    FrameDesc desc{size.width, size.height, ColorFormatYUV420, source.data(), nullptr};
    std::vector<uint8_t> out(64 * 48 * 3 / 2, 0xA5);
    testing::internal::CaptureStderr();
    EXPECT_EQ(core.ProcessFrame(&desc, 64, 48, ColorFormatYUV420, out.data(), 0), 0);
    testing::internal::GetCapturedStderr();
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first.width) + "x" + std::to_string(c.first.height) + " then " +
                 std::to_string(c.second.width) + "x" + std::to_string(c.second.height));
    OruFishEyeCore both, second;
    ASSERT_EQ(both.CreateInstance(), 0);
    ASSERT_EQ(second.CreateInstance(), 0);
    for (OruFishEyeCore* core : {&both, &second}) core->SetLayoutMode(LayoutSingle);
    run(both, c.first);
    EXPECT_EQ(run(both, c.second), run(second, c.second));
  }
}

// A FIFO, a directory or a device under the file's name is not a file to
// read: it "cannot be opened", at once (opening a FIFO without a writer
// used to wait for one forever). Each call runs on its own thread; if it
// blocks, the test opens the FIFO's other end to let it go and fails.
TEST(ConfigFile, OnlyRegularFilesAreRead) {
  ScopedTempDir dir;
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  ASSERT_EQ(mkdir("folder", 0700), 0);
  auto withinSeconds = [](const std::function<void()>& call) {
    std::packaged_task<void()> task(call);
    std::future<void> done = task.get_future();
    std::thread thread(std::move(task));
    const bool inTime = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!inTime) {
      const int writer = open("fifo", O_WRONLY | O_NONBLOCK);
      if (writer >= 0) close(writer);
    }
    thread.join();
    return inTime;
  };
  for (const char* name : {"fifo", "folder", "/dev/null"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> lines{"kept"};
    bool opened = true;
    EXPECT_TRUE(withinSeconds([&] { opened = ReadTextLines(name, &lines); }));
    EXPECT_FALSE(opened);
    FishEyeInstance engine;
    int32_t loaded = 1;
    EXPECT_TRUE(withinSeconds([&] { loaded = engine.LoadCalibrationFile(name); }));
    EXPECT_EQ(loaded, 0);
  }
  // "OruFishEye.ini" as a FIFO in the current folder: the engine is created
  // as without a configuration file.
  ASSERT_EQ(mkfifo("OruFishEye.ini", 0600), 0);
  OruFishEyeCore core;
  int32_t created = -1;
  EXPECT_TRUE(withinSeconds([&] { created = core.CreateInstance(); }));
  ASSERT_EQ(created, 0);
  EXPECT_FALSE(core.Instance()->Settings().ConfigFileLoaded());
}

// The file is read once, and no further than needed: a configuration file
// of many short lines still yields the last line's value, while the
// calibration text it keeps holds only what is parsed; a calibration file
// is read only until its text is complete.
TEST(ConfigFile, ManyShortLinesKeepOnlyWhatIsParsed) {
  ScopedTempDir dir;
  std::string filler;
  for (int i = 0; i < 200000; ++i) filler += "x;\n";
  dir.WriteFile("OruFishEye.ini", "EllipseCenterX=0.5;EllipseCenterY=0.5;EllipseHorizontalRadius=0.4;\n"
                                  "EllipseVerticalRadius=0.5;\n" +
                                      filler + "QualityLevel=4;\n");
  FishEyeInstance engine;
  EXPECT_TRUE(engine.Settings().ConfigFileLoaded());
  EXPECT_EQ(engine.Settings().ConfigFileSettings().qualityLevel, 4);
  EXPECT_LE(engine.Settings().ConfigFileCalibrationText().size(), kCalibrationTextLimit + kTextLineLimit);
  EXPECT_EQ(engine.Settings().ConfigFileCalibrationText().compare(0, 7, "Ellipse"), 0);
  std::vector<uint8_t> frame = GreyFrame(64, 48);
  FrameDesc desc{64, 48, ColorFormatYUV420, frame.data(), nullptr};
  testing::internal::CaptureStderr();
  engine.AutoDetectEllipse(&desc);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(engine.Settings().EllipseSet());
  EXPECT_FLOAT_EQ(engine.Settings().Ellipse().verticalRadius, 0.5f);

  std::string text;
  dir.WriteFile("cal.txt", "EllipseCenterX=0.5;\n" + filler);
  ASSERT_TRUE(ReadCalibrationText("cal.txt", &text));
  EXPECT_GE(text.size(), kCalibrationTextLimit);
  EXPECT_LE(text.size(), kCalibrationTextLimit + kTextLineLimit);
  EXPECT_EQ(text.compare(0, 22, "EllipseCenterX=0.5;x;x"), 0);
}

} // namespace
