// "OruFishEye.ini": the start-up values read when an engine is created, and
// the first frame's use of them.
#include <gtest/gtest.h>

#include <string>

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
    EXPECT_EQ(engine.iniLoaded, c.loaded) << c.name;
    EXPECT_EQ(engine.iniSettings.openCLEnable, c.openCLEnable) << c.name;
    EXPECT_EQ(engine.iniSettings.qualityLevel, c.qualityLevel) << c.name;
    EXPECT_EQ(engine.iniSettings.deviceIndex, c.deviceIndex) << c.name;
    EXPECT_EQ(engine.qualityLevel, 0) << c.name; // applied only at the first frame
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
  engine.ApplyConfigQualityLevel();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[OruFishEye] Quality level = 3\n");
  EXPECT_EQ(engine.qualityLevel, 3);
  EXPECT_FALSE(engine.qualityUnchanged);

  dir.WriteFile("OruFishEye.ini", "QualityLevel=0;\n");
  FishEyeInstance same;
  testing::internal::CaptureStderr();
  same.ApplyConfigQualityLevel();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(same.qualityUnchanged);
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
    EXPECT_FALSE(engine.ellipseSet);
  }
  EXPECT_EQ(engine.views[0].src->frameWidth, 64);
  EXPECT_EQ(engine.views[0].src->height, 48);
  // The file is read again on each frame until it yields an ellipse.
  dir.WriteFile("OruFishEye.ini",
                "EllipseCenterX=0.5;EllipseCenterY=0.5;EllipseHorizontalRadius=0.4;EllipseVerticalRadius=0.5;\n");
  testing::internal::CaptureStderr();
  engine.AutoDetectEllipse(&desc);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(engine.ellipseSet);
  EXPECT_FLOAT_EQ(engine.ellipse.horizontalRadius, 0.4f);
}

} // namespace
