// Random sequences of interface calls with random (often absurd) values,
// as a careless host might make them: no call may crash, hang, read or
// write outside the buffers it was given (the sanitizer builds check), or
// change the host's source frame.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "support/library_loader.h"

namespace {

// Puts one new core per seed through a run of randomly picked calls with random arguments.
// Settings stay on the core from step to step, so a frame is dewarped under whatever the earlier
// calls left behind. A frame step sizes its buffers with the byte counts computed here, adds
// marked tails, and afterwards compares the source and the tails with what they held before. Both
// tests share this routine and differ in the path requested and the number of seeds and steps.
size_t FrameBytes(int w, int h, int format) {
  size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  switch (format) {
    case ColorFormatPacked24:
      return static_cast<size_t>(w) * h * 3;
    case ColorFormatPacked32:
      return static_cast<size_t>(w) * h * 4;
    default:
      return static_cast<size_t>(w) * h + 2 * cw * ch;
  }
}

class RandomHost {
public:
  // The generator's state comes from the seed alone, so the seed and step in a failure's trace
  // lead back to the same calls when the same build runs again.
  explicit RandomHost(uint32_t seed) : rng_(seed) {}

  // Both ends are included, and low must not exceed high.
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

  float AnyFloat() {
    static const float kSpecial[] = {0.0f, -0.0f, 1e30f, -1e30f, 3.4e38f, 1e-40f, 0.5f, 360.0f, -725.0f, 89.9f};
    // One draw in four takes a special value. The upper bound 9 is the last index of the ten
    // entries and has to follow any change of the table.
    if (Pick(0, 3) == 0) return kSpecial[Pick(0, 9)];
    return std::uniform_real_distribution<float>(-400.0f, 400.0f)(rng_);
  }

  int32_t AnyInt() {
    static const int32_t kSpecial[] = {0, -1, 1, 2, 3, 5, 90, 180, 359, 360, 1000, INT32_MIN, INT32_MAX};
    // One draw in three comes from the thirteen special values, so 12 must stay the last index.
    if (Pick(0, 2) == 0) return kSpecial[Pick(0, 12)];
    return Pick(-400, 400);
  }

private:
  std::mt19937 rng_;
};

// The ASSERT macros return from the function they stand in, which is why this one returns void. A
// fatal failure ends the remaining steps and seeds too.
void RunRandomCalls(bool openCL, uint32_t seeds, int steps) {
  LoadedLibrary library;
  ASSERT_TRUE(library.ok()) << library.error();
  constexpr uint8_t kGuard = 0xA5;
  constexpr size_t kGuardBytes = 64;
  for (uint32_t seed = 1; seed <= seeds; ++seed) {
    RandomHost host(seed);
    IOruFishEyeCore* core = library.Create();
    ASSERT_EQ(core->CreateInstance(), 0);
    core->RequestOpenCL(openCL);
    for (int step = 0; step < steps; ++step) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " step " << step);
      const int view = host.Pick(-1, 5);
      // Thirteen cases are spelled out and 13 falls to the default, so about one step in fourteen
      // processes a frame.
      switch (host.Pick(0, 13)) {
        case 0:
          core->SetLayoutMode(static_cast<uint32_t>(host.Pick(0, 3)));
          break;
        case 1:
          core->SetMountMode(static_cast<uint32_t>(host.Pick(0, 3)));
          break;
        case 2:
          core->SetViewAngles(host.AnyFloat(), host.AnyFloat(), host.AnyFloat(), view);
          break;
        case 3:
          core->MoveView(host.AnyFloat(), host.AnyFloat(), host.AnyFloat(), view);
          break;
        case 4:
          core->DragView(host.AnyInt(), host.AnyInt(), host.AnyInt(), host.AnyInt(), view);
          break;
        case 5:
          core->LookAtFisheyePoint(host.AnyInt(), host.AnyInt(), view);
          break;
        case 6:
          core->SetProjectionType(host.Pick(0, 6));
          break;
        case 7:
          core->SetFisheyeFov(host.AnyInt());
          core->SetQualityLevel(static_cast<uint32_t>(host.Pick(0, 6)));
          break;
        case 8:
          // Dividing by 400 brings the ordinary draws into -1 to 1, while special values stay
          // extreme: 1e30 becomes 2.5e27.
          core->SetCalibrationEllipse(host.AnyFloat() / 400.0f, host.AnyFloat() / 400.0f, host.AnyFloat() / 400.0f,
                                      host.AnyFloat() / 400.0f, host.AnyFloat());
          break;
        case 9: {
          // Whole records with unchecked values, as SetViewOptions allows.
          OruFEOption options;
          options.layoutMode = host.Pick(0, 3);
          options.mountMode = host.Pick(0, 3);
          for (int i = 0; i < 4; ++i) {
            options.wallPan[i] = host.AnyInt();
            options.tilt[i] = host.AnyInt();
            options.pan[i] = host.AnyInt();
            options.zoom[i] = host.AnyInt();
          }
          core->SetViewOptions(&options);
          break;
        }
        case 10: {
          int32_t fx = 0, fy = 0;
          // Copied by value, so the call with options below works on a record apart from the one
          // the core returned.
          OruFEOption options = *core->GetViewOptions();
          core->ViewToFisheye(host.AnyInt(), host.AnyInt(), &fx, &fy, view);
          core->ViewToFisheyeWithOptions(&options, view, host.AnyInt(), host.AnyInt(), &fx, &fy);
          break;
        }
        case 11:
          // The casts turn negative draws into huge limits: -1 arrives as 4294967295.
          core->SetNavigationLimits(static_cast<uint32_t>(host.AnyInt()), static_cast<uint32_t>(host.AnyInt()),
                                    static_cast<uint32_t>(host.AnyInt()));
          break;
        case 12: {
          char text[1024];
          core->GetCalibrationString(text);
          EXPECT_NE(std::memchr(text, '\0', sizeof(text)), nullptr);
          break;
        }
        default: {
          // A frame of random size and format into a destination of random
          // size and format, with guard bytes behind both buffers.
          const int sw = host.Pick(1, 90), sh = host.Pick(1, 70), sf = host.Pick(0, 3);
          const int dw = host.Pick(1, 100), dh = host.Pick(1, 80), df = host.Pick(0, 3);
          // Chroma sides round up: a planar 5 x 3 frame takes 15 + 2 * 3 * 2 = 27 bytes.
          const size_t srcBytes = FrameBytes(sw, sh, sf), dstBytes = FrameBytes(dw, dh, df);
          std::vector<uint8_t> src(srcBytes + kGuardBytes, kGuard), dst(dstBytes + kGuardBytes, kGuard);
          for (size_t i = 0; i < srcBytes; ++i) src[i] = static_cast<uint8_t>(host.Pick(0, 255));
          // YUV chroma either behind the luma or in a buffer of its own.
          const bool packed = sf == ColorFormatPacked24 || sf == ColorFormatPacked32;
          const size_t lumaBytes = static_cast<size_t>(sw) * sh;
          std::vector<uint8_t> chroma;
          if (!packed && host.Pick(0, 1) == 1) {
            // The chroma has to be copied out before src is cut down to the luma and its tail,
            // since the resize drops the rest of it.
            chroma.assign(src.begin() + lumaBytes, src.begin() + srcBytes);
            chroma.resize(chroma.size() + kGuardBytes, kGuard);
            src.resize(lumaBytes + kGuardBytes, kGuard);
          }
          // Taken after the split and with the tails included, so a write behind either source
          // buffer shows as well as one inside it.
          const std::vector<uint8_t> original = src, originalChroma = chroma;
          // Holds raw pointers into the vectors, so neither may be resized from here on.
          FrameDesc desc{sw, sh, sf, src.data(), chroma.empty() ? nullptr : chroma.data()};
          // Packed pixels go only into the same packed format.
          const bool dstPacked = df == ColorFormatPacked24 || df == ColorFormatPacked32;
          // Packed24 into Packed32 is expected to give -1, while either YUV format into the other
          // gives 0.
          const bool fits = packed ? sf == df : !dstPacked;
          EXPECT_EQ(core->ProcessFrame(&desc, static_cast<uint32_t>(dw), static_cast<uint32_t>(dh),
                                       static_cast<ColorFormat>(df), dst.data(), 0),
                    fits ? 0 : -1);
          if (!fits) {
            // The destination was filled with the guard value, so any other byte here means the
            // refused call wrote to it.
            for (size_t i = 0; i < dstBytes; ++i) ASSERT_EQ(dst[i], kGuard) << "a refused frame was written";
          }
          EXPECT_EQ(src, original);
          EXPECT_EQ(chroma, originalChroma);
          for (size_t i = dstBytes; i < dst.size(); ++i) ASSERT_EQ(dst[i], kGuard) << "write past the destination";
          break;
        }
      }
    }
    library.Delete(core);
  }
}

// 300 seeds of 80 steps make 24000 steps, of which roughly 1700 are frames.
TEST(HostRandomCalls, NoSequenceOfCallsBreaksTheProcessorPath) { RunRandomCalls(false, 300, 80); }

// The same on the OpenCL path of the installed runtime, whose kernels write
// into buffers over the host's destination.
TEST(HostRandomCalls, NoSequenceOfCallsBreaksTheOpenCLPath) { RunRandomCalls(true, 4, 40); }

} // namespace
