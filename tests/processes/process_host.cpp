// A host program for the tests that run the library in many processes at
// once. It loads the built library, as any host does, and runs one of two
// jobs:
//
//   process_host first-frame
//     One core asks for OpenCL and makes a quad frame and a single frame of
//     64 x 48. Exit 0 when the GPU path is on after them (and a device is
//     in use), 3 when the library fell back to the processor, 4 when a
//     frame was refused, 5 when the library did not load.
//
//   process_host soak SECONDS ENGINES
//     ENGINES engines on the processor and ENGINES with OpenCL, each on a
//     thread of its own, make frames through a warm-up and then SECONDS
//     seconds: the view turns
//     every frame, the layout every 5th, the quality (1 to 5) every 15th. Prints one line of figures
//     (frames, resident memory after the warm-up and at the end, the peak) and exits 0 when every frame came out (accepted
//     and its destination written), every engine made frames, every OpenCL
//     engine kept its device, and the peak resident memory after the
//     warm-up (300 frames of every engine, at most 60 s) grew by
//     no more than 16 MB, and by no more than 4 MB over the second half of
//     the time after it (what a leak keeps doing); else 6.
//
// Before the job it waits until standard input ends (the parent closes its
// end of a pipe once every process is started), so that all of them reach
// the library at the same moment.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "OruFishEye.h"
#include "support/frame_formats.h"
#include "support/library_loader.h"
#include "support/synthetic_fisheye.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr long kWarmUpFrames = 300;
constexpr double kWarmUpLimitSeconds = 60;

long StatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(status, line)) {
    if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':') return std::stol(line.substr(n + 1));
  }
  return -1;
}

void ResetPeak() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

void WaitForStart() {
  char byte;
  while (read(0, &byte, 1) > 0) {
  }
}

std::vector<uint8_t> Source() {
  FisheyeLens lens;
  lens.width = kWidth;
  lens.height = kHeight;
  lens.centerX = kWidth / 2.0;
  lens.centerY = kHeight / 2.0;
  lens.radius = kHeight * 0.45;
  return MakeFisheyeFrame(lens, SyntheticFormat::YUV420);
}

bool OpenCLOn(IOruFishEyeCore* core) {
  int32_t id = PropertyOpenCLEnabled;
  bool enabled = false;
  core->GetProperty(&id, &enabled);
  char device[1024] = "";
  core->GetCurrentDevice(device);
  return enabled && device[0] != '\0';
}

int FirstFrame(const LoadedLibrary& library) {
  std::vector<uint8_t> source = Source();
  std::vector<uint8_t> out(FrameSize(kWidth, kHeight, ColorFormatYUV420));
  const FrameDesc src{kWidth, kHeight, ColorFormatYUV420, source.data(), nullptr};
  IOruFishEyeCore* core = library.Create();
  int result = 0;
  if (core->CreateInstance() != 0) result = 4;
  core->RequestOpenCL(true);
  const uint32_t layouts[] = {LayoutQuad, LayoutSingle};
  for (uint32_t layout : layouts) {
    core->SetLayoutMode(layout);
    if (result == 0 && core->ProcessFrame(&src, kWidth, kHeight, ColorFormatYUV420, out.data(), 0) != 0) result = 4;
  }
  if (result == 0 && !OpenCLOn(core)) result = 3;
  core->ReleaseInstance();
  library.Delete(core);
  return result;
}

struct EngineFigures {
  std::atomic<long> frames{0};
  long failed = 0;
  bool lostDevice = false;
};

void RunEngine(const LoadedLibrary& library, bool openCL, const std::atomic<bool>& go, const std::atomic<bool>& stop,
               EngineFigures* figures) {
  while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::vector<uint8_t> source = Source();
  std::vector<uint8_t> out(FrameSize(kWidth, kHeight, ColorFormatYUV420));
  const FrameDesc src{kWidth, kHeight, ColorFormatYUV420, source.data(), nullptr};
  IOruFishEyeCore* core = library.Create();
  if (core->CreateInstance() != 0) ++figures->failed;
  core->RequestOpenCL(openCL);
  for (long i = 0; !stop.load(); ++i) {
    // Every layout at every quality but 0 (whose refinement depends on
    // timing), each within the first 75 frames: the OpenCL runtime has met
    // every launch shape of the kernels by the end of the warm-up.
    if (i % 5 == 0) {
      core->SetLayoutMode(static_cast<uint32_t>((i / 5) % 3));
      core->SetQualityLevel(static_cast<uint32_t>(1 + (i / 15) % 5));
    }
    core->SetViewAngles(static_cast<float>(i % 360), -20.0f - static_cast<float>(i % 30), 10.0f, 1 + i % 4);
    // A frame that did not come out leaves the marker in its destination;
    // a written one keeps it at most in a few pixels whose value it happens
    // to be.
    std::fill(out.begin(), out.end(), uint8_t{0xA5});
    const bool accepted = core->ProcessFrame(&src, kWidth, kHeight, ColorFormatYUV420, out.data(), 0) == 0;
    const size_t kept = static_cast<size_t>(std::count(out.begin(), out.end(), uint8_t{0xA5}));
    const bool ok = accepted && kept < out.size() / 4;
    figures->failed += ok ? 0 : 1;
    ++figures->frames;
    if (openCL && !OpenCLOn(core)) figures->lostDevice = true;
  }
  core->ReleaseInstance();
  library.Delete(core);
}

int Soak(const LoadedLibrary& library, double seconds, int engines) {
  std::atomic<bool> stop{false};
  std::atomic<bool> openCLGo{true}, processorGo{false};
  std::vector<EngineFigures> figures(static_cast<size_t>(2 * engines));
  std::vector<std::thread> threads;
  for (int e = 0; e < 2 * engines; ++e) {
    const bool openCL = e >= engines;
    threads.emplace_back(RunEngine, std::cref(library), openCL, std::cref(openCL ? openCLGo : processorGo),
                         std::cref(stop), &figures[static_cast<size_t>(e)]);
  }
  // The processor engines start once the OpenCL engines have made their
  // first frame: the probe of the first frame has 2000 ms, which two busy
  // cores would not leave it on a small machine.
  const auto firstLimit = std::chrono::steady_clock::now() + std::chrono::duration<double>(kWarmUpLimitSeconds);
  auto openCLStarted = [&] {
    for (int e = engines; e < 2 * engines; ++e) {
      if (figures[static_cast<size_t>(e)].frames == 0) return false;
    }
    return true;
  };
  while (!openCLStarted() && std::chrono::steady_clock::now() < firstLimit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  processorGo.store(true);
  const auto start = std::chrono::steady_clock::now();
  // Warm-up: until every engine has made kWarmUpFrames frames (every layout
  // at every quality, many views), at most kWarmUpLimitSeconds. On an empty
  // kernel cache the OpenCL runtime compiles each launch shape of the
  // kernels at its first use, which on two cores takes tens of seconds and
  // takes memory for its compiler. The SECONDS of the measurement follow.
  const auto warmUpLimit = start + std::chrono::duration<double>(kWarmUpLimitSeconds);
  auto warm = [&] {
    for (const EngineFigures& f : figures) {
      if (f.frames < kWarmUpFrames) return false;
    }
    return true;
  };
  while (!warm() && std::chrono::steady_clock::now() < warmUpLimit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const double warmUpSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  ResetPeak();
  const long rssAfterWarmUp = StatusKb("VmRSS");
  std::this_thread::sleep_until(std::chrono::steady_clock::now() + (end - std::chrono::steady_clock::now()) / 2);
  const long peakAtHalf = StatusKb("VmHWM");
  std::this_thread::sleep_until(end);
  const long peak = StatusKb("VmHWM");
  const long rssAtEnd = StatusKb("VmRSS");
  stop.store(true);
  for (std::thread& thread : threads) thread.join();
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  long frames[2] = {0, 0}, failed = 0;
  bool lostDevice = false;
  for (size_t e = 0; e < figures.size(); ++e) {
    frames[e >= static_cast<size_t>(engines)] += figures[e].frames;
    failed += figures[e].failed;
    lostDevice = lostDevice || figures[e].lostDevice;
    if (figures[e].frames == 0) ++failed; // an engine that made no frame at all
  }
  const long growth = peak - rssAfterWarmUp;
  const long lateGrowth = peak - peakAtHalf;
  std::printf("process %d: %ld processor and %ld OpenCL frames in %.1f s (warm-up %.1f s), %ld failed%s; resident "
              "%ld kB after warm-up, %ld kB at the end, peak %ld kB (growth %ld kB, %ld kB in the second half)\n",
              static_cast<int>(getpid()), frames[0], frames[1], elapsed, warmUpSeconds, failed,
              lostDevice ? ", an OpenCL engine lost its device" : "", rssAfterWarmUp, rssAtEnd, peak, growth,
              lateGrowth);
  std::fflush(stdout);
  const bool ok = failed == 0 && !lostDevice && rssAfterWarmUp > 0 && growth <= 16 * 1024 && lateGrowth <= 4 * 1024;
  return ok ? 0 : 6;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  WaitForStart();
  LoadedLibrary library;
  if (!library.ok()) {
    std::fprintf(stderr, "process_host: %s\n", library.error().c_str());
    return 5;
  }
  const std::string job = argv[1];
  if (job == "first-frame") return FirstFrame(library);
  if (job == "soak" && argc == 4) return Soak(library, std::atof(argv[2]), std::atoi(argv[3]));
  return 2;
}
