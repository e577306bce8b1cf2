// When a view's remap table is reused, rebuilt in place, reallocated or
// freed, counted through the engine's per-view build counter.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "remap/table_storage.h"
#include "support/engine_frames.h"

namespace {

int32_t g_now = 0;
int32_t FakeClock() { return g_now; }

struct ReuseFixture : public EngineFrames {
  SourceFrame source{64, 48, ColorFormatYUV420, true};
  std::vector<uint8_t> out;
  explicit ReuseFixture(int32_t layout, bool openCL = false) : EngineFrames(openCL) {
    engine->GetViewOptions()->layoutMode = layout;
    engine->Settings().UseClock(FakeClock);
    SetEllipse(0.5f, 0.5f, 0.4f, 0.5f);
  }
  void Frame(int w = 64, int h = 48) { ASSERT_EQ(Run(source, w, h, ColorFormatYUV420, &out), 0); }
  std::vector<int32_t> Builds() const {
    const RenderStats stats = engine->Stats();
    return std::vector<int32_t>(stats.tableBuilds, stats.tableBuilds + kViewCount);
  }
};

} // namespace

TEST(TableReuse, QuadZoomChangeRebuildsThatViewOnly) {
  ReuseFixture f(LayoutQuad);
  f.engine->SetQualityLevel(4);
  f.Frame();
  f.Frame();
  EXPECT_EQ(f.Builds(), (std::vector<int32_t>{1, 1, 1, 1}));
  const int32_t* arrays = f.engine->Stats().views[2].lumaTable;
  f.engine->GetViewOptions()->zoom[2] = 20;
  f.Frame();
  EXPECT_EQ(f.Builds(), (std::vector<int32_t>{1, 1, 2, 1}));
  EXPECT_EQ(f.engine->Stats().views[2].lumaTable, arrays); // rebuilt in place
  f.Frame();
  EXPECT_EQ(f.Builds(), (std::vector<int32_t>{1, 1, 2, 1}));
}

TEST(TableReuse, EveryCauseOfARebuild) {
  struct Case {
    const char* name;
    void (*change)(ReuseFixture&);
  };
  const Case cases[] = {
      {"tilt", [](ReuseFixture& f) { f.engine->GetViewOptions()->tilt[0] = 10; }},
      {"quality level", [](ReuseFixture& f) { f.engine->SetQualityLevel(2); }},
      {"lens field of view", [](ReuseFixture& f) { f.engine->SetFisheyeFov(200); }},
      {"calibration", [](ReuseFixture& f) { f.SetEllipse(0.5f, 0.5f, 0.3f, 0.4f); }},
      {"mount mode", [](ReuseFixture& f) { f.engine->GetViewOptions()->mountMode = MountWall; }},
      {"projection type", [](ReuseFixture& f) { f.engine->SetProjectionType(2); }},
      {"source size", [](ReuseFixture& f) { f.source = SourceFrame(80, 60, ColorFormatYUV420, true); }},
      {"source format", [](ReuseFixture& f) { f.source = SourceFrame(64, 48, ColorFormatNV12, true); }},
  };
  for (const Case& c : cases) {
    ReuseFixture f(LayoutSingle);
    f.engine->SetQualityLevel(4);
    f.Frame();
    f.Frame();
    ASSERT_EQ(f.engine->Stats().tableBuilds[0], 1) << c.name;
    c.change(f);
    if (f.source.desc.format == ColorFormatNV12) {
      std::vector<uint8_t> nv12;
      ASSERT_EQ(f.Run(f.source, 64, 48, ColorFormatNV12, &nv12), 0);
    } else {
      f.Frame();
    }
    EXPECT_EQ(f.engine->Stats().tableBuilds[0], 2) << c.name;
  }
}

// Each backend keeps its own table of a view with the key it was built
// for: a frame on the other backend builds there, the device's tables go
// with the device when OpenCL is switched off, and the processor's stay:
// back on the processor with the same key, its table is read again and
// gives the same bytes.
TEST(TableReuse, EachBackendKeepsItsOwnTableForItsKey) {
  testing::internal::CaptureStderr();
  ReuseFixture f(LayoutSingle, true);
  f.engine->SetQualityLevel(4);
  struct Step {
    bool openCL;
    FrameBackendKind backend;
    int32_t builds;
  };
  const Step steps[] = {
      {true, FrameBackendKind::Device, 1},     {true, FrameBackendKind::Device, 1},
      {false, FrameBackendKind::Processor, 2}, {false, FrameBackendKind::Processor, 2},
      {true, FrameBackendKind::Device, 3},     {false, FrameBackendKind::Processor, 3},
  };
  std::vector<uint8_t> processorFrame;
  int k = 0;
  for (const Step& step : steps) {
    f.core.RequestOpenCL(step.openCL);
    f.Frame();
    const RenderStats stats = f.engine->Stats();
    EXPECT_EQ(stats.lastBackend, step.backend) << "step " << k;
    EXPECT_EQ(stats.tableBuilds[0], step.builds) << "step " << k;
    if (step.backend == FrameBackendKind::Processor) {
      if (processorFrame.empty()) processorFrame = f.out;
      EXPECT_EQ(f.out, processorFrame) << "step " << k;
    }
    ++k;
  }
  testing::internal::GetCapturedStderr();
}

TEST(TableReuse, ViewSizeChangeReallocatesTheArrays) {
  ReuseFixture f(LayoutSingle);
  f.Frame(64, 48);
  EXPECT_EQ(f.engine->Stats().views[0].tableEntries, 64 * 48);
  f.Frame(30, 20);
  EXPECT_EQ(f.engine->Stats().views[0].tableEntries, 30 * 20);
  EXPECT_EQ(f.engine->Stats().tableBuilds[0], 2);
}

TEST(TableReuse, LayoutChangeFreesTheArraysAndViewBuffers) {
  ReuseFixture f(LayoutQuad);
  f.Frame();
  // The quadrants tile a 64 x 48 frame: the views need tables, no view buffers.
  for (int v = 0; v < 4; ++v) ASSERT_NE(f.engine->Stats().views[v].lumaTable, nullptr);
  f.engine->GetViewOptions()->layoutMode = LayoutSingle;
  f.engine->ApplyPendingOptions(64, 48);
  EXPECT_EQ(f.engine->Stats().views[0].lumaTable, nullptr);
  EXPECT_EQ(f.engine->Stats().views[0].tableArrays, 0);
  EXPECT_EQ(f.engine->Stats().views[0].viewBufferBytes, 0);
  f.engine->GetViewOptions()->layoutMode = LayoutQuad;
  f.engine->ApplyPendingOptions(64, 48);
  for (int v = 0; v < 4; ++v) {
    EXPECT_EQ(f.engine->Stats().views[v].lumaTable, nullptr) << v;
    EXPECT_EQ(f.engine->Stats().views[v].tableArrays, 0) << v;
    EXPECT_EQ(f.engine->Stats().views[v].viewBufferBytes, 0) << v;
  }
}

TEST(TableReuse, LevelZeroBuildsFullThenCoarseThenRefinesOnceAtRest) {
  ReuseFixture f(LayoutSingle);
  g_now = 1000;
  f.Frame();
  EXPECT_EQ(f.engine->Stats().views[0].refine, RefineFirstFull); // first table: full density
  EXPECT_EQ(f.engine->Stats().tableBuilds[0], 1);
  g_now = 1500;
  f.Frame();
  EXPECT_EQ(f.engine->Stats().tableBuilds[0], 1); // nothing changed: reused, never refined
  f.engine->GetViewOptions()->tilt[0] = 5;
  g_now = 2000;
  f.Frame();
  EXPECT_EQ(f.engine->Stats().views[0].refine, RefineCoarse); // moved: coarse
  EXPECT_EQ(f.engine->Stats().tableBuilds[0], 2);
  EXPECT_EQ(f.engine->Stats().views[0].lastPassTime, 2000);
  g_now = 2200; // exactly 200 ms: not yet
  f.Frame();
  EXPECT_EQ(f.engine->Stats().tableBuilds[0], 2);
  g_now = 2201;
  f.Frame();
  EXPECT_EQ(f.engine->Stats().views[0].refine, RefineRefined); // refined to full density
  EXPECT_EQ(f.engine->Stats().tableBuilds[0], 3);
  g_now = 5000;
  f.Frame();
  f.Frame();
  EXPECT_EQ(f.engine->Stats().tableBuilds[0], 3); // then only copies
  EXPECT_EQ(f.engine->Stats().views[0].lastPassTime, 2000);
}

TEST(TableReuse, FailedTableAllocationIsLoggedAndShowsBlack) {
  ReuseFixture f(LayoutSingle);
  f.engine->LimitTableEntries(100);
  testing::internal::CaptureStderr();
  f.Frame(40, 30);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[OruFishEye] InitYUVImageBuffer failed [bad_alloc]:std::bad_alloc\n"), std::string::npos)
      << log;
  EXPECT_EQ(f.engine->Stats().views[0].lumaTable, nullptr);
  EXPECT_EQ(f.engine->Stats().tableBuilds[0], 0);
  std::vector<uint8_t> black(f.out.size(), 128);
  std::fill(black.begin(), black.begin() + 40 * 30, 0);
  EXPECT_EQ(f.out, black);
  // The limit lifted, the next frame builds.
  f.engine->LimitTableEntries(INT64_MAX);
  f.Frame(40, 30);
  EXPECT_EQ(f.engine->Stats().tableBuilds[0], 1);
}

TEST(TableReuse, ProjectionTypeRebuildsTablesAtTheNextFrameAndIsReadBackFromViewOne) {
  ReuseFixture f(LayoutSingle);
  f.Frame();
  EXPECT_EQ(f.engine->GetProjectionType(), 1);
  const int32_t* table = f.engine->Stats().views[0].lumaTable;
  f.engine->SetProjectionType(5);
  EXPECT_EQ(f.engine->Stats().views[0].lumaTable, table); // a frame on another thread may be reading it
  EXPECT_EQ(f.engine->GetProjectionType(), 1); // until a frame applies it
  f.Frame();
  EXPECT_EQ(f.engine->Stats().tableBuilds[0], 2); // the frame dropped the old table and built a new one
  EXPECT_EQ(f.engine->GetProjectionType(), 5);
  EXPECT_EQ(f.engine->Stats().keys[0].projection, ProjectionPanini);

  ReuseFixture dual(LayoutDualPerimeter);
  dual.engine->SetProjectionType(1); // rectilinear is not used for the panorama
  dual.Frame();
  EXPECT_EQ(dual.engine->GetProjectionType(), 5);
  dual.engine->SetProjectionType(2);
  dual.Frame();
  EXPECT_EQ(dual.engine->GetProjectionType(), 2);
  EXPECT_EQ(dual.engine->Stats().viewFovDeg[0], 180.0f);
}

namespace {

// The largest s in 1..4 for which every aligned s x s block of the table
// holds one entry: the skip factor the table was built with.
int SkipOf(const int32_t* table, int w, int h) {
  for (int s = 4; s > 1; --s) {
    bool uniform = true;
    for (int y = 0; y < h && uniform; ++y) {
      for (int x = 0; x < w && uniform; ++x) uniform = table[y * w + x] == table[(y / s * s) * w + x / s * s];
    }
    if (uniform) return s;
  }
  return 1;
}

} // namespace

TEST(TableReuse, EachQualityLevelBuildsWithItsSkipFactor) {
  struct Case {
    uint32_t level;
    int skip;
  };
  for (const Case& c : {Case{1, 4}, Case{2, 3}, Case{3, 2}, Case{4, 1}, Case{5, 1}}) {
    ReuseFixture f(LayoutSingle);
    f.engine->SetQualityLevel(c.level);
    f.Frame();
    EXPECT_EQ(SkipOf(f.engine->Stats().views[0].lumaTable, 64, 48), c.skip) << "level " << c.level;
  }
  // Level 0: the first table at full density, a moved view's coarse.
  ReuseFixture f(LayoutSingle);
  g_now = 1000;
  f.Frame();
  EXPECT_EQ(SkipOf(f.engine->Stats().views[0].lumaTable, 64, 48), 1);
  f.engine->GetViewOptions()->pan[0] = 30;
  g_now = 1050;
  f.Frame();
  EXPECT_EQ(SkipOf(f.engine->Stats().views[0].lumaTable, 64, 48), 4);
}

// A frame whose view keeps its table is written whole over whatever the
// destination held: the same bytes as the frame that built the table, over
// another fill. The dual bands' cases include heights that are not a
// multiple of 4 (composed from the view buffers) and a packed frame of an
// odd height (a row no band covers).
// The quad and the dual panorama write the destination without clearing it
// first: views left without tables must still come out black over
// whatever the destination held.
TEST(TableReuse, ViewsWithoutTablesShowBlackOverAnyDestination) {
  for (int32_t layout : {LayoutQuad, LayoutDualPerimeter}) {
    for (ColorFormat format : {ColorFormatYUV420, ColorFormatNV12}) {
      SCOPED_TRACE(testing::Message() << "layout " << layout << " format " << format);
      ReuseFixture f(layout);
      f.engine->LimitTableEntries(100);
      f.source = SourceFrame(64, 48, format, true);
      testing::internal::CaptureStderr();
      std::vector<uint8_t> out;
      ASSERT_EQ(f.Run(f.source, 64, 48, format, &out, 0x5A), 0);
      testing::internal::GetCapturedStderr();
      std::vector<uint8_t> black(out.size(), 128);
      std::fill(black.begin(), black.begin() + 64 * 48, 0);
      EXPECT_EQ(out, black);
    }
  }
}

TEST(TableReuse, KeptTableFramesOverwriteTheWholeDestination) {
  struct Case {
    int32_t layout;
    int32_t mount;
    ColorFormat format;
    int32_t quality;
    int w, h;
  };
  const Case cases[] = {
      {LayoutSingle, MountCeiling, ColorFormatYUV420, 4, 64, 48},
      {LayoutSingle, MountCeiling, ColorFormatYUV420, 1, 37, 23},
      {LayoutSingle, MountCeiling, ColorFormatNV12, 5, 33, 19},
      {LayoutSingle, MountWall, ColorFormatNV12, 0, 40, 30},
      {LayoutDualPerimeter, MountWall, ColorFormatYUV420, 3, 45, 27},
      {LayoutDualPerimeter, MountCeiling, ColorFormatYUV420, 4, 64, 48},
      {LayoutDualPerimeter, MountFloor, ColorFormatNV12, 1, 40, 28},
      {LayoutDualPerimeter, MountCeiling, ColorFormatYUV420, 4, 45, 26},
      {LayoutDualPerimeter, MountFloor, ColorFormatNV12, 0, 33, 19},
      {LayoutDualPerimeter, MountCeiling, ColorFormatPacked24, 4, 41, 23},
      {LayoutQuad, MountCeiling, ColorFormatYUV420, 4, 64, 48},
      {LayoutQuad, MountWall, ColorFormatNV12, 1, 40, 28},
      {LayoutQuad, MountCeiling, ColorFormatYUV420, 4, 45, 27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "layout " << c.layout << " format " << c.format << " quality " << c.quality
                                    << " " << c.w << "x" << c.h);
    ReuseFixture f(c.layout);
    f.engine->GetViewOptions()->mountMode = c.mount;
    f.engine->GetViewOptions()->tilt[0] = 20;
    f.engine->SetQualityLevel(c.quality);
    f.source = SourceFrame(64, 48, c.format, true);
    std::vector<uint8_t> built;
    ASSERT_EQ(f.Run(f.source, c.w, c.h, c.format, &built, 0xA5), 0);
    ASSERT_EQ(f.engine->Stats().tableBuilds[0], 1);
    // The second and third frames: a view that stays is walked from a copy
    // of its entries, made in the second.
    for (uint8_t fill : {0x5A, 0x3C}) {
      std::vector<uint8_t> kept;
      ASSERT_EQ(f.Run(f.source, c.w, c.h, c.format, &kept, fill), 0);
      ASSERT_EQ(f.engine->Stats().tableBuilds[0], 1);
      EXPECT_EQ(kept, built) << "fill " << int{fill};
    }
  }
}

// Views of the same pixel count but another shape have other rows and
// another number of chroma cells: each shape gets tables of its own, and
// its frame is the one a new engine makes.
TEST(TableReuse, ViewShapeChangeWithTheSamePixelCountBuildsTablesForTheShape) {
  ReuseFixture f(LayoutSingle);
  f.engine->SetQualityLevel(4);
  const int shapes[][2] = {{4, 3}, {12, 1}, {2, 6}, {6, 2}, {3, 4}, {1, 12}};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(testing::Message() << shape[0] << "x" << shape[1]);
    f.Frame(shape[0], shape[1]);
    ReuseFixture fresh(LayoutSingle);
    fresh.engine->SetQualityLevel(4);
    fresh.Frame(shape[0], shape[1]);
    EXPECT_EQ(f.out, fresh.out);
  }
}

// Nearest levels build tables without the bilinear positions: every frame
// after a change to or from level 5 is the one a new engine at that level
// makes (planar and packed sources; single, quad, and the dual layout,
// whose tables are kept across levels).
TEST(TableReuse, QualityChangesBetweenNearestAndBilinearGiveTheFramesOfANewEngine) {
  bool released = false;
  struct Case {
    int32_t layout;
    int32_t mount;
    ColorFormat format;
  };
  for (const Case& c : {Case{LayoutSingle, MountCeiling, ColorFormatYUV420}, Case{LayoutQuad, MountCeiling, ColorFormatNV12},
                        Case{LayoutSingle, MountWall, ColorFormatPacked32},
                        Case{LayoutDualPerimeter, MountWall, ColorFormatYUV420},
                        Case{LayoutDualPerimeter, MountCeiling, ColorFormatYUV420}}) {
    SCOPED_TRACE(testing::Message() << "layout " << c.layout << " mount " << c.mount << " format " << c.format);
    ReuseFixture f(c.layout);
    f.engine->GetViewOptions()->mountMode = c.mount;
    f.engine->GetViewOptions()->tilt[0] = 25;
    f.source = SourceFrame(64, 48, c.format, true);
    for (uint32_t level : {4u, 5u, 1u, 5u, 3u}) {
      f.engine->SetQualityLevel(level);
      ReuseFixture fresh(c.layout);
      fresh.engine->GetViewOptions()->mountMode = c.mount;
      fresh.engine->GetViewOptions()->tilt[0] = 25;
      fresh.engine->SetQualityLevel(level);
      std::vector<uint8_t> expected;
      ASSERT_EQ(fresh.Run(f.source, 64, 48, c.format, &expected), 0);
      // Three frames a level: from the second, a steady view reads copies
      // of its tables and releases the tables' own entries, which the
      // next level may need again (the dual layout keeps its tables).
      for (int frame = 1; frame <= 3; ++frame) {
        std::vector<uint8_t> changed;
        ASSERT_EQ(f.Run(f.source, 64, 48, c.format, &changed), 0);
        EXPECT_EQ(changed, expected) << "level " << level << " frame " << frame;
      }
      released = released || f.engine->Stats().processorWalks[0].lumaReleased;
    }
  }
  EXPECT_TRUE(released); // some nearest views released their luma entries
}

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kHeapArrays = true; // the sanitizer's calloc, which touches every page
#else
constexpr bool kHeapArrays = false;
#endif

// Resident pages of the array's pages after its first one (which holds
// the allocation's header).
size_t ResidentPagesAfterTheFirst(const int32_t* array, size_t entries) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t first = reinterpret_cast<uintptr_t>(array) & ~(page - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(array + entries);
  const size_t pages = (end - first + page - 1) / page;
  std::vector<unsigned char> resident(pages);
  if (mincore(reinterpret_cast<void*>(first), pages * page, resident.data()) != 0) return SIZE_MAX;
  size_t count = 0;
  for (size_t k = 1; k < pages; ++k) count += resident[k] & 1;
  return count;
}

} // namespace

// The arrays are zero and 64-byte aligned, an empty one is still an array,
// and freeing leaves them null with the count kept.
TEST(TableStorage, ZeroedAlignedArraysFreedToNull) {
  for (int64_t entries : {int64_t{0}, int64_t{1}, int64_t{1023}, int64_t{300001}}) {
    RemapTable table;
    table.pixelCount = 7;
    AllocateRemapTable(&table, entries, entries / 4);
    for (const int32_t* array : {table.Y, table.Y_x, table.Y_y, table.UV}) {
      ASSERT_NE(array, nullptr) << entries;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(array) % 64, 0u) << entries;
    }
    for (int64_t i = 0; i < entries; i += 997) EXPECT_EQ(table.Y_y[i], 0) << i;
    if (entries > 0) {
      table.Y[entries - 1] = 5; // the whole array is writable
      EXPECT_EQ(table.Y_x[entries - 1], 0);
    }
    FreeRemapTable(&table);
    EXPECT_TRUE(table.Y == nullptr && table.Y_x == nullptr && table.Y_y == nullptr && table.UV == nullptr);
    EXPECT_EQ(table.pixelCount, 7);
  }
}

// A 1080p view at a nearest level leaves its position arrays unwritten, so
// they take no memory; at level 5 they are written.
TEST(TableStorage, PositionsOfANearestViewTakeNoMemory) {
  if (kHeapArrays) GTEST_SKIP() << "heap arrays under AddressSanitizer";
  ReuseFixture f(LayoutSingle);
  f.engine->SetQualityLevel(4);
  f.Frame(1920, 1080);
  const RenderStats stats = f.engine->Stats();
  const RenderStats::HeldArrays& table = stats.arrays[0];
  const size_t n = 1920 * 1080;
  ASSERT_NE(table.Y_x, nullptr);
  EXPECT_EQ(ResidentPagesAfterTheFirst(table.Y_x, n), 0u);
  EXPECT_EQ(ResidentPagesAfterTheFirst(table.Y_y, n), 0u);
  EXPECT_GT(ResidentPagesAfterTheFirst(stats.views[0].lumaTable, n), n * sizeof(int32_t) / 4096 / 2);
  f.engine->SetQualityLevel(5);
  f.Frame(1920, 1080);
  EXPECT_GT(ResidentPagesAfterTheFirst(f.engine->Stats().arrays[0].Y_x, n), n * sizeof(int32_t) / 4096 / 2);
}

// Released entries read as 0, whatever pages they start and end in, and
// the entries around them keep their values; whole pages of them leave
// the resident set.
TEST(TableStorage, ReleasedEntriesReadAsZeroAndTheRestStays) {
  const int64_t entries = 5 * 4096;
  struct Range {
    int64_t from, count;
  };
  for (const Range& range : {Range{0, entries}, Range{3, 7}, Range{1001, 3 * 1024 + 5}, Range{100, 0}}) {
    RemapTable table;
    AllocateRemapTable(&table, entries, 16);
    for (int64_t i = 0; i < entries; ++i) table.Y[i] = static_cast<int32_t>(i + 1);
    ReleaseTableEntries(table.Y + range.from, range.count);
    // Before reading them back, which maps the zero page in their place.
    if (!kHeapArrays && range.count == entries) {
      EXPECT_LE(ResidentPagesAfterTheFirst(table.Y, static_cast<size_t>(entries)), 1u);
    }
    for (int64_t i = 0; i < entries; ++i) {
      const bool released = i >= range.from && i < range.from + range.count;
      ASSERT_EQ(table.Y[i], released ? 0 : static_cast<int32_t>(i + 1))
          << range.from << "+" << range.count << " at " << i;
    }
    FreeRemapTable(&table);
  }
}

// A view that stays reads compact copies of its tables from its second
// frame on, and its tables' own entries are then given back: what stays
// resident of its luma is the copy, about half the table, for row walks
// and tile walks alike.
TEST(TableStorage, SteadyViewsKeepOnlyTheirCompactCopiesResident) {
  if (kHeapArrays) GTEST_SKIP() << "heap arrays under AddressSanitizer";
  for (int tilt : {0, 40}) {
    ReuseFixture f(LayoutSingle);
    f.engine->GetViewOptions()->mountMode = MountCeiling;
    f.engine->GetViewOptions()->tilt[0] = tilt;
    f.engine->SetQualityLevel(4);
    for (int frame = 0; frame < 3; ++frame) f.Frame(1920, 1080);
    const RenderStats stats = f.engine->Stats();
    const RenderStats::HeldArrays& table = stats.arrays[0];
    const ProcessorViewCache& view = stats.processorWalks[0];
    const size_t n = 1920 * 1080, cells = 960 * 540;
    ASSERT_TRUE(view.lumaCompact && view.lumaReleased && view.chromaCompact && view.chromaReleased) << tilt;
    // At most the page the array ends in, whose head belongs to the array.
    EXPECT_LE(ResidentPagesAfterTheFirst(stats.views[0].lumaTable, n), 1u) << tilt;
    EXPECT_LE(ResidentPagesAfterTheFirst(table.UV, cells), 1u) << tilt;
    const size_t luma = ResidentPagesAfterTheFirst(table.walkY, n);
    EXPECT_GT(luma, n * sizeof(uint16_t) / 4096 - 2) << tilt;
    EXPECT_LT(luma, n * sizeof(uint16_t) / 4096 + 64) << tilt;
    EXPECT_LT(ResidentPagesAfterTheFirst(table.walkUV, cells), cells * sizeof(uint16_t) / 4096 + 64) << tilt;
  }
}

// A view that stays is walked from a copy of its table in walk order from
// its second frame on: every later frame has the first frame's bytes, in
// every walk (rows, wide tiles, tall tiles; tiles cut at the view's edges),
// for single and quad views, planar and NV12, nearest and bilinear.
TEST(TableReuse, FramesThroughTheWalkOrderCopyHaveTheFirstFramesBytes) {
  struct Case {
    int32_t layout;
    ColorFormat format;
    int32_t quality;
    int pan, tilt;
    int w, h;
  };
  const Case cases[] = {
      {LayoutSingle, ColorFormatYUV420, 4, 40, 30, 333, 187}, {LayoutSingle, ColorFormatNV12, 4, 90, 45, 200, 150},
      {LayoutSingle, ColorFormatYUV420, 5, 40, 30, 130, 66},  {LayoutSingle, ColorFormatYUV420, 4, 0, 0, 160, 90},
      {LayoutQuad, ColorFormatYUV420, 4, 40, 30, 322, 180},   {LayoutQuad, ColorFormatNV12, 5, 0, 50, 260, 148},
  };
  bool tiled = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "layout " << c.layout << " format " << c.format << " quality " << c.quality
                                    << " pan " << c.pan << " tilt " << c.tilt << " " << c.w << "x" << c.h);
    ReuseFixture f(c.layout);
    f.engine->GetViewOptions()->mountMode = MountCeiling;
    f.engine->GetViewOptions()->pan[0] = c.pan;
    f.engine->GetViewOptions()->tilt[0] = c.tilt;
    for (int v = 1; v < kViewCount; ++v) {
      f.engine->GetViewOptions()->pan[v] = 90 * v;
      f.engine->GetViewOptions()->tilt[v] = 40;
    }
    f.engine->SetQualityLevel(c.quality);
    f.source = SourceFrame(64, 48, c.format == ColorFormatNV12 ? ColorFormatNV12 : ColorFormatYUV420, true);
    std::vector<uint8_t> first;
    ASSERT_EQ(f.Run(f.source, c.w, c.h, c.format, &first), 0);
    for (int frame = 2; frame <= 4; ++frame) {
      std::vector<uint8_t> later;
      ASSERT_EQ(f.Run(f.source, c.w, c.h, c.format, &later), 0);
      EXPECT_EQ(later, first) << "frame " << frame;
    }
    EXPECT_EQ(f.engine->Stats().tableBuilds[0], 1);
    const RenderStats stats = f.engine->Stats();
    for (int v = 0; v < stats.viewCount; ++v) {
      const ProcessorViewCache& walk = stats.processorWalks[v];
      tiled = tiled || (walk.walk != WalkStage::Unchosen && walk.lumaWalk.width < stats.keys[v].viewWidth);
    }
  }
  EXPECT_TRUE(tiled); // some views are walked in tiles
}

// A coarse table (quality 0, the view moving) whose view sides are
// multiples of 4 is read block by block, from its second frame on from a
// copy of the blocks' entries alone with the table released: every later
// frame has the coarse frame's bytes, single and quad, planar and NV12;
// other sides take the entry-by-entry walk.
TEST(TableReuse, CoarseFramesThroughTheBlockCopyHaveTheFirstCoarseFramesBytes) {
  struct Case {
    int32_t layout;
    ColorFormat format;
    int w, h;
    bool blocks;
  };
  const Case cases[] = {
      {LayoutSingle, ColorFormatYUV420, 64, 48, true}, {LayoutSingle, ColorFormatNV12, 96, 72, true},
      {LayoutQuad, ColorFormatYUV420, 128, 96, true},  {LayoutQuad, ColorFormatNV12, 136, 104, true},
      {LayoutSingle, ColorFormatYUV420, 66, 50, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "layout " << c.layout << " format " << c.format << " " << c.w << "x" << c.h);
    ReuseFixture f(c.layout);
    f.engine->GetViewOptions()->mountMode = MountCeiling;
    for (int v = 0; v < kViewCount; ++v) {
      f.engine->GetViewOptions()->pan[v] = 40 + 90 * v;
      f.engine->GetViewOptions()->tilt[v] = 30;
    }
    f.engine->SetQualityLevel(0);
    f.source = SourceFrame(64, 48, c.format == ColorFormatNV12 ? ColorFormatNV12 : ColorFormatYUV420, true);
    std::vector<uint8_t> full, coarse;
    g_now = 1000;
    ASSERT_EQ(f.Run(f.source, c.w, c.h, c.format, &full), 0); // the first table: full density
    f.engine->GetViewOptions()->tilt[0] = 35;
    g_now = 2000;
    ASSERT_EQ(f.Run(f.source, c.w, c.h, c.format, &coarse), 0);
    ASSERT_EQ(f.engine->Stats().tableBuilds[0], 2);
    EXPECT_EQ(f.engine->Stats().processorWalks[0].tableBlocks4, c.blocks);
    EXPECT_NE(coarse, full); // the moved view
    for (int32_t now : {2050, 2100, 2200}) {
      g_now = now; // within the rest before a refinement
      std::vector<uint8_t> later;
      ASSERT_EQ(f.Run(f.source, c.w, c.h, c.format, &later), 0);
      EXPECT_EQ(later, coarse) << "at " << now;
    }
    EXPECT_EQ(f.engine->Stats().tableBuilds[0], 2);
    const ProcessorViewCache view = f.engine->Stats().processorWalks[0];
    if (c.blocks) {
      EXPECT_TRUE(view.lumaReleased && view.chromaReleased);
    }
  }
}
