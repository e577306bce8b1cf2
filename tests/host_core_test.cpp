// The core facade as a host uses it: return codes, the options record read
// by field position, properties, range rules and the engine's log lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/library_loader.h"

namespace {

// Reads field n (0..22) of an options record by position, as hosts do.
int32_t Field(const OruFEOption* options, int n) {
  // Field n starts right after one pointer-sized slot, so with 8-byte pointers field 3 is read at
  // byte 8 + 12 = 20. Copying the bytes keeps the read valid whatever the declared member type is,
  // and any change to the record's layout shows up here as a wrong value.
  int32_t value;
  std::memcpy(&value, reinterpret_cast<const char*>(options) + sizeof(void*) + 4 * n, 4);
  return value;
}

// The index is the field number. Later tests tie some of them to names: 1 is reserved2, 5 the
// mount mode, 6 the layout mode and 22 is zoom[3], which is why the last four entries are 1.
const std::vector<int32_t> kDefaultFields = {0, 0, 0, 180, 180, 1, 2, 0, 0, 0, 0, 0, 0,
                                             0, 0, 0, 0, 0, 0, 1, 1, 1, 1};

class HostCore : public ::testing::Test {
protected:
  // A fatal failure here skips the test body, so the tests can use core without checking it again.
  void SetUp() override {
    ASSERT_TRUE(library.ok()) << library.error();
    core = library.Create();
    ASSERT_NE(core, nullptr);
  }
  // Runs even when SetUp failed, in which case core may still be null. The library member is
  // destroyed only after this, so the core is deleted while its library object still exists.
  void TearDown() override { library.Delete(core); }

  LoadedLibrary library;
  IOruFishEyeCore* core = nullptr;
};

TEST_F(HostCore, ProcessFrameWithoutEngineFailsAndWritesNothing) {
  std::vector<uint8_t> frame(64 * 48 * 3 / 2, 90);
  // The value 77 differs from the source's 90, so any byte written to the output, even one copied
  // from the frame, breaks the comparison below.
  std::vector<uint8_t> out(64 * 48 * 3 / 2, 77);
  FrameDesc src{64, 48, ColorFormatYUV420, frame.data(), nullptr};
  EXPECT_EQ(core->ProcessFrame(&src, 64, 48, ColorFormatYUV420, out.data(), 0), -1);
  EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 77));
}

TEST_F(HostCore, ProcessFrameRefusesIncompleteRequestsAndWritesNothing) {
  ASSERT_EQ(core->CreateInstance(), 0);
  std::vector<uint8_t> frame(64 * 48 * 4, 90);
  std::vector<uint8_t> out(64 * 48 * 4, 77);
  struct Case {
    const char* what;
    int32_t width, height, format;
    bool nullPlane;
    uint32_t dstWidth, dstHeight;
    int32_t dstFormat;
    bool nullDst;
  };
  // Each row spoils one part of an otherwise plausible request, so a failure names the check that
  // is missing. The width 0x80000000 would turn negative as int32, and 65536 x 65536 pixels is
  // 2^32, which wraps to 0 in 32 bits. The buffers hold only 12288 bytes, so the oversized
  // requests have to be refused before any pixel is touched.
  const Case cases[] = {
      {"null plane 0", 64, 48, 0, true, 64, 48, 0, false},
      {"null destination", 64, 48, 0, false, 64, 48, 0, true},
      {"zero source width", 0, 48, 0, false, 64, 48, 0, false},
      {"negative source height", 64, -1, 0, false, 64, 48, 0, false},
      {"unknown source format", 64, 48, 4, false, 64, 48, 0, false},
      {"negative source format", 64, 48, -1, false, 64, 48, 0, false},
      {"zero destination width", 64, 48, 0, false, 0, 48, 0, false},
      {"zero destination height", 64, 48, 3, false, 64, 0, 3, false},
      {"destination width past int32", 64, 48, 0, false, 0x80000000u, 2, 0, false},
      {"unknown destination format", 64, 48, 0, false, 64, 48, 7, false},
      {"source too large for 32-bit offsets", 65536, 65536, 2, false, 64, 48, 0, false},
  };
  for (const Case& c : cases) {
    FrameDesc src{c.width, c.height, c.format, c.nullPlane ? nullptr : frame.data(), nullptr};
    EXPECT_EQ(core->ProcessFrame(&src, c.dstWidth, c.dstHeight, static_cast<ColorFormat>(c.dstFormat),
                                 c.nullDst ? nullptr : out.data(), 0),
              -1)
        << c.what;
  }
  // The table always passes a descriptor, so a null one needs its own call.
  EXPECT_EQ(core->ProcessFrame(nullptr, 64, 48, ColorFormatYUV420, out.data(), 0), -1);
  EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 77));
  EXPECT_EQ(frame, std::vector<uint8_t>(frame.size(), 90));
}

TEST_F(HostCore, DefaultOptionsRecordWithoutEngineIsProcessWideAndReadsByPosition) {
  OruFEOption* first = core->GetViewOptions();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(core->GetViewOptions(), first);
  // A second core must return the same pointer, which shows that the record belongs to the process
  // and not to the core.
  IOruFishEyeCore* other = library.Create();
  EXPECT_EQ(other->GetViewOptions(), first);
  library.Delete(other);
  for (int n = 0; n < 23; ++n) EXPECT_EQ(Field(first, n), kDefaultFields[n]) << "field " << n;
}

TEST_F(HostCore, EngineOptionsRecordIsThePendingRecord) {
  // Fetched before CreateInstance, because afterwards the same call returns the engine's own
  // record.
  OruFEOption* processWide = core->GetViewOptions();
  ASSERT_EQ(core->CreateInstance(), 0);
  OruFEOption* pending = core->GetViewOptions();
  EXPECT_NE(pending, processWide);
  for (int n = 0; n < 23; ++n) EXPECT_EQ(Field(pending, n), kDefaultFields[n]) << "field " << n;

  OruFEOption edited;
  edited.reserved2 = 9;
  edited.layoutMode = 7; // stored unchecked
  edited.zoom[3] = 44;
  // The pointer in pending was obtained before this call, so reading the new values through it
  // proves that the engine's record is overwritten in place.
  core->SetViewOptions(&edited);
  EXPECT_EQ(Field(pending, 1), 9);
  EXPECT_EQ(Field(pending, 6), 7);
  EXPECT_EQ(Field(pending, 22), 44);
  core->SetViewOptions(nullptr); // ignored

  // Unlike SetViewOptions, these setters check their range: 3 is refused with 0 and leaves the
  // field as it was, while an accepted value returns 1.
  EXPECT_EQ(core->SetLayoutMode(3), 0u);
  EXPECT_EQ(core->SetMountMode(3), 0u);
  EXPECT_EQ(Field(pending, 5), 1);
  EXPECT_EQ(core->SetLayoutMode(1), 1u);
  EXPECT_EQ(core->SetMountMode(0), 1u);
  EXPECT_EQ(Field(pending, 6), 1);
  EXPECT_EQ(Field(pending, 5), 0);
  // The value set through the whole record survives both setters, so each of them changes only its
  // own field.
  EXPECT_EQ(Field(pending, 1), 9);
}

TEST_F(HostCore, QualityLevelThroughTheSlotAndThroughTheProperty) {
  ASSERT_EQ(core->CreateInstance(), 0);
  const int32_t id = PropertyQualityLevel;
  testing::internal::CaptureStderr();
  core->SetQualityLevel(0); // unchanged: no log line
  core->SetQualityLevel(6); // refused
  // As unsigned this is 4294967295, so it fails the upper bound like the 6 above.
  core->SetQualityLevel(static_cast<uint32_t>(-1)); // refused (unsigned)
  EXPECT_EQ(core->GetQualityLevel(), 0);
  core->SetQualityLevel(3);
  EXPECT_EQ(core->GetQualityLevel(), 3);
  int32_t six = 6; // the property passes any value on
  core->SetProperty(&id, &six);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "[OruFishEye] Quality level = 3\n[OruFishEye] Quality level = 6\n");
  int32_t read = -1;
  core->GetProperty(&id, &read);
  EXPECT_EQ(read, 6);
  EXPECT_EQ(core->GetQualityLevel(), 6);
}

TEST_F(HostCore, PropertiesIgnoreNullAndUnknownIds) {
  ASSERT_EQ(core->CreateInstance(), 0);
  const int32_t id = PropertyQualityLevel;
  const int32_t unknown = 6;
  // Serves both ways: an unknown id must neither store 123 anywhere visible nor overwrite it on
  // reading.
  int32_t value = 123;
  core->SetProperty(nullptr, &value);
  core->SetProperty(&id, nullptr);
  core->GetProperty(&id, nullptr);
  core->SetProperty(&unknown, &value);
  core->GetProperty(&unknown, &value);
  EXPECT_EQ(value, 123);
  EXPECT_EQ(core->GetQualityLevel(), 0);
}

TEST_F(HostCore, CalibrationEllipseProperty) {
  ASSERT_EQ(core->CreateInstance(), 0);
  const int32_t id = PropertyCalibrationEllipse;
  // Filled with nines so that the zeros can only have come from GetProperty.
  float zero[5] = {9, 9, 9, 9, 9};
  core->GetProperty(&id, zero);
  for (float f : zero) EXPECT_EQ(f, 0.0f);
}

TEST_F(HostCore, DeviceOperationsAnswerNothingWhileOpenCLIsNotRequested) {
  ASSERT_EQ(core->CreateInstance(), 0);
  core->RequestOpenCL(false);
  EXPECT_FALSE(core->IsOpenCLRequested());
  EXPECT_EQ(core->GetDeviceAmount(), 0);
  char buffer[1024];
  std::memset(buffer, 'x', sizeof(buffer));
  core->GetDeviceName(0, buffer);
  core->GetCurrentDevice(buffer);
  EXPECT_EQ(buffer[0], 'x');
}

TEST_F(HostCore, ScalarPropertiesAndTheirRanges) {
  ASSERT_EQ(core->CreateInstance(), 0);
  EXPECT_EQ(core->GetFisheyeFov(), 180);
  // Both ends are excluded: 0 and 360 are refused, 359 is the largest value accepted.
  EXPECT_EQ(core->SetFisheyeFov(0), 0u);
  EXPECT_EQ(core->SetFisheyeFov(360), 0u);
  EXPECT_EQ(core->SetFisheyeFov(359), 1u);
  EXPECT_EQ(core->GetFisheyeFov(), 359);

  EXPECT_EQ(core->GetProjectionType(), 1); // view 1's descriptor starts rectilinear
  // This test processes no frame, so the getter still answers 1 whatever these calls store.
  core->SetProjectionType(0);
  core->SetProjectionType(6);
  core->SetProjectionType(5);
  EXPECT_EQ(core->GetProjectionType(), 1); // reported from the last frame's descriptor

  uint32_t tilt = 0, wallPan = 0, zoom = 0;
  core->GetNavigationLimits(&tilt, &wallPan, &zoom);
  EXPECT_EQ(tilt, 55u);
  EXPECT_EQ(wallPan, 36u);
  EXPECT_EQ(zoom, 85u);
  // Out-of-range limits are pulled to the nearest bound instead of being refused: tilt 0 becomes 1
  // and wall pan 200 becomes 90. The zoom argument wraps to 4294967291 and the limit reads 85, its
  // starting value.
  core->SetNavigationLimits(0, 200, static_cast<uint32_t>(-5));
  core->GetNavigationLimits(&tilt, &wallPan, &zoom);
  EXPECT_EQ(tilt, 1u);
  EXPECT_EQ(wallPan, 90u);
  EXPECT_EQ(zoom, 85u);
  core->SetNavigationLimits(40, 30, 20);
  core->GetNavigationLimits(&tilt, &wallPan, &zoom);
  EXPECT_EQ(tilt, 40u);
  EXPECT_EQ(wallPan, 30u);
  EXPECT_EQ(zoom, 20u);
  core->GetNavigationLimits(nullptr, &wallPan, &zoom); // ignored
}

TEST_F(HostCore, EngineLifecycleLogLines) {
  testing::internal::CaptureStderr();
  ASSERT_EQ(core->CreateInstance(), 0);
  ASSERT_EQ(core->ReleaseInstance(), 0);
  ASSERT_EQ(core->CreateInstance(), 0);
  library.Delete(core); // the core's destructor deletes the engine
  // Gives TearDown a live core to delete. Creating it inside the capture also shows that a core
  // without an engine logs nothing.
  core = library.Create();
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log,
            "[OruFishEye] new FishEyeInstance\n[OruFishEye] delete FishEyeInstance\n"
            "[OruFishEye] new FishEyeInstance\n[OruFishEye] delete FishEyeInstance\n");
}

TEST_F(HostCore, OperationsWithoutEngineAnswerNeutrally) {
  // Non-zero start values make a write to fx or a changed text visible after the calls.
  int32_t fx = 5, fy = 5;
  float pan = 1, tilt = 1, zoom = 1;
  char text[1024] = "keep";
  EXPECT_EQ(core->SetViewAngles(1, 2, 3, 1), 0);
  EXPECT_EQ(core->MoveView(1, 2, 3, 1), 0);
  EXPECT_EQ(core->GetViewAngles(&pan, &tilt, &zoom, 1), 0);
  EXPECT_EQ(core->DragView(0, 0, 5, 5, 1), 0);
  EXPECT_EQ(core->LookAtFisheyePoint(1, 1, 1), 0);
  EXPECT_EQ(core->ViewToFisheye(1, 1, &fx, &fy, 1), 0u);
  EXPECT_EQ(core->SetLayoutMode(1), 0u);
  EXPECT_EQ(core->SetFisheyeFov(100), 0u);
  EXPECT_EQ(core->LoadCalibrationFile("none.ini"), 0);
  EXPECT_EQ(core->CreateKernelFunctions(nullptr, nullptr), 0);
  core->GetCalibrationString(text);
  core->SetCalibrationString("FOV=190;");
  core->SetQualityLevel(2);
  EXPECT_EQ(core->GetQualityLevel(), 0);
  EXPECT_STREQ(text, "keep");
  EXPECT_EQ(fx, 5);
}

TEST(HostCoreThreads, FirstOptionsRecordCallFromManyCoresAtOnce) {
  LoadedLibrary library;
  ASSERT_TRUE(library.ok()) << library.error();
  constexpr int kThreads = 8;
  std::vector<IOruFishEyeCore*> cores;
  // The cores are built before any thread starts, so the threads compete only in GetViewOptions.
  for (int i = 0; i < kThreads; ++i) cores.push_back(library.Create());
  std::vector<OruFEOption*> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop changes it while threads run. Each thread
    // writes its own element of the presized vector, so no lock is needed.
    threads.emplace_back([&, i] { seen[i] = cores[i]->GetViewOptions(); });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(seen[i], seen[0]);
    library.Delete(cores[i]);
  }
  EXPECT_EQ(Field(seen[0], 3), 180);
}

TEST(HostCoreThreads, LockedOperationsOfOneCoreFromSeveralThreads) {
  LoadedLibrary library;
  ASSERT_TRUE(library.ok()) << library.error();
  IOruFishEyeCore* core = library.Create();
  ASSERT_EQ(core->CreateInstance(), 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([core, t] {
      for (int i = 0; i < 200; ++i) {
        // The offset t makes the threads ask for different levels at the same step, all within the
        // accepted 0 to 5.
        core->SetQualityLevel(static_cast<uint32_t>((i + t) % 6));
        core->SetLayoutMode(static_cast<uint32_t>(i % 3));
        (void)core->GetQualityLevel();
        (void)core->GetViewOptions();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // Which thread writes last is up to the scheduler, so only the range can be checked.
  EXPECT_GE(core->GetQualityLevel(), 0);
  EXPECT_LE(core->GetQualityLevel(), 5);
  library.Delete(core);
}

} // namespace

TEST(HostCoreInput, ExtremeCalibrationValuesNeverBreakAFrame) {
  LoadedLibrary library;
  ASSERT_TRUE(library.ok()) << library.error();
  std::vector<uint8_t> frame(64 * 48 * 3 / 2, 120);
  const std::vector<uint8_t> original = frame;
  std::vector<uint8_t> out(96 * 64 * 3 / 2);
  FrameDesc src{64, 48, ColorFormatYUV420, frame.data(), nullptr};
  // Still finite, but close to the largest float (about 3.4e38), so doubling or squaring it in
  // float arithmetic overflows to infinity.
  const float kHuge = 3.0e38f;
  const float cases[][5] = {
      {1e30f, -1e30f, 0.4f, 0.4f, 0.0f},
      {0.5f, 0.5f, kHuge, kHuge, 0.0f},
      {-kHuge, kHuge, -kHuge, kHuge, kHuge},
      {0.5f, 0.5f, 0.0f, 0.0f, -1e20f},
  };
  for (uint32_t layout = 0; layout < 3; ++layout) {
    for (const float* e : cases) {
      // A new core for each of the 12 combinations keeps one case's view or calibration from
      // leaking into the next.
      IOruFishEyeCore* core = library.Create();
      ASSERT_EQ(core->CreateInstance(), 0);
      core->RequestOpenCL(false);
      core->SetLayoutMode(layout);
      core->SetCalibrationEllipse(e[0], e[1], e[2], e[3], e[4]);
      EXPECT_EQ(core->ProcessFrame(&src, 96, 64, ColorFormatYUV420, out.data(), 0), 0);
      int32_t fx = -1, fy = -1;
      // The dual layout converts no points; the others clamp to the frame.
      EXPECT_EQ(core->ViewToFisheye(10, 10, &fx, &fy, 1), layout == 2 ? 0u : 1u);
      if (layout != 2) {
        EXPECT_TRUE(fx >= 0 && fx < 64 && fy >= 0 && fy < 48) << fx << "," << fy;
      }
      // Both calls work from the extreme calibration too, and the second frame then has to render
      // with whatever view they leave behind.
      core->DragView(10, 10, 30, 20, 1);
      core->LookAtFisheyePoint(5, 5, 1);
      EXPECT_EQ(core->ProcessFrame(&src, 96, 64, ColorFormatYUV420, out.data(), 0), 0);
      EXPECT_EQ(frame, original);
      library.Delete(core);
    }
  }
}
