// Frames through the engine with known tables: after a first frame has
// allocated the tables, the test replaces them with entries of its own,
// and the next frames (tables reused, then the copies made from them)
// must copy exactly those pixels into the places the layout gives them,
// leaving the host's source unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "support/engine_frames.h"

namespace {

// Bytes from one luma entry to the next: 3 or 4 for packed pixels of 24 or 32 bits, and 1 where
// luma has its own plane.
int SourceBpp(const ImageDesc& s) { return s.formatClass == FormatClassPacked ? s.bitsPerPixel / 8 : 1; }

// Replaces view v's tables: every third luma entry and every fourth chroma
// entry is 0 (outside the lens), the others name source pixels by a pattern.
void InjectTable(FishEyeInstance* engine, int v) {
  const SourceDesc& s = engine->Renderer().Plan().views[v].source;
  const ImageDesc& d = engine->Renderer().Plan().views[v].view;
  RemapTable& t = engine->Renderer().Table(v);
  ASSERT_NE(t.Y, nullptr) << "view " << v;
  const int bpp = SourceBpp(s);
  const int w = d.width, h = d.height;
  for (int i = 0; i < w * h; ++i) {
    const int x = i % w, y = i / w;
    const int ix = (x * 7 + y * 3 + v * 11) % s.frameWidth;
    const int iy = (y * 5 + x + v) % s.frameHeight;
    const bool outside = i % 3 == 0;
    t.Y[i] = outside ? 0 : iy * s.stride + ix * bpp;
    t.Y_x[i] = outside ? 0 : ix << 10;
    t.Y_y[i] = outside ? 0 : iy << 10;
  }
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  const int scw = (s.frameWidth + 1) / 2, sch = (s.frameHeight + 1) / 2;
  for (int k = 0; k < cw * ch; ++k) {
    const int cx = (k * 3 + v) % scw, cy = (k / cw * 2 + v) % sch;
    const int offset = s.formatClass == FormatClassNV12 ? cy * 2 * scw + 2 * cx : cy * scw + cx;
    t.UV[k] = k % 4 == 0 ? 0 : offset;
  }
}

// The view image the injected table must give: luma (or whole packed
// pixels) then chroma in the destination's layout; outside: 0 and 128.
std::vector<uint8_t> ExpectedView(const FishEyeInstance* engine, int v, const std::vector<uint8_t>& src) {
  const SourceDesc& s = engine->Renderer().Plan().views[v].source;
  const ImageDesc& d = engine->Renderer().Plan().views[v].view;
  const RemapTable& t = engine->Renderer().Table(v);
  const int bpp = SourceBpp(s);
  const size_t n = static_cast<size_t>(d.width) * d.height;
  std::vector<uint8_t> view;
  for (size_t i = 0; i < n; ++i) {
    for (int c = 0; c < bpp; ++c) view.push_back(t.Y[i] == 0 ? 0 : src[static_cast<size_t>(t.Y[i] + c)]);
  }
  if (s.formatClass == FormatClassPacked) return view;
  const size_t c = static_cast<size_t>((d.width + 1) / 2) * ((d.height + 1) / 2);
  const size_t lumaBytes = static_cast<size_t>(s.frameWidth) * s.frameHeight;
  const size_t scPlane = static_cast<size_t>((s.frameWidth + 1) / 2) * ((s.frameHeight + 1) / 2);
  std::vector<uint8_t> u(c), vv(c);
  for (size_t k = 0; k < c; ++k) {
    const size_t e = static_cast<size_t>(t.UV[k]);
    const bool outside = e == 0;
    u[k] = outside ? 128 : src[lumaBytes + e];
    vv[k] = outside ? 128 : src[lumaBytes + (s.formatClass == FormatClassNV12 ? e + 1 : scPlane + e)];
  }
  for (size_t k = 0; k < c; ++k) {
    if (d.formatClass == FormatClassNV12) {
      view.push_back(u[k]);
      view.push_back(vv[k]);
    }
  }
  if (d.formatClass != FormatClassNV12) {
    view.insert(view.end(), u.begin(), u.end());
    view.insert(view.end(), vv.begin(), vv.end());
  }
  return view;
}

struct FormatCase {
  ColorFormat format;
  bool plane1Null;
};

std::string Name(const FormatCase& c) {
  return std::to_string(c.format) + (c.plane1Null ? "/plane1 null" : "/plane1 set");
}

// Planar and NV12 frames are run with the second plane pointer both null and set. Packed pixels
// have a single plane, so one case each is enough.
const FormatCase kFormats[] = {{ColorFormatYUV420, true},  {ColorFormatYUV420, false}, {ColorFormatNV12, true},
                               {ColorFormatNV12, false},   {ColorFormatPacked24, true}, {ColorFormatPacked32, true}};

} // namespace

TEST(PipelineFrames, SingleViewCopiesThroughItsTableInEveryFormat) {
  for (const FormatCase& fc : kFormats) {
    for (int level : {0, 4, 5}) {
      EngineFrames frames;
      frames.engine->GetViewOptions()->layoutMode = LayoutSingle;
      frames.engine->SetQualityLevel(level);
      frames.SetEllipse(0.5f, 0.5f, 0.4f, 0.5f);
      SourceFrame source(64, 48, fc.format, fc.plane1Null);
      const std::vector<uint8_t> original = source.bytes;
      std::vector<uint8_t> out;
      ASSERT_EQ(frames.Run(source, 40, 30, fc.format, &out), 0);
      InjectTable(frames.engine, 0);
      // Taken before the frames: from their second frame on, a steady view's
      // frames read copies of its tables, whose own entries may be released.
      const std::vector<uint8_t> expected = ExpectedView(frames.engine, 0, original);
      // The second frame makes the copies, the third reads them alone.
      for (int frame = 2; frame <= 3; ++frame) {
        ASSERT_EQ(frames.Run(source, 40, 30, fc.format, &out), 0);
        ASSERT_EQ(frames.engine->Stats().tableBuilds[0], 1); // the injected table is read again
        // At level 5 the injected positions have no fraction: bilinear equals nearest.
        EXPECT_EQ(out, expected) << Name(fc) << " level " << level << " frame " << frame;
        EXPECT_EQ(source.bytes, original) << Name(fc) << " level " << level;
      }
    }
  }
}

TEST(PipelineFrames, QuadViewsLandInTheirQuadrants) {
  for (const FormatCase& fc : kFormats) {
    EngineFrames frames;
    frames.engine->GetViewOptions()->layoutMode = LayoutQuad;
    frames.SetEllipse(0.5f, 0.5f, 0.4f, 0.5f);
    SourceFrame source(64, 48, fc.format, fc.plane1Null);
    const std::vector<uint8_t> original = source.bytes;
    const int W = 64, H = 48, vw = 32, vh = 24;
    std::vector<uint8_t> out;
    ASSERT_EQ(frames.Run(source, W, H, fc.format, &out), 0);
    for (int v = 0; v < 4; ++v) InjectTable(frames.engine, v);
    // Taken before the frames, which may release the tables' own entries
    // once they have made the copies they read.
    std::vector<uint8_t> views[4];
    for (int v = 0; v < 4; ++v) views[v] = ExpectedView(frames.engine, v, original);
    const int bpp = BytesPerPixel(fc.format);
    // The second frame makes the copies, the third reads them alone.
    for (int frame = 2; frame <= 3; ++frame) {
      ASSERT_EQ(frames.Run(source, W, H, fc.format, &out), 0);
      EXPECT_EQ(source.bytes, original) << Name(fc);
      for (int v = 0; v < 4; ++v) {
        const std::vector<uint8_t>& view = views[v];
        const int xo = (v & 1) ? vw : 0, yo = v >= 2 ? vh : 0;
        for (int y = 0; y < vh; ++y) {
          for (int x = 0; x < vw * bpp; ++x) {
            ASSERT_EQ(out[static_cast<size_t>((yo + y) * W * bpp + xo * bpp + x)], view[static_cast<size_t>(y * vw * bpp + x)])
                << Name(fc) << " view " << v << " at " << x << "," << y;
          }
        }
        if (IsPacked(fc.format)) continue;
        // Chroma: view cell (k, r) from the view's odd rows goes to cell (xo/2 + k, yo/2 + r).
        const int cw = W / 2, ch = H / 2, vcw = vw / 2, vch = vh / 2;
        for (int r = 0; r < vch; ++r) {
          for (int k = 0; k < vcw; ++k) {
            const size_t viewU = fc.format == ColorFormatNV12 ? static_cast<size_t>(vw * vh + 2 * (r * vcw + k))
                                                              : static_cast<size_t>(vw * vh + r * vcw + k);
            const size_t viewV = fc.format == ColorFormatNV12 ? viewU + 1 : viewU + static_cast<size_t>(vcw * vch);
            const int cell = (yo / 2 + r) * cw + xo / 2 + k;
            const size_t outU = fc.format == ColorFormatNV12 ? static_cast<size_t>(W * H + 2 * cell)
                                                             : static_cast<size_t>(W * H + cell);
            const size_t outV = fc.format == ColorFormatNV12 ? outU + 1 : outU + static_cast<size_t>(cw * ch);
            ASSERT_EQ(out[outU], view[viewU]) << Name(fc) << " view " << v << " cell " << k << "," << r;
            ASSERT_EQ(out[outV], view[viewV]) << Name(fc) << " view " << v << " cell " << k << "," << r;
          }
        }
      }
    }
  }
}

TEST(PipelineFrames, DualBandsFillBothHalvesWithTheShiftedTables) {
  for (const FormatCase& fc : kFormats) {
    for (int pan : {0, 90, 135}) {
      EngineFrames frames;
      frames.engine->GetViewOptions()->layoutMode = LayoutDualPerimeter;
      frames.engine->GetViewOptions()->mountMode = MountCeiling;
      frames.SetEllipse(0.5f, 0.5f, 0.4f, 0.5f);
      SourceFrame source(64, 48, fc.format, fc.plane1Null);
      const std::vector<uint8_t> original = source.bytes;
      const int w = 64, h = 40, hh = h / 2;
      std::vector<uint8_t> out;
      ASSERT_EQ(frames.Run(source, w, h, fc.format, &out), 0);
      InjectTable(frames.engine, 0);
      InjectTable(frames.engine, 1);
      frames.engine->GetViewOptions()->pan[0] = pan;
      ASSERT_EQ(frames.Run(source, w, h, fc.format, &out), 0);
      EXPECT_EQ(source.bytes, original);
      const int s = w * pan / 180;
      const int bpp = BytesPerPixel(fc.format);
      const std::vector<uint8_t> views[2] = {ExpectedView(frames.engine, 0, original),
                                             ExpectedView(frames.engine, 1, original)};
      for (int v = 0; v < 2; ++v) {
        for (int y = 0; y < hh; ++y) {
          for (int x = 0; x < w; ++x) {
            const bool own = x <= w - s - 3;
            const int column = own ? x + s : std::min(x - (w - s - 2) + 2, w - 1);
            const std::vector<uint8_t>& from = views[own ? v : 1 - v];
            for (int c = 0; c < bpp; ++c) {
              ASSERT_EQ(out[static_cast<size_t>(((v * hh + y) * w + x) * bpp + c)],
                        from[static_cast<size_t>((y * w + column) * bpp + c)])
                  << Name(fc) << " pan " << pan << " view " << v << " at " << x << "," << y;
            }
          }
        }
      }
    }
  }
}

TEST(PipelineFrames, AnySizeStaysInsideTheSourceAndTheDestination) {
  // Every buffer is exactly its frame's size, so AddressSanitizer sees any
  // access outside; the host's source must be unchanged after each frame.
  const std::pair<int, int> sizes[] = {{1, 1}, {2, 1}, {1, 3}, {3, 3}, {5, 7}, {63, 47}, {130, 98}};
  for (ColorFormat format : {ColorFormatYUV420, ColorFormatNV12, ColorFormatPacked24, ColorFormatPacked32}) {
    for (int32_t layout : {LayoutSingle, LayoutQuad, LayoutDualPerimeter}) {
      for (int32_t mount : {MountWall, MountCeiling, MountFloor}) {
        EngineFrames frames;
        frames.engine->GetViewOptions()->layoutMode = layout;
        frames.engine->GetViewOptions()->mountMode = mount;
        frames.SetEllipse(0.5f, 0.5f, 0.45f, 0.45f);
        for (auto [sw, sh] : sizes) {
          SourceFrame source(sw, sh, format, false);
          const std::vector<uint8_t> original = source.bytes;
          for (auto [dw, dh] : sizes) {
            std::vector<uint8_t> out;
            ASSERT_EQ(frames.Run(source, dw, dh, format, &out), 0);
            ASSERT_EQ(source.bytes, original) << format << " " << sw << "x" << sh << " -> " << dw << "x" << dh;
          }
        }
      }
    }
  }
}
