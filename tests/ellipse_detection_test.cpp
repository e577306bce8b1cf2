// Automatic detection of the lens circle: the filters, the circle search
// against a literal reference, whole frames, and the engine's first frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "lens/ellipse_detection.h"
#include "lens/lens_detection.h"
#include "core/oru_fisheye_core.h"
#include "engine/fish_eye_instance.h"
#include "lens/lens_finder.h"
#include "support/engine_frames.h"
#include "support/png_writer.h"
#include "support/synthetic_fisheye.h"
#include "support/temp_dir.h"

namespace {

// A planar YUV 4:2:0 frame: a uniform disc of luma 200 on a surround of 10.
std::vector<uint8_t> DiscFrame(int width, int height, double cx, double cy, double radius) {
  // Each chroma side is rounded up, so an odd width such as 2399 still gets 1200 chroma columns.
  // 128 is neutral chroma.
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height + 2 * ((width + 1) / 2) * ((height + 1) / 2), 128);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double dx = x - cx, dy = y - cy;
      frame[static_cast<size_t>(y) * width + x] = dx * dx + dy * dy <= radius * radius ? 200 : 10;
    }
  }
  return frame;
}

CalibrationEllipse Detect(std::vector<uint8_t>& frame, int width, int height) {
  FrameDesc desc{width, height, ColorFormatYUV420, frame.data(), nullptr};
  // The nines are a value no test expects, so a field that detection leaves unwritten makes the
  // comparison fail.
  CalibrationEllipse out{9, 9, 9, 9, 9};
  DetectEllipse(&desc, &out);
  return out;
}

// FindLensCircle the plain way: every qualifying searched point
// against every searched point, in search order.
LensCircle ReferenceFindLensCircle(const std::vector<uint8_t>& edges, int w, int h) {
  // A twentieth of the height is left out at the top and bottom. For h = 48, top is 2 and bottom
  // 45, so rows 2, 4, up to 44 are searched.
  int top = h / 20, bottom = h - top - 1;
  int larger = std::max(w, h);
  unsigned rmin = larger / 4, rmax = larger / 2;
  auto qualifies = [&](int x, int y) {
    // The distance is cut to a whole number before both strict comparisons. With a larger side of
    // 64 the limits are 16 and 32, so a point 16.9 away becomes 16 and is rejected, while one 31.9
    // away becomes 31 and is kept.
    unsigned d = static_cast<unsigned>(std::sqrt(static_cast<float>((x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2))));
    return edges[static_cast<size_t>(y) * w + x] == 255 && rmin < d && d < rmax;
  };
  // These starting values are also the answer when no pair is found: the division by 2 * count
  // turns w / 2 into a quarter of the width, for example 64 to 32 to 16, with radius 0.
  unsigned best = 0, count = 1, sumX = w / 2, sumY = h / 2;
  for (int y1 = top; y1 < bottom; y1 += 2) {
    for (int x1 = 1; x1 <= w - 2; x1 += 2) {
      if (!qualifies(x1, y1)) continue;
      // The inner loops start again from the top, so each pair is met in both orders. That doubles
      // the sums and the count together and leaves the average centre unchanged.
      for (int y2 = top; y2 < bottom; y2 += 2) {
        for (int x2 = 1; x2 <= w - 2; x2 += 2) {
          // Partners differ by at least 2 in both directions, so d is at least 2 and cannot tie
          // with the initial best of 0.
          if (y2 == y1 || x2 == x1 || !qualifies(x2, y2)) continue;
          unsigned d = static_cast<unsigned>(
              std::sqrt(static_cast<float>((x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2))));
          // A longer distance discards everything gathered so far, whereas an equal one is added
          // to the average below. Distances of w or more are ignored, even when they exceed best.
          if (d > best && d < static_cast<unsigned>(w)) {
            best = d;
            sumX = x1 + x2;
            sumY = y1 + y2;
            count = 1;
          } else if (d == best) {
            ++count;
            sumX += x1 + x2;
            sumY += y1 + y2;
          }
        }
      }
    }
  }
  LensCircle c;
  // Each pair adds two x values, hence the factor 2. The division drops the fraction, and
  // FindLensCircle must round the same way to match.
  c.centerX = sumX / (2 * count);
  c.centerY = sumY / (2 * count);
  c.radius = best * 0.5f;
  return c;
}

TEST(LensCircleSearch, AgreesWithTheLiteralSearch) {
  std::mt19937 random(5);
  // Odd sides, a portrait frame and a square one exercise the halving, the step of 2 and the
  // choice of the larger side.
  const int sizes[][2] = {{64, 48}, {61, 47}, {48, 64}, {33, 33}, {120, 90}};
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    for (int trial = 0; trial < 6; ++trial) {
      std::vector<uint8_t> edges(static_cast<size_t>(w) * h, 0);
      // Sparse random points, plus a ring so that ties at the largest distance occur.
      std::bernoulli_distribution dot(trial < 3 ? 0.05 : 0.3);
      for (auto& e : edges) e = dot(random) ? 255 : 0;
      // For 64 x 48 the ring radius grows from 14.4 to 21.6 over the trials, while points count at
      // distances 17 to 31. The first ring thus falls short of the accepted band and the last lies
      // inside it.
      double r = std::min(w, h) * (0.3 + 0.03 * trial);
      for (int a = 0; a < 720; ++a) {
        // The ring is centred one column right of w / 2, so its centre differs from that of the
        // distance test. The 720 steps are half degrees.
        int x = static_cast<int>(w / 2 + 1 + r * std::cos(a * M_PI / 360));
        int y = static_cast<int>(h / 2 + r * std::sin(a * M_PI / 360));
        if (x >= 0 && x < w && y >= 0 && y < h) edges[static_cast<size_t>(y) * w + x] = 255;
      }
      LensCircle expected = ReferenceFindLensCircle(edges, w, h);
      LensCircle found = FindLensCircle(edges.data(), w, h);
      EXPECT_EQ(found.centerX, expected.centerX) << w << "x" << h << " trial " << trial;
      EXPECT_EQ(found.centerY, expected.centerY) << w << "x" << h << " trial " << trial;
      EXPECT_EQ(found.radius, expected.radius) << w << "x" << h << " trial " << trial;
    }
  }
}

TEST(LensCircleSearch, PointsInOneRowOrColumnAreNeverPaired) {
  // Searched rows are even, searched columns odd; all points lie in the ring.
  const int w = 64, h = 48;
  // Both points of the row pair are 23 from the centre (32, 24), and those of the column pair
  // about 20, within the limits of 16 and 32. Only the shared row or column can keep them from
  // being paired.
  const int sameRow[][2] = {{9, 24}, {55, 24}};
  const int sameColumn[][2] = {{33, 4}, {33, 44}};
  for (const auto* pair : {sameRow, sameColumn}) {
    std::vector<uint8_t> edges(w * h, 0);
    for (int k = 0; k < 2; ++k) edges[pair[k][1] * w + pair[k][0]] = 255;
    LensCircle found = FindLensCircle(edges.data(), w, h);
    EXPECT_EQ(found.radius, 0.0f);
    // With no pair the centre falls back to a quarter of each side: 64 / 4 = 16 and 48 / 4 = 12.
    EXPECT_EQ(found.centerX, 16u);
    EXPECT_EQ(found.centerY, 12u);
  }
  std::vector<uint8_t> edges(w * h, 0);
  // The third point, (31, 44), shares a row with (33, 44) but neither row nor column with (33, 4).
  // That leaves one valid pair, whose midpoint is (32, 24).
  edges[4 * w + 33] = edges[44 * w + 33] = edges[44 * w + 31] = 255;
  LensCircle found = FindLensCircle(edges.data(), w, h);
  EXPECT_EQ(found.radius, 20.0f); // trunc(sqrt(2 * 2 + 40 * 40)) / 2
  EXPECT_EQ(found.centerX, 32u);
  EXPECT_EQ(found.centerY, 24u);
}

TEST(LensFilters, MedianGaussianAndEdges) {
  std::mt19937 random(7);
  const int w = 13, h = 9;
  std::vector<uint8_t> in(w * h), median(w * h);
  for (auto& v : in) v = static_cast<uint8_t>(random() & 255);
  MedianFilter3x3(in.data(), w, h, median.data());
  for (int y = 1; y < h - 1; ++y) {
    for (int x = 1; x < w - 1; ++x) {
      std::vector<uint8_t> n;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) n.push_back(in[(y + dy) * w + x + dx]);
      // Index 4 of nine sorted values is the median; nth_element puts it there without sorting the
      // rest.
      std::nth_element(n.begin(), n.begin() + 4, n.end());
      ASSERT_EQ(median[y * w + x], n[4]) << x << "," << y;
    }
  }
  // Border: columns from their inner neighbours, then rows; corners diagonal.
  EXPECT_EQ(median[3 * w + 0], median[3 * w + 1]);
  EXPECT_EQ(median[3 * w + w - 1], median[3 * w + w - 2]);
  EXPECT_EQ(median[0 * w + 5], median[1 * w + 5]);
  EXPECT_EQ(median[(h - 1) * w + 5], median[(h - 2) * w + 5]);
  // Filling columns first and rows afterwards carries the value at (1, 1) to (0, 1) and then to
  // (0, 0).
  EXPECT_EQ(median[0], median[w + 1]);
  EXPECT_EQ(median[(h - 1) * w + w - 1], median[(h - 2) * w + w - 2]);

  float weights[9];
  GaussianWeights3x3(weights);
  EXPECT_NEAR(weights[4], 0.957f, 0.001f);
  EXPECT_NEAR(weights[1], 0.011f, 0.0005f);
  EXPECT_NEAR(weights[0], 0.0001f, 0.00005f);
  EXPECT_EQ(weights[1], weights[3]);
  EXPECT_EQ(weights[0], weights[8]);

  // One bright sample on a dark picture: smoothing keeps most of it; the
  // Laplacian marks the sample, not its neighbours, and never the border.
  std::vector<uint8_t> spot(7 * 7, 10), smoothed(7 * 7), edges(7 * 7);
  spot[3 * 7 + 3] = 200;
  // The bright corner would show up in the result if the border were smoothed or marked as an
  // edge.
  spot[0] = 255;
  GaussianFilter3x3(spot.data(), 7, 7, smoothed.data());
  EXPECT_EQ(smoothed[0], 255); // border kept
  // All eight neighbours are 10, so they share the remaining weight: with 0.957 in the middle the
  // sum is 191.4 + 0.43, cut to 191. The direct neighbours rise only to about 12.
  EXPECT_EQ(smoothed[3 * 7 + 3], static_cast<uint8_t>(static_cast<int>(200 * weights[4] + 10 * (1 - weights[4]))));
  LaplacianEdges(smoothed.data(), 7, 7, edges.data());
  for (int k = 0; k < 49; ++k) EXPECT_EQ(edges[k], k == 3 * 7 + 3 ? 255 : 0) << k;
}

TEST(EllipseDetection, FindsTheDisc) {
  // Reduced by 4, the frame is 160 x 120 and the radius 55, between the limits 40 and 80. The
  // disc's top, at reduced row 4, lies above the first searched row, 6, so the diameter has to
  // come from other rim points.
  std::vector<uint8_t> frame = DiscFrame(640, 480, 330, 236, 220);
  WritePng(TestOutputDir() + "detection_disc.png", frame.data(), 640, 480, 1);
  CalibrationEllipse e = Detect(frame, 640, 480);
  const float step = 4.0f; // one reduced pixel
  EXPECT_NEAR(e.centerX * 640, 330, step);
  EXPECT_NEAR(e.centerY * 480, 236, step);
  EXPECT_NEAR(e.horizontalRadius * 640, 220, step);
  EXPECT_NEAR(e.verticalRadius * 480, 220, step);
  // The radii are fractions of different sides but stand for one pixel radius, so scaling each
  // back must give the same number.
  EXPECT_EQ(e.horizontalRadius * 640, e.verticalRadius * 480);
  EXPECT_EQ(e.rotateAngle, 0.0f);
}

TEST(EllipseDetection, BlackFramesAreRefusedAndSmallDiscsFound) {
  // A frame without a lens reads all zeros; a disc of radius 120 (a small
  // lens, off the frame's centre) is a lens.
  struct Case {
    int width, height;
    double radius; // 0: black frame
  } cases[] = {{640, 480, 120}, {640, 480, 0}, {1920, 1080, 0}, {2399, 1200, 0}, {2400, 1200, 0}};
  for (const Case& c : cases) {
    std::vector<uint8_t> frame = c.radius > 0 ? DiscFrame(c.width, c.height, 330, 236, c.radius)
                                              : DiscFrame(c.width, c.height, 0, 0, -1);
    CalibrationEllipse e = Detect(frame, c.width, c.height);
    if (c.radius > 0) {
      EXPECT_NEAR(e.centerX * c.width, 330, 1.0);
      EXPECT_NEAR(e.centerY * c.height, 236, 1.0);
      EXPECT_NEAR(e.horizontalRadius * c.width, c.radius, 1.0);
      EXPECT_NEAR(e.verticalRadius * c.height, c.radius, 1.0);
    } else {
      const std::vector<float> got{e.centerX, e.centerY, e.horizontalRadius, e.verticalRadius, e.rotateAngle};
      EXPECT_EQ(got, std::vector<float>(5, 0.0f)) << c.width << "x" << c.height;
    }
  }
  EXPECT_EQ(ReductionFactor(1920), 4);
  EXPECT_EQ(ReductionFactor(2399), 4);
  EXPECT_EQ(ReductionFactor(2400), 8);
  EXPECT_EQ(LensReductionFactor(1920, 1080), 4);
  EXPECT_EQ(LensReductionFactor(1080, 1921), 5);
  EXPECT_EQ(LensReductionFactor(2880, 2880), 6);
  EXPECT_EQ(LensReductionFactor(64, 48), 1);
}

TEST(EllipseDetection, TinyAndEmptyFramesReadNothingOutside) {
  struct Case {
    int width, height;
    bool detected; // the frame has samples to look at
  } cases[] = {{1, 1, true}, {11, 480, true}, {640, 11, true}, {12, 12, true}, {7, 7, true},
               {0, 480, false}, {640, 0, false}, {-8, 16, false}, {16, -8, false}};
  // The detection reads the luma plane of YUV frames and every pixel of
  // packed ones.
  const std::pair<ColorFormat, int> formats[] = {{ColorFormatYUV420, 1}, {ColorFormatPacked24, 3},
                                                 {ColorFormatPacked32, 4}};
  for (auto [format, bytesPerPixel] : formats) {
    for (const Case& c : cases) {
      // Exactly the bytes read, so that a read beyond them is caught.
      std::vector<uint8_t> plane(
          static_cast<size_t>(std::max(c.width, 0)) * std::max(c.height, 0) * bytesPerPixel + 1, 200);
      plane.pop_back();
      FrameDesc desc{c.width, c.height, format, plane.empty() ? nullptr : plane.data(), nullptr};
      std::vector<uint8_t> dummy(1);
      if (desc.plane0 == nullptr) desc.plane0 = dummy.data();
      CalibrationEllipse out{9, 9, 9, 9, 9};
      DetectEllipse(&desc, &out);
      // Uniform frames hold no lens: all zeros, sampled or not.
      const std::vector<float> got{out.centerX, out.centerY, out.horizontalRadius, out.verticalRadius,
                                   out.rotateAngle};
      EXPECT_EQ(got, std::vector<float>(5, 0.0f)) << c.width << "x" << c.height;
      EXPECT_EQ(DetectLensEllipse(desc).sampled, c.detected) << c.width << "x" << c.height;

      ScopedTempDir dir;
      FishEyeInstance engine;
      testing::internal::CaptureStderr();
      engine.AutoDetectEllipse(&desc);
      testing::internal::GetCapturedStderr();
      EXPECT_FALSE(engine.Settings().EllipseSet()) << c.width << "x" << c.height;
    }
  }
  FrameDesc noPlane{64, 48, ColorFormatYUV420, nullptr, nullptr};
  CalibrationEllipse out{9, 9, 9, 9, 9};
  DetectEllipse(&noPlane, &out);
  EXPECT_EQ(out.centerX, 0.0f);
}

TEST(EllipseDetection, PackedFramesOfAGreyPictureGiveThePlanarEllipse) {
  // Grey pixels in every byte order and with any fourth byte: one value per
  // pixel, the grey, whatever the pixel size. The disc is off centre and the
  // two sizes reduce by 4 and by 8.
  struct Case {
    int width, height;
    double cx, cy, radius;
  } cases[] = {{640, 480, 330, 236, 220}, {2400, 1800, 1190, 890, 800}};
  for (const Case& c : cases) {
    std::vector<uint8_t> planar = DiscFrame(c.width, c.height, c.cx, c.cy, c.radius);
    const CalibrationEllipse expected = Detect(planar, c.width, c.height);
    // Without this check the comparisons below would also pass if both formats found no circle.
    // The tolerance of 8 is one reduced pixel at the coarser factor.
    ASSERT_NEAR(expected.horizontalRadius * c.width, c.radius, 8) << c.width;
    const size_t n = static_cast<size_t>(c.width) * c.height;
    for (int bytesPerPixel : {3, 4}) {
      for (uint8_t fourth : {uint8_t{255}, uint8_t{0}}) {
        std::vector<uint8_t> packed(n * bytesPerPixel, fourth);
        // Only the first three bytes of each pixel are overwritten, so a 4-byte pixel keeps the
        // fill value in its last.
        for (size_t i = 0; i < n; ++i) std::fill_n(packed.begin() + i * bytesPerPixel, 3, planar[i]);
        FrameDesc desc{c.width, c.height, bytesPerPixel == 3 ? ColorFormatPacked24 : ColorFormatPacked32,
                       packed.data(), nullptr};
        CalibrationEllipse out{9, 9, 9, 9, 9};
        DetectEllipse(&desc, &out);
        const std::vector<float> got{out.centerX, out.centerY, out.horizontalRadius, out.verticalRadius,
                                     out.rotateAngle};
        EXPECT_EQ(got, (std::vector<float>{expected.centerX, expected.centerY, expected.horizontalRadius,
                                           expected.verticalRadius, 0.0f}))
            << c.width << "x" << c.height << ", " << bytesPerPixel << " bytes per pixel, fourth byte "
            << int{fourth};
        // A 3-byte pixel has no fourth byte, so a second round would repeat the same picture.
        if (bytesPerPixel == 3) break;
      }
    }
  }
  // A colour pixel gives the mean of its three colour bytes.
  const uint8_t pixels[] = {30, 60, 91, 7, 255, 0, 1, 99};
  uint8_t reduced[2] = {0, 0};
  ReducePackedPlane(pixels, 2, 4, 1, 2, 1, reduced);
  EXPECT_EQ(reduced[0], 60);
  EXPECT_EQ(reduced[1], 85);
}

TEST(EllipseDetection, EngineStoresWhatTheHostDetectionReturns) {
  ScopedTempDir dir;
  std::vector<uint8_t> frame = DiscFrame(640, 480, 330, 236, 220);
  FrameDesc desc{640, 480, ColorFormatYUV420, frame.data(), nullptr};

  OruFishEyeCore withoutEngine;
  CalibrationEllipse host{9, 9, 9, 9, 9};
  withoutEngine.DetectEllipse(&desc, &host);

  FishEyeInstance engine;
  EngineSettings& settings = engine.Settings();
  // Limits measured on a single view before the lens is found.
  DescribeCentredFisheyeViews(&engine, 64, 48, 64, 48);
  engine.GetViewOptions()->layoutMode = LayoutSingle;
  settings.ApplyPendingOptions(640, 480);
  engine.RefreshNavigationLimits();
  ASSERT_FALSE(settings.NavigationLimitsDue());
  testing::internal::CaptureStderr();
  engine.AutoDetectEllipse(&desc);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[OruFishEye] Calibration parameters from auto detection\n");
  float stored[5];
  engine.GetCalibrationEllipse(stored);
  EXPECT_EQ(std::vector<float>(stored, stored + 5),
            (std::vector<float>{host.centerX, host.centerY, host.horizontalRadius, host.verticalRadius, 0.0f}));
  EXPECT_TRUE(settings.EllipseSet());
  EXPECT_TRUE(settings.NavigationLimitsDue());
  const EllipsePixels& pixels = settings.EllipseInPixels();
  EXPECT_EQ(pixels.centerX, static_cast<int32_t>(host.centerX * 640));
  EXPECT_EQ(pixels.centerY, static_cast<int32_t>(host.centerY * 480));
  EXPECT_FLOAT_EQ(pixels.radiusX, host.horizontalRadius * 640);
  EXPECT_NEAR(pixels.radiusX, 220, 4);
  EXPECT_EQ(settings.EllipseBoxInPixels().left, static_cast<int32_t>(pixels.centerX - pixels.radiusX));
  EXPECT_EQ(settings.EllipseBoxInPixels().bottom, static_cast<int32_t>(pixels.centerY + pixels.radiusY));
  // Views built before the lens was found (on frames without one) are built again.
  EXPECT_TRUE(settings.ApplyPendingOptions(640, 480).ellipse);
}

// A camera that sends black frames on connect: every black frame is
// passed over at once, and the first frame with a lens is detected and
// comes out as it does for a stream that starts with it.
TEST(EllipseDetection, BlackFirstFramesThenTheLensFromItsFirstFrame) {
  ScopedTempDir dir;
  FisheyeLens lens;
  lens.centerX = 330;
  lens.centerY = 236;
  const std::vector<uint8_t> lensFrame = MakeFisheyeFrame(lens, SyntheticFormat::YUV420);
  const std::vector<uint8_t> black = DiscFrame(640, 480, 0, 0, -1);
  FrameDesc lensDesc{640, 480, ColorFormatYUV420, const_cast<uint8_t*>(lensFrame.data()), nullptr};
  FrameDesc blackDesc{640, 480, ColorFormatYUV420, const_cast<uint8_t*>(black.data()), nullptr};
  const uint32_t outW = 320, outH = 240;
  std::vector<uint8_t> out(outW * outH * 3 / 2), expected(out.size());

  OruFishEyeCore first;
  ASSERT_EQ(first.CreateInstance(), 0);
  testing::internal::CaptureStderr();
  ASSERT_EQ(first.ProcessFrame(&lensDesc, outW, outH, ColorFormatYUV420, expected.data(), 0), 0);
  testing::internal::GetCapturedStderr();

  OruFishEyeCore core;
  ASSERT_EQ(core.CreateInstance(), 0);
  std::string log;
  for (int k = 0; k < 25; ++k) {
    testing::internal::CaptureStderr();
    ASSERT_EQ(core.ProcessFrame(&blackDesc, outW, outH, ColorFormatYUV420, out.data(), 0), 0);
    log += testing::internal::GetCapturedStderr();
    ASSERT_FALSE(core.Instance()->Settings().EllipseSet()) << "frame " << k;
  }
  EXPECT_EQ(log.find("Calibration parameters from auto detection"), std::string::npos) << log;
  EXPECT_EQ(core.Instance()->Settings().DetectionWait(), 0); // black frames cost no wait
  testing::internal::CaptureStderr();
  ASSERT_EQ(core.ProcessFrame(&lensDesc, outW, outH, ColorFormatYUV420, out.data(), 0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[OruFishEye] Calibration parameters from auto detection\n");
  EXPECT_TRUE(core.Instance()->Settings().EllipseSet());
  OruLensStatus status{};
  status.header.size = sizeof status;
  const int32_t statusId = PropertyLensStatus;
  core.GetProperty(&statusId, &status);
  ASSERT_EQ(status.header.result, 1);
  EXPECT_EQ(status.source, LensSourceDetection);
  EXPECT_GE(status.confidence, 0.5f);
  EXPECT_EQ(out, expected);
  EXPECT_GT(*std::max_element(out.begin(), out.begin() + outW * outH), 100); // the lens, not black views
  float e[5];
  core.GetCalibrationEllipse(e);
  EXPECT_NEAR(e[0] * 640, 330, 2.0);
  EXPECT_NEAR(e[2] * 640, 220, 2.0);
  WritePng(TestOutputDir() + "detection_after_black_frames.png", out.data(), outW, outH, 1);
}

// A stream without a lens: the detection is tried again with growing
// waits (1, 2, 4, ... frames up to kMaxDetectionWait), logs its failure
// once, and a lens that appears later is taken up within that wait.
TEST(EllipseDetection, FramesWithoutALensAreRetriedLessAndLessOften) {
  ScopedTempDir dir;
  FishEyeInstance engine;
  // Textured all over, as an ordinary camera's picture is.
  std::vector<uint8_t> scene(640 * 480 * 3 / 2, 128);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) scene[y * 640 + x] = static_cast<uint8_t>(60 + ((x / 16 + y / 16) % 2) * 120);
  FrameDesc sceneDesc{640, 480, ColorFormatYUV420, scene.data(), nullptr};
  std::vector<int> attempts;
  std::string log;
  for (int frame = 0; frame < 60; ++frame) {
    const int32_t before = engine.Settings().DetectionWait();
    testing::internal::CaptureStderr();
    engine.AutoDetectEllipse(&sceneDesc);
    log += testing::internal::GetCapturedStderr();
    ASSERT_FALSE(engine.Settings().EllipseSet());
    if (before == 0) attempts.push_back(frame);
  }
  EXPECT_EQ(attempts, (std::vector<int>{0, 2, 5, 10, 19, 36, 53}));
  EXPECT_EQ(log, "[OruFishEye] No lens found in the frame, trying again on later frames\n");
  OruLensStatus status{};
  engine.DescribeLensStatus(&status);
  EXPECT_EQ(status.source, LensSourceNone);

  FisheyeLens lens;
  const std::vector<uint8_t> lensFrame = MakeFisheyeFrame(lens, SyntheticFormat::YUV420);
  FrameDesc lensDesc{640, 480, ColorFormatYUV420, const_cast<uint8_t*>(lensFrame.data()), nullptr};
  int frames = 0;
  testing::internal::CaptureStderr();
  while (!engine.Settings().EllipseSet() && frames <= kMaxDetectionWait) {
    engine.AutoDetectEllipse(&lensDesc);
    ++frames;
  }
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(engine.Settings().EllipseSet());
  EXPECT_EQ(frames, 53 + kMaxDetectionWait + 1 - 60 + 1);
  engine.DescribeLensStatus(&status);
  EXPECT_EQ(status.source, LensSourceDetection);
}

} // namespace
