// The dual-perimeter rotation on the processor: a column shift within a
// half turn and an exchange of the two views' tables across 180 degrees,
// without rebuilding them.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/engine_frames.h"

namespace {

struct DualFixture : public EngineFrames {
  SourceFrame source{64, 48, ColorFormatYUV420, false};
  std::vector<uint8_t> out;
  explicit DualFixture(int32_t mount = MountCeiling) {
    engine->GetViewOptions()->layoutMode = LayoutDualPerimeter;
    engine->GetViewOptions()->mountMode = mount;
    SetEllipse(0.5f, 0.5f, 0.4f, 0.5f);
  }
  void Frame(int32_t pan) {
    engine->GetViewOptions()->pan[0] = pan;
    ASSERT_EQ(Run(source, 64, 40, ColorFormatYUV420, &out), 0);
  }
  std::vector<uint8_t> UpperLuma() const { return std::vector<uint8_t>(out.begin(), out.begin() + 64 * 20); }
  std::vector<uint8_t> LowerLuma() const {
    return std::vector<uint8_t>(out.begin() + 64 * 20, out.begin() + 64 * 40);
  }
};

} // namespace

TEST(DualRotation, CrossingHalfATurnExchangesTheTablesOnceEachWay) {
  DualFixture f;
  f.Frame(170);
  const int32_t* first = f.engine->Stats().views[0].lumaTable;
  const int32_t* second = f.engine->Stats().views[1].lumaTable;
  f.Frame(175);
  EXPECT_EQ(f.engine->Stats().views[0].lumaTable, first);
  f.Frame(190);
  EXPECT_EQ(f.engine->Stats().views[0].lumaTable, second);
  EXPECT_EQ(f.engine->Stats().views[1].lumaTable, first);
  f.Frame(200);
  EXPECT_EQ(f.engine->Stats().views[0].lumaTable, second);
  f.Frame(170);
  EXPECT_EQ(f.engine->Stats().views[0].lumaTable, first);
  f.Frame(180); // reaching 180 from below counts as crossing
  EXPECT_EQ(f.engine->Stats().views[0].lumaTable, second);
  EXPECT_EQ(f.engine->Stats().tableBuilds[0], 1);
  EXPECT_EQ(f.engine->Stats().tableBuilds[1], 1);
  EXPECT_EQ(f.engine->Stats().dualRotation, 180);
}

TEST(DualRotation, TheUpperBandAtAHalfTurnIsTheLowerBandWithout) {
  DualFixture f;
  f.Frame(20);
  f.Frame(20);
  const std::vector<uint8_t> upper20 = f.UpperLuma();
  const std::vector<uint8_t> lower20 = f.LowerLuma();
  EXPECT_NE(upper20, lower20);
  f.Frame(200);
  EXPECT_EQ(f.UpperLuma(), lower20);
  EXPECT_EQ(f.LowerLuma(), upper20);
  // The half turn exchanged the tables rather than building new ones.
  EXPECT_EQ(f.engine->Stats().tableBuilds[0], 1);
  EXPECT_EQ(f.engine->Stats().tableBuilds[1], 1);
}

TEST(DualRotation, MinusThirtyBehavesAsThreeHundredThirty) {
  DualFixture a;
  a.Frame(0);
  a.Frame(330);
  DualFixture b;
  b.Frame(0);
  b.Frame(-30);
  EXPECT_EQ(b.engine->Stats().dualRotation, 330);
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(b.engine->Stats().tableBuilds[0], 1);
  DualFixture c;
  c.Frame(0);
  const int32_t* first = c.engine->Stats().views[0].lumaTable;
  c.Frame(-30);
  EXPECT_NE(c.engine->Stats().views[0].lumaTable, first); // 330 lies beyond the half turn
}

TEST(DualRotation, TheShiftIsWidthTimesAngleOverOneEighty) {
  // Against the unturned frame: at pan p each band's column x shows its
  // own view's column x + 64 * p / 180 while that lies inside the band
  // (less the two columns the splice blends), then the other band's
  // columns from 2 on, all from the tables the first frame built.
  DualFixture f;
  f.Frame(0);
  const std::vector<uint8_t> unturned[2] = {f.UpperLuma(), f.LowerLuma()};
  EXPECT_NE(unturned[0], unturned[1]);
  const int w = 64, hh = 20;
  for (int pan : {90, 45}) {
    f.Frame(pan);
    const std::vector<uint8_t> turned[2] = {f.UpperLuma(), f.LowerLuma()};
    const int s = w * pan / 180;
    for (int v = 0; v < 2; ++v) {
      for (int y = 0; y < hh; ++y) {
        for (int x = 0; x < w; ++x) {
          const bool own = x <= w - s - 3;
          const int column = own ? x + s : std::min(x - (w - s - 2) + 2, w - 1);
          ASSERT_EQ(turned[v][static_cast<size_t>(y * w + x)], unturned[own ? v : 1 - v][static_cast<size_t>(y * w + column)])
              << "pan " << pan << " band " << v << " at " << x << "," << y;
        }
      }
    }
  }
  EXPECT_EQ(f.engine->Stats().tableBuilds[0], 1);
  EXPECT_EQ(f.engine->Stats().tableBuilds[1], 1);
}

TEST(DualRotation, TheSourceIsUnchangedAfterADualFrame) {
  for (ColorFormat format : {ColorFormatYUV420, ColorFormatNV12, ColorFormatPacked32}) {
    DualFixture f(MountFloor);
    f.source = SourceFrame(64, 48, format, true);
    f.source.bytes[0] = 77;
    const std::vector<uint8_t> original = f.source.bytes;
    f.engine->GetViewOptions()->pan[0] = 100;
    ASSERT_EQ(f.Run(f.source, 64, 40, format, &f.out), 0);
    EXPECT_EQ(f.source.bytes, original) << format;
  }
}
