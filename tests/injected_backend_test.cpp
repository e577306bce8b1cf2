// A device backend that fails on purpose, given to the engine in place of
// the OpenCL backend's frames: whichever step fails (a table build in the
// middle of the quad, a view, the quad's composition, the dual splice),
// the engine runs the same plan on the processor, and the frame comes out
// byte-identical to a processor-only engine's, frame after frame.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/engine_frames.h"

namespace {

// Fails the step it is told to, after writing garbage over the whole
// destination wherever it writes (as a device that gave up half way
// would leave it).
class FailingDevice final : public Backend {
public:
  enum class Step { Build, Render, Compose, Splice };
  FailingDevice(Step step, int view) : step_(step), view_(view) {}

  BackendCapabilities Capabilities() const override {
    return BackendCapabilities{FrameBackendKind::Device, false, true};
  }
  bool BuildTable(const FramePlan& plan, int v, ViewMapper&, RemapTable&, int) override {
    ++calls;
    Scribble(plan);
    return !(step_ == Step::Build && v == view_);
  }
  ViewResult RenderView(const FramePlan& plan, int v, const RemapTable&) override {
    ++calls;
    Scribble(plan);
    return step_ == Step::Render && v == view_ ? ViewResult::Failed : ViewResult::Written;
  }
  bool ComposeQuad(const FramePlan& plan, const bool[kViewCount]) override {
    ++calls;
    Scribble(plan);
    return step_ != Step::Compose;
  }
  bool SpliceDual(const FramePlan& plan, RemapTable*, bool, int32_t) override {
    ++calls;
    Scribble(plan);
    return step_ != Step::Splice;
  }
  int calls = 0;

private:
  static void Scribble(const FramePlan& plan) {
    const ImageDesc& d = plan.views[0].view;
    std::memset(d.plane0, 0x77, static_cast<size_t>(d.frameWidth) * d.frameHeight * 3 / 2);
  }
  Step step_;
  int view_;
};

struct Case {
  const char* name;
  uint32_t layout;
  uint32_t mount;
  FailingDevice::Step step;
  int view;
};

// One engine's frames of the 64 x 48 source into 64 x 48 YUV frames.
std::vector<uint8_t> Frame(FishEyeInstance& engine, const SourceFrame& source, bool* openCL) {
  std::vector<uint8_t> out(64 * 48 * 3 / 2, 0xA5);
  engine.ProcessFrame(&source.desc, 64, 48, ColorFormatYUV420, out.data(), openCL);
  return out;
}

void Steer(FishEyeInstance& engine, const Case& c) {
  engine.SetLayoutMode(c.layout);
  engine.SetMountMode(c.mount);
  engine.SetQualityLevel(4);
  engine.SetCalibrationEllipse(0.5f, 0.5f, 0.4f, 0.5f, 0.0f);
  engine.SetViewAngles(30.0f, -40.0f, 10.0f, 2);
}

TEST(InjectedBackend, AFailingDeviceStepGivesTheProcessorsFrameFromTheSamePlan) {
  const Case cases[] = {
      {"quad, build of view 2", LayoutQuad, MountCeiling, FailingDevice::Step::Build, 2},
      {"quad, view 3", LayoutQuad, MountCeiling, FailingDevice::Step::Render, 3},
      {"quad, composition", LayoutQuad, MountCeiling, FailingDevice::Step::Compose, 0},
      {"single, build", LayoutSingle, MountWall, FailingDevice::Step::Build, 0},
      {"single, view", LayoutSingle, MountCeiling, FailingDevice::Step::Render, 0},
      {"dual, build of view 1", LayoutDualPerimeter, MountCeiling, FailingDevice::Step::Build, 1},
      {"dual, splice", LayoutDualPerimeter, MountFloor, FailingDevice::Step::Splice, 0},
      {"dual wall, view", LayoutDualPerimeter, MountWall, FailingDevice::Step::Render, 0},
  };
  ScopedTempDir dir; // no configuration file
  const SourceFrame source(64, 48, ColorFormatYUV420, true);
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    auto device = std::make_unique<FailingDevice>(c.step, c.view);
    FailingDevice* fake = device.get();
    FishEyeInstance engine(std::move(device));
    engine.DeviceBackend().openCLProbe = [] { return true; };
    bool openCL = true;
    engine.ConfigureFirstFrame(&openCL); // the installed runtime's device
    FishEyeInstance reference;
    bool processor = false;
    reference.ConfigureFirstFrame(&processor);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(openCL) << c.name << log;
    ASSERT_FALSE(processor) << c.name;
    Steer(engine, c);
    Steer(reference, c);
    // The dual panorama turns across 180 degrees over the tables it keeps.
    for (int frame = 0; frame < 4; ++frame) {
      engine.SetViewAngles(static_cast<float>(100 * frame), -40.0f, 10.0f, 1);
      reference.SetViewAngles(static_cast<float>(100 * frame), -40.0f, 10.0f, 1);
      const int before = fake->calls;
      const std::vector<uint8_t> expected = Frame(reference, source, &processor);
      const std::vector<uint8_t> out = Frame(engine, source, &openCL);
      EXPECT_GT(fake->calls, before) << c.name << " frame " << frame << ": the device was not tried";
      EXPECT_EQ(engine.Stats().lastBackend, FrameBackendKind::Processor) << c.name;
      EXPECT_EQ(out, expected) << c.name << " frame " << frame;
    }
  }
}

} // namespace
