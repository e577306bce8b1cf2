// Frames whose planes lie apart with row strides of their own, through
// PropertyProcessPlanes, beside the same frames packed through ProcessFrame
// on a twin core: on the processor and on the installed OpenCL runtime
// (PoCL in CI), as a device that shares host memory and as one that does
// not, over the pairs of formats, the three layouts and the coarse (quality
// 1), nearest and bilinear levels. The pictures must be the same bytes, and nothing around
// the destination's rows may be written.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/frame_planes.h"
#include "support/engine_frames.h"

namespace {

constexpr uint8_t kPadding = 0x5A;

// How a frame's planes are laid out in memory: each row of plane p is
// padded by pad[p] bytes, and the planes lie in reverse order (V, U, Y)
// with gaps between them, so that any read or write that assumes packed
// rows or planes in ProcessFrame's order lands elsewhere.
struct Layout {
  int32_t pad[3];
  const char* name;
};

const Layout kPacked{{0, 0, 0}, "packed"};
const Layout kPaddedRows{{16, 8, 8}, "padded rows"};
const Layout kChromaPadded{{16, 12, 12}, "padded chroma rows"}; // only the chroma strides differ from kPaddedRows
const Layout kOddPads{{3, 5, 5}, "odd pads"};
const Layout kChromaApart{{7, 2, 9}, "U and V strides differ"};

// A frame in a Layout, its planes in one allocation filled with kPadding.
struct PlanesBuffer {
  std::vector<uint8_t> bytes;
  OruPlanes planes{};

  PlanesBuffer(int w, int h, ColorFormat format, const Layout& layout) {
    planes.width = w;
    planes.height = h;
    planes.format = format;
    const int count = PlaneCountOf(format);
    int64_t at[3] = {0, 0, 0};
    int64_t total = 64;
    for (int p = count - 1; p >= 0; --p) {
      planes.stride[p] = static_cast<int32_t>(PlaneRowBytes(format, w, p) + layout.pad[p]);
      at[p] = total;
      total += PlaneSpan(planes, p) + 32; // a gap after each plane
    }
    bytes.assign(static_cast<size_t>(total), kPadding);
    for (int p = 0; p < count; ++p) planes.data[p] = bytes.data() + at[p];
  }

  // The frame's rows, packed as ProcessFrame lays them out.
  std::vector<uint8_t> Packed() const {
    std::vector<uint8_t> out(FrameSize(planes.width, planes.height, static_cast<ColorFormat>(planes.format)));
    CopyPlanes(planes, ContiguousPlanes(planes.width, planes.height, planes.format, out.data(), nullptr));
    return out;
  }

  // Bytes outside every plane's rows that no longer hold kPadding.
  size_t PaddingWritten() const {
    std::vector<bool> inRows(bytes.size(), false);
    for (int p = 0; p < PlaneCountOf(planes.format); ++p) {
      const int64_t row = PlaneRowBytes(planes.format, planes.width, p);
      const int64_t first = planes.data[p] - bytes.data();
      for (int64_t y = 0; y < PlaneRows(planes.format, planes.height, p); ++y) {
        for (int64_t x = 0; x < row; ++x) inRows[static_cast<size_t>(first + y * planes.stride[p] + x)] = true;
      }
    }
    size_t written = 0;
    for (size_t i = 0; i < bytes.size(); ++i) written += !inRows[i] && bytes[i] != kPadding;
    return written;
  }
};

PlanesBuffer SourceIn(const std::vector<uint8_t>& packed, int w, int h, ColorFormat format, const Layout& layout) {
  PlanesBuffer buffer(w, h, format, layout);
  std::vector<uint8_t> copy = packed;
  CopyPlanes(ContiguousPlanes(w, h, format, copy.data(), nullptr), buffer.planes);
  return buffer;
}

struct FormatPair {
  ColorFormat source;
  ColorFormat destination;
};

const FormatPair kPairs[] = {
    {ColorFormatYUV420, ColorFormatYUV420}, {ColorFormatNV12, ColorFormatNV12},
    {ColorFormatYUV420, ColorFormatNV12},   {ColorFormatNV12, ColorFormatYUV420},
    {ColorFormatPacked24, ColorFormatPacked24}, {ColorFormatPacked32, ColorFormatPacked32},
};

struct LayoutCase {
  LayoutMode layout;
  MountMode mount;
  const char* name;
  int outWidth, outHeight; // odd sizes round the chroma up; quadrants that tile the frame are written in place
};

const LayoutCase kLayouts[] = {
    {LayoutSingle, MountCeiling, "single", 68, 52},        // sides of multiples of 4: quality 1 in blocks
    {LayoutQuad, MountCeiling, "quad", 72, 56},            // quadrants of 36 x 28
    {LayoutSingle, MountWall, "single of odd sides", 69, 51},
    {LayoutQuad, MountFloor, "quad of odd views", 70, 50},
    {LayoutDualPerimeter, MountCeiling, "dual", 70, 50},
    {LayoutDualPerimeter, MountWall, "dual wall", 69, 51},
};

// The same settings on a core and its twin.
void Configure(OruFishEyeCore& core, const LayoutCase& layout, uint32_t quality) {
  core.SetLayoutMode(layout.layout);
  core.SetMountMode(layout.mount);
  core.SetQualityLevel(quality);
  if (layout.layout == LayoutQuad) {
    for (int v = 1; v <= 4; ++v) core.SetViewAngles(30.0f * static_cast<float>(v), -35.0f, 10.0f, v);
  } else if (layout.layout == LayoutSingle) {
    core.SetViewAngles(40.0f, -30.0f, 5.0f, 1);
  } else {
    core.SetViewAngles(20.0f, 0.0f, 0.0f, 1);
  }
}

int32_t ProcessPlanes(OruFishEyeCore& core, const OruPlanes& source, const OruPlanes& destination) {
  OruPlanesFrame frame{};
  frame.header.size = sizeof frame;
  frame.source = source;
  frame.destination = destination;
  const int32_t id = PropertyProcessPlanes;
  core.SetProperty(&id, &frame);
  return frame.header.result;
}

// mode 0: processor; 1: OpenCL, host-shared memory; 2: OpenCL as a device
// with memory of its own (the source copied up).
struct Twins {
  explicit Twins(int mode) : packed(mode != 0), strided(mode != 0) {
    for (EngineFrames* frames : {&packed, &strided}) {
      frames->engine->DeviceBackend().ignoreHostUnifiedMemory = mode == 2;
      frames->SetEllipse(0.5f, 0.5f, 44.0f / 129.0f, 44.0f / 97.0f);
    }
  }
  EngineFrames packed;
  EngineFrames strided;
};

class StridedFrames : public ::testing::TestWithParam<int> {};

TEST_P(StridedFrames, GiveThePackedFramesBytes) {
  const int mode = GetParam();
  Twins twins(mode);
  // Odd sizes: chroma rows and columns round up.
  FisheyeLens lens = SmallLens();
  lens.width = 129;
  lens.height = 97;
  for (uint32_t quality : {1u, 4u, 5u}) {
    for (const LayoutCase& layout : kLayouts) {
      const int outWidth = layout.outWidth, outHeight = layout.outHeight;
      Configure(twins.packed.core, layout, quality);
      Configure(twins.strided.core, layout, quality);
      for (const FormatPair& pair : kPairs) {
        const std::vector<uint8_t> source = MakeFisheyeFrame(lens, SyntheticOf(pair.source));
        FrameDesc desc{lens.width, lens.height, pair.source, const_cast<uint8_t*>(source.data()), nullptr};
        // A frame in each source layout in turn, each new set of strides
        // after another, and last the packed frame through ProcessFrame on
        // the core that had the strided ones.
        const Layout* sequence[] = {&kPaddedRows, &kChromaPadded, &kOddPads, &kPacked, &kChromaApart};
        for (const Layout* sourceLayout : sequence) {
          for (const Layout* destinationLayout : {&kOddPads, &kPacked}) {
            const std::string label = std::string(layout.name) + " quality " + std::to_string(quality) + " " +
                                      std::to_string(pair.source) + "->" + std::to_string(pair.destination) +
                                      ", source " + sourceLayout->name + ", destination " + destinationLayout->name;
            std::vector<uint8_t> expected(FrameSize(outWidth, outHeight, pair.destination), 0xA5);
            ASSERT_EQ(twins.packed.core.ProcessFrame(&desc, outWidth, outHeight, pair.destination, expected.data(), 0),
                      0)
                << label;
            const PlanesBuffer in = SourceIn(source, lens.width, lens.height, pair.source, *sourceLayout);
            const std::vector<uint8_t> inBefore = in.bytes;
            PlanesBuffer out(outWidth, outHeight, pair.destination, *destinationLayout);
            ASSERT_EQ(ProcessPlanes(twins.strided.core, in.planes, out.planes), 1) << label;
            EXPECT_EQ(out.Packed(), expected) << label;
            EXPECT_EQ(out.PaddingWritten(), 0u) << label;
            EXPECT_EQ(in.bytes, inBefore) << label << ": the source was written";
          }
        }
        std::vector<uint8_t> again(FrameSize(outWidth, outHeight, pair.destination), 0xA5);
        std::vector<uint8_t> reference(again.size(), 0xA5);
        ASSERT_EQ(twins.strided.core.ProcessFrame(&desc, outWidth, outHeight, pair.destination, again.data(), 0), 0);
        ASSERT_EQ(twins.packed.core.ProcessFrame(&desc, outWidth, outHeight, pair.destination, reference.data(), 0),
                  0);
        EXPECT_EQ(again, reference) << layout.name << " " << pair.source << ": packed after strided frames";
      }
    }
  }
  if (mode != 0) {
    EXPECT_TRUE(twins.strided.engine->DeviceBackend().enabled);
    EXPECT_TRUE(twins.packed.engine->DeviceBackend().enabled);
    EXPECT_EQ(twins.strided.engine->DeviceBackend().state.hostUnified, twins.packed.engine->DeviceBackend().state.hostUnified);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, StridedFrames, ::testing::Values(0, 1, 2), [](const auto& info) {
  return std::string(info.param == 0 ? "Processor" : info.param == 1 ? "OpenCLSharedMemory" : "OpenCLOwnMemory");
});

} // namespace
