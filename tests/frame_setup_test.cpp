// Frame setup: which views keep their tables when the pending options are
// put in force, the calibration in pixels, and the two descriptors of
// every view with the destination cleared.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "support/engine_frames.h"
#include "gpu/opencl_backend.h"
#include "remap/table_storage.h"
#include "remap/view_key.h"
#include "engine/plan_frame.h"
#include "formats/frame_planes.h"

TEST(FrameSetup, ChangingOneQuadViewsZoomChangesOnlyThatViewsKey) {
  EngineFrames frames;
  FishEyeInstance* e = frames.engine;
  e->GetViewOptions()->layoutMode = LayoutQuad;
  frames.SetEllipse(0.5f, 0.5f, 0.4f, 0.5f);
  const SourceFrame source(64, 48, ColorFormatYUV420, true);
  std::vector<uint8_t> out;
  ASSERT_EQ(frames.Run(source, 64, 48, ColorFormatYUV420, &out), 0);
  const RenderStats before = e->Stats();
  ASSERT_EQ(before.viewCount, 4);
  e->GetViewOptions()->zoom[2] = 30;
  ASSERT_EQ(frames.Run(source, 64, 48, ColorFormatYUV420, &out), 0);
  const RenderStats after = e->Stats();
  for (int v = 0; v < 4; ++v) EXPECT_EQ(after.keys[v] == before.keys[v], v != 2) << v;
  EXPECT_EQ(after.tableBuilds[2], before.tableBuilds[2] + 1);
  EXPECT_EQ(after.tableBuilds[0], before.tableBuilds[0]);
  EXPECT_EQ(e->Settings().AppliedOptions().zoom[2], 30);
}

// The processor turns the dual panorama over the tables it keeps: a
// rotation leaves both views' keys (and tables) as they are, a new mount
// gives new keys and new tables in the same arrays.
TEST(FrameSetup, DualKeysLeaveOutTheRotationOnTheProcessor) {
  EngineFrames frames;
  FishEyeInstance* e = frames.engine;
  frames.SetEllipse(0.5f, 0.5f, 0.4f, 0.5f);
  const SourceFrame source(64, 48, ColorFormatYUV420, true);
  std::vector<uint8_t> out;
  ASSERT_EQ(frames.Run(source, 64, 48, ColorFormatYUV420, &out), 0); // default: dual perimeter, ceiling
  const RenderStats first = e->Stats();
  ASSERT_EQ(first.viewCount, 2);
  EXPECT_EQ(first.keys[0], first.keys[1]); // built together, exchanged at 180 degrees
  const int32_t* const arrays = e->Stats().views[0].lumaTable;
  e->GetViewOptions()->pan[0] = 40;
  ASSERT_EQ(frames.Run(source, 64, 48, ColorFormatYUV420, &out), 0);
  const RenderStats turned = e->Stats();
  EXPECT_EQ(turned.keys[0], first.keys[0]);
  EXPECT_EQ(turned.tableBuilds[0], first.tableBuilds[0]);
  e->GetViewOptions()->mountMode = MountFloor;
  ASSERT_EQ(frames.Run(source, 64, 48, ColorFormatYUV420, &out), 0);
  const RenderStats floor = e->Stats();
  EXPECT_NE(floor.keys[0], first.keys[0]);
  EXPECT_EQ(floor.tableBuilds[0], first.tableBuilds[0] + 1);
  EXPECT_EQ(floor.tableBuilds[1], first.tableBuilds[1] + 1);
  EXPECT_TRUE(e->Stats().views[0].lumaTable == arrays || e->Stats().views[1].lumaTable == arrays); // rebuilt in place
}

// Every input of a view's table gives the planned view another key: the
// plans come from PlanFrame over a 64 x 48 source into a 64 x 48 quad frame,
// each case changing one input. The dual panorama of a ceiling or floor
// mount leaves its angles out only where it is turned by a column shift.
struct PlanInputs {
  FrameSettings settings;
  std::vector<uint8_t> pixels = std::vector<uint8_t>(64 * 48 * 4, 9);
  OruPlanes source = ContiguousPlanes(64, 48, ColorFormatYUV420, nullptr, nullptr);
  FrameDestination destination{64, 48, ColorFormatYUV420, nullptr};
  BackendCapabilities backend; // the processor's
  std::vector<uint8_t> output = std::vector<uint8_t>(80 * 60 * 3 / 2, 0);
  PlanInputs() {
    settings.angles.layoutMode = LayoutQuad;
    settings.angles.mountMode = MountCeiling;
    settings.angles.pan[1] = 10;
    settings.angles.tilt[1] = -20;
    settings.angles.zoom[1] = 5;
    settings.quality = 3;
    settings.ellipsePixels = EllipsePixels{32, 24, 20.0f, 24.0f};
    settings.ellipseBox = EllipseBox{12, 0, 52, 48};
    source = ContiguousPlanes(64, 48, ColorFormatYUV420, pixels.data(), nullptr);
    destination.buffer = output.data();
  }
  ViewKey Key(int v = 1) const { return PlanFrame(settings, source, destination, backend).views[v].key; }
};

TEST(FrameSetup, EveryInputOfAViewsTableChangesItsKey) {
  auto curve = std::make_shared<LensCurve>();
  LensModelParams equisolid;
  equisolid.model = LensKindEquisolid;
  ASSERT_TRUE(LensCurve::Make(equisolid, 190.0f, curve.get()));
  struct Case {
    const char* name;
    std::function<void(PlanInputs&)> change;
  };
  const Case cases[] = {
      {"source size", [](PlanInputs& p) { p.source = ContiguousPlanes(60, 48, ColorFormatYUV420, p.pixels.data(), nullptr); }},
      {"source stride", [](PlanInputs& p) { p.source.stride[0] = 72; }},
      {"chroma stride", [](PlanInputs& p) { p.source.stride[1] = 40; }},
      {"source format", [](PlanInputs& p) { p.source = ContiguousPlanes(64, 48, ColorFormatNV12, p.pixels.data(), nullptr); }},
      {"view size", [](PlanInputs& p) { p.destination.width = 80; p.destination.height = 60; }},
      {"frame size, same views", [](PlanInputs& p) { p.destination.width = 65; }},
      {"layout", [](PlanInputs& p) { p.settings.angles.layoutMode = LayoutSingle; }},
      {"mount", [](PlanInputs& p) { p.settings.angles.mountMode = MountFloor; }},
      {"pan", [](PlanInputs& p) { p.settings.angles.pan[1] = 11; }},
      {"tilt", [](PlanInputs& p) { p.settings.angles.tilt[1] = -21; }},
      {"zoom", [](PlanInputs& p) { p.settings.angles.zoom[1] = 6; }},
      {"wall pan", [](PlanInputs& p) { p.settings.angles.wallPan[1] = 3; }},
      {"projection", [](PlanInputs& p) { p.settings.projection = ProjectionPanini; }},
      {"lens model", [&curve](PlanInputs& p) { p.settings.lens = curve; }},
      {"fisheye fov", [](PlanInputs& p) { p.settings.fisheyeFov = 200; }},
      {"ellipse centre", [](PlanInputs& p) { p.settings.ellipsePixels.centerX = 33; }},
      {"ellipse radius", [](PlanInputs& p) { p.settings.ellipsePixels.radiusY = 23.0f; }},
      {"ellipse angle", [](PlanInputs& p) { p.settings.ellipseAngle = 0.5f; }},
      {"lens region", [](PlanInputs& p) { p.settings.ellipseBox.left = 13; }},
      {"quality", [](PlanInputs& p) { p.settings.quality = 4; }},
  };
  const PlanInputs base;
  const ViewKey key = base.Key();
  PlanInputs device;
  device.backend = BackendCapabilities{FrameBackendKind::Device, false, true};
  EXPECT_EQ(device.Key(), key); // a quad view keeps its angles on either backend
  PlanInputs otherView;
  otherView.settings.angles.zoom[2] = 30;
  EXPECT_EQ(otherView.Key(), key); // another view's angles are not this one's
  for (const Case& c : cases) {
    PlanInputs changed;
    c.change(changed);
    EXPECT_NE(changed.Key(), key) << c.name;
  }
  // Packed pixels of another size.
  PlanInputs packed24, packed32;
  for (auto [inputs, format] : {std::pair<PlanInputs*, ColorFormat>{&packed24, ColorFormatPacked24},
                                std::pair<PlanInputs*, ColorFormat>{&packed32, ColorFormatPacked32}}) {
    inputs->source = ContiguousPlanes(64, 48, format, inputs->pixels.data(), nullptr);
    inputs->source.stride[0] = 64 * 4; // the same rows, another pixel size
    inputs->destination.format = format;
  }
  EXPECT_NE(packed24.Key(), packed32.Key());
  // The lens curve counts by what it was made from, not by its address.
  PlanInputs withCurve;
  withCurve.settings.lens = curve;
  auto same = std::make_shared<LensCurve>();
  ASSERT_TRUE(LensCurve::Make(equisolid, 190.0f, same.get()));
  PlanInputs withSame;
  withSame.settings.lens = same;
  EXPECT_EQ(withSame.Key(), withCurve.Key());
  auto wider = std::make_shared<LensCurve>();
  ASSERT_TRUE(LensCurve::Make(equisolid, 200.0f, wider.get()));
  PlanInputs withWider;
  withWider.settings.lens = wider;
  EXPECT_NE(withWider.Key(), withCurve.Key());

  // The dual panorama: both views take view 0's angles, whatever the
  // quality; turned by a shift (ceiling, floor) its angles are left out,
  // on a wall mount or on a backend that turns it by roll they count.
  for (int32_t mount : {MountCeiling, MountFloor, MountWall}) {
    for (bool byRoll : {false, true}) {
      PlanInputs dual;
      dual.settings.angles.layoutMode = LayoutDualPerimeter;
      dual.settings.angles.mountMode = mount;
      dual.backend.turnsDualByRoll = byRoll;
      PlanInputs turned = dual;
      turned.settings.angles.pan[0] = 50;
      const bool keptAcrossTurns = mount != MountWall && !byRoll;
      EXPECT_EQ(turned.Key(0) == dual.Key(0), keptAcrossTurns) << mount << " " << byRoll;
      EXPECT_EQ(dual.Key(0), dual.Key(1)) << mount << " " << byRoll;
      PlanInputs otherQuality = dual;
      otherQuality.settings.quality = 5;
      EXPECT_EQ(otherQuality.Key(0), dual.Key(0)) << mount << " " << byRoll;
    }
  }
}

TEST(FrameSetup, AnUnknownPendingLayoutIsNeverApplied) {
  EngineFrames frames;
  FishEyeInstance* e = frames.engine;
  e->GetViewOptions()->layoutMode = LayoutSingle;
  e->ApplyPendingOptions(64, 48);
  OruFEOption options;
  options.layoutMode = 3;
  options.tilt[0] = 33;
  e->SetViewOptions(&options);
  e->ApplyPendingOptions(64, 48);
  EXPECT_EQ(e->Settings().AppliedOptions().layoutMode, LayoutSingle);
  EXPECT_EQ(e->Settings().AppliedOptions().tilt[0], 0);
}

TEST(FrameSetup, CalibrationInPixelsWithTheRotationSnap) {
  struct Case {
    float degrees;
    float expected;
  };
  for (const Case& c : {Case{1.0f, 0.0f}, Case{359.0f, 0.0f}, Case{-10.0f, 350.0f}, Case{90.0f, 90.0f},
                        Case{1.6f, 1.6f}, Case{720.0f + 45.0f, 45.0f}}) {
    EngineFrames frames;
    EngineSettings& settings = frames.engine->Settings();
    // Limits measured on a single view, then a new ellipse.
    DescribeCentredFisheyeViews(frames.engine, 64, 48, 64, 48);
    frames.engine->GetViewOptions()->layoutMode = LayoutSingle;
    frames.engine->ApplyPendingOptions(640, 480);
    frames.engine->RefreshNavigationLimits();
    ASSERT_FALSE(settings.NavigationLimitsDue());
    frames.SetEllipse(0.5f, 0.5f, 0.5f, 0.5f, c.degrees / 180.0f * 3.14159265f);
    frames.engine->ApplyPendingOptions(1920, 1080);
    EXPECT_NEAR(settings.EllipseAngle(), c.expected / 180.0f * 3.1415927f, 1e-4f) << c.degrees;
    EXPECT_FALSE(settings.ApplyPendingOptions(1920, 1080).ellipse); // taken by one frame
    EXPECT_TRUE(settings.NavigationLimitsDue());
  }
  EngineFrames frames;
  frames.SetEllipse(0.5f, 0.5f, 0.5f, 0.5f);
  frames.engine->ApplyPendingOptions(1920, 1080);
  const EllipseBox& box = frames.engine->Settings().EllipseBoxInPixels();
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.top, 0);
  EXPECT_EQ(box.right, 1920);
  EXPECT_EQ(box.bottom, 1080);
  const EllipsePixels& pixels = frames.engine->Settings().EllipseInPixels();
  EXPECT_EQ(pixels.centerX, 960);
  EXPECT_EQ(pixels.centerY, 540);
  EXPECT_FLOAT_EQ(pixels.radiusY, 540.0f);
}

TEST(FrameSetup, SingleLayoutDescriptorsAndTheClearedDestination) {
  EngineFrames frames;
  FishEyeInstance* e = frames.engine;
  e->GetViewOptions()->layoutMode = LayoutSingle;
  e->ApplyPendingOptions(64, 48);
  SourceFrame source(64, 48, ColorFormatPacked24, true);
  std::vector<uint8_t> dst(640 * 480 + 2 * 320 * 240 + 16, 0xA5);
  e->SetupFrame(&source.desc, 640, 480, ColorFormatYUV420, dst.data());
  // The setup leaves the destination alone; the layout clears it once
  // when its frame needs it, and a second clear finds nothing to do.
  for (size_t i = 0; i < dst.size(); ++i) ASSERT_EQ(dst[i], 0xA5) << i;
  e->ClearDestination();
  for (size_t i = 0; i < dst.size(); ++i) {
    const uint8_t expected = i < 640 * 480 ? 0 : i < 640 * 480 + 2 * 320 * 240 ? 128 : 0xA5;
    ASSERT_EQ(dst[i], expected) << i;
  }
  dst[0] = 0x5A;
  dst[640 * 480] = 0x5A;
  e->ClearDestination();
  EXPECT_EQ(dst[0], 0x5A);
  EXPECT_EQ(dst[640 * 480], 0x5A);
  const FrameGeometry frame = e->LastFrameGeometry();
  const SourceDesc& s = frame.source[0];
  EXPECT_EQ(s.stride, 3 * 64);
  EXPECT_EQ(s.bitsPerPixel, 24);
  EXPECT_EQ(s.formatClass, FormatClassPacked);
  EXPECT_EQ(s.useRegion, 1);
  EXPECT_EQ(s.fovDeg, 180.0f);
  const ImageDesc& d = frame.view[0];
  EXPECT_EQ(d.width, 640);
  EXPECT_EQ(d.plane1, dst.data() + 640 * 480);
  EXPECT_EQ(d.projection, ProjectionRectilinear);
  EXPECT_EQ(d.regionBottom, 480);
  EXPECT_TRUE(e->DeviceBackend().sourceUploadPending);
  EXPECT_FALSE(e->Stats().destinationMoved);
  std::vector<uint8_t> other(dst.size());
  e->SetupFrame(&source.desc, 640, 480, ColorFormatYUV420, other.data());
  EXPECT_TRUE(e->Stats().destinationMoved);
}

// The quad's and the dual panorama's descriptors, planned through
// PlanFrame from the settings the pending options put in force.
TEST(FrameSetup, QuadAndDualDescriptors) {
  EngineFrames frames;
  FishEyeInstance* e = frames.engine;
  SourceFrame source(64, 48, ColorFormatNV12, true);
  std::vector<uint8_t> dst(FrameSize(641, 481, ColorFormatNV12));
  const OruPlanes planes = ContiguousPlanes(64, 48, ColorFormatNV12, source.desc.plane0, source.desc.plane1);
  const FrameDestination destination{641, 481, ColorFormatNV12, dst.data()};
  auto plan = [&] {
    e->ApplyPendingOptions(64, 48);
    return PlanFrame(e->Settings().SettingsForFrame(), planes, destination, BackendCapabilities{});
  };
  e->GetViewOptions()->layoutMode = LayoutQuad;
  const FramePlan quad = plan();
  ASSERT_EQ(quad.viewCount, 4);
  for (int v = 0; v < 4; ++v) {
    EXPECT_EQ(quad.views[v].view.width, 320);
    EXPECT_EQ(quad.views[v].view.height, 240);
    EXPECT_EQ(quad.views[v].view.frameWidth, 641);
    EXPECT_EQ(quad.views[v].source.formatClass, FormatClassNV12);
    EXPECT_EQ(quad.views[v].view.formatClass, FormatClassNV12);
  }
  struct Case {
    int32_t mount, top, bottom;
  };
  for (const Case& c : {Case{MountWall, 0, 481}, Case{MountCeiling, 240, 481}, Case{MountFloor, 0, 240}}) {
    e->GetViewOptions()->layoutMode = LayoutDualPerimeter;
    e->GetViewOptions()->mountMode = c.mount;
    const FramePlan dual = plan();
    ASSERT_EQ(dual.viewCount, 2);
    for (int v = 0; v < 2; ++v) {
      EXPECT_EQ(dual.views[v].view.width, 641);
      EXPECT_EQ(dual.views[v].view.regionTop, c.top) << c.mount;
      EXPECT_EQ(dual.views[v].view.regionBottom, c.bottom) << c.mount;
      EXPECT_EQ(dual.views[v].key.projection, ProjectionPanini);
      EXPECT_EQ(dual.views[v].view.fovDeg, 360.0f);
    }
  }
}

// Where PlanFrame places each view and how it combines them, by layout,
// mount, frame size and format, and what the backend writes; the views it
// places in the frame are painted through their placements, and every
// byte of the frame must then belong to the view whose quarter (or half)
// holds it, on odd and even sizes alike.
TEST(FrameSetup, PlacementsPutEachViewInItsPartOfTheFrame) {
  const BackendCapabilities processor{FrameBackendKind::Processor, true, false};
  const BackendCapabilities device{FrameBackendKind::Device, false, true};
  struct Case {
    int32_t layout, mount;
    int width, height;
    ColorFormat format;
    BackendCapabilities backend;
    ViewTarget target;
    ViewCombine combine;
  };
  const Case cases[] = {
      {LayoutSingle, MountCeiling, 64, 48, ColorFormatYUV420, processor, ViewTarget::Frame, ViewCombine::None},
      {LayoutQuad, MountCeiling, 64, 48, ColorFormatYUV420, processor, ViewTarget::Quadrant, ViewCombine::None},
      {LayoutQuad, MountCeiling, 72, 52, ColorFormatNV12, processor, ViewTarget::Quadrant, ViewCombine::None},
      {LayoutQuad, MountCeiling, 66, 50, ColorFormatYUV420, processor, ViewTarget::ViewBuffer, ViewCombine::QuadCopy},
      {LayoutQuad, MountCeiling, 66, 50, ColorFormatPacked24, processor, ViewTarget::Quadrant, ViewCombine::None},
      {LayoutQuad, MountCeiling, 65, 49, ColorFormatPacked32, processor, ViewTarget::ViewBuffer, ViewCombine::QuadCopy},
      {LayoutQuad, MountCeiling, 64, 48, ColorFormatYUV420, device, ViewTarget::Frame, ViewCombine::QuadCopy},
      {LayoutDualPerimeter, MountCeiling, 64, 48, ColorFormatYUV420, processor, ViewTarget::Band,
       ViewCombine::DualSplice},
      {LayoutDualPerimeter, MountFloor, 66, 52, ColorFormatNV12, processor, ViewTarget::Band, ViewCombine::DualSplice},
      {LayoutDualPerimeter, MountFloor, 64, 50, ColorFormatYUV420, processor, ViewTarget::ViewBuffer,
       ViewCombine::DualSplice},
      {LayoutDualPerimeter, MountCeiling, 65, 49, ColorFormatPacked24, processor, ViewTarget::Band,
       ViewCombine::DualSplice},
      {LayoutDualPerimeter, MountCeiling, 64, 48, ColorFormatYUV420, device, ViewTarget::Frame,
       ViewCombine::DualSplice},
      {LayoutDualPerimeter, MountWall, 64, 48, ColorFormatYUV420, processor, ViewTarget::Frame, ViewCombine::None},
  };
  std::vector<uint8_t> pixels(64 * 48 * 4, 9);
  const OruPlanes source = ContiguousPlanes(64, 48, ColorFormatYUV420, pixels.data(), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "layout " << c.layout << " mount " << c.mount << " " << c.width << " x "
                                    << c.height << " format " << c.format << " device "
                                    << (c.backend.kind == FrameBackendKind::Device));
    FrameSettings settings;
    settings.angles.layoutMode = c.layout;
    settings.angles.mountMode = c.mount;
    std::vector<uint8_t> frame(FrameSize(c.width, c.height, c.format), 0);
    const FramePlan plan =
        PlanFrame(settings, source, FrameDestination{static_cast<uint32_t>(c.width), static_cast<uint32_t>(c.height),
                                                     c.format, frame.data()},
                  c.backend);
    EXPECT_EQ(plan.combine, c.combine);
    const bool inFrame = c.target == ViewTarget::Quadrant || c.target == ViewTarget::Band;
    for (int v = 0; v < plan.viewCount; ++v) {
      EXPECT_EQ(plan.views[v].target, c.target) << v;
      EXPECT_EQ(plan.views[v].placed, inFrame) << v;
      EXPECT_EQ(plan.views[v].view.plane0, frame.data()) << v;
    }
    if (!inFrame) continue;

    // Each view paints its luma rows and chroma cells with its number + 1.
    const bool packed = c.format == ColorFormatPacked24 || c.format == ColorFormatPacked32;
    const int bpp = c.format == ColorFormatPacked24 ? 3 : c.format == ColorFormatPacked32 ? 4 : 1;
    for (int v = 0; v < plan.viewCount; ++v) {
      const ImageDesc& d = plan.views[v].view;
      const ViewPlacement& p = plan.views[v].placement;
      const int64_t rows = c.target == ViewTarget::Band ? d.height >> 1 : d.height;
      const auto mark = static_cast<uint8_t>(v + 1);
      for (int64_t y = 0; y < rows; ++y) std::memset(p.luma + y * p.lumaStride, mark, static_cast<size_t>(d.width * bpp));
      if (packed) continue;
      for (int64_t y = 0; y < (rows + 1) / 2; ++y) {
        for (int64_t k = 0; k < (d.width + 1) / 2; ++k) {
          p.chromaU[y * p.chromaStride + k * p.chromaStep] = mark;
          p.chromaV[y * p.chromaStride + k * p.chromaStep] = mark;
        }
      }
    }
    // The view whose part of the frame holds a luma pixel or chroma cell
    // (x, y) of a plane of the given size (-1: the last row of an odd
    // height, below both bands).
    const auto owner = [&](int64_t x, int64_t y, int64_t planeWidth, int64_t planeHeight) {
      if (c.target == ViewTarget::Band) return y >= 2 * (planeHeight / 2) ? -1 : y >= planeHeight / 2 ? 1 : 0;
      return (x >= planeWidth / 2 ? 1 : 0) + (y >= planeHeight / 2 ? 2 : 0);
    };
    const int64_t W = c.width, H = c.height;
    for (int64_t y = 0; y < H; ++y) {
      for (int64_t b = 0; b < W * bpp; ++b) {
        ASSERT_EQ(frame[y * W * bpp + b], owner(b / bpp, y, W, H) + 1) << "luma byte " << b << " row " << y;
      }
    }
    if (packed) continue;
    const int64_t cw = (W + 1) / 2, ch = (H + 1) / 2;
    const uint8_t* chroma = frame.data() + W * H;
    for (int64_t plane = 0; plane < 2; ++plane) {
      for (int64_t y = 0; y < ch; ++y) {
        for (int64_t k = 0; k < cw; ++k) {
          const int64_t at = c.format == ColorFormatNV12 ? y * 2 * cw + 2 * k + plane : plane * cw * ch + y * cw + k;
          ASSERT_EQ(chroma[at], owner(k, y, cw, ch) + 1) << "chroma plane " << plane << " cell " << k << " row " << y;
        }
      }
    }
  }
}
