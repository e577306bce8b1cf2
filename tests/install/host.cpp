// A small host built against an installed OruFishEye, once through
// pkg-config and once through find_package: it links the library, dewarps
// one synthetic 64 x 48 fisheye frame into a quad view with the OpenCL
// path requested (so the installed probe runs), writes the output frame to
// the file named by its argument and prints the path of the library it
// was linked with.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <OruFishEye.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.yuv\n", argv[0]);
    return 2;
  }
  const int w = 64, h = 48;
  std::vector<uint8_t> frame(w * h * 3 / 2, 128);
  // Rings and sectors inside the lens circle, black outside it.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int dx = x - w / 2, dy = y - h / 2;
      const int r2 = dx * dx + dy * dy;
      frame[y * w + x] = r2 > (h / 2) * (h / 2) ? 0 : static_cast<uint8_t>(40 + (r2 % 97) + (dx > 0 ? 60 : 0) + (dy > 0 ? 30 : 0));
    }
  }
  IOruFishEyeCore* core = GetOruFishEyeCore();
  if (core == nullptr || core->CreateInstance() != 0) return 1;
  core->SetLayoutMode(LayoutQuad);
  core->SetMountMode(MountCeiling);
  core->RequestOpenCL(true);
  std::vector<uint8_t> out(w * h * 3 / 2, 7);
  FrameDesc src = {w, h, ColorFormatYUV420, frame.data(), nullptr};
  const int32_t result = core->ProcessFrame(&src, w, h, ColorFormatYUV420, out.data(), 0);
  core->ReleaseInstance();
  DeleteFishEyeCore(core);
  if (result != 0) {
    std::fprintf(stderr, "ProcessFrame returned %d\n", result);
    return 1;
  }
  int lit = 0;
  for (int i = 0; i < w * h; ++i) lit += out[i] > 0 ? 1 : 0;
  if (lit < w * h / 4) {
    std::fprintf(stderr, "only %d of %d output pixels are lit\n", lit, w * h);
    return 1;
  }
  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr || std::fwrite(out.data(), 1, out.size(), file) != out.size() || std::fclose(file) != 0) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&GetOruFishEyeCore), &info) == 0 || info.dli_fname == nullptr) return 1;
  std::printf("%s\n", info.dli_fname);
  return 0;
}
