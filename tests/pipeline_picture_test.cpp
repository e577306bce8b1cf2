// Whole frames of a synthetic fisheye scene through the engine with the
// real geometry: the quad layout puts each view in its quadrant, the dual
// bands fill both halves and turn with pan, pixels outside the source come
// out black with neutral chroma, and packed frames show the same picture
// as planar ones. The outputs are written to PNG for a look.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/engine_frames.h"
#include "support/png_writer.h"

namespace {

constexpr int kW = 640, kH = 480;

// The lens fills the frame's height and more: the panorama reaches rows
// beyond the frame, which must come out black.
FisheyeLens Lens() {
  FisheyeLens lens;
  lens.width = kW;
  lens.height = kH;
  lens.centerX = 319.5;
  lens.centerY = 239.5;
  lens.radius = 280.0;
  return lens;
}

struct Scene : public EngineFrames {
  FisheyeLens lens = Lens();
  Scene(int32_t layout, int32_t mount = MountCeiling) {
    engine->GetViewOptions()->layoutMode = layout;
    engine->GetViewOptions()->mountMode = mount;
    engine->SetQualityLevel(4);
    SetEllipse(0.5f, 0.5f, 280.0f / kW, 280.0f / kH);
  }
  std::vector<uint8_t> Render(ColorFormat format, int w, int h) {
    SourceFrame source(kW, kH, format, format != ColorFormatNV12, &lens);
    const std::vector<uint8_t> original = source.bytes;
    std::vector<uint8_t> out;
    EXPECT_EQ(Run(source, w, h, format, &out), 0);
    EXPECT_EQ(source.bytes, original) << "source changed";
    return out;
  }
};

void SetQuadAngles(OruFEOption* options) {
  for (int v = 0; v < 4; ++v) {
    options->tilt[v] = 45;
    options->pan[v] = 90 * v;
    options->zoom[v] = 10;
  }
}

std::vector<uint8_t> Quadrant(const std::vector<uint8_t>& frame, int w, int h, int v) {
  // Luma then planar chroma of quadrant v, in the layout of a view image.
  const int vw = w / 2, vh = h / 2, xo = (v & 1) ? vw : 0, yo = v >= 2 ? vh : 0;
  std::vector<uint8_t> view;
  for (int y = 0; y < vh; ++y) {
    for (int x = 0; x < vw; ++x) view.push_back(frame[static_cast<size_t>((yo + y) * w + xo + x)]);
  }
  for (int plane = 0; plane < 2; ++plane) {
    const size_t base = static_cast<size_t>(w * h + plane * (w / 2) * (h / 2));
    for (int y = 0; y < vh / 2; ++y) {
      for (int x = 0; x < vw / 2; ++x) view.push_back(frame[base + static_cast<size_t>((yo / 2 + y) * (w / 2) + xo / 2 + x)]);
    }
  }
  return view;
}

} // namespace

TEST(PipelinePicture, EachQuadViewEqualsTheSameViewRenderedAlone) {
  Scene quad(LayoutQuad);
  SetQuadAngles(quad.engine->GetViewOptions());
  const std::vector<uint8_t> frame = quad.Render(ColorFormatYUV420, kW, kH);
  WriteYuvPng(TestOutputDir() + "pipeline_quad.png", frame.data(), kW, kH, false);
  for (int v = 0; v < 4; ++v) {
    Scene single(LayoutSingle);
    single.engine->GetViewOptions()->tilt[0] = 45;
    single.engine->GetViewOptions()->pan[0] = 90 * v;
    single.engine->GetViewOptions()->zoom[0] = 10;
    const std::vector<uint8_t> alone = single.Render(ColorFormatYUV420, kW / 2, kH / 2);
    EXPECT_EQ(Quadrant(frame, kW, kH, v), alone) << "view " << v + 1;
  }
  // The four views look in four directions: their pictures differ.
  EXPECT_NE(Quadrant(frame, kW, kH, 0), Quadrant(frame, kW, kH, 3));
}

TEST(PipelinePicture, NV12AndPackedFramesShowThePlanarPicture) {
  for (int32_t layout : {LayoutSingle, LayoutQuad, LayoutDualPerimeter}) {
    std::vector<uint8_t> planar, nv12, packed24, packed32;
    {
      Scene s(layout);
      SetQuadAngles(s.engine->GetViewOptions());
      planar = s.Render(ColorFormatYUV420, kW, kH);
    }
    {
      Scene s(layout);
      SetQuadAngles(s.engine->GetViewOptions());
      nv12 = s.Render(ColorFormatNV12, kW, kH);
    }
    {
      Scene s(layout);
      SetQuadAngles(s.engine->GetViewOptions());
      packed24 = s.Render(ColorFormatPacked24, kW, kH);
    }
    {
      Scene s(layout);
      SetQuadAngles(s.engine->GetViewOptions());
      packed32 = s.Render(ColorFormatPacked32, kW, kH);
    }
    const std::string name = "pipeline_layout" + std::to_string(layout);
    WriteYuvPng(TestOutputDir() + name + "_planar.png", planar.data(), kW, kH, false);
    WriteYuvPng(TestOutputDir() + name + "_nv12.png", nv12.data(), kW, kH, true);
    std::vector<uint8_t> luma24(static_cast<size_t>(kW) * kH);
    for (size_t i = 0; i < luma24.size(); ++i) luma24[i] = packed24[3 * i];
    WritePng(TestOutputDir() + name + "_packed24_luma.png", luma24.data(), kW, kH, 1);
    // Same luma everywhere; same chroma between planar and NV12; the packed
    // pixels carry the luma in their first byte and 255 (or 0 outside) in the fourth.
    size_t lumaDiffers = 0, chromaDiffers = 0, alphaWrong = 0;
    const size_t n = static_cast<size_t>(kW) * kH, c = n / 4;
    for (size_t i = 0; i < n; ++i) {
      lumaDiffers += planar[i] != nv12[i] || planar[i] != packed24[3 * i] || planar[i] != packed32[4 * i];
      alphaWrong += packed32[4 * i + 3] != (packed32[4 * i] == 0 ? 0 : 255);
    }
    for (size_t k = 0; k < c; ++k) {
      chromaDiffers += planar[n + k] != nv12[n + 2 * k] || planar[n + c + k] != nv12[n + 2 * k + 1];
    }
    EXPECT_EQ(lumaDiffers, 0u) << "layout " << layout;
    EXPECT_EQ(chromaDiffers, 0u) << "layout " << layout;
    EXPECT_EQ(alphaWrong, 0u) << "layout " << layout;
  }
}

TEST(PipelinePicture, DualBandsFillBothHalvesAndPixelsOutsideAreBlack) {
  Scene dual(LayoutDualPerimeter);
  const std::vector<uint8_t> frame = dual.Render(ColorFormatYUV420, kW, kH);
  WriteYuvPng(TestOutputDir() + "pipeline_dual_pan0.png", frame.data(), kW, kH, false);
  const size_t n = static_cast<size_t>(kW) * kH;
  // Lens content (grid luma 170 and 40) in both halves.
  size_t lensUpper = 0, lensLower = 0, black = 0, blackCellsNotNeutral = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const uint8_t l = frame[static_cast<size_t>(y * kW + x)];
      if (l == 170 || l == 40) (y < kH / 2 ? lensUpper : lensLower)++;
      black += l == 0;
    }
  }
  // The scene never has luma 0: black pixels are outside the source, and
  // a chroma cell whose sampled pixel is outside is neutral.
  for (int cy = 0; cy < kH / 2; ++cy) {
    for (int cx = 0; cx < kW / 2; ++cx) {
      if (frame[static_cast<size_t>((2 * cy + 1) * kW + 2 * cx + 1)] != 0) continue;
      const size_t k = static_cast<size_t>(cy * (kW / 2) + cx);
      blackCellsNotNeutral += frame[n + k] != 128 || frame[n + n / 4 + k] != 128;
    }
  }
  EXPECT_GT(lensUpper, n / 4);
  EXPECT_GT(lensLower, n / 4);
  EXPECT_GT(black, 1000u);
  EXPECT_EQ(blackCellsNotNeutral, 0u);

  // Half a turn later the two bands have changed places, without a rebuild.
  dual.engine->GetViewOptions()->pan[0] = 180;
  const std::vector<uint8_t> turned = dual.Render(ColorFormatYUV420, kW, kH);
  WriteYuvPng(TestOutputDir() + "pipeline_dual_pan180.png", turned.data(), kW, kH, false);
  EXPECT_TRUE(std::equal(turned.begin(), turned.begin() + n / 2, frame.begin() + n / 2));
  EXPECT_TRUE(std::equal(turned.begin() + n / 2, turned.begin() + n, frame.begin()));
  EXPECT_EQ(dual.engine->Stats().tableBuilds[0], 1);
}

TEST(PipelinePicture, SingleViewAndTheWallMountedPanorama) {
  Scene single(LayoutSingle);
  single.engine->GetViewOptions()->tilt[0] = 30;
  const std::vector<uint8_t> view = single.Render(ColorFormatYUV420, kW, kH);
  WriteYuvPng(TestOutputDir() + "pipeline_single.png", view.data(), kW, kH, false);
  Scene wall(LayoutDualPerimeter, MountWall);
  const std::vector<uint8_t> panorama = wall.Render(ColorFormatYUV420, kW, kH);
  WriteYuvPng(TestOutputDir() + "pipeline_dual_wall.png", panorama.data(), kW, kH, false);
  // The centre of an untilted wall panorama looks along the lens axis.
  const SceneColour axis = SampleFisheye(Lens(), 319.5, 239.5);
  EXPECT_NEAR(panorama[static_cast<size_t>(kH / 2 * kW + kW / 2)], axis.y, 1);
}
