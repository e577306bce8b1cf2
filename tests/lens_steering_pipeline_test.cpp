// The lens found and the views steered through whole frames: an off-centre
// lens with no calibration given, and drags on the dewarped picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/oru_fisheye_core.h"
#include "support/png_writer.h"
#include "support/synthetic_fisheye.h"
#include "support/temp_dir.h"

namespace {

constexpr int kOutWidth = 320;
constexpr int kOutHeight = 240;

FisheyeLens OffCentreLens() {
  FisheyeLens lens;
  lens.centerX = 350.0;
  lens.centerY = 225.0;
  lens.radius = 200.0;
  return lens;
}

// A core with one single view on a wall lens, looking straight ahead with
// a field of view of 90 degrees.
class SteeredCore {
public:
  SteeredCore(int mount, float pan, float tilt) {
    core.CreateInstance();
    core.SetLayoutMode(LayoutSingle);
    core.SetMountMode(static_cast<uint32_t>(mount));
    core.SetViewAngles(pan, tilt, 0, 1);
  }
  std::vector<uint8_t> Process(std::vector<uint8_t>& frame, const FisheyeLens& lens) {
    FrameDesc desc{lens.width, lens.height, ColorFormatYUV420, frame.data(), nullptr};
    std::vector<uint8_t> out(kOutWidth * kOutHeight * 3 / 2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(core.ProcessFrame(&desc, kOutWidth, kOutHeight, ColorFormatYUV420, out.data(), 0), 0);
    testing::internal::GetCapturedStderr();
    return out;
  }
  OruFishEyeCore core;
};

// The scene's colour boundaries: U changes at longitude 0 (left/right of
// the lens axis), V at latitude 0 (above/below). Returns the crossing of
// the U boundary in the given output row nearest to x, in output pixels,
// or -1000 when the row has none.
int UCrossing(const std::vector<uint8_t>& out, int row, int x) {
  const uint8_t* u = out.data() + kOutWidth * kOutHeight + (row / 2) * (kOutWidth / 2);
  int best = -1000;
  for (int c = 1; c < kOutWidth / 2; ++c) {
    if ((u[c - 1] < 128) != (u[c] < 128) && std::abs(2 * c - x) < std::abs(best - x)) best = 2 * c;
  }
  return best;
}

// The crossing of the V boundary in the given output column nearest to y.
int VCrossing(const std::vector<uint8_t>& out, int column, int y) {
  const int cw = kOutWidth / 2;
  const uint8_t* v = out.data() + kOutWidth * kOutHeight + cw * (kOutHeight / 2) + column / 2;
  int best = -1000;
  for (int r = 1; r < kOutHeight / 2; ++r) {
    if ((v[(r - 1) * cw] < 128) != (v[r * cw] < 128) && std::abs(2 * r - y) < std::abs(best - y)) best = 2 * r;
  }
  return best;
}

TEST(LensSteeringPipeline, OffCentreLensIsFoundAndDewarpedWithoutCalibration) {
  ScopedTempDir dir;
  const FisheyeLens lens = OffCentreLens();
  std::vector<uint8_t> frame = MakeFisheyeFrame(lens, SyntheticFormat::YUV420);
  WriteYuvPng(TestOutputDir() + "steering_offcentre_fisheye.png", frame.data(), lens.width, lens.height, false);

  SteeredCore detected(MountWall, 0, 0);
  std::vector<uint8_t> outDetected = detected.Process(frame, lens);
  float e[5];
  detected.core.GetCalibrationEllipse(e);
  EXPECT_NEAR(e[0] * lens.width, lens.centerX, 4);
  EXPECT_NEAR(e[1] * lens.height, lens.centerY, 4);
  EXPECT_NEAR(e[2] * lens.width, lens.radius, 4);
  EXPECT_NEAR(e[3] * lens.height, lens.radius, 4);

  SteeredCore given(MountWall, 0, 0);
  given.core.SetCalibrationEllipse(static_cast<float>(lens.centerX / lens.width),
                                   static_cast<float>(lens.centerY / lens.height),
                                   static_cast<float>(lens.radius / lens.width),
                                   static_cast<float>(lens.radius / lens.height), 0.0f);
  std::vector<uint8_t> outGiven = given.Process(frame, lens);

  SteeredCore centred(MountWall, 0, 0);
  centred.core.SetCalibrationEllipse(0.5f, 0.5f, static_cast<float>(lens.radius / lens.width),
                                     static_cast<float>(lens.radius / lens.height), 0.0f);
  std::vector<uint8_t> outCentred = centred.Process(frame, lens);

  WriteYuvPng(TestOutputDir() + "steering_offcentre_detected.png", outDetected.data(), kOutWidth, kOutHeight, false);
  WriteYuvPng(TestOutputDir() + "steering_offcentre_given.png", outGiven.data(), kOutWidth, kOutHeight, false);
  WriteYuvPng(TestOutputDir() + "steering_offcentre_centred.png", outCentred.data(), kOutWidth, kOutHeight, false);

  // Looking straight ahead, the lens axis is the middle of the view: the
  // scene's colour boundaries cross there, left and right and top and
  // bottom the right way round, with the true calibration and with the
  // detected one; with the lens assumed centred they are far off.
  for (const auto* out : {&outGiven, &outDetected}) {
    EXPECT_NEAR(UCrossing(*out, 120, 160), 160, 4);
    EXPECT_NEAR(VCrossing(*out, 160, 120), 120, 4);
  }
  EXPECT_GT(std::abs(UCrossing(outCentred, 120, 160) - 160), 20);
  EXPECT_GT(std::abs(VCrossing(outCentred, 160, 120) - 120), 15);
  const uint8_t* u = outDetected.data() + kOutWidth * kOutHeight;
  const uint8_t* v = u + (kOutWidth / 2) * (kOutHeight / 2);
  const int cw = kOutWidth / 2;
  EXPECT_GT(u[60 * cw + 140], 150); // right of the axis
  EXPECT_LT(u[60 * cw + 20], 100);
  EXPECT_GT(v[10 * cw + 80], 150); // above the axis
  EXPECT_LT(v[110 * cw + 80], 100);
}

struct DragCase {
  const char* name;
  int mount;
  float tilt;
};

TEST(LensSteeringPipeline, DragMovesThePictureWithThePointer) {
  ScopedTempDir dir;
  const FisheyeLens lens = OffCentreLens();
  std::vector<uint8_t> frame = MakeFisheyeFrame(lens, SyntheticFormat::YUV420);
  const DragCase cases[] = {{"wall", MountWall, 0}, {"floor", MountFloor, 40}, {"ceiling", MountCeiling, -40}};
  for (const DragCase& c : cases) {
    SteeredCore steered(c.mount, 0, c.tilt);
    steered.core.SetCalibrationEllipse(static_cast<float>(lens.centerX / lens.width),
                                       static_cast<float>(lens.centerY / lens.height),
                                       static_cast<float>(lens.radius / lens.width),
                                       static_cast<float>(lens.radius / lens.height), 0.0f);
    std::vector<uint8_t> before = steered.Process(frame, lens);
    // Drag in two steps from the same start: 30 right and 20 down in all.
    EXPECT_EQ(steered.core.DragView(160, 120, 175, 130, 1), 1);
    EXPECT_EQ(steered.core.DragView(160, 120, 190, 140, 1), 1);
    std::vector<uint8_t> after = steered.Process(frame, lens);
    const std::string name = std::string("steering_drag_") + c.name;
    WriteYuvPng(TestOutputDir() + name + "_before.png", before.data(), kOutWidth, kOutHeight, false);
    WriteYuvPng(TestOutputDir() + name + "_after.png", after.data(), kOutWidth, kOutHeight, false);

    // The boundary under the pointer at the start is under it at the end.
    EXPECT_NEAR(UCrossing(before, 120, 160), 160, 3) << c.name;
    EXPECT_NEAR(UCrossing(after, 140, 190), 190, 10) << c.name;
    if (c.mount == MountWall) {
      EXPECT_NEAR(VCrossing(before, 160, 120), 120, 3) << c.name;
      EXPECT_NEAR(VCrossing(after, 190, 140), 140, 6) << c.name;
    }
  }
}

} // namespace
