// Several host threads on one core: frames on one thread while others make
// locked operations (views, layout, mount, quality) and unlocked ones
// (projection, properties, calibration text and values, field of view,
// navigation limits), and conversions, calibration files, devices and the
// log sink. No call may crash, every frame must be complete, and
// in the ThreadSanitizer build the run must stay free of data races. The
// threads run on their own processors and, pinned, on one shared processor
// (other interleavings). Small frames keep each run short.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/library_loader.h"
#include "support/synthetic_fisheye.h"
#include "support/temp_dir.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

struct ThreadRun {
  bool openCL;
  bool oneProcessor; // every thread pinned to the first allowed processor
  int frames;
};

// Pins the calling thread to `cpu`; false when the system refuses.
bool PinTo(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return pthread_setaffinity_np(pthread_self(), sizeof(set), &set) == 0;
}

int FirstAllowedProcessor() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 0;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &set)) return c;
  }
  return 0;
}

std::string Name(const testing::TestParamInfo<ThreadRun>& info) {
  return std::string(info.param.openCL ? "OpenCL" : "Processor") + (info.param.oneProcessor ? "OneCpu" : "OwnCpus");
}

class CoreThreads : public testing::TestWithParam<ThreadRun> {
protected:
  // Frames on this thread while `others` threads run `operation(thread,
  // step)` until the frames are done. Returns the frames that failed or
  // came back incomplete.
  template <typename Operation>
  int FramesBeside(int others, Operation operation) {
    const ThreadRun run = GetParam();
    const int cpu = FirstAllowedProcessor();
    FisheyeLens lens;
    lens.width = kWidth;
    lens.height = kHeight;
    lens.centerX = 32;
    lens.centerY = 24;
    lens.radius = 22;
    std::vector<uint8_t> bytes = MakeFisheyeFrame(lens, SyntheticFormat::YUV420);
    const FrameDesc src{kWidth, kHeight, ColorFormatYUV420, bytes.data(), nullptr};
    IOruFishEyeCore* core = library.Create();
    core->CreateInstance();
    core->RequestOpenCL(run.openCL);
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < others; ++t) {
      threads.emplace_back([&, t] {
        if (run.oneProcessor) PinTo(cpu);
        for (int step = 0; !done.load(); ++step) operation(core, t, step);
      });
    }
    if (run.oneProcessor) PinTo(cpu);
    int bad = 0;
    std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * 3 / 2);
    for (int f = 0; f < run.frames; ++f) {
      std::memset(out.data(), 0xA5, out.size());
      const int32_t result = core->ProcessFrame(&src, kWidth, kHeight, ColorFormatYUV420, out.data(), 0);
      // A complete frame leaves no run of the fill value in the luma.
      bool complete = result == 0;
      for (size_t i = 0; complete && i + 16 <= static_cast<size_t>(kWidth) * kHeight; i += 16) {
        int fill = 0;
        for (size_t k = 0; k < 16; ++k) fill += out[i + k] == 0xA5;
        complete = fill < 16;
      }
      bad += complete ? 0 : 1;
    }
    done = true;
    for (std::thread& t : threads) t.join();
    core->ReleaseInstance();
    library.Delete(core);
    if (run.oneProcessor) {
      cpu_set_t all;
      CPU_ZERO(&all);
      sched_getaffinity(0, sizeof(all), &all);
      pthread_setaffinity_np(pthread_self(), sizeof(all), &all);
    }
    return bad;
  }

  ScopedTempDir dir;
  LoadedLibrary library;
};

TEST_P(CoreThreads, UnlockedOperationsBesideFrames) {
  ASSERT_TRUE(library.ok()) << library.error();
  const int bad = FramesBeside(3, [](IOruFishEyeCore* core, int t, int step) {
    switch ((t + step) % 8) {
      case 0:
        // Used to free every view's tables under a running frame.
        core->SetProjectionType(1 + step % 5);
        break;
      case 1: {
        const int32_t id = PropertyQualityLevel;
        int32_t level = step % 6;
        core->SetProperty(&id, &level);
        break;
      }
      case 2:
        core->SetCalibrationString(step % 2 ? "FOV=190;centerX=0.5;centerY=0.5;radiusX=0.33;radiusY=0.45;"
                                            : "FOV=180;centerX=0.52;centerY=0.48;radiusX=0.3;radiusY=0.4;");
        break;
      case 7: {
        // A new lens model replaces the curve the next frame builds from.
        const int32_t id = PropertyLensModel;
        OruLensModel lens{};
        lens.header.size = sizeof lens;
        lens.model = step % 3 == 2 ? LensPolynomial : step % 3;
        lens.count = 2;
        lens.coefficients[0] = 0.6f;
        lens.coefficients[1] = 0.01f * (step % 4);
        core->SetProperty(&id, &lens);
        core->GetProperty(&id, &lens);
        core->SetCalibrationString(step % 2 ? "FOV=185; LensModel=stereographic;" : "LensModel=equidistant;");
        break;
      }
      case 3:
        core->SetCalibrationEllipse(0.5f, 0.5f, 0.3f + 0.01f * (step % 5), 0.45f, 0.0f);
        break;
      case 4:
        core->SetFisheyeFov(170 + step % 30);
        (void)core->GetFisheyeFov();
        (void)core->GetProjectionType();
        break;
      case 5: {
        core->SetNavigationLimits(40 + step % 40, 30, 80);
        uint32_t a, b, c;
        core->GetNavigationLimits(&a, &b, &c);
        break;
      }
      default: {
        float e[5];
        char text[1024]; // the interface writes 1024 bytes
        core->GetCalibrationEllipse(e);
        core->GetCalibrationString(text);
        // Where the lens came from, written by the frames and the calls above.
        OruLensStatus status{};
        status.header.size = sizeof status;
        const int32_t id = PropertyLensStatus;
        core->GetProperty(&id, &status);
        EXPECT_EQ(status.header.result, 1);
        break;
      }
    }
  });
  EXPECT_EQ(bad, 0);
}

// Switching the GPU path off and on (property 1) and releasing and making
// the kernels tear down and set up what a running frame uses.
constexpr int kGpuSwitches = 30;

class GpuCoreThreads : public CoreThreads {};

TEST_P(GpuCoreThreads, GpuSwitchesBesideFrames) {
  ASSERT_TRUE(library.ok()) << library.error();
  const int bad = FramesBeside(1, [](IOruFishEyeCore* core, int, int step) {
    // Each switch sets the device up again: a bounded number, then quiet.
    if (step >= kGpuSwitches) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return;
    }
    const int32_t id = PropertyOpenCLEnabled;
    bool enable = step % 2 != 0;
    core->SetProperty(&id, &enable);
    if (step % 3 == 0) core->ReleaseKernelFunctions();
  });
  EXPECT_EQ(bad, 0);
}

TEST_P(CoreThreads, LockedOperationsBesideFrames) {
  ASSERT_TRUE(library.ok()) << library.error();
  const int bad = FramesBeside(3, [](IOruFishEyeCore* core, int t, int step) {
    const int view = 1 + (t + step) % 4;
    switch ((t + step) % 6) {
      case 0:
        core->SetViewAngles(static_cast<float>(step % 360), -20.0f, 5.0f, view);
        break;
      case 1:
        core->MoveView(3.0f, -1.0f, 0.0f, view);
        break;
      case 2:
        core->SetLayoutMode(static_cast<uint32_t>(step % 3));
        break;
      case 3:
        core->SetMountMode(static_cast<uint32_t>(step % 3));
        break;
      case 4:
        core->DragView(10, 10, 20 + step % 7, 14, view);
        break;
      default: {
        float pan, tilt, zoom;
        core->GetViewAngles(&pan, &tilt, &zoom, view);
        core->SetQualityLevel(static_cast<uint32_t>(step % 6));
        OruFEOption options;
        options.layoutMode = step % 3;
        options.pan[0] = step % 90;
        core->SetViewOptions(&options);
        break;
      }
    }
  });
  EXPECT_EQ(bad, 0);
}

// Conversions, calibration files and the device slots read what a frame
// writes (its views, lens and OpenCL state): they take the core's lock, so
// they may run beside frames on another thread. So may the log sink.
struct Counter {
  std::atomic<int> lines{0};
  static void Take(void* user, int32_t, const char*) { static_cast<Counter*>(user)->lines.fetch_add(1); }
};

TEST_P(CoreThreads, ConversionsFilesAndDevicesBesideFrames) {
  ASSERT_TRUE(library.ok()) << library.error();
  Counter counters[2];
  const int bad = FramesBeside(2, [&counters](IOruFishEyeCore* core, int t, int step) {
    const int view = 1 + (t + step) % 4;
    int32_t fx = 0, fy = 0;
    switch ((t + step) % 7) {
      case 0:
        core->ViewToFisheye(step % kWidth, step % kHeight, &fx, &fy, view);
        break;
      case 1: {
        OruFEOption options;
        options.layoutMode = LayoutQuad;
        options.pan[view - 1] = step % 90;
        core->ViewToFisheyeWithOptions(&options, view, step % kWidth, step % kHeight, &fx, &fy);
        break;
      }
      case 2:
        core->LookAtFisheyePoint(step % kWidth, step % kHeight, view);
        break;
      case 3:
        core->SaveCalibrationFile(t == 0 ? "a.ini" : "b.ini", step % 2 == 0);
        break;
      case 4: {
        char name[1024];
        core->SetCurrentDevice(step % 2 ? "Portable Computing Language_none" : "None_none");
        core->GetCurrentDevice(name);
        core->GetDeviceName(0, name);
        (void)core->GetDeviceAmount();
        break;
      }
      case 5: {
        OruLogSink sink{};
        sink.header.size = sizeof sink;
        sink.function = &Counter::Take;
        sink.user = &counters[step % 2];
        const int32_t id = PropertyLogSink;
        core->SetProperty(&id, &sink);
        break;
      }
      default: {
        OruConfigFile file{};
        file.header.size = sizeof file;
        const int32_t id = PropertyConfigFile;
        core->GetProperty(&id, &file);
        core->SetLayoutMode(static_cast<uint32_t>(step % 2)); // quad and single: the conversions' layouts
        break;
      }
    }
  });
  EXPECT_EQ(bad, 0);
}

INSTANTIATE_TEST_SUITE_P(Runs, CoreThreads,
                         testing::Values(ThreadRun{false, false, 2000}, ThreadRun{false, true, 2000}, ThreadRun{true, false, 40},
                                         ThreadRun{true, true, 40}),
                         Name);
INSTANTIATE_TEST_SUITE_P(Runs, GpuCoreThreads, testing::Values(ThreadRun{true, false, 40}, ThreadRun{true, true, 40}),
                         Name);

} // namespace
