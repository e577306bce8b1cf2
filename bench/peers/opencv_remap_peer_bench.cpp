// OpenCV on the library's per-frame job: a 1920 x 1080 rectilinear view
// (90 degrees, tilted 30 degrees from the lens axis, turned 40 degrees)
// out of a square 180-degree equidistant fisheye frame, copied through a
// precomputed table with cv::remap on one thread (nearest and bilinear,
// maps in OpenCV's fixed-point form), for planar YUV 4:2:0 and NV12 frames;
// and OpenCV's own table build for it (cv::fisheye::initUndistortRectifyMap
// straight into the fixed-point form).
#include <benchmark/benchmark.h>

#include <cmath>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {

constexpr int kOutWidth = 1920;
constexpr int kOutHeight = 1080;
constexpr double kPi = 3.14159265358979323846;

// Camera matrices of the job: the fisheye (equidistant, f = radius / (pi/2))
// and the view (90 degrees across), and the view's rotation.
struct Job {
  cv::Matx33d fisheye, view, rotation;
};

Job MakeJob(int sourceSize, int outWidth, int outHeight) {
  double radius = 0.48 * sourceSize;
  double f = radius / (kPi / 2);
  double c = sourceSize * 0.5 - 0.5;
  double fv = (outWidth * 0.5) / std::tan(45.0 * kPi / 180.0);
  Job job;
  job.fisheye = cv::Matx33d(f, 0, c, 0, f, c, 0, 0, 1);
  job.view = cv::Matx33d(fv, 0, outWidth * 0.5 - 0.5, 0, fv, outHeight * 0.5 - 0.5, 0, 0, 1);
  double t = 30.0 * kPi / 180.0, p = 40.0 * kPi / 180.0;
  cv::Matx33d tilt(1, 0, 0, 0, std::cos(t), -std::sin(t), 0, std::sin(t), std::cos(t));
  cv::Matx33d turn(std::cos(p), -std::sin(p), 0, std::sin(p), std::cos(p), 0, 0, 0, 1);
  job.rotation = (turn * tilt).t();
  return job;
}

// Fixed-point maps (CV_16SC2 + CV_16UC1) of the luma and of the chroma.
struct Maps {
  cv::Mat lumaXY, lumaFraction, chromaXY, chromaFraction;
};

Maps BuildMaps(int sourceSize) {
  Maps maps;
  Job luma = MakeJob(sourceSize, kOutWidth, kOutHeight);
  cv::fisheye::initUndistortRectifyMap(luma.fisheye, cv::Vec4d(0, 0, 0, 0), luma.rotation, luma.view,
                                       cv::Size(kOutWidth, kOutHeight), CV_16SC2, maps.lumaXY, maps.lumaFraction);
  Job chroma = MakeJob(sourceSize / 2, kOutWidth / 2, kOutHeight / 2);
  cv::fisheye::initUndistortRectifyMap(chroma.fisheye, cv::Vec4d(0, 0, 0, 0), chroma.rotation, chroma.view,
                                       cv::Size(kOutWidth / 2, kOutHeight / 2), CV_16SC2, maps.chromaXY,
                                       maps.chromaFraction);
  return maps;
}

cv::Mat Pattern(int width, int height, int type) {
  cv::Mat image(height, width, type);
  cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(255));
  return image;
}

// Arguments: source size, interpolation (0 nearest, 1 bilinear), format (0 planar, 3 NV12).
void BM_OpenCVRemap(benchmark::State& state) {
  cv::setNumThreads(1);
  const int size = static_cast<int>(state.range(0));
  const int interpolation = state.range(1) == 0 ? cv::INTER_NEAREST : cv::INTER_LINEAR;
  const bool nv12 = state.range(2) == 3;
  Maps maps = BuildMaps(size);
  cv::Mat y = Pattern(size, size, CV_8UC1);
  cv::Mat u = Pattern(size / 2, size / 2, nv12 ? CV_8UC2 : CV_8UC1);
  cv::Mat v = Pattern(size / 2, size / 2, CV_8UC1);
  cv::Mat outY(kOutHeight, kOutWidth, CV_8UC1), outU, outV;
  for (auto _ : state) {
    cv::remap(y, outY, maps.lumaXY, maps.lumaFraction, interpolation, cv::BORDER_CONSTANT);
    // The library takes chroma from the nearest 2 x 2 block whatever the luma sampling.
    cv::remap(u, outU, maps.chromaXY, maps.chromaFraction, cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar::all(128));
    if (!nv12) cv::remap(v, outV, maps.chromaXY, maps.chromaFraction, cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(128));
    benchmark::DoNotOptimize(outY.data);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_OpenCVRemap)
    ->ArgNames({"source", "bilinear", "format"})
    ->ArgsProduct({{2048, 2880}, {0, 1}, {0, 3}})
    ->Unit(benchmark::kMicrosecond);

// OpenCV's table build for the same view (luma and chroma maps).
void BM_OpenCVTableBuild(benchmark::State& state) {
  cv::setNumThreads(1);
  const int size = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Maps maps = BuildMaps(size);
    benchmark::DoNotOptimize(maps.lumaXY.data);
  }
}
BENCHMARK(BM_OpenCVTableBuild)->ArgNames({"source"})->Arg(2048)->Arg(2880)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
