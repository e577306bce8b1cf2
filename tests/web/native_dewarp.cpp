// The native side of the WebAssembly frame comparison (frames.test.mjs):
// dewarps a raw source frame through the native library with the same
// calls, in the same order, as the JavaScript package's Dewarper makes, and
// writes the output frames, one after the other, to a file. The frames are
// the processor's, as the module (which has no OpenCL) makes them.
//
//   web_native_dewarp SOURCE OUTPUT WIDTH HEIGHT FORMAT OUT_WIDTH OUT_HEIGHT
//                     LAYOUT MOUNT PROJECTION QUALITY [STEP...]
//
// FORMAT is the ColorFormat number, LAYOUT, MOUNT and PROJECTION the
// interface's numbers. Each STEP turns views and then dewarps one more
// frame: set:V:PAN:TILT:ZOOM, move:V:PAN:TILT:ZOOM, drag:V:X0:Y0:X1:Y1 or
// look:V:X:Y.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "OruFishEye.h"
#include "default_views.h"

namespace {

size_t FrameBytes(int w, int h, int format) {
  if (format == ColorFormatPacked24) return static_cast<size_t>(w) * h * 3;
  if (format == ColorFormatPacked32) return static_cast<size_t>(w) * h * 4;
  return static_cast<size_t>(w) * h + 2 * static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2);
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ':')) parts.push_back(part);
  return parts;
}

// Refused steps are no failure: both sides refuse them alike.
bool Steer(IOruFishEyeCore* core, const std::string& step) {
  const std::vector<std::string> p = Split(step);
  auto f = [&](size_t i) { return static_cast<float>(std::atof(p[i].c_str())); };
  auto n = [&](size_t i) { return std::atoi(p[i].c_str()); };
  if (p.size() == 5 && p[0] == "set") {
    core->SetViewAngles(f(2), f(3), f(4), n(1));
  } else if (p.size() == 5 && p[0] == "move") {
    core->MoveView(f(2), f(3), f(4), n(1));
  } else if (p.size() == 6 && p[0] == "drag") {
    core->DragView(n(2), n(3), n(4), n(5), n(1));
  } else if (p.size() == 4 && p[0] == "look") {
    core->LookAtFisheyePoint(n(2), n(3), n(1));
  } else {
    return false;
  }
  return true;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 12) {
    std::fprintf(stderr, "usage: %s SOURCE OUTPUT W H FORMAT OUT_W OUT_H LAYOUT MOUNT PROJECTION QUALITY [STEP...]\n",
                 argv[0]);
    return 2;
  }
  const int w = std::atoi(argv[3]), h = std::atoi(argv[4]), format = std::atoi(argv[5]);
  const int ow = std::atoi(argv[6]), oh = std::atoi(argv[7]);
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<uint8_t> src((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (src.size() != FrameBytes(w, h, format)) {
    std::fprintf(stderr, "%s holds %zu bytes, not %zu\n", argv[1], src.size(), FrameBytes(w, h, format));
    return 2;
  }
  IOruFishEyeCore* core = GetOruFishEyeCore();
  if (core == nullptr || core->CreateInstance() != 0) return 3;
  // The WebAssembly module has no OpenCL: its frames are the processor's.
  core->RequestOpenCL(false);
  core->SetLayoutMode(static_cast<uint32_t>(std::atoi(argv[8])));
  core->SetMountMode(static_cast<uint32_t>(std::atoi(argv[9])));
  const OruFEOption* options = core->GetViewOptions();
  host_defaults::ApplyDefaultViews(core, options->layoutMode, options->mountMode);
  core->SetProjectionType(std::atoi(argv[10]));
  core->SetQualityLevel(static_cast<uint32_t>(std::atoi(argv[11])));
  core->SetFisheyeFov(180);

  std::vector<uint8_t> dst(FrameBytes(ow, oh, format), 0);
  std::ofstream out(argv[2], std::ios::binary);
  FrameDesc desc = {w, h, static_cast<ColorFormat>(format), src.data(), nullptr};
  auto frame = [&]() {
    if (core->ProcessFrame(&desc, ow, oh, static_cast<ColorFormat>(format), dst.data(), 0) != 0) return false;
    out.write(reinterpret_cast<const char*>(dst.data()), static_cast<std::streamsize>(dst.size()));
    return true;
  };
  int status = frame() ? 0 : 4;
  for (int i = 12; i < argc && status == 0; ++i) {
    if (!Steer(core, argv[i])) {
      std::fprintf(stderr, "unknown step %s\n", argv[i]);
      status = 2;
    } else if (!frame()) {
      status = 4;
    }
  }
  core->ReleaseInstance();
  DeleteFishEyeCore(core);
  return status;
}
