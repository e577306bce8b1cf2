// A complete small host of libOruFishEye.so, written from OruFishEye.h
// alone: it loads the library at run time, dewarps a fisheye picture into
// the quad layout, checks the lens the library found against the one it
// expects, turns views from "mouse" positions (a click, a look-at, a drag),
// shows how a refused request looks, and runs two streams on two threads
// with one core each. It checks what it does and exits with 1 when the
// library does not behave as its header says.
//
//   oru-example-host [--opencl] [output.pgm]
//
// The library is found by dlopen: through the program's run path
// ($ORIGIN/../lib in the build tree) or LD_LIBRARY_PATH, else by its full
// path beside the program's folder.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "OruFishEye.h"

namespace {

// The source: a 640 x 480 planar YUV 4:2:0 frame of a lens circle of
// radius 200 at the centre (grey 120 with darker grid lines) on black, and
// a bright round marker inside the lens right of the centre.
constexpr int kSrcW = 640, kSrcH = 480;
constexpr int kLensX = 320, kLensY = 240, kLensR = 200;
constexpr int kMarkerX = 440, kMarkerY = 240, kMarkerR = 14;
constexpr uint8_t kMarkerLuma = 250;

// Bytes of a planar or NV12 frame: w*h luma, then 2*ceil(w/2)*ceil(h/2) chroma.
size_t YuvFrameBytes(int w, int h) {
  return static_cast<size_t>(w) * h + 2 * static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2);
}

std::vector<uint8_t> MakeFisheyeFrame() {
  std::vector<uint8_t> frame(YuvFrameBytes(kSrcW, kSrcH), 128); // neutral chroma
  for (int y = 0; y < kSrcH; ++y) {
    for (int x = 0; x < kSrcW; ++x) {
      const int dx = x - kLensX, dy = y - kLensY;
      const int mx = x - kMarkerX, my = y - kMarkerY;
      uint8_t luma = 0;
      if (mx * mx + my * my <= kMarkerR * kMarkerR) {
        luma = kMarkerLuma;
      } else if (dx * dx + dy * dy <= kLensR * kLensR) {
        luma = (x % 40 < 3 || y % 40 < 3) ? 60 : 120;
      }
      frame[static_cast<size_t>(y) * kSrcW + x] = luma;
    }
  }
  return frame;
}

// Which view (1 to 4) a point of the output frame lies in: the quad layout
// has views 1 2 / 3 4 of floor(w/2) x floor(h/2) each; the single layout
// has only view 1; the dual layout's bands are turned by dragging, not by
// view (0 here).
int ViewAt(int32_t layout, int x, int y, int outW, int outH) {
  if (layout == LayoutSingle) return 1;
  if (layout != LayoutQuad) return 0;
  const int right = x >= outW / 2 ? 1 : 0;
  const int lower = y >= outH / 2 ? 1 : 0;
  return 1 + right + 2 * lower;
}

int failures = 0;
void Check(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "ok  " : "FAIL", what);
  if (!ok) ++failures;
}

struct Library {
  void* handle = nullptr;
  GetOruFishEyeCoreFn create = nullptr;
  DeleteFishEyeCoreFn destroy = nullptr;
};

// By name first (run path, LD_LIBRARY_PATH, system folders), then by full
// path from the program's own folder: a program built with a sanitizer
// loads through the sanitizer's dlopen, which does not see the program's
// run path.
bool Load(Library* lib) {
  lib->handle = dlopen("libOruFishEye.so", RTLD_NOW | RTLD_LOCAL);
  if (lib->handle == nullptr) {
    char program[4096] = {0};
    const ssize_t length = readlink("/proc/self/exe", program, sizeof(program) - 1);
    if (length > 0) {
      std::string path(program, static_cast<size_t>(length));
      path = path.substr(0, path.rfind('/')) + "/../lib/libOruFishEye.so";
      lib->handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
  }
  if (lib->handle == nullptr) {
    std::fprintf(stderr, "cannot load libOruFishEye.so: %s\n(set LD_LIBRARY_PATH to the folder of the library)\n",
                 dlerror());
    return false;
  }
  lib->create = reinterpret_cast<GetOruFishEyeCoreFn>(dlsym(lib->handle, "GetOruFishEyeCore"));
  lib->destroy = reinterpret_cast<DeleteFishEyeCoreFn>(dlsym(lib->handle, "DeleteFishEyeCore"));
  return lib->create != nullptr && lib->destroy != nullptr;
}

// The host's own log: the library's lines with their levels. The sink runs
// on the thread of the call that writes the line (often the frame's), so it
// only keeps the line; it must not call into the library.
struct HostLog {
  std::mutex mutex;
  std::vector<std::pair<int32_t, std::string>> lines;
};

void ToHostLog(void* user, int32_t level, const char* line) {
  auto* log = static_cast<HostLog*>(user);
  std::lock_guard<std::mutex> guard(log->mutex);
  log->lines.emplace_back(level, line);
}

// One stream on its own thread with its own core: nothing is shared, so
// nothing needs a lock of the host's.
void RunStream(const Library* lib, const std::vector<uint8_t>* source, int32_t* result) {
  IOruFishEyeCore* core = lib->create();
  *result = core->CreateInstance();
  core->RequestOpenCL(false);
  core->SetLayoutMode(LayoutDualPerimeter);
  core->SetCalibrationEllipse(0.5f, 0.5f, kLensR / static_cast<float>(kSrcW), kLensR / static_cast<float>(kSrcH),
                              0.0f);
  FrameDesc src = {kSrcW, kSrcH, ColorFormatNV12, const_cast<uint8_t*>(source->data()), nullptr};
  std::vector<uint8_t> out(YuvFrameBytes(480, 240));
  for (int frame = 0; frame < 5 && *result == 0; ++frame) {
    core->DragView(0, 0, 10, 0, 1); // turns the panorama a little every frame
    *result = core->ProcessFrame(&src, 480, 240, ColorFormatNV12, out.data(), 0);
  }
  core->ReleaseInstance();
  lib->destroy(core);
}

} // namespace

int main(int argc, char** argv) {
  bool openCL = false;
  const char* outputPath = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--opencl") == 0) {
      openCL = true;
    } else {
      outputPath = argv[i];
    }
  }

  Library lib;
  if (!Load(&lib)) return 1;

  // --- one core per stream, its engine, the first settings ---
  IOruFishEyeCore* core = lib.create();

  // The library in use, for a host that needs a minimum version.
  OruVersionInfo version{};
  version.header.size = sizeof version;
  const int32_t versionId = PropertyLibraryVersion;
  core->GetProperty(&versionId, &version);
  Check(version.header.result == 1 && version.major >= 1, "the library's version");
  std::printf("libOruFishEye %s\n", version.text);

  // The diagnostic lines into the host's log, from info on; set before the
  // engine exists, so that its lifecycle is routed too.
  HostLog hostLog;
  OruLogSink sink{};
  sink.header.size = sizeof sink;
  sink.function = &ToHostLog;
  sink.user = &hostLog;
  sink.minimumLevel = OruLogInfo;
  const int32_t sinkId = PropertyLogSink;
  core->SetProperty(&sinkId, &sink);
  Check(sink.header.result == 1, "PropertyLogSink");

  Check(core->CreateInstance() == 0, "CreateInstance");
  // Whether "OruFishEye.ini" chose OpenCL and quality in place of the host.
  OruConfigFile configFile{};
  configFile.header.size = sizeof configFile;
  const int32_t configId = PropertyConfigFile;
  core->GetProperty(&configId, &configFile);
  Check(configFile.header.result == 1, "PropertyConfigFile");
  if (configFile.read == 1) {
    std::printf("OruFishEye.ini chooses OpenCL %s and quality %d\n", configFile.openCLEnable ? "on" : "off",
                configFile.qualityLevel);
  }
  core->RequestOpenCL(openCL); // taken up by the next frame (the probe may block it up to 2 s)
  Check(core->SetLayoutMode(LayoutQuad) == 1, "SetLayoutMode(quad)");
  Check(core->SetMountMode(MountCeiling) == 1, "SetMountMode(ceiling)");
  core->SetQualityLevel(4); // nearest sampling, full density

  std::vector<uint8_t> source = MakeFisheyeFrame();
  FrameDesc src = {kSrcW, kSrcH, ColorFormatYUV420, source.data(), nullptr};
  const int outW = 640, outH = 480;
  std::vector<uint8_t> out(YuvFrameBytes(outW, outH));

  // --- the first frame: the lens is detected in it ---
  Check(core->ProcessFrame(&src, outW, outH, ColorFormatYUV420, out.data(), 0) == 0, "first frame");
  float e[5];
  core->GetCalibrationEllipse(e); // fractions of the frame size
  const float foundX = e[0] * kSrcW, foundY = e[1] * kSrcH, foundR = e[2] * kSrcW;
  std::printf("lens found at (%.0f, %.0f), radius %.0f pixels; expected (%d, %d), %d\n", foundX, foundY, foundR,
              kLensX, kLensY, kLensR);
  // Where the circle came from and how sure the detection is: no lens
  // (LensSourceNone) keeps the views black, and later frames look again.
  OruLensStatus status{};
  status.header.size = sizeof status;
  const int32_t statusId = PropertyLensStatus;
  core->GetProperty(&statusId, &status);
  std::printf("lens source %d, confidence %.2f\n", status.source, status.confidence);
  // Detection fits the rim to about 1% of the radius; a miss is far larger.
  // Then the host gives the circle it knows.
  const bool missed = status.source != LensSourceDetection || std::fabs(foundX - kLensX) > 8 ||
                      std::fabs(foundY - kLensY) > 8 || std::fabs(foundR - kLensR) > 8;
  if (missed) {
    core->SetCalibrationEllipse(kLensX / static_cast<float>(kSrcW), kLensY / static_cast<float>(kSrcH),
                                kLensR / static_cast<float>(kSrcW), kLensR / static_cast<float>(kSrcH), 0.0f);
  }
  Check(!missed, "lens detection found the lens circle");

  // --- a click in the output frame: which view, which fisheye pixel ---
  const int clickX = 500, clickY = 100;
  const int view = ViewAt(LayoutQuad, clickX, clickY, outW, outH);
  int32_t fx = 0, fy = 0;
  Check(view == 2, "the click at (500, 100) is in view 2");
  Check(core->ViewToFisheye(clickX, clickY, &fx, &fy, view) == 1, "ViewToFisheye");
  std::printf("view %d at (%d, %d) shows fisheye pixel (%d, %d)\n", view, clickX, clickY, fx, fy);

  // --- look at: view 2 turns towards the marker; the next frame shows it
  // in the middle of view 2 ---
  Check(core->LookAtFisheyePoint(kMarkerX, kMarkerY, 2) == 1, "LookAtFisheyePoint");
  Check(core->ProcessFrame(&src, outW, outH, ColorFormatYUV420, out.data(), 0) == 0, "frame after the look-at");
  const int midX = outW / 2 + outW / 4, midY = outH / 4; // centre of view 2
  Check(out[static_cast<size_t>(midY) * outW + midX] == kMarkerLuma, "the marker is in the middle of view 2");
  Check(core->ViewToFisheye(midX, midY, &fx, &fy, 2) == 1, "ViewToFisheye of the middle of view 2");
  std::printf("the middle of view 2 shows fisheye pixel (%d, %d)\n", fx, fy);
  Check(std::abs(fx - kMarkerX) <= kMarkerR && std::abs(fy - kMarkerY) <= kMarkerR,
        "the middle of view 2 maps back to the marker");

  // --- keys: a positive pan turns the view right and a negative tilt
  // down (view 2 looks as far out as its tilt limit lets it, so it can only
  // come down), so the marker moves left and up in view 2 ---
  auto markerInView2 = [&](double* x, double* y) {
    double sx = 0, sy = 0, n = 0;
    for (int py = 0; py < outH / 2; ++py) {
      for (int px = outW / 2; px < outW; ++px) {
        if (out[static_cast<size_t>(py) * outW + px] != kMarkerLuma) continue;
        sx += px;
        sy += py;
        ++n;
      }
    }
    *x = n > 0 ? sx / n : -1;
    *y = n > 0 ? sy / n : -1;
    return n > 0;
  };
  double mx0 = 0, my0 = 0, mx1 = 0, my1 = 0;
  Check(markerInView2(&mx0, &my0), "the marker is in view 2");
  Check(core->MoveView(1, 0, 0, 2) == 1 && core->MoveView(0, -3, 0, 2) == 1, "MoveView");
  Check(core->ProcessFrame(&src, outW, outH, ColorFormatYUV420, out.data(), 0) == 0, "frame after MoveView");
  Check(markerInView2(&mx1, &my1), "the marker is still in view 2");
  std::printf("marker in view 2 moved from (%.0f, %.0f) to (%.0f, %.0f)\n", mx0, my0, mx1, my1);
  Check(mx1 < mx0 - 5 && my1 < my0 - 5, "MoveView turned view 2 right and down");

  // --- a drag in view 1: every step names the same start point, and the
  // content under the pointer follows it. A ceiling view that looks
  // straight down (tilt 0) has the lens centre in its middle, where a
  // sideways drag has no direction: view 1 first looks 45 degrees out. ---
  Check(core->SetViewAngles(0, -45, 0, 1) == 1, "SetViewAngles");
  Check(core->ProcessFrame(&src, outW, outH, ColorFormatYUV420, out.data(), 0) == 0, "frame after SetViewAngles");
  float pan0 = 0, tilt0 = 0, zoom0 = 0, pan1 = 0, tilt1 = 0, zoom1 = 0;
  core->GetViewAngles(&pan0, &tilt0, &zoom0, 1);
  for (int step = 1; step <= 4; ++step) {
    Check(core->DragView(160, 120, 160 + 10 * step, 120, 1) == 1, "DragView step");
  }
  Check(core->ProcessFrame(&src, outW, outH, ColorFormatYUV420, out.data(), 0) == 0, "frame after the drag");
  core->GetViewAngles(&pan1, &tilt1, &zoom1, 1);
  std::printf("view 1 pan %.0f -> %.0f after a drag of 40 pixels to the right\n", pan0, pan1);
  Check(pan1 != pan0, "the drag turned view 1");

  // --- a request the library refuses: nothing is written ---
  std::vector<uint8_t> packed(static_cast<size_t>(kSrcW) * kSrcH * 3, 0);
  FrameDesc packedSrc = {kSrcW, kSrcH, ColorFormatPacked24, packed.data(), nullptr};
  const uint8_t before = out[0];
  out[0] = 77;
  Check(core->ProcessFrame(&packedSrc, outW, outH, ColorFormatYUV420, out.data(), 0) == -1 && out[0] == 77,
        "packed into planar is refused and writes nothing");
  out[0] = before;

  bool gpu = core->IsOpenCLRequested();
  std::printf("OpenCL %s\n", gpu ? "in use" : "not in use");
  {
    // The first frame said which path it took, at info level.
    std::lock_guard<std::mutex> guard(hostLog.mutex);
    const std::pair<int32_t, std::string> said(OruLogInfo, gpu ? "OpenCL is enabled" : "OpenCL is disabled");
    Check(std::find(hostLog.lines.begin(), hostLog.lines.end(), said) != hostLog.lines.end(),
          "the host's log has the OpenCL line");
    bool debug = false;
    for (const auto& line : hostLog.lines) debug = debug || line.first < OruLogInfo;
    Check(!debug, "no debug lines below the sink's minimum level");
  }
  if (outputPath != nullptr) {
    // The luma plane as a grey picture.
    if (FILE* file = std::fopen(outputPath, "wb")) {
      std::fprintf(file, "P5\n%d %d\n255\n", outW, outH);
      std::fwrite(out.data(), 1, static_cast<size_t>(outW) * outH, file);
      std::fclose(file);
    }
  }
  core->ReleaseInstance();
  lib.destroy(core);

  // --- two streams at once, one core and one thread each ---
  // Each stream has frames of its own, as decoded streams do (the chroma of
  // this picture is neutral in either layout, so it serves as NV12).
  std::vector<uint8_t> frames[2] = {MakeFisheyeFrame(), MakeFisheyeFrame()};
  int32_t results[2] = {-1, -1};
  std::thread first(RunStream, &lib, &frames[0], &results[0]);
  std::thread second(RunStream, &lib, &frames[1], &results[1]);
  first.join();
  second.join();
  Check(results[0] == 0 && results[1] == 0, "two streams on two threads");

  dlclose(lib.handle);
  std::printf("%s\n", failures == 0 ? "all checks passed" : "some checks failed");
  return failures == 0 ? 0 : 1;
}
