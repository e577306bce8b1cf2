// The dual-perimeter rotation on the processor: a column shift within a
// half turn and an exchange of the two views' tables across 180 degrees,
// without rebuilding them.
#include <gtest/gtest.h>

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
  // Distinct tables for the two views: every entry names a source pixel
  // of the view's own row.
  void InjectTables() {
    for (int v = 0; v < 2; ++v) {
      for (int i = 0; i < 64 * 40; ++i) engine->Renderer().Table(v).Y[i] = 64 * (3 + 10 * v) + i % 64;
      for (int k = 0; k < 32 * 20; ++k) engine->Renderer().Table(v).UV[k] = 32 * (2 + 5 * v) + k % 32;
    }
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
  f.InjectTables();
  f.Frame(20);
  const std::vector<uint8_t> upper20 = f.UpperLuma();
  const std::vector<uint8_t> lower20 = f.LowerLuma();
  EXPECT_NE(upper20, lower20);
  f.Frame(200);
  EXPECT_EQ(f.UpperLuma(), lower20);
  EXPECT_EQ(f.LowerLuma(), upper20);
}

TEST(DualRotation, MinusThirtyBehavesAsThreeHundredThirty) {
  DualFixture a;
  a.Frame(0);
  a.InjectTables();
  a.Frame(330);
  DualFixture b;
  b.Frame(0);
  b.InjectTables();
  b.Frame(-30);
  EXPECT_EQ(b.engine->Stats().dualRotation, 330);
  EXPECT_EQ(a.out, b.out);
  DualFixture c;
  c.Frame(0);
  const int32_t* first = c.engine->Stats().views[0].lumaTable;
  c.Frame(-30);
  EXPECT_NE(c.engine->Stats().views[0].lumaTable, first); // 330 lies beyond the half turn
}

TEST(DualRotation, TheShiftIsWidthTimesAngleOverOneEighty) {
  DualFixture f;
  f.Frame(0);
  f.InjectTables();
  // Source row 3 holds view 0's columns: luma = column + 1.
  for (int x = 0; x < 64; ++x) f.source.bytes[static_cast<size_t>(64 * 3 + x)] = static_cast<uint8_t>(x + 1);
  for (int x = 0; x < 64; ++x) f.source.bytes[static_cast<size_t>(64 * 13 + x)] = static_cast<uint8_t>(101 + x);
  f.Frame(90);
  EXPECT_EQ(f.out[0], 32 + 1); // shift 64 * 90 / 180 = 32
  EXPECT_EQ(f.out[29], 61 + 1);
  EXPECT_EQ(f.out[30], 101 + 2);
  f.Frame(45);
  EXPECT_EQ(f.out[0], 16 + 1);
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
