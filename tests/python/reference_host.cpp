// The C++ side of the Python module's tests: a host that loads the built
// library with dlopen and runs a sequence of interface calls given on the
// command line, in order, with the library's own numbers:
//   layout=N mount=N projection=N quality=N opencl=0|1 fov=N calibration=TEXT
//   view=V,PAN,TILT,ZOOM move=V,PAN,TILT,ZOOM drag=X0,Y0,X1,Y1,V look=X,Y,V
//   frame=W,H,FORMAT,OUTW,OUTH,IN,OUT   (raw input file -> raw output file)
//   angles=V   prints "angles V PAN TILT ZOOM"
//   v2f=X,Y,V  prints "v2f FX FY" or "v2f none"
// The tests run the same sequence through the Python module and compare.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/library_loader.h"

namespace {

// Empty parts are kept, and the result has at least one part: "1,,3" gives three parts and an
// empty text gives one empty part. The steps in main rely on this when they read part 0 without a
// check.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1) {
    parts.push_back(text.substr(start, comma - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

size_t FrameBytes(int w, int h, int format) {
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  // Planar and NV12 frames hold half as many chroma bytes as luma bytes: 64x48 gives 3072 + 1536 =
  // 4608.
  return format == ColorFormatPacked24 ? 3 * n : format == ColorFormatPacked32 ? 4 * n : n * 3 / 2;
}

bool RunFrame(IOruFishEyeCore* core, const std::vector<std::string>& a) {
  if (a.size() != 7) return false;
  const int w = std::atoi(a[0].c_str()), h = std::atoi(a[1].c_str()), format = std::atoi(a[2].c_str());
  const int ow = std::atoi(a[3].c_str()), oh = std::atoi(a[4].c_str());
  std::ifstream in(a[5], std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration. Stream buffer
  // iterators also keep bytes that look like white space.
  std::vector<uint8_t> frame((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The library gets only a pointer and the sizes, so the length must be right before the call. A
  // file that could not be opened reads as empty and is reported here too.
  if (frame.size() != FrameBytes(w, h, format)) {
    std::fprintf(stderr, "%s holds %zu bytes, not %zu\n", a[5].c_str(), frame.size(), FrameBytes(w, h, format));
    return false;
  }
  std::vector<uint8_t> out(FrameBytes(ow, oh, format), 0);
  FrameDesc src = {w, h, format, frame.data(), nullptr};
  if (core->ProcessFrame(&src, ow, oh, static_cast<ColorFormat>(format), out.data(), 0) != 0) return false;
  // Opened only after the frame succeeded, so a failed frame does not create or truncate the
  // output file.
  std::ofstream file(a[6], std::ios::binary);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return static_cast<bool>(file);
}

} // namespace

int main(int argc, char** argv) {
  LoadedLibrary library;
  if (!library.ok()) {
    std::fprintf(stderr, "cannot load %s: %s\n", ORU_LIBRARY_PATH, library.error().c_str());
    return 1;
  }
  IOruFishEyeCore* core = library.Create();
  core->CreateInstance();
  int status = 0;
  // The first failing step ends the loop, but the release calls below still run. Exit status 1
  // stands for a failed load or frame and 2 for an unknown step.
  for (int i = 1; i < argc && status == 0; ++i) {
    const std::string arg = argv[i];
    const size_t eq = arg.find('=');
    // Only the first equals sign splits, so the value may contain more. Without one, the whole
    // argument is the key and the value is empty.
    const std::string key = arg.substr(0, eq), value = eq == std::string::npos ? "" : arg.substr(eq + 1);
    const std::vector<std::string> a = Split(value);
    // Neither helper checks k, so a step that reads beyond part 0 first tests a.size(). With a
    // wrong count, such as view=0,10,20, it falls through to the unknown step.
    auto I = [&](size_t k) { return std::atoi(a[k].c_str()); };
    auto F = [&](size_t k) { return static_cast<float>(std::atof(a[k].c_str())); };
    if (key == "layout") {
      core->SetLayoutMode(static_cast<uint32_t>(I(0)));
    } else if (key == "mount") {
      core->SetMountMode(static_cast<uint32_t>(I(0)));
    } else if (key == "projection") {
      core->SetProjectionType(I(0));
    } else if (key == "quality") {
      core->SetQualityLevel(static_cast<uint32_t>(I(0)));
    } else if (key == "opencl") {
      core->RequestOpenCL(I(0) != 0);
    } else if (key == "fov") {
      core->SetFisheyeFov(I(0));
    } else if (key == "calibration") {
      // Passes the unsplit value, because commas belong to the calibration text.
      core->SetCalibrationString(value.c_str());
    } else if (key == "view" && a.size() == 4) {
      // The view number comes first on the command line but last in the call.
      core->SetViewAngles(F(1), F(2), F(3), I(0));
    } else if (key == "move" && a.size() == 4) {
      core->MoveView(F(1), F(2), F(3), I(0));
    } else if (key == "drag" && a.size() == 5) {
      core->DragView(I(0), I(1), I(2), I(3), I(4));
    } else if (key == "look" && a.size() == 3) {
      core->LookAtFisheyePoint(I(0), I(1), I(2));
    } else if (key == "frame") {
      status = RunFrame(core, a) ? 0 : 1;
    } else if (key == "angles") {
      float pan = 0, tilt = 0, zoom = 0;
      core->GetViewAngles(&pan, &tilt, &zoom, I(0));
      // Nine significant digits are enough to restore a float exactly, so a comparison loses
      // nothing through the text.
      std::printf("angles %d %.9g %.9g %.9g\n", I(0), pan, tilt, zoom);
    } else if (key == "v2f" && a.size() == 3) {
      int32_t fx = 0, fy = 0;
      // Nonzero means a point was found, the reverse of ProcessFrame, where 0 is success. A
      // missing point is a normal answer and leaves the status at 0.
      if (core->ViewToFisheye(I(0), I(1), &fx, &fy, I(2)) != 0) {
        std::printf("v2f %d %d\n", fx, fy);
      } else {
        std::printf("v2f none\n");
      }
    } else {
      std::fprintf(stderr, "unknown step %s\n", arg.c_str());
      status = 2;
    }
  }
  core->ReleaseInstance();
  library.Delete(core);
  return status;
}
