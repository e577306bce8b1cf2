// Runs a fuzz target once on every file in the folders named on the
// command line (its crash regressions and its seed corpus), for builds
// without libFuzzer: the normal test suite runs every input that ever
// crashed a target.
#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  int inputs = 0;
  for (int a = 1; a < argc; ++a) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(argv[a])) {
      while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') names.push_back(std::string(argv[a]) + "/" + entry->d_name);
      }
      closedir(dir);
    } else {
      std::printf("no folder %s\n", argv[a]); // a target that never crashed has no regressions
      continue;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      std::FILE* file = std::fopen(name.c_str(), "rb");
      if (file == nullptr) return 1;
      std::vector<uint8_t> bytes;
      uint8_t block[4096];
      size_t got;
      while ((got = std::fread(block, 1, sizeof(block), file)) > 0) bytes.insert(bytes.end(), block, block + got);
      std::fclose(file);
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      ++inputs;
    }
  }
  std::printf("%d inputs\n", inputs);
  return inputs > 0 ? 0 : 1;
}
