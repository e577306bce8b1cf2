// The native side of bench/web/web_bench.mjs: the time of a frame through
// the native library for the same request the WebAssembly module times.
//
//   web_native_timing SOURCE W H FORMAT OUT_W OUT_H LAYOUT MOUNT QUALITY FRAMES MODE
//
// MODE steady: the same view every frame (the table is reused); turn: view
// 1 turns by a degree before every frame (the table is rebuilt). Prints the
// median milliseconds of one frame. ORU_BENCH_NO_AVX512=1 keeps the
// library's SIMD dispatch below AVX-512 (eight float lanes at most, as on
// most desktop processors; SIMD128 has four).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "OruFishEye.h"
#include "hwy/targets.h"
#include "default_views.h"

int main(int argc, char** argv) {
  if (argc != 12) {
    std::fprintf(stderr, "usage: %s SOURCE W H FORMAT OUT_W OUT_H LAYOUT MOUNT QUALITY FRAMES steady|turn\n", argv[0]);
    return 2;
  }
  const char* noAvx512 = std::getenv("ORU_BENCH_NO_AVX512");
  if (noAvx512 != nullptr && std::strcmp(noAvx512, "1") == 0) {
    // Highway numbers the x86 targets better-first: AVX-512's lie below AVX2.
    hwy::SetSupportedTargetsForTest(hwy::SupportedTargets() & ~(HWY_AVX2 - 1));
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<uint8_t> src((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int w = std::atoi(argv[2]), h = std::atoi(argv[3]), format = std::atoi(argv[4]);
  const int ow = std::atoi(argv[5]), oh = std::atoi(argv[6]), frames = std::atoi(argv[10]);
  const bool turn = std::strcmp(argv[11], "turn") == 0;
  const size_t outBytes = format == ColorFormatPacked32 ? static_cast<size_t>(ow) * oh * 4
                                                        : static_cast<size_t>(ow) * oh * 3 / 2;
  std::vector<uint8_t> dst(outBytes, 0);
  IOruFishEyeCore* core = GetOruFishEyeCore();
  if (core == nullptr || core->CreateInstance() != 0) return 3;
  core->RequestOpenCL(false); // the module's frames are the processor's
  core->SetLayoutMode(static_cast<uint32_t>(std::atoi(argv[7])));
  core->SetMountMode(static_cast<uint32_t>(std::atoi(argv[8])));
  host_defaults::ApplyDefaultViews(core, core->GetViewOptions()->layoutMode, core->GetViewOptions()->mountMode);
  core->SetQualityLevel(static_cast<uint32_t>(std::atoi(argv[9])));
  FrameDesc desc = {w, h, static_cast<ColorFormat>(format), src.data(), nullptr};
  std::vector<double> times;
  for (int i = 0; i < frames + 2; ++i) {
    if (turn) core->SetViewAngles(static_cast<float>(i % 360), -45.0f, 1.0f, 1);
    const auto t0 = std::chrono::steady_clock::now();
    core->ProcessFrame(&desc, ow, oh, static_cast<ColorFormat>(format), dst.data(), 0);
    const auto t1 = std::chrono::steady_clock::now();
    if (i >= 2) times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(times.begin(), times.end());
  std::printf("%.3f\n", times[times.size() / 2]);
  core->ReleaseInstance();
  DeleteFishEyeCore(core);
  return 0;
}
