// Every pair of source and destination formats through ProcessFrame, on the
// processor and with OpenCL requested (the installed runtime, PoCL in CI):
// planar into NV12 and back give the same-format picture, packed frames are
// produced exactly as on the processor, packed and YUV mixed are refused
// without a byte written, and the lens is found in packed frames as in the
// planar frame of the same grey picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/engine_frames.h"
#include "gpu/opencl_backend.h"
#include "support/png_writer.h"

namespace {

struct Path {
  const char* name;
  bool openCL;
  // The backend of the frames whose formats the kernels produce.
  FrameBackendKind Backend() const { return openCL ? FrameBackendKind::Device : FrameBackendKind::Processor; }
};
const Path kPaths[] = {{"processor", false}, {"opencl", true}};

struct LayoutCase {
  const char* name;
  uint32_t layout;
  uint32_t mount;
  int w, h;
};
// The quad frame has odd halves, so its chroma rows are uneven.
const LayoutCase kLayouts[] = {{"single", LayoutSingle, MountCeiling, 64, 48},
                               {"quad", LayoutQuad, MountWall, 66, 50},
                               {"dual", LayoutDualPerimeter, MountFloor, 64, 48}};

// The lens, the layout and views that look at different parts of it.
void Steer(EngineFrames& frames, const LayoutCase& c, int level, int32_t pan) {
  frames.SetEllipse(0.5f, 0.5f, 44.0f / 128.0f, 44.0f / 96.0f);
  frames.core.SetLayoutMode(c.layout);
  frames.core.SetMountMode(c.mount);
  frames.core.SetQualityLevel(static_cast<uint32_t>(level));
  OruFEOption* options = frames.core.GetViewOptions();
  for (int v = 0; v < 4; ++v) {
    options->pan[v] = pan + 90 * v;
    options->wallPan[v] = v % 2 == 0 ? -20 : 20;
    options->tilt[v] = c.mount == MountCeiling ? -30 : 30;
  }
  frames.core.SetViewOptions(options);
}

// A planar frame with its chroma in NV12 order, or an NV12 frame with its
// chroma planar.
std::vector<uint8_t> OtherChromaLayout(const std::vector<uint8_t>& frame, int w, int h, bool fromNV12) {
  const size_t n = static_cast<size_t>(w) * h;
  const size_t c = static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2);
  std::vector<uint8_t> out(frame);
  for (size_t k = 0; k < c; ++k) {
    if (fromNV12) {
      out[n + k] = frame[n + 2 * k];
      out[n + c + k] = frame[n + 2 * k + 1];
    } else {
      out[n + 2 * k] = frame[n + k];
      out[n + 2 * k + 1] = frame[n + c + k];
    }
  }
  return out;
}

std::string Label(const Path& path, const LayoutCase& c, int level) {
  return std::string(path.name) + "_" + c.name + "_level" + std::to_string(level);
}

TEST(FormatPairs, PlanarIntoNV12AndBackGiveTheSameFormatPicture) {
  const FisheyeLens lens = SmallLens();
  const SourceFrame planar(lens.width, lens.height, ColorFormatYUV420, false, &lens);
  const SourceFrame nv12(lens.width, lens.height, ColorFormatNV12, true, &lens);
  for (const Path& path : kPaths) {
    for (const LayoutCase& c : kLayouts) {
      for (int level : {4, 5}) {
        for (bool toNV12 : {true, false}) {
          const std::string label = Label(path, c, level) + (toNV12 ? "_planar_to_nv12" : "_nv12_to_planar");
          const ColorFormat from = toNV12 ? ColorFormatYUV420 : ColorFormatNV12;
          const ColorFormat to = toNV12 ? ColorFormatNV12 : ColorFormatYUV420;
          // The same-format picture in the source's format, from the
          // processor, with its chroma in the destination's layout.
          EngineFrames reference;
          Steer(reference, c, level, 30);
          std::vector<uint8_t> same, mixed;
          testing::internal::CaptureStderr();
          ASSERT_EQ(reference.Run(toNV12 ? planar : nv12, c.w, c.h, from, &same), 0) << label;
          EngineFrames frames(path.openCL);
          Steer(frames, c, level, 30);
          ASSERT_EQ(frames.Run(toNV12 ? planar : nv12, c.w, c.h, to, &mixed), 0) << label;
          const std::string log = testing::internal::GetCapturedStderr();
          EXPECT_EQ(mixed, OtherChromaLayout(same, c.w, c.h, !toNV12)) << label;
          // The device stays set up for the frames it can produce.
          EXPECT_EQ(frames.engine->DeviceBackend().enabled, path.openCL) << label << "\n" << log;
          EXPECT_EQ(frames.dir.ReadFile("error.txt"), "") << label;
          if (level == 4 && c.layout == LayoutQuad) {
            WriteYuvPng(TestOutputDir() + "format_pairs_" + label + ".png", mixed.data(), c.w, c.h, toNV12);
          }
        }
      }
    }
  }
}

TEST(FormatPairs, TheDeviceTakesSameFormatFramesBackWithTheCurrentViews) {
  // Same-format frames on the device, mixed ones on the processor, the
  // views turned while the processor had the frames: the next same-format
  // frame must show the views as they are now, as a new core shows them.
  const FisheyeLens lens = SmallLens();
  const SourceFrame planar(lens.width, lens.height, ColorFormatYUV420, false, &lens);
  for (const Path& path : kPaths) {
    for (const LayoutCase& c : kLayouts) {
      const std::string label = Label(path, c, 4);
      testing::internal::CaptureStderr();
      EngineFrames frames(path.openCL);
      Steer(frames, c, 4, 0);
      std::vector<uint8_t> out, expected;
      ASSERT_EQ(frames.Run(planar, c.w, c.h, ColorFormatYUV420, &out), 0) << label;
      EXPECT_EQ(frames.engine->Stats().lastBackend, path.Backend()) << label;
      ASSERT_EQ(frames.Run(planar, c.w, c.h, ColorFormatNV12, &out), 0) << label;
      EXPECT_EQ(frames.engine->Stats().lastBackend, FrameBackendKind::Processor) << label;
      Steer(frames, c, 4, 120);
      ASSERT_EQ(frames.Run(planar, c.w, c.h, ColorFormatNV12, &out), 0) << label;
      ASSERT_EQ(frames.Run(planar, c.w, c.h, ColorFormatYUV420, &out), 0) << label;
      EXPECT_EQ(frames.engine->Stats().lastBackend, path.Backend()) << label;
      EXPECT_EQ(frames.engine->DeviceBackend().enabled, path.openCL) << label;

      EngineFrames fresh(path.openCL);
      Steer(fresh, c, 4, 120);
      ASSERT_EQ(fresh.Run(planar, c.w, c.h, ColorFormatYUV420, &expected), 0) << label;
      testing::internal::GetCapturedStderr();
      EXPECT_EQ(out, expected) << label;
    }
  }
}

// The frame with the lens's colour in every byte of each pixel (the
// fourth byte of 32-bit pixels 255): a picture whose packed bytes tell
// RGB from BGR apart would show a mirrored channel order as well.
TEST(FormatPairs, PackedFramesWithOpenCLRequestedMatchTheProcessor) {
  const FisheyeLens lens = SmallLens();
  for (ColorFormat format : {ColorFormatPacked24, ColorFormatPacked32}) {
    const SourceFrame source(lens.width, lens.height, format, true, &lens);
    const int bytesPerPixel = BytesPerPixel(format);
    for (const LayoutCase& c : kLayouts) {
      for (int level : {0, 4, 5}) {
        const std::string label = Label(kPaths[1], c, level) + "_" + std::to_string(8 * bytesPerPixel) + "bit";
        testing::internal::CaptureStderr();
        EngineFrames cpu;
        EngineFrames gpu(true);
        Steer(cpu, c, level, 30);
        Steer(gpu, c, level, 30);
        std::vector<uint8_t> onCpu, onGpu;
        ASSERT_EQ(cpu.Run(source, c.w, c.h, format, &onCpu), 0) << label;
        ASSERT_EQ(gpu.Run(source, c.w, c.h, format, &onGpu), 0) << label;
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(onGpu, onCpu) << label;
        EXPECT_TRUE(gpu.engine->DeviceBackend().enabled) << label << "\n" << log;
        EXPECT_EQ(gpu.dir.ReadFile("error.txt"), "") << label;
        // The views show the lens: the scene's luma byte is 40 or 170.
        const size_t lensPixels = static_cast<size_t>(std::count_if(
            onGpu.begin(), onGpu.end(), [](uint8_t b) { return b == 40 || b == 170; }));
        EXPECT_GT(lensPixels, onGpu.size() / (4 * bytesPerPixel)) << label;
        if (level == 4 && format == ColorFormatPacked24) {
          // The bytes are Y, U, V: the first one as a grey picture.
          std::vector<uint8_t> grey(static_cast<size_t>(c.w) * c.h);
          for (size_t i = 0; i < grey.size(); ++i) grey[i] = onGpu[i * 3];
          WritePng(TestOutputDir() + "format_pairs_" + label + ".png", grey.data(), c.w, c.h, 1);
        }
      }
    }
  }
}

TEST(FormatPairs, PackedAndYuvMixedAreRefusedWithoutAByteWritten) {
  struct Pair {
    ColorFormat source, destination;
  } pairs[] = {{ColorFormatPacked24, ColorFormatYUV420}, {ColorFormatPacked32, ColorFormatNV12},
               {ColorFormatYUV420, ColorFormatPacked24}, {ColorFormatNV12, ColorFormatPacked32},
               {ColorFormatPacked24, ColorFormatPacked32}, {ColorFormatPacked32, ColorFormatPacked24}};
  const FisheyeLens lens = SmallLens();
  for (const Path& path : kPaths) {
    for (const LayoutCase& c : kLayouts) {
      testing::internal::CaptureStderr();
      EngineFrames frames(path.openCL);
      Steer(frames, c, 4, 30);
      for (const Pair& pair : pairs) {
        const std::string label = Label(path, c, 4) + " " + std::to_string(pair.source) + " -> " +
                                  std::to_string(pair.destination);
        const SourceFrame source(lens.width, lens.height, pair.source, true, &lens);
        std::vector<uint8_t> out;
        EXPECT_EQ(frames.Run(source, c.w, c.h, pair.destination, &out), -1) << label;
        EXPECT_EQ(std::count(out.begin(), out.end(), 0xA5), static_cast<long>(out.size())) << label;
        // A request that fits is served as before.
        const SourceFrame fitting(lens.width, lens.height, pair.destination, true, &lens);
        EXPECT_EQ(frames.Run(fitting, c.w, c.h, pair.destination, &out), 0) << label;
        EXPECT_LT(std::count(out.begin(), out.end(), 0xA5), static_cast<long>(out.size())) << label;
      }
      testing::internal::GetCapturedStderr();
    }
  }
}

TEST(FormatPairs, LensIsFoundInPackedFramesOfAGreyPictureAsInThePlanarFrame) {
  // A centred disc of grey 200 on 10, and a darker ring inside it.
  const int w = 640, h = 480;
  std::vector<uint8_t> grey(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int d2 = (x - 320) * (x - 320) + (y - 240) * (y - 240);
      grey[static_cast<size_t>(y) * w + x] = d2 > 200 * 200 ? 10 : d2 > 120 * 120 && d2 < 130 * 130 ? 90 : 200;
    }
  }
  auto frameOf = [&](ColorFormat format) {
    SourceFrame frame(w, h, format, true);
    const int bytesPerPixel = BytesPerPixel(format);
    std::fill(frame.bytes.begin(), frame.bytes.end(), IsPacked(format) ? 255 : 128);
    for (size_t i = 0; i < grey.size(); ++i) {
      std::fill_n(frame.bytes.begin() + i * bytesPerPixel, std::min(bytesPerPixel, 3), grey[i]);
    }
    return frame;
  };
  for (const Path& path : kPaths) {
    std::vector<float> planarEllipse;
    for (ColorFormat format : {ColorFormatYUV420, ColorFormatPacked24, ColorFormatPacked32}) {
      const std::string label = std::string(path.name) + " format " + std::to_string(format);
      testing::internal::CaptureStderr();
      EngineFrames frames(path.openCL);
      const SourceFrame source = frameOf(format);
      std::vector<uint8_t> out;
      ASSERT_EQ(frames.Run(source, 64, 48, format, &out), 0) << label;
      const std::string log = testing::internal::GetCapturedStderr();
      EXPECT_NE(log.find("Calibration parameters from auto detection\n"), std::string::npos) << label;
      float e[5];
      frames.core.GetCalibrationEllipse(e);
      const std::vector<float> ellipse(e, e + 5);
      if (format == ColorFormatYUV420) {
        planarEllipse = ellipse;
        // One reduced pixel is 4 frame pixels.
        EXPECT_NEAR(e[0] * w, 320, 4) << label;
        EXPECT_NEAR(e[1] * h, 240, 4) << label;
        EXPECT_NEAR(e[2] * w, 200, 4) << label;
      } else {
        EXPECT_EQ(ellipse, planarEllipse) << label;
      }
    }
  }
}

} // namespace
