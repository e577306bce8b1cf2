// The calibration ellipse: the text form and its tokeniser, the host values,
// and calibration files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <thread>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "config/calibration_text.h"
#include "core/oru_fisheye_core.h"
#include "engine/fish_eye_instance.h"
#include "support/temp_dir.h"

namespace {

// Every engine is created in a fresh current directory, so that no stray
// "OruFishEye.ini" changes where its calibration comes from.
class CalibrationTest : public testing::Test {
protected:
  // Declared before the engine because members are constructed in order: the directory has to be
  // in place when the engine looks for its configuration file.
  ScopedTempDir dir;
  std::unique_ptr<FishEyeInstance> engine = std::make_unique<FishEyeInstance>();

  // The five values come in the order centre x, centre y, horizontal radius, vertical radius,
  // rotation angle.
  std::vector<float> Ellipse() const {
    float out[5];
    engine->GetCalibrationEllipse(out);
    return std::vector<float>(out, out + 5);
  }
  // The buffer needs the full kCalibrationStringSize, since the engine fills the space behind the
  // text with zeros up to that size.
  std::string CalibrationString() const {
    char buffer[kCalibrationStringSize];
    engine->GetCalibrationString(buffer);
    return buffer;
  }
  // The text is applied to the engine as well as logged, so some tests call this only for its
  // effect and drop the result. The captured output has to be fetched before another capture
  // starts.
  std::string SetTextCapturingLog(const std::string& text) {
    testing::internal::CaptureStderr();
    engine->SetCalibrationString(text.c_str());
    return testing::internal::GetCapturedStderr();
  }
};

// A token ends at its delimiter, which is consumed, and only the delimiter asked for is skipped in
// front. After "b" the rest is ";;c=d", so a read up to '=' returns ";;c" while a read up to ';'
// would have dropped both semicolons.
TEST(CalibrationTokens, StrtokStyleTokensSkipLeadingDelimiters) {
  TokenCursor cursor;
  cursor.text = "==a=b;;;c=d";
  std::string token;
  ASSERT_TRUE(NextToken(&cursor, '=', &token));
  EXPECT_EQ(token, "a");
  ASSERT_TRUE(NextToken(&cursor, ';', &token));
  EXPECT_EQ(token, "b");
  ASSERT_TRUE(NextToken(&cursor, '=', &token));
  EXPECT_EQ(token, ";;c"); // the key delimiter does not skip ';'
  ASSERT_TRUE(NextToken(&cursor, ';', &token));
  EXPECT_EQ(token, "d");
  EXPECT_FALSE(NextToken(&cursor, '=', &token));
  cursor.text = "====";
  // The position belongs to the old text and lies beyond the end of the new one, so it has to be
  // reset. A text made only of delimiters has no token.
  cursor.position = 0;
  EXPECT_FALSE(NextToken(&cursor, '=', &token));
}

// Reading stops at the first character that does not fit: "1,5" gives 1, "0x10" gives 0, and an
// exponent without digits, as in "1e", is dropped. Values too large for a float become 0, not
// infinity, and the words "nan" and "inf" count as no number.
TEST(CalibrationNumbers, DecimalAndIntegerReading) {
  struct Case {
    const char* text;
    float value;
  } cases[] = {
      {"0.5", 0.5f},       {"  +1.5e-1xyz", 0.15f}, {"-0.25;", -0.25f}, {".5", 0.5f},   {"5.", 5.0f},
      {"1e", 1.0f},        {"2E+2", 200.0f},        {"abc", 0.0f},      {"", 0.0f},     {"-", 0.0f},
      {"1e999", 0.0f},     {"-1e39", 0.0f},         {"nan", 0.0f},      {"inf", 0.0f},  {"0x10", 0.0f},
      {"3.4e38", 3.4e38f}, {"1,5", 1.0f},
  };
  for (const Case& c : cases) {
    float value = ReadDecimal(c.text);
    EXPECT_TRUE(std::isfinite(value)) << c.text;
    EXPECT_FLOAT_EQ(value, c.value) << c.text;
  }
  EXPECT_EQ(ReadInteger(" -12x"), -12);
  EXPECT_EQ(ReadInteger("+7"), 7);
  EXPECT_EQ(ReadInteger("x7"), 0);
  // Integers out of range stop at the limits of int32_t, whereas decimals out of range fall to 0.
  EXPECT_EQ(ReadInteger("99999999999"), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(ReadInteger("-99999999999"), std::numeric_limits<int32_t>::min());
}

// Leading zeros do not count as significant, so -0.0872665 keeps all its digits, while 1234567 has
// seven and is rounded into exponent form. Text therefore carries a float only to about six
// digits.
TEST(CalibrationNumbers, FormatIsSixSignificantDigitsWithoutTrailingZeros) {
  EXPECT_EQ(FormatCalibrationFloat(0.5f), "0.5");
  EXPECT_EQ(FormatCalibrationFloat(1.0f / 3.0f), "0.333333");
  EXPECT_EQ(FormatCalibrationFloat(0.0f), "0");
  EXPECT_EQ(FormatCalibrationFloat(180.0f), "180");
  EXPECT_EQ(FormatCalibrationFloat(1234567.0f), "1.23457e+06");
  EXPECT_EQ(FormatCalibrationFloat(-0.0872665f), "-0.0872665");
}

TEST_F(CalibrationTest, CalibrationStringIsExactAndBoundedTo1024Bytes) {
  engine->SetCalibrationEllipse(0.5f, 0.5f, 0.4f, 0.5f, 0.0f);
  // The 64 extra bytes are a guard: a 'Z' that changes there shows a write past the promised size.
  std::vector<char> buffer(kCalibrationStringSize + 64, 'Z');
  engine->GetCalibrationString(buffer.data());
  const std::string expected =
      "FOV=180; EllipseCenterX=0.5; EllipseCenterY=0.5; EllipseHorizontalRadius=0.4; EllipseVerticalRadius=0.5; "
      "EllipseRotateAngle=0; ";
  EXPECT_EQ(std::string(buffer.data()), expected);
  // The whole remainder of the buffer must be zero, not just the one byte that ends the string.
  for (size_t k = expected.size(); k < kCalibrationStringSize; ++k) ASSERT_EQ(buffer[k], '\0') << k;
  for (size_t k = kCalibrationStringSize; k < buffer.size(); ++k) ASSERT_EQ(buffer[k], 'Z') << k;

  // The longest values still fit.
  // The calibration text stores its field of view unchecked.
  engine->Settings().ParseCalibrationText("FOV=-2147483648;");
  ASSERT_EQ(engine->GetFisheyeFov(), std::numeric_limits<int32_t>::min());
  engine->SetCalibrationEllipse(-3.4e38f, -3.4e38f, -3.4e38f, -3.4e38f, -1.17e-38f);
  engine->GetCalibrationString(buffer.data());
  // rfind with position 0 can match only at the start, which makes this a prefix check.
  EXPECT_EQ(std::string(buffer.data()).rfind("FOV=-2147483648; EllipseCenterX=-3.4e+38; ", 0), 0u);
  for (size_t k = kCalibrationStringSize; k < buffer.size(); ++k) ASSERT_EQ(buffer[k], 'Z') << k;
}

TEST_F(CalibrationTest, CalibrationStringRoundTrips) {
  ASSERT_EQ(engine->SetFisheyeFov(200), 1u);
  engine->SetCalibrationEllipse(1.0f / 3.0f, 0.49f, 0.34375f, 0.45f, -0.0872665f);
  const std::string text = CalibrationString();

  FishEyeInstance other;
  other.SetCalibrationString(text.c_str());
  EXPECT_EQ(other.GetFisheyeFov(), 200);
  EXPECT_TRUE(other.Settings().EllipseSet());
  // An ellipse taken from text is reported as a pending change to the next frame, just like one
  // set by value.
  EXPECT_TRUE(other.Settings().ApplyPendingOptions(64, 48).ellipse);
  char again[kCalibrationStringSize];
  other.GetCalibrationString(again);
  // The second text is identical because 1/3 is written as 0.333333, and that value is written the
  // same way again.
  EXPECT_EQ(std::string(again), text);
  float out[5];
  other.GetCalibrationEllipse(out);
  const float expected[5] = {1.0f / 3.0f, 0.49f, 0.34375f, 0.45f, -0.0872665f};
  // The tolerance covers the digits lost in the text: 1/3 returns as 0.333333, about 3.3e-7 away,
  // which is more than EXPECT_FLOAT_EQ would accept.
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(out[k], expected[k], 1e-6f) << k;
}

// Keys match by exact case; spaces and line ends before a key are skipped, but a tab before it or
// a space after it makes it unknown. One recognised ellipse entry replaces the whole ellipse, with
// 0 for each value not named, and a repeated key takes its last value. Without such an entry the
// earlier ellipse stays, yet FOV is still taken.
TEST_F(CalibrationTest, TextEntries) {
  struct Case {
    const char* text;
    bool found;
    std::vector<float> ellipse; // when found
    int32_t fov;
  } cases[] = {
      {"EllipseCenterX=0.5;EllipseCenterY=0.5;", true, {0.5f, 0.5f, 0, 0, 0}, 180},
      {"  \r\nEllipseCenterX=0.25;\n EllipseVerticalRadius=0.75;\r\n", true, {0.25f, 0, 0, 0.75f, 0}, 180},
      {"EllipseCenterX =0.5; EllipseCenterY =0.5;", false, {}, 180},
      {"\tEllipseCenterX=0.5;", false, {}, 180},
      {"ellipsecenterx=0.5;", false, {}, 180},
      // An empty value takes the next entry as its value; that key is lost.
      {"EllipseCenterX=;EllipseCenterY=0.5;EllipseRotateAngle=0.1;", true, {0, 0, 0, 0, 0.1f}, 180},
      {"FOV=200;", false, {}, 200},
      {"FOV=0;", false, {}, 0},
      {"FOV=120; EllipseHorizontalRadius=0.3; EllipseHorizontalRadius=0.35;", true, {0, 0, 0.35f, 0, 0}, 120},
      {"EllipseCenterX=0.5", true, {0.5f, 0, 0, 0, 0}, 180},
      {"EllipseCenterX=", false, {}, 180},
      {"====", false, {}, 180},
      {"Other=1;EllipseCenterY=2e-1;", true, {0, 0.2f, 0, 0, 0}, 180},
  };
  for (const Case& c : cases) {
    engine = std::make_unique<FishEyeInstance>();
    engine->SetCalibrationEllipse(0.1f, 0.2f, 0.3f, 0.4f, 0.5f);
    // Clears the pending mark of the ellipse set above. Otherwise the check after the text would
    // report a change even where the text holds no ellipse entry.
    engine->Settings().ApplyPendingOptions(64, 48); // a frame takes the ellipse
    std::string log = SetTextCapturingLog(c.text);
    // The prefix "[OruFishEye] " is 13 characters long, so the message must directly follow the
    // first prefix in the log. If both were absent the two sides would still differ, and the check
    // would fail.
    EXPECT_EQ(log.find("Calibration parameters from AP\n"), log.find("[OruFishEye] ") + 13) << c.text;
    EXPECT_NE(log.find(std::string("Calibration parameter string: ") + c.text + "\n"), std::string::npos) << c.text;
    EXPECT_EQ(log.find("Have no ellipse setting\n") != std::string::npos, !c.found) << c.text;
    EXPECT_EQ(engine->Settings().ApplyPendingOptions(64, 48).ellipse, c.found) << c.text;
    EXPECT_EQ(engine->GetFisheyeFov(), c.fov) << c.text;
    EXPECT_EQ(Ellipse(), c.found ? c.ellipse : std::vector<float>({0.1f, 0.2f, 0.3f, 0.4f, 0.5f})) << c.text;
  }
}

TEST_F(CalibrationTest, TextLongerThan255CharactersIsCutThere) {
  // A filler entry, then an entry that ends exactly at character 255, then
  // one beyond the cut.
  const std::string tail = "EllipseCenterX=0.5;";
  // The 8 stands for "Filler=" and its semicolon: 7 + 228 + 1 + 19 characters make 255.
  std::string text = "Filler=" + std::string(255 - tail.size() - 8, 'x') + ";" + tail;
  ASSERT_EQ(text.size(), 255u);
  text += "EllipseCenterY=0.25;" + std::string(5000, 'y');
  SetTextCapturingLog(text);
  EXPECT_EQ(Ellipse(), std::vector<float>({0.5f, 0, 0, 0, 0}));

  // The cut may fall inside a number.
  std::string cutNumber = std::string(255 - 18, '=') + "EllipseCenterY=0.75";
  SetTextCapturingLog(cutNumber);
  EXPECT_EQ(Ellipse(), std::vector<float>({0, 0.7f, 0, 0, 0}));
}

// Values that are not finite are replaced one by one, leaving their finite neighbours alone, and
// the ellipse still counts as set. The comparisons rely on this, since a stored NaN would not
// equal even itself.
TEST_F(CalibrationTest, NonFiniteValuesAreStoredAsZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  engine->SetCalibrationEllipse(nan, inf, -inf, 0.25f, nan);
  EXPECT_EQ(Ellipse(), std::vector<float>({0, 0, 0, 0.25f, 0}));
  EXPECT_TRUE(engine->Settings().EllipseSet());
  EXPECT_TRUE(engine->Settings().ApplyPendingOptions(64, 48).ellipse);

  SetTextCapturingLog("EllipseCenterX=1e400;EllipseCenterY=-1e39;EllipseHorizontalRadius=nan;"
                      "EllipseVerticalRadius=inf;EllipseRotateAngle=0.5;");
  EXPECT_EQ(Ellipse(), std::vector<float>({0, 0, 0, 0, 0.5f}));

  // Through the interface: property id 5.
  OruFishEyeCore core;
  ASSERT_EQ(core.CreateInstance(), 0);
  float values[5] = {0.5f, nan, 0.4f, inf, 0.1f};
  int32_t id = PropertyCalibrationEllipse;
  core.SetProperty(&id, values);
  // Starts from 9 so that an element GetProperty leaves unwritten shows up in the comparison.
  float out[5] = {9, 9, 9, 9, 9};
  core.GetProperty(&id, out);
  EXPECT_EQ(std::vector<float>(out, out + 5), std::vector<float>({0.5f, 0, 0.4f, 0, 0.1f}));
}

TEST_F(CalibrationTest, TextIsIgnoredWhileAConfigurationFileWasFound) {
  dir.WriteFile("OruFishEye.ini", "QualityLevel=1;\n");
  // The file is read when an engine is created, so the fixture's engine, made before the file
  // existed, has to be replaced.
  engine = std::make_unique<FishEyeInstance>();
  ASSERT_TRUE(engine->Settings().ConfigFileLoaded());
  // The mere presence of the file blocks the text, although it holds no calibration: nothing is
  // logged, and the field of view and ellipse keep their start values.
  EXPECT_EQ(SetTextCapturingLog("FOV=100;EllipseCenterX=0.5;"), "");
  EXPECT_EQ(engine->GetFisheyeFov(), 180);
  EXPECT_FALSE(engine->Settings().EllipseSet());
  EXPECT_EQ(Ellipse(), std::vector<float>({0, 0, 0, 0, 0}));
}

// The pixel form as a processed frame leaves it, and in *frame the engine's
// last views with the frame size of such a frame.
void SetPixelForm(FishEyeInstance* engine, int width, int height, int cx, int cy, float rx, float ry, float angle,
                  FrameGeometry* frame) {
  *frame = engine->LastFrameGeometry();
  frame->source[0].frameWidth = width;
  frame->source[0].frameHeight = height;
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  // Passes the ellipse as fractions of the frame, which the settings scale back to pixels; width
  // and height must not be 0. The checks below make sure that the rounding of this detour changed
  // nothing.
  engine->Settings().SetEllipsePixels(CalibrationEllipse{cx / w, cy / h, rx / w, ry / h, angle}, width, height);
  const EllipsePixels& pixels = engine->Settings().EllipseInPixels();
  // A failing ASSERT leaves only this helper, not the test that called it; *frame is already
  // filled by then.
  ASSERT_EQ(pixels.centerX, cx);
  ASSERT_EQ(pixels.centerY, cy);
  ASSERT_EQ(pixels.radiusX, rx);
  ASSERT_EQ(pixels.radiusY, ry);
  ASSERT_NEAR(engine->Settings().EllipseAngle(), angle, 1e-6f);
}

TEST_F(CalibrationTest, SavedFileIsReadBack) {
  ASSERT_EQ(engine->SetFisheyeFov(190), 1u);
  FrameGeometry frame;
  SetPixelForm(engine.get(), 640, 480, 320, 160, 256.0f, 240.0f, 0.05f, &frame);
  // Saving divides the pixel values by the frame size: 320 / 640 = 0.5, 160 / 480 = 0.333333, 256
  // / 640 = 0.4 and 240 / 480 = 0.5.
  engine->Settings().SaveCalibrationFile(frame, "lens.cal", true);
  EXPECT_EQ(dir.ReadFile("lens.cal"),
            "FOV=190;\nEllipseCenterX=0.5;\nEllipseCenterY=0.333333;\nEllipseHorizontalRadius=0.4;\n"
            "EllipseVerticalRadius=0.5;\nEllipseRotateAngle=0.05;\n");

  FishEyeInstance other;
  testing::internal::CaptureStderr();
  EXPECT_EQ(other.LoadCalibrationFile("lens.cal"), 1);
  std::string log = testing::internal::GetCapturedStderr();
  // The message appends ".ini" to the name it was given, though the file read is "lens.cal"
  // itself. The logged text has the lines joined without their line ends.
  EXPECT_NE(log.find("Calibration parameters from lens.cal.ini file\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Calibration parameter string: FOV=190;EllipseCenterX=0.5;EllipseCenterY=0.333333;"),
            std::string::npos)
      << log;
  EXPECT_EQ(other.GetFisheyeFov(), 190);
  EXPECT_TRUE(other.Settings().EllipseSet());
  EXPECT_TRUE(other.Settings().ApplyPendingOptions(64, 48).ellipse);
  float out[5];
  other.GetCalibrationEllipse(out);
  const float expected[5] = {0.5f, 0.333333f, 0.4f, 0.5f, 0.05f};
  for (int k = 0; k < 5; ++k) EXPECT_FLOAT_EQ(out[k], expected[k]) << k;

  // With false, only the field of view is written.
  engine->SaveCalibrationFile("fov.cal", false);
  EXPECT_EQ(dir.ReadFile("fov.cal"), "FOV=190;\n");
}

// With no frame processed, the file still gets all six entries, the ellipse as plain zeros; a
// quotient such as 0/0 would be printed as nan.
TEST_F(CalibrationTest, SavingBeforeAnyFrameWritesZerosNotNan) {
  engine->SaveCalibrationFile("early.cal", true);
  EXPECT_EQ(dir.ReadFile("early.cal"),
            "FOV=180;\nEllipseCenterX=0;\nEllipseCenterY=0;\nEllipseHorizontalRadius=0;\nEllipseVerticalRadius=0;\n"
            "EllipseRotateAngle=0;\n");
  engine->SaveCalibrationFile("no-such-dir/x.cal", true); // cannot be created: nothing happens
}

// The file is written only where a regular file is, or none yet: a FIFO
// (with a reader or without), or a directory under the name is refused at
// once and left as it was. Each save runs on its own thread; one that
// blocks is let go by opening the FIFO's reading end, and fails.
TEST_F(CalibrationTest, SavingWritesOnlyRegularOrNewFiles) {
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  ASSERT_EQ(mkdir("folder", 0700), 0);
  // Longer than the saved text, so that leftovers of the old content would show in the exact
  // comparison below.
  dir.WriteFile("old.cal", "an older and much longer calibration text that must not survive the save\n");
  struct Case {
    const char* name;
    bool reader;    // the FIFO's reading end is open during the save
    bool written;   // the file holds the saved text afterwards
  } cases[] = {{"fifo", false, false}, {"fifo", true, false}, {"folder", false, false},
               {"old.cal", false, true}, {"new.cal", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.reader ? " with a reader" : ""));
    // With O_NONBLOCK the reading end opens without waiting for a writer. An open reader would let
    // a writer in at once, so this case shows that the save refuses the FIFO itself and does not
    // merely fail for want of a reader.
    const int reader = c.reader ? open("fifo", O_RDONLY | O_NONBLOCK) : -1;
    // The task refers to c and the engine, which is fine because the thread is joined before the
    // iteration ends.
    std::packaged_task<void()> task([this, &c] { engine->SaveCalibrationFile(c.name, false); });
    std::future<void> done = task.get_future();
    std::thread thread(std::move(task));
    const bool inTime = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Has to come before the join: a save stuck opening the FIFO continues only once a reader
    // appears.
    const int unblocker = inTime ? -1 : open("fifo", O_RDONLY | O_NONBLOCK);
    thread.join();
    EXPECT_TRUE(inTime);
    // Whatever reached a FIFO is read back here: nothing may have.
    char bytes[64];
    for (int fd : {reader, unblocker}) {
      if (fd < 0) continue;
      // A result of 0 means end of file and -1 that nothing is available; a positive count would
      // be bytes the save had written.
      EXPECT_LE(read(fd, bytes, sizeof(bytes)), 0);
      close(fd);
    }
    // lstat looks at the name itself and does not follow a link, so a FIFO or folder replaced by a
    // regular file is noticed.
    struct stat status;
    ASSERT_EQ(lstat(c.name, &status), 0);
    if (c.written) {
      EXPECT_EQ(dir.ReadFile(c.name), "FOV=180;\n");
    } else {
      EXPECT_FALSE(S_ISREG(status.st_mode));
    }
  }
}

// Lines are joined before parsing, so without semicolons the first value runs on:
// "0.5EllipseCenterY" still reads as 0.5, its 'E' having no exponent digits. The order of entries
// does not matter. Files whose text lacks a radius entry are refused as a whole: the result is 0
// and even their FOV=200 is not taken, leaving 180.
TEST_F(CalibrationTest, LoadingFiles) {
  struct Case {
    const char* content;
    int32_t result;
    std::vector<float> ellipse;
    int32_t fov;
  } cases[] = {
      // Lines without ";" run together: only the first value is read, here
      // the field of view, and no ellipse entry is left.
      {"FOV=150\nEllipseCenterX=0.5\nEllipseCenterY=0.5\nEllipseHorizontalRadius=0.4\nEllipseVerticalRadius=0.5\n",
       1, {9, 9, 9, 9, 9}, 150},
      {"EllipseCenterX=0.5\nEllipseCenterY=0.5\nEllipseHorizontalRadius=0.4\nEllipseVerticalRadius=0.5\n", 1,
       {0.5f, 0, 0, 0, 0}, 180},
      {"EllipseVerticalRadius=0.5;\r\nEllipseHorizontalRadius=0.4;\r\nEllipseCenterY=0.25;\r\nEllipseCenterX=0.75;",
       1, {0.75f, 0.25f, 0.4f, 0.5f, 0}, 180},
      {"FOV=200;\n", 0, {9, 9, 9, 9, 9}, 180},
      {"FOV=200;\nEllipseCenterX=0.5;\nEllipseCenterY=0.5;\nEllipseHorizontalRadius=0.4;\n", 0, {9, 9, 9, 9, 9}, 180},
      // A line of 256 characters ends the reading: the radii after it are lost.
      {"EllipseCenterX=0.5;\nEllipseCenterY=0.5;\n"
       "Filler=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx;\n"
       "EllipseHorizontalRadius=0.4;\nEllipseVerticalRadius=0.5;\n",
       0, {9, 9, 9, 9, 9}, 180},
  };
  for (const Case& c : cases) {
    engine = std::make_unique<FishEyeInstance>();
    // The nines mark an untouched ellipse: they survive when a file is refused or yields no
    // ellipse entry.
    engine->SetCalibrationEllipse(9, 9, 9, 9, 9);
    dir.WriteFile("cal.txt", c.content);
    testing::internal::CaptureStderr();
    EXPECT_EQ(engine->LoadCalibrationFile("cal.txt"), c.result) << c.content;
    std::string log = testing::internal::GetCapturedStderr();
    // A refused file leaves no message, so the result is the only sign of it.
    if (c.result == 0) {
      EXPECT_EQ(log, "") << c.content;
    }
    EXPECT_EQ(Ellipse(), c.ellipse) << c.content;
    EXPECT_EQ(engine->GetFisheyeFov(), c.fov) << c.content;
  }
  testing::internal::CaptureStderr();
  // A file that does not exist ends like a refused one: 0 and no output.
  EXPECT_EQ(engine->LoadCalibrationFile("missing.txt"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
