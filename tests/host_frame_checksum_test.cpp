// Frames on the processor stay byte for byte what they were: every layout,
// mount, format, quality level and projection on a few frame sizes (odd
// ones among them) is dewarped through the loaded library and the bytes of
// its frames are compared with the checksums stored in
// tests/data/frame_checksums.txt. A restructuring of the frame road must
// leave every one of them unchanged.
//
// When a change of the pictures is intended, look at them first, then
// write the new checksums with
//   ORU_WRITE_FRAME_CHECKSUMS=tests/data/frame_checksums.txt build/.../host_frame_checksum_test
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/frame_formats.h"
#include "support/library_loader.h"
#include "support/synthetic_fisheye.h"
#include "support/temp_dir.h"

namespace {

const char* const kStoredChecksums = ORU_TEST_DATA_DIR "/frame_checksums.txt";

struct Size {
  int width, height;
};

// Source and output sizes: the small fixture, odd sizes on both sides, and
// an output larger than its source.
struct Sizes {
  Size source, output;
};
const Sizes kSizes[] = {{{96, 72}, {64, 48}}, {{97, 73}, {63, 47}}, {{64, 48}, {90, 62}}};

struct Arrangement {
  LayoutMode layout;
  MountMode mount;
};
const Arrangement kArrangements[] = {
    {LayoutSingle, MountCeiling}, {LayoutSingle, MountWall},         {LayoutSingle, MountFloor},
    {LayoutQuad, MountCeiling},   {LayoutQuad, MountWall},           {LayoutQuad, MountFloor},
    {LayoutDualPerimeter, MountCeiling}, {LayoutDualPerimeter, MountWall}, {LayoutDualPerimeter, MountFloor},
};

const ColorFormat kFormats[] = {ColorFormatYUV420, ColorFormatNV12, ColorFormatPacked24, ColorFormatPacked32};

uint64_t Fnv1a(const std::vector<uint8_t>& bytes, uint64_t hash = 1469598103934665603ull) {
  for (uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
  return hash;
}

std::vector<uint8_t> Source(Size size, ColorFormat format) {
  FisheyeLens lens;
  lens.width = size.width;
  lens.height = size.height;
  lens.centerX = size.width / 2.0 + 1.5;
  lens.centerY = size.height / 2.0 - 0.5;
  lens.radius = size.height * 0.45;
  return MakeFisheyeFrame(lens, SyntheticOf(format));
}

// Two frames of one new engine: the first with the case's settings, the
// second after every view has moved (at quality 0 the moved views take
// their coarse table). The checksum covers the bytes of both frames.
uint64_t FrameChecksum(const LoadedLibrary& library, const Sizes& sizes, const Arrangement& a, ColorFormat format,
                       uint32_t quality, int32_t projection, bool calibrated, int32_t* result) {
  std::vector<uint8_t> source = Source(sizes.source, format);
  const FrameDesc src{sizes.source.width, sizes.source.height, format, source.data(), nullptr};
  IOruFishEyeCore* core = library.Create();
  core->CreateInstance();
  core->RequestOpenCL(false);
  core->SetLayoutMode(a.layout);
  core->SetMountMode(a.mount);
  core->SetQualityLevel(quality);
  if (projection != 0) core->SetProjectionType(projection);
  if (calibrated) core->SetCalibrationEllipse(0.52f, 0.49f, 0.33f, 0.42f, 7.0f);
  uint64_t hash = 1469598103934665603ull;
  *result = 0;
  for (int frame = 0; frame < 2 && *result == 0; ++frame) {
    if (frame == 1) {
      for (int v = 1; v <= 4; ++v) core->MoveView(1.0f, -6.0f, -1.0f, v);
    }
    std::vector<uint8_t> out(FrameSize(sizes.output.width, sizes.output.height, format), 0xA5);
    *result = core->ProcessFrame(&src, static_cast<uint32_t>(sizes.output.width),
                                 static_cast<uint32_t>(sizes.output.height), format, out.data(), 0);
    hash = Fnv1a(out, hash);
  }
  core->ReleaseInstance();
  library.Delete(core);
  return hash;
}

std::map<std::string, std::string> ReadStored() {
  std::map<std::string, std::string> stored;
  std::ifstream in(kStoredChecksums);
  std::string line;
  while (std::getline(in, line)) {
    const size_t space = line.rfind(' ');
    if (line.empty() || line[0] == '#' || space == std::string::npos) continue;
    stored[line.substr(0, space)] = line.substr(space + 1);
  }
  return stored;
}

TEST(FrameChecksums, ProcessorFramesMatchTheStoredChecksums) {
  ScopedTempDir dir; // no configuration file of the developer's
  LoadedLibrary library;
  ASSERT_TRUE(library.ok()) << library.error();
  const std::map<std::string, std::string> stored = ReadStored();
  const char* writePath = std::getenv("ORU_WRITE_FRAME_CHECKSUMS");
  if (writePath == nullptr) {
    ASSERT_FALSE(stored.empty()) << "no checksums in " << kStoredChecksums;
  }

  std::ostringstream written;
  written << "# case (source, output, layout, mount, format, quality, projection, calibrated) checksum\n";
  int cases = 0;
  for (const Sizes& sizes : kSizes) {
    for (const Arrangement& a : kArrangements) {
      for (ColorFormat format : kFormats) {
        for (uint32_t quality = 0; quality <= 5; ++quality) {
          // Every projection once per arrangement and format, on levels
          // that cycle through them; the calibrated ellipse on odd levels.
          const int32_t projection = static_cast<int32_t>(quality % 6);
          const bool calibrated = quality % 2 == 1;
          std::ostringstream key;
          key << sizes.source.width << 'x' << sizes.source.height << ',' << sizes.output.width << 'x'
              << sizes.output.height << ",layout" << a.layout << ",mount" << a.mount << ",format" << format
              << ",quality" << quality << ",projection" << projection << ',' << (calibrated ? "cal" : "auto");
          SCOPED_TRACE(key.str());
          int32_t result = -1;
          const uint64_t hash = FrameChecksum(library, sizes, a, format, quality, projection, calibrated, &result);
          ASSERT_EQ(result, 0);
          std::ostringstream hex;
          hex << std::hex << hash;
          written << key.str() << ' ' << hex.str() << '\n';
          ++cases;
          if (writePath != nullptr) continue;
          const auto it = stored.find(key.str());
          ASSERT_NE(it, stored.end()) << "no stored checksum";
          EXPECT_EQ(hex.str(), it->second) << "the frames changed";
        }
      }
    }
  }
  if (writePath != nullptr) {
    std::ofstream(writePath) << written.str();
    GTEST_SKIP() << cases << " checksums written to " << writePath;
  }
  EXPECT_EQ(static_cast<size_t>(cases), stored.size()) << "stored cases that are no longer run";
}

} // namespace
