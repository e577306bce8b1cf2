// Long runs through the interface, as a recorder runs for days: memory
// must stay flat once every kind of frame has been seen, and no file may
// stay open. Each test prints its figures (frames, time, resident memory).
#include <gtest/gtest.h>
#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/frame_formats.h"
#include "support/library_loader.h"
#include "support/png_writer.h"
#include "support/synthetic_fisheye.h"
#include "support/temp_dir.h"

namespace {

// A figure of /proc/self/status in kB ("VmRSS", "VmHWM").
long StatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(status, line)) {
    if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':') return std::stol(line.substr(n + 1));
  }
  return -1;
}

// Starts a new peak: the kernel sets VmHWM back to the current VmRSS.
void ResetPeak() {
  std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (f == nullptr) return;
  std::fputs("5", f);
  std::fclose(f);
}

int OpenFiles() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

struct Size {
  int w, h;
};
const Size kSources[] = {{64, 48}, {96, 72}, {65, 49}};
const Size kOutputs[] = {{64, 48}, {48, 36}, {66, 50}, {32, 24}};
const ColorFormat kFormats[] = {ColorFormatYUV420, ColorFormatNV12, ColorFormatPacked24, ColorFormatPacked32};

// The source frames, one per size and format.
std::vector<uint8_t> SourceFor(const Size& s, ColorFormat f) {
  FisheyeLens lens;
  lens.width = s.w;
  lens.height = s.h;
  lens.centerX = s.w / 2.0;
  lens.centerY = s.h / 2.0;
  lens.radius = s.h * 0.45;
  return MakeFisheyeFrame(lens, SyntheticOf(f));
}

class Soak : public testing::TestWithParam<bool> {
protected:
  ScopedTempDir dir;
  LoadedLibrary library;
};

// 10,000 frames on one engine: the view moves every frame; every 7th
// frame the layout, mount or quality changes, every 50th the sizes and the
// format. After the first 1,000 frames (every combination has been seen)
// the peak resident memory may not grow by more than 4 MB.
TEST_P(Soak, TenThousandFramesKeepMemoryFlat) {
  ASSERT_TRUE(library.ok()) << library.error();
  const bool openCL = GetParam();
  constexpr int kFrames = 10000;
  constexpr int kWarmUp = 1000;
  std::vector<std::vector<uint8_t>> sources;
  for (const Size& s : kSources) {
    for (ColorFormat f : kFormats) sources.push_back(SourceFor(s, f));
  }
  IOruFishEyeCore* core = library.Create();
  ASSERT_EQ(core->CreateInstance(), 0);
  core->RequestOpenCL(openCL);
  const int filesBefore = OpenFiles();
  long rssAfterWarmUp = 0, peakAtHalf = 0;
  std::vector<uint8_t> out;
  int failed = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kFrames; ++i) {
    if (i == kWarmUp) {
      ResetPeak();
      rssAfterWarmUp = StatusKb("VmRSS");
    }
    if (i == (kWarmUp + kFrames) / 2) peakAtHalf = StatusKb("VmHWM");
    if (i % 7 == 0) {
      core->SetLayoutMode(static_cast<uint32_t>((i / 7) % 3));
      core->SetMountMode(static_cast<uint32_t>((i / 21) % 3));
      core->SetQualityLevel(static_cast<uint32_t>((i / 7) % 6));
    }
    core->SetViewAngles(static_cast<float>(i % 360), -10.0f - (i % 40), static_cast<float>(i % 30),
                        1 + i % 4);
    const int combination = (i / 50) % 12;
    const Size& s = kSources[combination % 3];
    const ColorFormat f = kFormats[(combination / 3) % 4];
    const Size& o = kOutputs[(i / 50) % 4];
    std::vector<uint8_t>& source = sources[static_cast<size_t>(combination % 3) * 4 + (combination / 3) % 4];
    const FrameDesc src{s.w, s.h, f, source.data(), nullptr};
    out.resize(FrameSize(o.w, o.h, f));
    failed += core->ProcessFrame(&src, static_cast<uint32_t>(o.w), static_cast<uint32_t>(o.h), f, out.data(), 0) != 0;
    // The last frames of a few stretches, to look at.
    if (i % 2100 == 2099 && (f == ColorFormatYUV420 || f == ColorFormatNV12)) {
      WriteYuvPng(TestOutputDir() + "soak_" + (openCL ? "opencl_" : "processor_") + std::to_string(i) + ".png",
                  out.data(), o.w, o.h, f == ColorFormatNV12);
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long peakAtEnd = StatusKb("VmHWM");
  const int filesAfter = OpenFiles();
  char device[256] = "";
  core->GetCurrentDevice(device);
  core->ReleaseInstance();
  library.Delete(core);
  std::printf("soak %s%s: %d frames in %.1f s; resident %ld kB after warm-up, peak %ld kB at frame %d, "
              "%ld kB at the end; open files %d -> %d\n",
              openCL ? "OpenCL on " : "processor", device, kFrames, seconds, rssAfterWarmUp, peakAtHalf,
              (kWarmUp + kFrames) / 2, peakAtEnd, filesBefore, filesAfter);
  EXPECT_EQ(failed, 0);
  if (openCL) {
    EXPECT_NE(device[0], '\0') << "the OpenCL path was not used";
  }
  EXPECT_GT(rssAfterWarmUp, 0);
  EXPECT_LE(peakAtEnd - peakAtHalf, 4096) << "peak memory grew over the second half";
  EXPECT_LE(peakAtEnd - rssAfterWarmUp, 8192) << "peak memory grew after the warm-up";
  EXPECT_EQ(filesAfter, filesBefore);
}

// Engines created, given frames of all three layouts and released, again
// and again: after the first ten, resident memory between engines, the
// peak and the open files stay where they were.
TEST_P(Soak, EngineLoopCreateFrameRelease) {
  ASSERT_TRUE(library.ok()) << library.error();
  const bool openCL = GetParam();
  const int engines = openCL ? 30 : 500;
  const std::vector<uint8_t> source = SourceFor(kSources[0], ColorFormatYUV420);
  const FrameDesc src{64, 48, ColorFormatYUV420, const_cast<uint8_t*>(source.data()), nullptr};
  std::vector<uint8_t> out(FrameSize(64, 48, ColorFormatYUV420));
  long rssAfterWarmUp = 0, peakAtHalf = 0;
  int filesAfterWarmUp = 0, failed = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int e = 0; e < engines; ++e) {
    if (e == 10) {
      ResetPeak();
      rssAfterWarmUp = StatusKb("VmRSS");
      filesAfterWarmUp = OpenFiles();
    }
    if (e == (engines + 10) / 2) peakAtHalf = StatusKb("VmHWM");
    IOruFishEyeCore* core = library.Create();
    failed += core->CreateInstance() != 0;
    core->RequestOpenCL(openCL);
    core->SetLayoutMode(static_cast<uint32_t>(e % 3));
    for (int f = 0; f < 2; ++f) failed += core->ProcessFrame(&src, 64, 48, ColorFormatYUV420, out.data(), 0) != 0;
    failed += core->ReleaseInstance() != 0;
    library.Delete(core);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long rss = StatusKb("VmRSS");
  const long peak = StatusKb("VmHWM");
  const int files = OpenFiles();
  std::printf("engine loop %s: %d engines in %.1f s; resident %ld kB after 10 and %ld kB at the end, peak %ld kB "
              "at engine %d and %ld kB at the end; open files %d -> %d\n",
              openCL ? "OpenCL" : "processor", engines, seconds, rssAfterWarmUp, rss, peakAtHalf, (engines + 10) / 2,
              peak, filesAfterWarmUp, files);
  EXPECT_EQ(failed, 0);
  EXPECT_LE(rss - rssAfterWarmUp, 2048) << "memory grew with the engines";
  EXPECT_LE(peak - peakAtHalf, 2048) << "the peak grew with the engines";
  EXPECT_EQ(files, filesAfterWarmUp);
}

INSTANTIATE_TEST_SUITE_P(Paths, Soak, testing::Values(false, true), [](const testing::TestParamInfo<bool>& info) {
  return std::string(info.param ? "OpenCL" : "Processor");
});

} // namespace
