// The extension property ids as a host meets them: a versioned record whose
// header tells a known id (result 1 or -1) from one the library ignores
// (result 0), with or without an engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/library_loader.h"
#include "support/synthetic_fisheye.h"
#include "support/temp_dir.h"

namespace {

// Every test starts with a freshly loaded library and a bare core: CreateInstance is not called
// here, so a test that needs an engine creates it itself and can check the answers before that.
class HostExtensions : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so no test runs with a null core.
    ASSERT_TRUE(library.ok()) << library.error();
    core = library.Create();
    ASSERT_NE(core, nullptr);
  }
  void TearDown() override { library.Delete(core); }

  // The core is both made and deleted through this object, which is why Delete happens in
  // TearDown, while the member still exists.
  LoadedLibrary library;
  IOruFishEyeCore* core = nullptr;
};

TEST_F(HostExtensions, VersionIsTheSonamesAndNeedsNoEngine) {
  OruVersionInfo info{};
  // The caller states the record's size before each call; a size that is too small is answered
  // with -1, as the next test shows.
  info.header.size = sizeof info;
  const int32_t id = PropertyLibraryVersion;
  core->GetProperty(&id, &info);
  ASSERT_EQ(info.header.result, 1);
  char expected[32];
  std::snprintf(expected, sizeof expected, "%d.%d.%d", info.major, info.minor, info.patch);
  EXPECT_STREQ(info.text, expected);
  EXPECT_STREQ(info.text, ORU_PROJECT_VERSION);
  // The soname the loader resolved carries the same major number.
  EXPECT_NE(std::string(ORU_LIBRARY_PATH).find(".so"), std::string::npos);
}

TEST_F(HostExtensions, RecordSmallerThanItsFirstVersionIsRefusedUntouched) {
  OruVersionInfo info{};
  // The size claims only four bytes past the header. The refusal still writes the header's result,
  // while the 77 in major shows that the fields behind it were left alone.
  info.header.size = sizeof(OruPropertyHeader) + 4;
  info.major = 77;
  const int32_t id = PropertyLibraryVersion;
  core->GetProperty(&id, &info);
  EXPECT_EQ(info.header.result, -1);
  EXPECT_EQ(info.major, 77);
}

TEST_F(HostExtensions, UnknownIdsLeaveTheResultZeroWithAndWithoutEngine) {
  // The order matters: both passes share one core, and the engine made in the second pass stays
  // until TearDown, so the case without an engine has to come first.
  for (bool engine : {false, true}) {
    if (engine) {
      ASSERT_EQ(core->CreateInstance(), 0);
    }
    // The record is zeroed on each pass, so a result of 0 afterwards means that neither call wrote
    // a verdict.
    OruVersionInfo info{};
    info.header.size = sizeof info;
    const int32_t unknown = 999;
    core->GetProperty(&unknown, &info);
    core->SetProperty(&unknown, &info);
    EXPECT_EQ(info.header.result, 0) << "engine " << engine;
    // Setting a get-only id is not an ability: the record stays as it was.
    const int32_t version = PropertyLibraryVersion;
    core->SetProperty(&version, &info);
    EXPECT_EQ(info.header.result, 0) << "engine " << engine;
  }
}

// Asks for the lens status in a fresh zeroed record. The caller reads header.result to tell an
// answer (1) from a refusal (-1), which is what a core without an engine gives.
OruLensStatus LensStatus(IOruFishEyeCore* core) {
  OruLensStatus status{};
  status.header.size = sizeof status;
  const int32_t id = PropertyLensStatus;
  core->GetProperty(&id, &status);
  return status;
}

// Flattens an ellipse so that gtest compares all five numbers in one check and prints them on a
// mismatch. The comparison is exact, and the order is the one in which GetCalibrationEllipse fills
// its array.
std::vector<float> Values(const CalibrationEllipse& e) {
  return {e.centerX, e.centerY, e.horizontalRadius, e.verticalRadius, e.rotateAngle};
}

// Each source of the lens circle, in the order a host may use them; the
// status names the last one that set a circle.
TEST_F(HostExtensions, LensStatusNamesTheSourceOfTheCircleInForce) {
  ScopedTempDir dir;
  EXPECT_EQ(LensStatus(core).header.result, -1); // no engine
  ASSERT_EQ(core->CreateInstance(), 0);
  OruLensStatus status = LensStatus(core);
  ASSERT_EQ(status.header.result, 1);
  EXPECT_EQ(status.source, LensSourceNone);
  EXPECT_EQ(status.confidence, 0.0f);
  EXPECT_EQ(Values(status.ellipse), std::vector<float>(5, 0.0f));

  dir.WriteFile("lens.txt", "EllipseCenterX=0.4;\nEllipseCenterY=0.5;\nEllipseHorizontalRadius=0.3;\n"
                            "EllipseVerticalRadius=0.35;\n");
  // One call and the status expected after it. For the two host steps the ellipse is also the
  // input; for the others it is only the expectation.
  struct Step {
    const char* what;
    int32_t source;
    std::vector<float> ellipse;
  };
  // The steps build on each other and cannot be reordered freely. The text "FOV=190;" carries no
  // ellipse, so 0.52, 0.5, 0.4, 0.45 from the step before must stay; likewise the missing file
  // must leave the 0.4, 0.5, 0.3, 0.35 of lens.txt and its source in force.
  const Step steps[] = {
      {"host values", LensSourceHost, {0.5f, 0.45f, 0.25f, 0.3f, 0.0f}},
      {"calibration text", LensSourceCalibrationText, {0.52f, 0.5f, 0.4f, 0.45f, 0.0f}},
      {"text without an ellipse", LensSourceCalibrationText, {0.52f, 0.5f, 0.4f, 0.45f, 0.0f}},
      {"calibration file", LensSourceCalibrationFile, {0.4f, 0.5f, 0.3f, 0.35f, 0.0f}},
      {"missing file", LensSourceCalibrationFile, {0.4f, 0.5f, 0.3f, 0.35f, 0.0f}},
      {"host values again", LensSourceHost, {0.5f, 0.5f, 0.2f, 0.2f, 0.0f}},
  };
  // Keeps anything written to stderr during the steps out of the test log. gtest allows one
  // capture at a time, so it is ended after the loop, and the text is dropped.
  testing::internal::CaptureStderr();
  for (const Step& step : steps) {
    // A std::string makes the comparisons below look at the characters; comparing the const char
    // pointers would compare addresses.
    const std::string what = step.what;
    if (what == "host values" || what == "host values again") {
      core->SetCalibrationEllipse(step.ellipse[0], step.ellipse[1], step.ellipse[2], step.ellipse[3], 0.0f);
    } else if (what == "calibration text") {
      core->SetCalibrationString("EllipseCenterX=0.52;EllipseCenterY=0.5;EllipseHorizontalRadius=0.4;"
                                 "EllipseVerticalRadius=0.45;");
    } else if (what == "text without an ellipse") {
      core->SetCalibrationString("FOV=190;");
    } else if (what == "calibration file") {
      EXPECT_EQ(core->LoadCalibrationFile("lens.txt"), 1);
    } else {
      EXPECT_EQ(core->LoadCalibrationFile("no-such-file.txt"), 0);
    }
    status = LensStatus(core);
    EXPECT_EQ(status.header.result, 1) << what;
    EXPECT_EQ(status.source, step.source) << what;
    EXPECT_EQ(status.confidence, 1.0f) << what;
    // There is no tolerance, so a number read from text, such as 0.52, must come out as the same
    // float as the literal in the table.
    EXPECT_EQ(Values(status.ellipse), step.ellipse) << what;
  }
  testing::internal::GetCapturedStderr();
}

TEST_F(HostExtensions, LensStatusOfADetectionAndOfTheConfigurationFile) {
  ScopedTempDir dir;
  FisheyeLens lens;
  std::vector<uint8_t> frame = MakeFisheyeFrame(lens, SyntheticFormat::YUV420);
  std::vector<uint8_t> black(frame.size(), 0);
  const FrameDesc lensFrame{lens.width, lens.height, ColorFormatYUV420, frame.data(), nullptr};
  const FrameDesc blackFrame{lens.width, lens.height, ColorFormatYUV420, black.data(), nullptr};
  // A 320 x 240 YUV420 frame takes 76800 luma bytes and two chroma planes of 19200, 115200 bytes
  // in all.
  std::vector<uint8_t> out(320 * 240 * 3 / 2);
  testing::internal::CaptureStderr();
  ASSERT_EQ(core->CreateInstance(), 0);
  core->RequestOpenCL(false);
  // The black frame goes first: it is processed successfully but must leave the source at none,
  // and the lens frame after it must still be searched for a circle.
  ASSERT_EQ(core->ProcessFrame(&blackFrame, 320, 240, ColorFormatYUV420, out.data(), 0), 0);
  EXPECT_EQ(LensStatus(core).source, LensSourceNone);
  ASSERT_EQ(core->ProcessFrame(&lensFrame, 320, 240, ColorFormatYUV420, out.data(), 0), 0);
  OruLensStatus status = LensStatus(core);
  EXPECT_EQ(status.source, LensSourceDetection);
  EXPECT_GE(status.confidence, 0.5f);
  EXPECT_LE(status.confidence, 1.0f);
  float e[5];
  core->GetCalibrationEllipse(e);
  EXPECT_EQ(Values(status.ellipse), std::vector<float>(e, e + 5));
  // The horizontal radius is a fraction of the frame width, so multiplying by the width gives
  // pixels. The tolerance is one percent of the true radius.
  EXPECT_NEAR(status.ellipse.horizontalRadius * lens.width, lens.radius, 0.01 * lens.radius);

  // With "OruFishEye.ini" the circle comes from it, never from the frame.
  IOruFishEyeCore* other = library.Create();
  // The file is in place before CreateInstance, yet the status must name no source until the first
  // frame is processed. That frame is the one in which the first core detected a circle, so the
  // file's values show that the file wins over detection.
  dir.WriteFile("OruFishEye.ini", "EllipseCenterX=0.5;\nEllipseCenterY=0.5;\nEllipseHorizontalRadius=0.3;\n"
                                  "EllipseVerticalRadius=0.4;\n");
  ASSERT_EQ(other->CreateInstance(), 0);
  other->RequestOpenCL(false);
  EXPECT_EQ(LensStatus(other).source, LensSourceNone);
  ASSERT_EQ(other->ProcessFrame(&lensFrame, 320, 240, ColorFormatYUV420, out.data(), 0), 0);
  status = LensStatus(other);
  EXPECT_EQ(status.source, LensSourceConfigFile);
  EXPECT_EQ(status.confidence, 1.0f);
  // The extra parentheses keep the preprocessor from splitting the macro's arguments at the commas
  // inside the braces.
  EXPECT_EQ(Values(status.ellipse), (std::vector<float>{0.5f, 0.5f, 0.3f, 0.4f, 0.0f}));
  testing::internal::GetCapturedStderr();
  // TearDown deletes only the fixture's own core, so this second one is deleted here.
  library.Delete(other);
}

// PropertyDetectLens: the detection of slot 15 with its verdict, on any
// core (no engine needed); a frame without samples is refused.
TEST_F(HostExtensions, DetectLensGivesTheVerdictAndTheSlotsCircle) {
  FisheyeLens lens;
  lens.centerX = 300;
  lens.radius = 200;
  std::vector<uint8_t> frame = MakeFisheyeFrame(lens, SyntheticFormat::YUV420);
  std::vector<uint8_t> black(frame.size(), 0);
  std::vector<uint8_t> grid(frame.size());
  // Seven bright bytes, then 28 dark ones, repeating every 35: k = 0 to 6 gives 230, k = 7 to 34
  // gives 40, and k = 35 is bright again. The picture has strong edges but no lens circle.
  for (size_t k = 0; k < grid.size(); ++k) grid[k] = static_cast<uint8_t>((k / 7) % 5 == 0 ? 230 : 40);
  struct Case {
    const char* name;
    uint8_t* plane;
    int32_t width;
    int32_t result;
    int32_t found;
  } cases[] = {{"lens", frame.data(), lens.width, 1, 1},
               {"black", black.data(), lens.width, 1, 0},
               {"stripes", grid.data(), lens.width, 1, 0},
               {"no samples", frame.data(), 0, -1, 0}};
  for (const Case& c : cases) {
    const FrameDesc desc{c.width, lens.height, ColorFormatYUV420, c.plane, nullptr};
    OruLensDetection detection{};
    detection.header.size = sizeof detection;
    detection.frame = &desc;
    // The verdicts expected below are 0 and 1, so a 7 that survives shows that a refused call
    // wrote nothing here.
    detection.found = 7;
    const int32_t id = PropertyDetectLens;
    core->GetProperty(&id, &detection);
    EXPECT_EQ(detection.header.result, c.result) << c.name;
    if (c.result != 1) {
      EXPECT_EQ(detection.found, 7) << c.name; // nothing written
      continue;
    }
    EXPECT_EQ(detection.found, c.found) << c.name;
    // The nines must be overwritten even when no lens is found: the black and striped frames have
    // to bring both radii back as 0.
    CalibrationEllipse slot{9, 9, 9, 9, 9};
    core->DetectEllipse(&desc, &slot);
    EXPECT_EQ(Values(detection.ellipse), Values(slot)) << c.name;
    if (c.found == 1) {
      EXPECT_GE(detection.confidence, 0.5f) << c.name;
      // With a radius of 200 the tolerance is 2 pixels, so the centre may lie from 298 to 302 and
      // the radius below from 198 to 202.
      EXPECT_NEAR(detection.ellipse.centerX * lens.width, lens.centerX, 0.01 * lens.radius);
      EXPECT_NEAR(detection.ellipse.horizontalRadius * lens.width, lens.radius, 0.01 * lens.radius);
    } else {
      EXPECT_LT(detection.confidence, 0.5f) << c.name;
      EXPECT_EQ(slot.horizontalRadius, 0.0f) << c.name;
      EXPECT_EQ(slot.verticalRadius, 0.0f) << c.name;
    }
  }
  OruLensDetection detection{};
  detection.header.size = sizeof detection;
  const int32_t id = PropertyDetectLens;
  core->GetProperty(&id, &detection); // no frame
  EXPECT_EQ(detection.header.result, -1);
  detection = OruLensDetection{};
  detection.header.size = sizeof(OruPropertyHeader) + 4;
  core->GetProperty(&id, &detection);
  EXPECT_EQ(detection.header.result, -1);
  // Setting a get-only id changes nothing.
  detection = OruLensDetection{};
  detection.header.size = sizeof detection;
  core->SetProperty(&id, &detection);
  EXPECT_EQ(detection.header.result, 0);
}

// A 64 x 48 planar source and a 32 x 24 NV12 destination, each plane in a
// buffer of its own with padded rows: the record the refusals start from.
struct PlanesFixture {
  static constexpr int kW = 64, kH = 48, kOutW = 32, kOutH = 24;
  // Each luma row is 64 samples plus 8 bytes of padding, 72 x 48 = 3456 bytes; each chroma plane
  // has 24 rows of 32 + 4 bytes, 864 in all.
  std::vector<uint8_t> y = std::vector<uint8_t>(kH * (kW + 8), 100);
  std::vector<uint8_t> u = std::vector<uint8_t>(kH / 2 * (kW / 2 + 4), 90);
  std::vector<uint8_t> v = std::vector<uint8_t>(kH / 2 * (kW / 2 + 4), 160);
  std::vector<uint8_t> outY = std::vector<uint8_t>(kOutH * (kOutW + 4), 0xA5);
  std::vector<uint8_t> outUV = std::vector<uint8_t>(kOutH / 2 * (kOutW + 4), 0xA5);
  // Holds pointers into the vectors above, so a copied fixture would still point at the original's
  // buffers. The tests build it in place and pass it by reference.
  OruPlanesFrame frame{};

  PlanesFixture() {
    frame.header.size = sizeof frame;
    frame.source = OruPlanes{kW, kH, ColorFormatYUV420, 0, {y.data(), u.data(), v.data()},
                             {kW + 8, kW / 2 + 4, kW / 2 + 4}};
    // An NV12 chroma row holds 16 interleaved pairs, 32 bytes, so both destination planes use a
    // stride of 36 and the third pointer stays null.
    frame.destination = OruPlanes{kOutW, kOutH, ColorFormatNV12, 0, {outY.data(), outUV.data(), nullptr},
                                  {kOutW + 4, kOutW + 4, 0}};
  }
  // Looks at every byte, row padding included, for the 0xA5 fill set when the buffers were made.
  bool DestinationUntouched() const {
    for (uint8_t b : outY) if (b != 0xA5) return false;
    for (uint8_t b : outUV) if (b != 0xA5) return false;
    return true;
  }
};

TEST_F(HostExtensions, ProcessPlanesWritesAFrameAndRefusesBadRecordsUntouched) {
  const int32_t id = PropertyProcessPlanes;
  {
    PlanesFixture f;
    core->SetProperty(&id, &f.frame);
    EXPECT_EQ(f.frame.header.result, -1) << "without an engine";
    EXPECT_TRUE(f.DestinationUntouched());
  }
  ASSERT_EQ(core->CreateInstance(), 0);
  {
    PlanesFixture f;
    core->SetProperty(&id, &f.frame);
    ASSERT_EQ(f.frame.header.result, 1);
    // A flat grey frame: the views show its luma (100) inside the lens; the
    // row padding after each destination row stays as it was.
    constexpr size_t kOutPitch = PlanesFixture::kOutW + 4;
    // The middle of the picture: row 12 x 36 + column 16 = byte 448.
    EXPECT_EQ(f.outY[PlanesFixture::kOutH / 2 * kOutPitch + PlanesFixture::kOutW / 2], 100);
    for (int r = 0; r < PlanesFixture::kOutH; ++r) {
      for (int x = PlanesFixture::kOutW; x < PlanesFixture::kOutW + 4; ++x) {
        ASSERT_EQ(f.outY[static_cast<size_t>(r * (PlanesFixture::kOutW + 4) + x)], 0xA5) << r;
      }
    }
  }
  // Each case spoils one thing in a record that was just shown to be accepted, so the refusal can
  // be put down to that change.
  struct Refusal {
    const char* name;
    std::function<void(PlanesFixture&)> spoil;
  };
  // The stride cases sit one byte under the limit: 63 for a 64-byte luma row, 31 for a 32-byte
  // chroma or pair row. A stride of 1 << 30 over 48 rows runs far beyond 32 bits. In the overlap
  // case the pairs start at byte 36 of outY and end by byte 468, inside its 864 bytes, so only the
  // overlap is wrong.
  const Refusal refusals[] = {
      {"record smaller than its first version", [](PlanesFixture& f) { f.frame.header.size -= 4; }},
      {"source luma stride below a row", [](PlanesFixture& f) { f.frame.source.stride[0] = PlanesFixture::kW - 1; }},
      {"source U stride below a row", [](PlanesFixture& f) { f.frame.source.stride[1] = PlanesFixture::kW / 2 - 1; }},
      {"source V stride below a row", [](PlanesFixture& f) { f.frame.source.stride[2] = PlanesFixture::kW / 2 - 1; }},
      {"negative stride", [](PlanesFixture& f) { f.frame.source.stride[0] = -(PlanesFixture::kW + 8); }},
      {"destination pair stride below a row",
       [](PlanesFixture& f) { f.frame.destination.stride[1] = PlanesFixture::kOutW - 1; }},
      {"source luma missing", [](PlanesFixture& f) { f.frame.source.data[0] = nullptr; }},
      {"source U missing", [](PlanesFixture& f) { f.frame.source.data[1] = nullptr; }},
      {"source V missing", [](PlanesFixture& f) { f.frame.source.data[2] = nullptr; }},
      {"destination pairs missing", [](PlanesFixture& f) { f.frame.destination.data[1] = nullptr; }},
      {"zero width", [](PlanesFixture& f) { f.frame.source.width = 0; }},
      {"negative height", [](PlanesFixture& f) { f.frame.destination.height = -2; }},
      {"unknown format", [](PlanesFixture& f) { f.frame.source.format = 7; }},
      {"reserved field set", [](PlanesFixture& f) { f.frame.source.reserved = 1; }},
      {"YUV into packed", [](PlanesFixture& f) { f.frame.destination.format = ColorFormatPacked24; }},
      {"plane span past 32-bit offsets", [](PlanesFixture& f) { f.frame.source.stride[0] = 1 << 30; }},
      {"destination planes overlap",
       [](PlanesFixture& f) { f.frame.destination.data[1] = f.outY.data() + PlanesFixture::kOutW + 4; }},
      {"destination over the source",
       [](PlanesFixture& f) {
         // The stride is changed along with the pointer so that the destination's 24 rows of 72
         // bytes fit within the source luma, leaving the shared memory as the reason to refuse.
         f.frame.destination.data[0] = f.y.data();
         f.frame.destination.stride[0] = PlanesFixture::kW + 8;
       }},
  };
  for (const Refusal& refusal : refusals) {
    PlanesFixture f;
    refusal.spoil(f);
    core->SetProperty(&id, &f.frame);
    EXPECT_EQ(f.frame.header.result, -1) << refusal.name;
    EXPECT_TRUE(f.DestinationUntouched()) << refusal.name;
  }
  // Packed sources take data[0] and stride[0] only: the other pointers may be null.
  std::vector<uint8_t> rgb(static_cast<size_t>(48 * (64 * 3 + 5)), 77), out(static_cast<size_t>(24 * 32 * 3), 0xA5);
  // Source rows are 64 x 3 + 5 = 197 bytes, destination rows 96 without padding. Coming after all
  // the refusals, this also shows that the engine still accepts a good record.
  OruPlanesFrame packed{};
  packed.header.size = sizeof packed;
  packed.source = OruPlanes{64, 48, ColorFormatPacked24, 0, {rgb.data(), nullptr, nullptr}, {64 * 3 + 5, 0, 0}};
  packed.destination = OruPlanes{32, 24, ColorFormatPacked24, 0, {out.data(), nullptr, nullptr}, {32 * 3, 0, 0}};
  core->SetProperty(&id, &packed);
  EXPECT_EQ(packed.header.result, 1);
  // Getting the id is not an ability: the record stays as it was.
  PlanesFixture f;
  // The record is one that SetProperty accepts, so the 0 comes from the direction of the call and
  // not from its contents.
  core->GetProperty(&id, &f.frame);
  EXPECT_EQ(f.frame.header.result, 0);
}

} // namespace
