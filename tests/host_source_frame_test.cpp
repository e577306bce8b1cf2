// The host's source frame is only read: frames in read-only memory (a
// decoder's or a shared-memory frame) are dewarped like any other, and one
// frame handed to several engines on several threads comes back unchanged
// with every engine's picture as it is alone (ThreadSanitizer watches the
// shared bytes in its build). Both paths, every layout and format.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "support/frame_formats.h"
#include "support/library_loader.h"
#include "support/synthetic_fisheye.h"
#include "support/temp_dir.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// A small fisheye frame whose first samples are not black (Y 77, U 99,
// V 111), so that anything that relies on writing them shows.
std::vector<uint8_t> SourceBytes(ColorFormat f) {
  FisheyeLens lens;
  lens.width = kWidth;
  lens.height = kHeight;
  lens.centerX = 32;
  lens.centerY = 24;
  lens.radius = 21;
  std::vector<uint8_t> bytes = MakeFisheyeFrame(lens, SyntheticOf(f));
  const size_t luma = static_cast<size_t>(kWidth) * kHeight;
  if (IsPacked(f)) {
    bytes[0] = 77;
    bytes[1] = 99;
    bytes[2] = 111;
  } else {
    bytes[0] = 77;
    bytes[luma] = 99;
    bytes[f == ColorFormatNV12 ? luma + 1 : luma + (kWidth / 2) * (kHeight / 2)] = 111;
  }
  return bytes;
}

// The bytes in a private mapping that is made read-only: any write to it
// ends the test program with SIGSEGV.
class ReadOnlyCopy {
public:
  explicit ReadOnlyCopy(const std::vector<uint8_t>& bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_ = (bytes.size() + page - 1) / page * page;
    void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    std::memcpy(p, bytes.data(), bytes.size());
    if (mprotect(p, size_, PROT_READ) != 0) {
      munmap(p, size_);
      return;
    }
    data_ = static_cast<uint8_t*>(p);
  }
  ~ReadOnlyCopy() {
    if (data_ != nullptr) munmap(data_, size_);
  }
  uint8_t* data() const { return data_; }

private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

FrameDesc Describe(ColorFormat f, uint8_t* bytes) {
  return FrameDesc{kWidth, kHeight, f, bytes, nullptr};
}

struct Setting {
  LayoutMode layout;
  MountMode mount;
  uint32_t quality;
};

const Setting kSettings[] = {
    {LayoutSingle, MountCeiling, 4}, {LayoutSingle, MountWall, 5},         {LayoutQuad, MountCeiling, 4},
    {LayoutQuad, MountFloor, 5},     {LayoutDualPerimeter, MountCeiling, 4}, {LayoutDualPerimeter, MountFloor, 5},
};

const ColorFormat kFormats[] = {ColorFormatYUV420, ColorFormatNV12, ColorFormatPacked24, ColorFormatPacked32};

// One engine of a core on the processor or the OpenCL path.
class Engine {
public:
  Engine(const LoadedLibrary& library, bool openCL) : library_(library) {
    core_ = library.Create();
    core_->CreateInstance();
    core_->RequestOpenCL(openCL);
  }
  ~Engine() {
    core_->ReleaseInstance();
    library_.Delete(core_);
  }
  std::vector<uint8_t> Frame(const FrameDesc& src, const Setting& s, int32_t* result) {
    core_->SetLayoutMode(s.layout);
    core_->SetMountMode(s.mount);
    core_->SetQualityLevel(s.quality);
    const ColorFormat format = static_cast<ColorFormat>(src.format);
    std::vector<uint8_t> out(FrameSize(kWidth, kHeight, format), 0xA5);
    *result = core_->ProcessFrame(&src, kWidth, kHeight, format, out.data(), 0);
    return out;
  }
  bool OnDevice() {
    char device[256] = "";
    core_->GetCurrentDevice(device);
    return device[0] != '\0';
  }

private:
  const LoadedLibrary& library_;
  IOruFishEyeCore* core_ = nullptr;
};

class SourceFrame : public testing::TestWithParam<bool> {
protected:
  ScopedTempDir dir; // no configuration file of the developer's
  LoadedLibrary library;
};

TEST_P(SourceFrame, ReadOnlyFramesGiveThePicturesOfWritableOnes) {
  ASSERT_TRUE(library.ok()) << library.error();
  const bool openCL = GetParam();
  for (ColorFormat f : kFormats) {
    const std::vector<uint8_t> bytes = SourceBytes(f);
    std::vector<uint8_t> writable = bytes;
    ReadOnlyCopy readOnly(bytes);
    ASSERT_NE(readOnly.data(), nullptr);
    Engine fromWritable(library, openCL), fromReadOnly(library, openCL);
    for (const Setting& s : kSettings) {
      SCOPED_TRACE(testing::Message() << "format " << f << " layout " << s.layout << " mount " << s.mount
                                      << " quality " << s.quality);
      int32_t a = -1, b = -1;
      const std::vector<uint8_t> expected = fromWritable.Frame(Describe(f, writable.data()), s, &a);
      const std::vector<uint8_t> got = fromReadOnly.Frame(Describe(f, readOnly.data()), s, &b);
      ASSERT_EQ(a, 0);
      ASSERT_EQ(b, 0);
      EXPECT_EQ(got, expected);
      EXPECT_EQ(writable, bytes);
    }
    if (openCL && !IsPacked(f)) {
      EXPECT_TRUE(fromReadOnly.OnDevice()) << "the OpenCL path was not used";
    }
  }
}

// One decoded frame, several views: engines on their own threads read the
// same frame at once. The frame must keep the host's bytes and every
// engine must produce what it produces alone.
TEST_P(SourceFrame, OneFrameSharedByEnginesOnSeveralThreads) {
  ASSERT_TRUE(library.ok()) << library.error();
  const bool openCL = GetParam();
  constexpr int kEngines = 3;
  constexpr int kFrames = 6;
  for (ColorFormat f : {ColorFormatYUV420, ColorFormatNV12, ColorFormatPacked32}) {
    SCOPED_TRACE(testing::Message() << "format " << f);
    const std::vector<uint8_t> bytes = SourceBytes(f);
    std::vector<uint8_t> shared = bytes;
    const FrameDesc src = Describe(f, shared.data());
    std::vector<std::vector<uint8_t>> alone(kEngines);
    for (int e = 0; e < kEngines; ++e) {
      Engine engine(library, openCL);
      int32_t result = -1;
      for (int i = 0; i < 2; ++i) alone[e] = engine.Frame(src, kSettings[e * 2], &result);
      ASSERT_EQ(result, 0);
    }
    std::vector<std::vector<uint8_t>> together(kEngines);
    std::vector<int32_t> results(kEngines, -1);
    std::vector<std::thread> threads;
    for (int e = 0; e < kEngines; ++e) {
      threads.emplace_back([&, e] {
        Engine engine(library, openCL);
        int32_t result = 0;
        for (int i = 0; i < kFrames && result == 0; ++i) together[e] = engine.Frame(src, kSettings[e * 2], &result);
        results[e] = result;
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(shared, bytes) << "the host's frame was changed";
    for (int e = 0; e < kEngines; ++e) {
      EXPECT_EQ(results[e], 0) << "engine " << e;
      EXPECT_EQ(together[e], alone[e]) << "engine " << e;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, SourceFrame, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "OpenCL" : "Processor");
                         });

} // namespace
