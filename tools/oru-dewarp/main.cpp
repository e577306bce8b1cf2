// oru-dewarp: a host program for the OruFishEye library.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "OruFishEye.h"

int main() {
  std::string path = std::string(ORU_DEFAULT_LIBRARY_DIR) + "/libOruFishEye.so";
  void* library = dlopen(path.c_str(), RTLD_NOW);
  if (library == nullptr) {
    std::fprintf(stderr, "oru-dewarp: cannot load %s: %s\n", path.c_str(), dlerror());
    return 1;
  }
  auto create = reinterpret_cast<GetOruFishEyeCoreFn>(dlsym(library, "GetOruFishEyeCore"));
  auto destroy = reinterpret_cast<DeleteFishEyeCoreFn>(dlsym(library, "DeleteFishEyeCore"));
  IOruFishEyeCore* core = create();
  int created = core->CreateInstance();
  OruFEOption* options = core->GetViewOptions();
  std::printf("oru-dewarp: loaded %s, engine created (%d), layout %d, mount %d\n", path.c_str(), created,
              options->layoutMode, options->mountMode);
  core->ReleaseInstance();
  destroy(core);
  dlclose(library);
  return 0;
}
