// A core's log sink as a host sets it (PropertyLogSink): the lines with
// their levels and exact texts, standard error left alone, minimum levels,
// refusals, and two cores on two threads each with its own sink. And the
// configuration file's report (PropertyConfigFile), which the hosts turn
// into one line.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/library_loader.h"
#include "support/synthetic_fisheye.h"
#include "support/temp_dir.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
// Planar 4:2:0 holds a full brightness plane and two quarter-size colour planes: 64 * 48 = 3072
// bytes plus half of that, 4608 in all.
constexpr size_t kFrameBytes = kWidth * kHeight * 3 / 2;

// Takes the lines of one sink. The mutex guards lines against a writer on another thread; tests
// that read lines directly do so only after the calls that log have returned or their threads are
// joined.
struct Received {
  std::mutex mutex;
  std::vector<std::pair<int32_t, std::string>> lines;
  // Static, so that it fits a plain function pointer; the object comes back through user. The text
  // is copied into a std::string, so nothing here depends on the line pointer after the return.
  static void Take(void* user, int32_t level, const char* line) {
    auto* self = static_cast<Received*>(user);
    std::lock_guard<std::mutex> guard(self->mutex);
    self->lines.emplace_back(level, line);
  }
  // Matches level and whole text exactly, so a line with the right text at the wrong level does
  // not count.
  bool Has(int32_t level, const std::string& text) {
    std::lock_guard<std::mutex> guard(mutex);
    for (const auto& line : lines) {
      if (line.first == level && line.second == text) return true;
    }
    return false;
  }
};

// Returns what the library wrote into the record's header: 1 for accepted, -1 for refused. The
// record starts zeroed, so a call that wrote nothing would give 0 and match neither. The size
// argument lets a test pass a record that claims to be too short.
int32_t SetSink(IOruFishEyeCore* core, OruLogFunction function, void* user, int32_t minimumLevel,
                uint32_t size = sizeof(OruLogSink)) {
  OruLogSink sink{};
  sink.header.size = size;
  sink.function = function;
  sink.user = user;
  sink.minimumLevel = minimumLevel;
  const int32_t id = PropertyLogSink;
  core->SetProperty(&id, &sink);
  return sink.header.result;
}

// Sends one evenly grey frame through the core, output the same size as the input. Both buffers
// end with this call; only the result code goes back.
int32_t Frame(IOruFishEyeCore* core) {
  std::vector<uint8_t> src(kFrameBytes, 90), dst(kFrameBytes, 0);
  FrameDesc frame{kWidth, kHeight, ColorFormatYUV420, src.data(), nullptr};
  return core->ProcessFrame(&frame, kWidth, kHeight, ColorFormatYUV420, dst.data(), 0);
}

class HostLogSink : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(library.ok()) << library.error(); }
  ScopedTempDir dir;
  LoadedLibrary library;
};

TEST_F(HostLogSink, LinesReachTheSinkWithTheirLevelsAndNotStandardError) {
  Received received;
  IOruFishEyeCore* core = library.Create();
  testing::internal::CaptureStderr();
  // Before the engine exists, so that its creation line is routed too.
  ASSERT_EQ(SetSink(core, &Received::Take, &received, OruLogDebug), 1);
  ASSERT_EQ(core->CreateInstance(), 0);
  core->RequestOpenCL(false);
  core->SetQualityLevel(3);
  core->SetCalibrationString("FOV=180;");
  // A frame with a lens, which the library detects (a frame without one
  // would give no detection line).
  FisheyeLens lens;
  // The circle reaches from x 12 to 52 and from y 4 to 44, so it lies wholly inside the 64 x 48
  // frame.
  lens.width = kWidth;
  lens.height = kHeight;
  lens.centerX = 32;
  lens.centerY = 24;
  lens.radius = 20;
  std::vector<uint8_t> src = MakeFisheyeFrame(lens, SyntheticFormat::YUV420), dst(kFrameBytes, 0);
  FrameDesc frame{kWidth, kHeight, ColorFormatYUV420, src.data(), nullptr};
  ASSERT_EQ(core->ProcessFrame(&frame, kWidth, kHeight, ColorFormatYUV420, dst.data(), 0), 0);
  core->SetCurrentDevice("Nowhere_none"); // OpenCL not requested: nothing
  // The release comes before the comparison because its own line, "delete FishEyeInstance", is the
  // last one expected.
  ASSERT_EQ(core->ReleaseInstance(), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "");
  const std::vector<std::pair<int32_t, std::string>> expected = {
      {OruLogDebug, "new FishEyeInstance"},
      {OruLogDebug, "Quality level = 3"},
      {OruLogInfo, "Calibration parameters from AP"},
      {OruLogDebug, "Calibration parameter string: FOV=180;"},
      {OruLogWarning, "Have no ellipse setting"},
      {OruLogInfo, "Calibration parameters from auto detection"},
      {OruLogInfo, "OpenCL is disabled"},
      {OruLogDebug, "Default quality level is 3"},
      {OruLogDebug, "delete FishEyeInstance"},
  };
  // Compares the whole list, so a missing, extra, reordered or wrongly levelled line fails the
  // test.
  EXPECT_EQ(received.lines, expected);
  library.Delete(core);
}

TEST_F(HostLogSink, MinimumLevelAndStandardErrorChoices) {
  // With function false the sink is set with a null function, and the lines are then looked for on
  // standard error instead.
  struct Case {
    bool function;
    int32_t minimumLevel;
    bool debugShown; // "new FishEyeInstance"
    bool infoShown;  // "OpenCL is disabled"
  };
  // A minimum lets through its own level and those above it: OruLogInfo drops the debug line and
  // keeps the info line, OruLogWarning drops both.
  const Case cases[] = {{true, OruLogDebug, true, true},      {true, OruLogInfo, false, true},
                        {true, OruLogWarning, false, false},  {true, OruLogSilent, false, false},
                        {false, OruLogDebug, true, true},     {false, OruLogInfo, false, true},
                        {false, OruLogError, false, false}};
  for (const Case& c : cases) {
    Received received;
    IOruFishEyeCore* core = library.Create();
    testing::internal::CaptureStderr();
    // The user pointer is set even when the function is null; the check at the end of the loop
    // shows that nothing is delivered through it then.
    ASSERT_EQ(SetSink(core, c.function ? &Received::Take : nullptr, &received, c.minimumLevel), 1);
    ASSERT_EQ(core->CreateInstance(), 0);
    core->RequestOpenCL(false);
    ASSERT_EQ(Frame(core), 0);
    // Deleted while the capture still runs and received still lives, so lines logged during
    // deletion are caught on either path.
    library.Delete(core);
    const std::string err = testing::internal::GetCapturedStderr();
    // A sink gets the bare text, while standard error gets it with the "[OruFishEye] " prefix and
    // a newline, hence the two forms searched for.
    const bool debug = c.function ? received.Has(OruLogDebug, "new FishEyeInstance")
                                  : err.find("[OruFishEye] new FishEyeInstance\n") != std::string::npos;
    const bool info = c.function ? received.Has(OruLogInfo, "OpenCL is disabled")
                                 : err.find("[OruFishEye] OpenCL is disabled\n") != std::string::npos;
    EXPECT_EQ(debug, c.debugShown) << c.function << " " << c.minimumLevel << "\n" << err;
    EXPECT_EQ(info, c.infoShown) << c.function << " " << c.minimumLevel << "\n" << err;
    if (c.function) {
      // Holds for every minimum level: a line the sink's minimum drops does not turn up on
      // standard error instead.
      EXPECT_EQ(err, "") << c.minimumLevel;
    } else {
      EXPECT_TRUE(received.lines.empty());
    }
  }
}

TEST_F(HostLogSink, BadRecordsAreRefusedAndTheSinkStays) {
  Received received, other;
  IOruFishEyeCore* core = library.Create();
  ASSERT_EQ(SetSink(core, &Received::Take, &received, OruLogInfo), 1);
  // One level below the range, one just past OruLogSilent, and a valid level in a record whose
  // size covers only the header.
  const struct {
    int32_t minimumLevel;
    uint32_t size;
  } bad[] = {{-1, sizeof(OruLogSink)}, {OruLogSilent + 1, sizeof(OruLogSink)}, {OruLogDebug, sizeof(OruPropertyHeader)}};
  for (const auto& b : bad) {
    // The refused records name other as their user, so one applied even in part would show in the
    // read-back below or as lines in other.
    EXPECT_EQ(SetSink(core, &Received::Take, &other, b.minimumLevel, b.size), -1) << b.minimumLevel << " " << b.size;
  }
  OruLogSink now{};
  now.header.size = sizeof now;
  const int32_t id = PropertyLogSink;
  core->GetProperty(&id, &now);
  EXPECT_EQ(now.header.result, 1);
  EXPECT_EQ(now.function, &Received::Take);
  EXPECT_EQ(now.user, &received);
  EXPECT_EQ(now.minimumLevel, OruLogInfo);
  ASSERT_EQ(core->CreateInstance(), 0);
  core->RequestOpenCL(false);
  ASSERT_EQ(Frame(core), 0);
  EXPECT_TRUE(received.Has(OruLogInfo, "OpenCL is disabled"));
  EXPECT_TRUE(other.lines.empty());
  // A new sink replaces the old one at once.
  ASSERT_EQ(SetSink(core, &Received::Take, &other, OruLogDebug), 1);
  const size_t before = received.lines.size();
  core->SetQualityLevel(2);
  EXPECT_EQ(received.lines.size(), before);
  // The minimum level is replaced along with the sink: the former OruLogInfo would have dropped
  // this debug line.
  EXPECT_TRUE(other.Has(OruLogDebug, "Quality level = 2"));
  library.Delete(core);
}

// Two cores, each on its own thread with its own sink: every line of a
// core's calls reaches that core's sink and no other (the calibration text
// names its core). Run in the ThreadSanitizer build too.
TEST_F(HostLogSink, TwoCoresOnTwoThreadsKeepTheirOwnSinks) {
  constexpr int kRounds = 60;
  Received received[2];
  IOruFishEyeCore* cores[2] = {library.Create(), library.Create()};
  // Sinks and engines are set up on this thread, before either worker starts.
  for (int c = 0; c < 2; ++c) {
    ASSERT_EQ(SetSink(cores[c], &Received::Take, &received[c], OruLogDebug), 1);
    ASSERT_EQ(cores[c]->CreateInstance(), 0);
    cores[c]->RequestOpenCL(false);
  }
  std::vector<std::thread> threads;
  for (int c = 0; c < 2; ++c) {
    // c is captured by value because the loop changes it while the thread runs; the rest is
    // captured by reference and outlives the join.
    threads.emplace_back([&, c] {
      for (int r = 0; r < kRounds; ++r) {
        // Core 1 in round 5 sends "FOV=171;core1=5", so each logged text tells which core it
        // belongs to.
        const std::string text = "FOV=" + std::to_string(170 + c) + ";core" + std::to_string(c) + "=" + std::to_string(r);
        cores[c]->SetCalibrationString(text.c_str());
        cores[c]->SetQualityLevel(static_cast<uint32_t>(r % 6));
        EXPECT_EQ(Frame(cores[c]), 0);
      }
    });
  }
  // After the join no frame or setter is running, so lines can be walked below without the mutex.
  for (std::thread& thread : threads) thread.join();
  for (int c = 0; c < 2; ++c) {
    int strings = 0;
    for (const auto& line : received[c].lines) {
      const std::string prefix = "Calibration parameter string: ";
      // Only the calibration lines carry a core's name; the others cannot be told apart and are
      // skipped.
      if (line.second.compare(0, prefix.size(), prefix) != 0) continue;
      EXPECT_NE(line.second.find("core" + std::to_string(c) + "="), std::string::npos) << c << ": " << line.second;
      ++strings;
    }
    // Each round sets one text, so an exact count shows that none was lost or logged twice.
    EXPECT_EQ(strings, kRounds) << c;
    EXPECT_TRUE(received[c].Has(OruLogInfo, "OpenCL is disabled")) << c;
  }
  for (IOruFishEyeCore* core : cores) library.Delete(core);
}

// The text of a configuration file and the record expected from it; read is 1 when a file was
// found and 0 when there was none.
struct ConfigCase {
  const char* file; // null: no file
  int32_t read, openCLEnable, qualityLevel, deviceIndex;
};

TEST_F(HostLogSink, ConfigFileReportsWhatTheFirstFrameTakes) {
  const ConfigCase cases[] = {
      {nullptr, 0, 0, 0, -1},
      // Missing keys read as the defaults: quality alone turns OpenCL on...
      {"QualityLevel=4;\n", 1, 1, 4, -1},
      // ...and OpenCL alone resets the quality to 0.
      {"OpenCLEnable=false;\n", 1, 0, 0, -1},
      {"OpenCLEnable=true;\nQualityLevel=5;\nDeviceIndex=1;\n", 1, 1, 5, 1},
  };
  for (const ConfigCase& c : cases) {
    // A new folder for each case, so that the file of one case is not there for the next.
    ScopedTempDir here;
    if (c.file != nullptr) here.WriteFile("OruFishEye.ini", c.file);
    IOruFishEyeCore* core = library.Create();
    OruConfigFile record{};
    record.header.size = sizeof record;
    const int32_t id = PropertyConfigFile;
    core->GetProperty(&id, &record);
    EXPECT_EQ(record.header.result, -1) << "no engine";
    testing::internal::CaptureStderr();
    ASSERT_EQ(core->CreateInstance(), 0);
    // Cleared so that nothing left from the refused read can pass for an answer; this also zeroes
    // the size, which must be set again before the call.
    record = OruConfigFile{};
    record.header.size = sizeof record;
    core->GetProperty(&id, &record);
    testing::internal::GetCapturedStderr();
    const std::string name = c.file != nullptr ? c.file : "(none)";
    EXPECT_EQ(record.header.result, 1) << name;
    EXPECT_EQ(record.read, c.read) << name;
    EXPECT_EQ(record.openCLEnable, c.openCLEnable) << name;
    EXPECT_EQ(record.qualityLevel, c.qualityLevel) << name;
    EXPECT_EQ(record.deviceIndex, c.deviceIndex) << name;
    // The first frame takes the file's quality in place of the host's.
    testing::internal::CaptureStderr();
    if (c.read == 1) {
      // 2 is in none of the cases, so reading back 4, 0 or 5 after the frame shows that the file's
      // value replaced it.
      core->SetQualityLevel(2);
      core->RequestOpenCL(false);
      EXPECT_EQ(Frame(core), 0);
      EXPECT_EQ(core->GetQualityLevel(), c.qualityLevel) << name;
    }
    library.Delete(core);
    testing::internal::GetCapturedStderr();
  }
}

} // namespace
