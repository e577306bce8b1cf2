// The kernels on the installed runtime (PoCL): each is built with the
// fixed options and run on small buffers, and its output compared with a
// plain processor version of its per-item rule. Buffers that a kernel must
// not read or write past carry a tail of sentinel bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/log_message.h"
#include "engine/fish_eye_instance.h"
#include "gpu/device_placement.h"
#include "gpu/opencl_backend.h"
#include "gpu/opencl_state.h"
#include "remap/layout_compose.h"
#include "geometry/remap_table.h"
#include "geometry/transform_chain.h"
#include "gpu/kernel_sources.h"
#include "gpu/opencl_wrapper.h"
#include "gpu/remap_launch.h"
#include "support/png_writer.h"
#include "support/synthetic_fisheye.h"
#include "support/temp_dir.h"

namespace {

int Half(int n) { return (n + 1) / 2; }

// One device of the runtime with a context and a queue, and helpers that
// move host vectors in and out of buffers and launch kernels.
class KernelRunner {
public:
  KernelRunner() {
    if (!cl.IsLoaded()) return;
    std::vector<cl_platform_id> platforms;
    cl_uint count = 0;
    if (cl.GetPlatformList(&platforms, &count) != CL_SUCCESS) return;
    std::vector<cl_device_id> devices;
    if (cl.GetDeviceList(platforms[0], 0xFFFFFFFFu, &devices, &count) != CL_SUCCESS) return;
    device = devices[0];
    const cl_context_properties properties[] = {CL_CONTEXT_PLATFORM,
                                                reinterpret_cast<cl_context_properties>(platforms[0]), 0};
    cl_int status = CL_SUCCESS;
    context = cl.CreateContextFromType(properties, CL_DEVICE_TYPE_ALL, &status);
    if (context != nullptr) queue = cl.CreateCommandQueue(context, device, 0, &status);
  }
  ~KernelRunner() {
    for (cl_mem buffer : buffers) cl.ReleaseMemObject(buffer);
    for (cl_kernel kernel : kernels) cl.ReleaseKernel(kernel);
    if (queue != nullptr) cl.ReleaseCommandQueue(queue);
    if (context != nullptr) cl.ReleaseContext(context);
  }
  bool ok() const { return queue != nullptr; }

  cl_kernel Build(int index) { return BuildText(kKernelSources[index].text, kKernelSources[index].name); }
  cl_kernel BuildText(const std::string& text, const char* name) {
    cl_int status = CL_SUCCESS;
    cl_kernel kernel = cl.BuildKernel(context, device, text.c_str(), name, kKernelBuildOptions, &status);
    EXPECT_EQ(status, CL_SUCCESS) << name;
    if (kernel != nullptr) kernels.push_back(kernel);
    return kernel;
  }

  template <typename T>
  cl_mem Upload(const std::vector<T>& data) {
    cl_int status = CL_SUCCESS;
    cl_mem buffer = cl.CreateBuffer(context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, data.size() * sizeof(T),
                                    const_cast<T*>(data.data()), &status);
    EXPECT_EQ(status, CL_SUCCESS);
    buffers.push_back(buffer);
    return buffer;
  }
  cl_mem Scalar(int32_t value) { return Upload(std::vector<int32_t>{value}); }
  cl_mem Scalar(float value) { return Upload(std::vector<float>{value}); }

  template <typename T>
  std::vector<T> Download(cl_mem buffer, size_t count) {
    std::vector<T> data(count);
    EXPECT_EQ(cl.EnqueueReadBuffer(queue, buffer, CL_TRUE, 0, count * sizeof(T), data.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    return data;
  }

  // The buffers as arguments 0, 1, ..., then the integers.
  void SetArgs(cl_kernel kernel, const std::vector<cl_mem>& args, const std::vector<cl_int>& values) {
    for (size_t a = 0; a < args.size(); ++a) {
      ASSERT_EQ(cl.SetKernelArg(kernel, static_cast<cl_uint>(a), sizeof(cl_mem), &args[a]), CL_SUCCESS) << a;
    }
    for (size_t a = 0; a < values.size(); ++a) {
      const cl_uint index = static_cast<cl_uint>(args.size() + a);
      ASSERT_EQ(cl.SetKernelArg(kernel, index, sizeof(cl_int), &values[a]), CL_SUCCESS) << index;
    }
  }

  void Run(cl_kernel kernel, const std::vector<cl_mem>& args, size_t x, size_t y = 0,
           const std::vector<cl_int>& values = {}) {
    SetArgs(kernel, args, values);
    const size_t global[2] = {x, y};
    ASSERT_EQ(cl.EnqueueNDRangeKernel(queue, kernel, y == 0 ? 1 : 2, nullptr, global, nullptr, 0, nullptr, nullptr),
              CL_SUCCESS);
    ASSERT_EQ(cl.Finish(queue), CL_SUCCESS);
  }

  // As the library launches the remap kernels on this device.
  void RunRemap(cl_kernel kernel, const std::vector<cl_mem>& args, size_t width, size_t height,
                const std::vector<cl_int>& values) {
    size_t maxGroupItems = 0;
    ASSERT_EQ(cl.GetDeviceInfo(device, CL_DEVICE_MAX_WORK_GROUP_SIZE, sizeof(maxGroupItems), &maxGroupItems, nullptr),
              CL_SUCCESS);
    const RemapLaunch launch = RemapLaunchFor(width, height, maxGroupItems);
    SetArgs(kernel, args, values);
    ASSERT_EQ(cl.EnqueueNDRangeKernel(queue, kernel, 2, nullptr, launch.global, launch.tiled ? launch.local : nullptr, 0,
                                      nullptr, nullptr),
              CL_SUCCESS);
    ASSERT_EQ(cl.Finish(queue), CL_SUCCESS);
  }

  COruOpenCLWrapper cl;
  cl_device_id device = nullptr;
  cl_context context = nullptr;
  cl_command_queue queue = nullptr;
  std::vector<cl_mem> buffers;
  std::vector<cl_kernel> kernels;
};

enum KernelIndex {
  kSphereTransform = 0,
  kBilinear = 1,
  kSetChroma = 2,
  kLookup = 3,
  kMerge = 4,
  kMergeUV = 5,
  kMergeDualTable = 6,
  kMergeDualUVTable = 7,
  kQuadLookup = 8,
  kQuadBilinear = 9,
  kQuadChroma = 10
};

constexpr uint8_t kSentinel = 0xA5;

std::vector<uint8_t> RandomBytes(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random() & 0xFF);
  return bytes;
}

class OpenCLKernelTest : public testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(runner.ok()) << "no OpenCL device"; }
  KernelRunner runner;
};

TEST_F(OpenCLKernelTest, AllKernelsBuildWithTheFixedOptionsAndAreReleasedTogether) {
  EXPECT_STREQ(kKernelBuildOptions, "-cl-unsafe-math-optimizations -cl-finite-math-only -cl-fast-relaxed-math "
                                    "-D pi=3.14159f -D pi_2=1.57097f");
  // The sources follow the KernelId enum, which names each kernel function.
  const char* const names[kKernelCount] = {"sphereTransform", "BilinearInterpolation", "SetChroma", "LookupTable",
                                           "Merge", "MergeUV", "MergeDualViewTable", "MergeDualViewUVTable",
                                           "QuadLookupTable", "QuadBilinearInterpolation", "QuadSetChroma"};
  for (int k = 0; k < kKernelCount; ++k) {
    EXPECT_STREQ(kKernelSources[k].name, names[k]);
    EXPECT_EQ(std::strncmp(kKernelSources[k].text, "#ifdef cl_khr_byte_addressable_store\n"
                                                   "#pragma OPENCL EXTENSION cl_khr_byte_addressable_store : enable\n"
                                                   "#endif\n", 100), 0);
  }

  ScopedTempDir dir;
  FishEyeInstance engine;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(engine.CreateKernelFunctions(runner.context, runner.device));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[OruFishEye] Create kernel functions\n"), std::string::npos);
  EXPECT_EQ(log.find("CreateKernelFunctions failed"), std::string::npos);
  cl_kernel* const fields = engine.DeviceBackend().state.kernels; // by KernelId
  for (int k = 0; k < kKernelCount; ++k) {
    ASSERT_NE(fields[k], nullptr) << names[k];
    char name[64] = {0};
    ASSERT_EQ(runner.cl.clGetKernelInfo(fields[k], CL_KERNEL_FUNCTION_NAME, sizeof(name), name, nullptr),
              CL_SUCCESS);
    EXPECT_STREQ(name, names[k]);
  }
  // A second build replaces the kernels without leaking the first ones.
  ASSERT_TRUE(engine.CreateKernelFunctions(runner.context, runner.device));
  EXPECT_EQ(engine.ReleaseKernelFunctions(), static_cast<uint32_t>(kKernelCount));
  for (int k = 0; k < kKernelCount; ++k) EXPECT_EQ(fields[k], nullptr);
  EXPECT_EQ(engine.ReleaseKernelFunctions(), 0u);
  EXPECT_EQ(dir.ReadFile("BuildLog.txt"), "");
}

TEST_F(OpenCLKernelTest, FailedBuildWritesTheCompilerLogToTheDiagnosticLinesAndBuildLog) {
  ScopedTempDir dir;
  dir.WriteFile("BuildLog.txt", "earlier\n");
  const char* broken = "__kernel void Broken(__global int* a) { a[0] = undeclared_name; }";
  cl_int status = CL_SUCCESS;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  cl_kernel kernel = runner.cl.BuildKernel(runner.context, runner.device, broken, "Broken", kKernelBuildOptions,
                                           &status);
  const std::string log = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(kernel, nullptr);
  EXPECT_EQ(status, CL_BUILD_PROGRAM_FAILURE);
  // Standard output is the host's: nothing goes there.
  EXPECT_EQ(out, "");
  const std::string file = dir.ReadFile("BuildLog.txt");
  EXPECT_EQ(file.rfind("earlier\n", 0), 0u);
  EXPECT_NE(file.find("undeclared_name"), std::string::npos);
  // The file gets the log as it is; the diagnostic sink every line of it,
  // each a line of its own with the library's prefix.
  // (The runtime's compiler may print lines of its own there as well.)
  size_t start = 8;
  while (start < file.size()) {
    size_t end = file.find('\n', start);
    if (end == std::string::npos) end = file.size();
    const std::string line = "[OruFishEye] " + file.substr(start, end - start) + "\n";
    EXPECT_NE(log.find(line), std::string::npos) << line << "in\n" << log;
    start = end + 1;
  }
  EXPECT_NE(log.find("undeclared_name"), std::string::npos) << log;

  // A good build with a wrong kernel name fails at kernel creation.
  kernel = runner.cl.BuildKernel(runner.context, runner.device, kKernelSources[kLookup].text, "NoSuchKernel",
                                 kKernelBuildOptions, &status);
  EXPECT_EQ(kernel, nullptr);
  EXPECT_EQ(status, CL_INVALID_KERNEL_NAME);
}

TEST_F(OpenCLKernelTest, LookupTableCopiesTheIndexedSourceByteAndEntryZeroAsBlack) {
  const int w = 64, h = 48, n = w * h;
  std::vector<uint8_t> src = RandomBytes(n, 1);
  src[0] = 77; // entry 0 must not show the first source byte
  std::mt19937 random(2);
  std::vector<int32_t> index(n);
  for (int32_t& i : index) i = random() % 4 == 0 ? 0 : static_cast<int32_t>(random() % n);
  cl_kernel kernel = runner.Build(kLookup);
  ASSERT_NE(kernel, nullptr);
  cl_mem dst = runner.Upload(std::vector<uint8_t>(n + 16, kSentinel));
  runner.Run(kernel, {runner.Upload(src), dst, runner.Upload(index)}, n, 0, {0, n});
  const std::vector<uint8_t> out = runner.Download<uint8_t>(dst, n + 16);
  for (int i = 0; i < n; ++i) ASSERT_EQ(out[i], index[i] == 0 ? 0 : src[index[i]]) << i;
  for (int i = n; i < n + 16; ++i) EXPECT_EQ(out[i], kSentinel);
}

TEST_F(OpenCLKernelTest, BilinearInterpolationMixesFourNeighboursAndStaysInsideAtTheLastRowAndColumn) {
  const int sw = 64, sh = 48;
  // The source plane holds exactly sw x sh bytes; a sentinel tail would
  // show in the result if the kernel read past it.
  std::vector<uint8_t> src = RandomBytes(sw * sh, 3);
  src[0] = 200;
  std::vector<uint8_t> padded = src;
  padded.resize(sw * sh + sw + 2, 255);
  std::vector<float> xs, ys;
  std::mt19937 random(4);
  std::uniform_real_distribution<float> fraction(0.0f, 0.999f);
  for (int k = 0; k < 2000; ++k) {
    xs.push_back(static_cast<float>(random() % sw) + fraction(random));
    ys.push_back(static_cast<float>(random() % sh) + fraction(random));
  }
  // The corners and edges, with fractions that reach for the missing
  // neighbours; the first pixel (entry 0, read as black) with fractions.
  const float edges[][2] = {{sw - 1 + 0.75f, sh - 1 + 0.5f}, {sw - 1 + 0.5f, 10.25f}, {20.5f, sh - 1 + 0.9f},
                            {0.0f, 0.0f}, {sw - 1.0f, sh - 1.0f}, {0.5f, 0.5f}, {0.25f, 0.0f}};
  for (const auto& e : edges) {
    xs.push_back(e[0]);
    ys.push_back(e[1]);
  }
  const int n = static_cast<int>(xs.size());
  std::vector<int32_t> index(n);
  for (int i = 0; i < n; ++i) index[i] = static_cast<int>(ys[i]) * sw + static_cast<int>(xs[i]);

  cl_kernel kernel = runner.Build(kBilinear);
  ASSERT_NE(kernel, nullptr);
  cl_mem dst = runner.Upload(std::vector<uint8_t>(n, 0));
  runner.Run(kernel, {runner.Upload(padded), dst, runner.Scalar(sw), runner.Upload(index), runner.Upload(xs),
                      runner.Upload(ys), runner.Scalar(sh)},
             n, 0, {0, n});
  const std::vector<uint8_t> out = runner.Download<uint8_t>(dst, n);
  for (int i = 0; i < n; ++i) {
    const int ix = static_cast<int>(xs[i]), iy = static_cast<int>(ys[i]);
    const int ix1 = std::min(ix + 1, sw - 1), iy1 = std::min(iy + 1, sh - 1);
    const float ax = xs[i] - ix, ay = ys[i] - iy;
    auto at = [&](int o) { return o == 0 ? 0.0f : static_cast<float>(src[o]); };
    const float tl = at(iy * sw + ix), tr = at(iy * sw + ix1);
    const float bl = at(iy1 * sw + ix), br = at(iy1 * sw + ix1);
    const float top = tl + (tr - tl) * ax, bottom = bl + (br - bl) * ax;
    const float value = top + (bottom - top) * ay;
    // Fast-math contraction may move a value across a whole number.
    ASSERT_NEAR(out[i], std::floor(value), 1.0) << "x " << xs[i] << " y " << ys[i];
  }
}

TEST_F(OpenCLKernelTest, SetChromaTakesTheIndexedSampleOrNeutralChromaInBothFormats) {
  const int sw = 64, sh = 48, cells = 13 * 7;
  const int plane = Half(sw) * Half(sh);
  const std::vector<uint8_t> src = RandomBytes(2 * plane, 5);
  std::mt19937 random(6);
  for (int format : {0, 3}) {
    SCOPED_TRACE(format);
    std::vector<int32_t> index(cells);
    for (int i = 0; i < cells; ++i) {
      index[i] = format == 0 ? static_cast<int32_t>(random() % plane) : static_cast<int32_t>(random() % plane) * 2;
    }
    index[0] = 0;
    index[5] = 0;
    cl_kernel kernel = runner.Build(kSetChroma);
    ASSERT_NE(kernel, nullptr);
    cl_mem dst = runner.Upload(std::vector<uint8_t>(2 * cells + 8, kSentinel));
    // One item per cell, contiguous: U then V planes, or the pairs.
    runner.Run(kernel, {runner.Upload(src), dst, runner.Upload(index), runner.Scalar(sw), runner.Scalar(sh),
                        runner.Scalar(format)},
               cells, 0, {cells, 0, format == 0 ? cells : 1, format == 0 ? cells : 2 * cells});
    const std::vector<uint8_t> out = runner.Download<uint8_t>(dst, 2 * cells + 8);
    for (int i = 0; i < cells; ++i) {
      const int k = index[i];
      const int u = k == 0 ? 128 : src[k];
      const int v = k == 0 ? 128 : (format == 0 ? src[k + plane] : src[k + 1]);
      if (format == 0) {
        ASSERT_EQ(out[i], u) << i;
        ASSERT_EQ(out[i + cells], v) << i;
      } else {
        ASSERT_EQ(out[2 * i], u) << i;
        ASSERT_EQ(out[2 * i + 1], v) << i;
      }
    }
    for (int i = 2 * cells; i < 2 * cells + 8; ++i) EXPECT_EQ(out[i], kSentinel);
  }
}

// ---- the quad frame merged from the four views' own buffers ----

TEST_F(OpenCLKernelTest, MergePlacesTheFourViewsInTheirQuarters) {
  for (const auto& size : {std::pair<int, int>{64, 48}, std::pair<int, int>{70, 54}, std::pair<int, int>{1280, 720}}) {
    const int W = size.first, H = size.second, w = W / 2, h = H / 2;
    SCOPED_TRACE(testing::Message() << W << "x" << H);
    std::vector<std::vector<uint8_t>> views;
    for (int v = 0; v < 4; ++v) views.push_back(RandomBytes(w * h, 10 + v));
    cl_kernel kernel = runner.Build(kMerge);
    ASSERT_NE(kernel, nullptr);
    cl_mem frame = runner.Upload(std::vector<uint8_t>(W * H + 16, kSentinel));
    runner.Run(kernel, {runner.Upload(views[0]), runner.Upload(views[1]), runner.Upload(views[2]),
                        runner.Upload(views[3]), frame, runner.Scalar(W), runner.Scalar(H)},
               w, h);
    const std::vector<uint8_t> out = runner.Download<uint8_t>(frame, W * H + 16);
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        const int v = (y >= h ? 2 : 0) + (x >= w ? 1 : 0);
        ASSERT_EQ(out[y * W + x], views[v][(y % h) * w + (x % w)]) << x << "," << y;
      }
    }
    if (W == 1280) {
      EXPECT_EQ(out[360 * W], views[2][0]);
    }
    for (int i = W * H; i < W * H + 16; ++i) EXPECT_EQ(out[i], kSentinel);
  }
}

// The frame chroma the quad merge should give: the processor's composition
// of the same four views (their luma does not matter here and is left out).
std::vector<uint8_t> ReferenceMergeUV(const std::vector<std::vector<uint8_t>>& views, int W, int H, bool nv12,
                                      std::vector<uint8_t> frame) {
  const int w = W / 2, h = H / 2;
  const std::vector<uint8_t> luma(frame.begin(), frame.begin() + W * H);
  const OutputFrame out{frame.data(), W, H, nv12 ? 2 : 0, 1};
  for (int v = 0; v < 4; ++v) {
    std::vector<uint8_t> image(static_cast<size_t>(w) * h, 0);
    image.insert(image.end(), views[v].begin(), views[v].end());
    ComposeQuadView(image.data(), w, h, v, out);
  }
  std::copy(luma.begin(), luma.end(), frame.begin());
  return frame;
}

TEST_F(OpenCLKernelTest, MergeUVPlacesTheViewsChromaAndNeverWritesOutsideTheFrameChroma) {
  // 70 x 54: halves 35 x 27, whose chroma (18 x 14 cells) is wider and
  // taller than what is left of the frame's 35 x 27 cells. 65 x 49 and
  // 67 x 51: odd frames, whose NV12 chroma rows are one byte longer than
  // the luma rows.
  for (const auto& size : {std::pair<int, int>{64, 48}, std::pair<int, int>{70, 54}, std::pair<int, int>{66, 50},
                           std::pair<int, int>{65, 49}, std::pair<int, int>{67, 51}}) {
    for (int format : {0, 3}) {
      const int W = size.first, H = size.second, w = W / 2, h = H / 2;
      SCOPED_TRACE(testing::Message() << W << "x" << H << " format " << format);
      const int viewChroma = 2 * Half(w) * Half(h);
      std::vector<std::vector<uint8_t>> views;
      for (int v = 0; v < 4; ++v) views.push_back(RandomBytes(viewChroma, 20 + v));
      const int frameSize = W * H + 2 * Half(W) * Half(H);
      const std::vector<uint8_t> initial(frameSize + 32, kSentinel);
      cl_kernel kernel = runner.Build(kMergeUV);
      ASSERT_NE(kernel, nullptr);
      cl_mem frame = runner.Upload(initial);
      runner.Run(kernel, {runner.Upload(views[0]), runner.Upload(views[1]), runner.Upload(views[2]),
                          runner.Upload(views[3]), frame, runner.Scalar(W), runner.Scalar(H), runner.Scalar(format)},
                 Half(w), Half(h));
      const std::vector<uint8_t> out = runner.Download<uint8_t>(frame, frameSize + 32);
      const std::vector<uint8_t> expected = ReferenceMergeUV(views, W, H, format != 0, initial);
      for (int i = 0; i < frameSize + 32; ++i) ASSERT_EQ(out[i], expected[i]) << "byte " << i;
    }
  }
}

// ---- the quad frame: each view written into its quarter ----

// A view through random tables (entry 0 among them) on a random source, as
// the remap kernels' plain rules give it: luma, then the chroma planes or
// pairs.
struct QuadViewJob {
  std::vector<int32_t> Y, UV;
  std::vector<uint8_t> expected; // the view's own bytes
};

QuadViewJob MakeQuadViewJob(const std::vector<uint8_t>& luma, const std::vector<uint8_t>& chroma, int sw, int sh,
                            bool nv12, int w, int h, unsigned seed) {
  std::mt19937 random(seed);
  const int cw = Half(w), ch = Half(h), plane = Half(sw) * Half(sh);
  QuadViewJob job;
  job.expected.assign(static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * ch, 0);
  for (int i = 0; i < w * h; ++i) {
    const int k = random() % 6 == 0 ? 0 : static_cast<int>(random() % (sw * sh));
    job.Y.push_back(k);
    job.expected[i] = k == 0 ? 0 : luma[k];
  }
  uint8_t* const viewChroma = job.expected.data() + w * h;
  for (int i = 0; i < cw * ch; ++i) {
    const int cell = static_cast<int>(random() % plane);
    const int k = random() % 6 == 0 ? 0 : (nv12 ? 2 * cell : cell);
    job.UV.push_back(k);
    const uint8_t u = k == 0 ? 128 : chroma[k];
    const uint8_t v = k == 0 ? 128 : chroma[nv12 ? k + 1 : k + plane];
    viewChroma[nv12 ? 2 * i : i] = u;
    viewChroma[nv12 ? 2 * i + 1 : i + cw * ch] = v;
  }
  return job;
}

// The luma and chroma kernels write each of the four views into its quarter
// of a buffer over the whole frame, with the placement the quad frame
// uses: the frame must be the processor's composition of the four views
// (ComposeQuadView), and bytes that no view covers stay as they were.
TEST_F(OpenCLKernelTest, RemapKernelsWriteEachQuadViewIntoItsQuarterAsTheProcessorComposesIt) {
  cl_kernel lookup = runner.Build(kLookup);
  cl_kernel chroma = runner.Build(kSetChroma);
  ASSERT_TRUE(lookup && chroma);
  const int sw = 40, sh = 30;
  const std::vector<uint8_t> luma = RandomBytes(sw * sh, 30);
  const std::vector<uint8_t> uv = RandomBytes(2 * static_cast<size_t>(Half(sw)) * Half(sh), 31);
  const cl_mem lumaBuffer = runner.Upload(luma), uvBuffer = runner.Upload(uv);
  // 70 x 54: halves 35 x 27, whose chroma (18 x 14 cells) is wider and
  // taller than what is left of the frame's 35 x 27 cells. 65 x 49 and
  // 67 x 51: odd frames, whose NV12 chroma rows are one byte longer than
  // the luma rows. 3 x 3: views of one pixel, with no chroma in the frame.
  const std::pair<int, int> sizes[] = {{64, 48}, {70, 54}, {66, 50}, {65, 49}, {67, 51}, {3, 3}};
  for (const auto& size : sizes) {
    for (const bool nv12 : {false, true}) {
      const int W = size.first, H = size.second, w = W / 2, h = H / 2;
      SCOPED_TRACE(testing::Message() << W << "x" << H << (nv12 ? " NV12" : " planar"));
      const int format = nv12 ? FormatClassNV12 : FormatClassPlanar;
      const size_t frameBytes = static_cast<size_t>(W) * H + 2 * static_cast<size_t>(Half(W)) * Half(H);
      const std::vector<uint8_t> initial(frameBytes + 32, kSentinel);
      std::vector<uint8_t> expected = initial;
      const OutputFrame composed{expected.data(), W, H, format, 1};
      ImageDesc out;
      out.width = w;
      out.height = h;
      out.frameWidth = W;
      out.frameHeight = H;
      out.formatClass = format;
      // The luma over the view's grid untiled and, where the view's sides
      // allow, in tiles.
      for (const bool tiled : {false, true}) {
        SCOPED_TRACE(tiled ? "tiled" : "rows");
        const cl_mem frame = runner.Upload(initial);
        for (int v = 0; v < 4; ++v) {
          const QuadViewJob job = MakeQuadViewJob(luma, uv, sw, sh, nv12, w, h, 40 + v);
          if (!tiled) ComposeQuadView(job.expected.data(), w, h, v, composed);
          const DevicePlacement place = QuadQuarterPlacement(out, v);
          ASSERT_TRUE(place.inFrame);
          const std::vector<cl_mem> lumaArgs = {lumaBuffer, frame, runner.Upload(job.Y)};
          if (tiled) {
            runner.RunRemap(lookup, lumaArgs, w, h, {place.lumaOffset, place.lumaStride});
          } else {
            runner.Run(lookup, lumaArgs, w, h, {place.lumaOffset, place.lumaStride});
          }
          ASSERT_EQ(place.chromaColumns, static_cast<size_t>(w / 2));
          ASSERT_EQ(place.chromaRows, static_cast<size_t>(h / 2));
          if (place.chromaColumns == 0 || place.chromaRows == 0) continue;
          runner.Run(chroma,
                     {uvBuffer, frame, runner.Upload(job.UV), runner.Scalar(sw), runner.Scalar(sh),
                      runner.Scalar(format)},
                     place.chromaColumns, place.chromaRows,
                     {Half(w), place.chromaU, place.chromaV, place.chromaStride});
        }
        const std::vector<uint8_t> got = runner.Download<uint8_t>(frame, initial.size());
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "byte " << i;
      }
    }
  }
}

// The quad kernels write all four views in one launch each: every view
// through its own tables (four different random ones) into its own
// quarter. The nearest luma and the chroma must give the processor's
// composition of the four views, the bilinear luma the bytes of the
// single-view kernel at each quarter's placement, and bytes no view covers
// (an odd frame, halves whose chroma does not tile the frame's, the
// sentinel tail) stay as they were. A view placed in another's quarter, or
// read through another's table, changes the frame.
TEST_F(OpenCLKernelTest, QuadKernelsWriteEachViewThroughItsOwnTablesIntoItsQuarter) {
  cl_kernel quadLookup = runner.Build(kQuadLookup);
  cl_kernel quadBilinear = runner.Build(kQuadBilinear);
  cl_kernel quadChroma = runner.Build(kQuadChroma);
  cl_kernel bilinear = runner.Build(kBilinear);
  ASSERT_TRUE(quadLookup && quadBilinear && quadChroma && bilinear);
  size_t maxGroupItems = 0;
  ASSERT_EQ(runner.cl.GetDeviceInfo(runner.device, CL_DEVICE_MAX_WORK_GROUP_SIZE, sizeof(maxGroupItems),
                                    &maxGroupItems, nullptr),
            CL_SUCCESS);
  const int sw = 40, sh = 30;
  const std::vector<uint8_t> luma = RandomBytes(sw * sh, 60);
  const std::vector<uint8_t> uv = RandomBytes(2 * static_cast<size_t>(Half(sw)) * Half(sh), 61);
  const cl_mem lumaBuffer = runner.Upload(luma), uvBuffer = runner.Upload(uv);
  const cl_mem width = runner.Scalar(sw), height = runner.Scalar(sh);
  // 64 x 48: quarters that tile the frame; 66 x 50: odd views (33 x 25)
  // whose chroma does not tile the frame's; 65 x 49 and 67 x 51: odd
  // frames; 3 x 3: views of one pixel, with no chroma in the frame.
  const std::pair<int, int> sizes[] = {{64, 48}, {66, 50}, {65, 49}, {67, 51}, {3, 3}};
  for (const auto& size : sizes) {
    for (const bool nv12 : {false, true}) {
      const int W = size.first, H = size.second, w = W / 2, h = H / 2;
      SCOPED_TRACE(testing::Message() << W << "x" << H << (nv12 ? " NV12" : " planar"));
      const int format = nv12 ? FormatClassNV12 : FormatClassPlanar;
      const size_t frameBytes = static_cast<size_t>(W) * H + 2 * static_cast<size_t>(Half(W)) * Half(H);
      const std::vector<uint8_t> initial(frameBytes + 32, kSentinel);
      ImageDesc out;
      out.width = w;
      out.height = h;
      out.frameWidth = W;
      out.frameHeight = H;
      out.formatClass = format;

      // Four views with tables of their own; bilinear positions inside the
      // source, their offsets where the positions lie.
      std::vector<cl_mem> Y, UV, bilinearIndexes, X, Ys;
      std::vector<uint8_t> nearest = initial;
      const OutputFrame composed{nearest.data(), W, H, format, 1};
      const cl_mem smoothFrame = runner.Upload(initial);
      std::mt19937 random(70);
      std::uniform_real_distribution<float> fraction(0.0f, 0.999f);
      for (int v = 0; v < 4; ++v) {
        const QuadViewJob job = MakeQuadViewJob(luma, uv, sw, sh, nv12, w, h, 80 + v);
        ComposeQuadView(job.expected.data(), w, h, v, composed);
        std::vector<float> xs, ys;
        std::vector<int32_t> index;
        for (int i = 0; i < w * h; ++i) {
          xs.push_back(static_cast<float>(random() % sw) + fraction(random));
          ys.push_back(static_cast<float>(random() % sh) + fraction(random));
          index.push_back(static_cast<int>(ys.back()) * sw + static_cast<int>(xs.back()));
        }
        Y.push_back(runner.Upload(job.Y));
        UV.push_back(runner.Upload(job.UV));
        const cl_mem bilinearIndex = runner.Upload(index);
        X.push_back(runner.Upload(xs));
        Ys.push_back(runner.Upload(ys));
        const DevicePlacement place = QuadQuarterPlacement(out, v);
        runner.Run(bilinear, {lumaBuffer, smoothFrame, width, bilinearIndex, X.back(), Ys.back(), height}, w, h,
                   {place.lumaOffset, place.lumaStride});
        bilinearIndexes.push_back(bilinearIndex);
      }
      const std::vector<uint8_t> smooth = runner.Download<uint8_t>(smoothFrame, initial.size());

      const DevicePlacement first = QuadQuarterPlacement(out, 0);
      const std::vector<cl_int> chromaValues = {Half(w), first.chromaU,
                                                QuadQuarterPlacement(out, 1).chromaU - first.chromaU,
                                                QuadQuarterPlacement(out, 2).chromaU - first.chromaU,
                                                first.chromaV - first.chromaU, first.chromaStride};
      auto runQuad = [&](cl_kernel kernel, const std::vector<cl_mem>& args, size_t x, size_t y,
                         const std::vector<cl_int>& values, const size_t* local) {
        runner.SetArgs(kernel, args, values);
        const size_t global[3] = {x, y, 4};
        ASSERT_EQ(runner.cl.EnqueueNDRangeKernel(runner.queue, kernel, 3, nullptr, global, local, 0, nullptr, nullptr),
                  CL_SUCCESS);
        ASSERT_EQ(runner.cl.Finish(runner.queue), CL_SUCCESS);
      };
      // The nearest luma untiled and, where the view's sides allow, in
      // tiles, as the library launches it; the chroma after it.
      const RemapLaunch tiles = RemapLaunchFor(w, h, maxGroupItems);
      const size_t tile[3] = {tiles.local[0], tiles.local[1], 1};
      for (const bool tiled : {false, true}) {
        if (tiled && !tiles.tiled) continue;
        SCOPED_TRACE(tiled ? "tiled" : "rows");
        const cl_mem frame = runner.Upload(initial);
        runQuad(quadLookup, {lumaBuffer, frame, Y[0], Y[1], Y[2], Y[3]}, w, h, {W}, tiled ? tile : nullptr);
        if (first.chromaColumns > 0 && first.chromaRows > 0) {
          runQuad(quadChroma,
                  {uvBuffer, frame, UV[0], UV[1], UV[2], UV[3], width, height, runner.Scalar(format)},
                  first.chromaColumns, first.chromaRows, chromaValues, nullptr);
        }
        const std::vector<uint8_t> got = runner.Download<uint8_t>(frame, initial.size());
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], nearest[i]) << "byte " << i;
      }
      const cl_mem frame = runner.Upload(initial);
      runQuad(quadBilinear,
              {lumaBuffer, frame, width, height, bilinearIndexes[0], bilinearIndexes[1], bilinearIndexes[2],
               bilinearIndexes[3], X[0], X[1], X[2], X[3], Ys[0], Ys[1], Ys[2], Ys[3]},
              w, h, {W}, nullptr);
      const std::vector<uint8_t> got = runner.Download<uint8_t>(frame, initial.size());
      for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], smooth[i]) << "bilinear byte " << i;
    }
  }
}

TEST_F(OpenCLKernelTest, MergeDualViewTablesAppendTheSecondTableAndStayInsideTheFirst) {
  for (const auto& size : {std::pair<int, int>{64, 48}, std::pair<int, int>{1280, 720}, std::pair<int, int>{64, 50},
                           std::pair<int, int>{63, 47}}) {
    const int w = size.first, h = size.second;
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    const int band = h / 2;
    // Luma tables: the first holds the whole w x h view.
    std::vector<int32_t> first(w * h + 4, -7), second(w * h);
    for (int i = 0; i < w * h; ++i) second[i] = i + 1;
    cl_kernel table = runner.Build(kMergeDualTable);
    ASSERT_NE(table, nullptr);
    cl_mem firstBuffer = runner.Upload(first);
    runner.Run(table, {firstBuffer, runner.Upload(second), runner.Scalar(w), runner.Scalar(h)}, band * w);
    std::vector<int32_t> out = runner.Download<int32_t>(firstBuffer, first.size());
    const int start = w * Half(h);
    if (w == 1280) {
      EXPECT_EQ(start, 1280 * 360);
    }
    for (int i = 0; i < static_cast<int>(out.size()); ++i) {
      const int expected = (i >= start && i < start + band * w) ? second[i - start] : -7;
      ASSERT_EQ(out[i], expected) << i;
    }

    // Chroma tables of ceil(w/2) x ceil(h/2) cells each.
    const int cw = Half(w), cells = cw * Half(h), bandCells = cw * Half(band);
    std::vector<int32_t> firstUV(cells + 4, -7), secondUV(cells);
    for (int i = 0; i < cells; ++i) secondUV[i] = i + 1;
    cl_kernel uvTable = runner.Build(kMergeDualUVTable);
    ASSERT_NE(uvTable, nullptr);
    cl_mem firstUVBuffer = runner.Upload(firstUV);
    runner.Run(uvTable, {firstUVBuffer, runner.Upload(secondUV), runner.Scalar(w), runner.Scalar(h)}, bandCells);
    out = runner.Download<int32_t>(firstUVBuffer, firstUV.size());
    const int uvStart = cw * Half(band);
    for (int i = 0; i < static_cast<int>(out.size()); ++i) {
      const bool copied = i >= uvStart && i < uvStart + bandCells && i < cells;
      ASSERT_EQ(out[i], copied ? secondUV[i - uvStart] : -7) << i;
    }
  }
}

// ---- sphereTransform against the processor's chain and table builder ----

struct SphereCase {
  const char* name;
  int projection; // view projection 4..8
  float fovDeg, yaw, pitch, roll;
  int viewWidth, viewHeight;
  int skip;
  int formatClass;
  int regionLeft, regionRight; // lens region across the frame, 0 0: none
  float ellipseAngle;
  int sourceWidth = 320;
};

struct SphereSetup {
  SourceDesc source;
  ImageDesc view;
  EllipsePixels ellipse;
  float angle = 0.0f;
  ViewMapper mapper;
};

constexpr int kSourceWidth = 320;
constexpr int kSourceHeight = 240;

void MakeSetup(const SphereCase& c, SphereSetup* s) {
  SourceDesc& source = s->source;
  source.frameWidth = source.width = c.sourceWidth;
  source.frameHeight = source.height = kSourceHeight;
  source.stride = c.sourceWidth;
  source.bitsPerPixel = 8;
  source.formatClass = c.formatClass;
  source.projection = 0;
  source.fovDeg = 180.0f;
  source.yawDeg = c.yaw;
  source.pitchDeg = c.pitch;
  source.rollDeg = c.roll;
  source.useRegion = c.regionRight != 0 ? 1 : 0;
  source.regionLeft = c.regionLeft;
  source.regionRight = c.regionRight;
  source.regionTop = 0;
  source.regionBottom = kSourceHeight;
  ImageDesc& view = s->view;
  view.frameWidth = view.width = c.viewWidth;
  view.frameHeight = view.height = c.viewHeight;
  view.stride = c.viewWidth;
  view.bitsPerPixel = 8;
  view.formatClass = c.formatClass;
  view.projection = c.projection;
  view.fovDeg = c.fovDeg;
  s->ellipse.centerX = c.sourceWidth / 2 + 3;
  s->ellipse.centerY = kSourceHeight / 2 - 2;
  s->ellipse.radiusX = s->ellipse.radiusY = kSourceHeight / 2.0f;
  s->angle = c.ellipseAngle;
  s->mapper.Reset(&s->source, &s->view, &s->ellipse, &s->angle);
}

struct GpuTable {
  std::vector<int32_t> Y, UV;
  std::vector<float> Y_x, Y_y;
};

GpuTable RunSphereTransform(KernelRunner& runner, cl_kernel kernel, const SphereSetup& s, int skip) {
  const SphereTransformParams& p = s.mapper.Params();
  const int w = s.view.width, h = s.view.height;
  const int cells = Half(w) * Half(h);
  // Every table entry must be written: the luma tables start as a marker.
  cl_mem Y = runner.Upload(std::vector<int32_t>(w * h, -1));
  cl_mem Yx = runner.Upload(std::vector<float>(w * h, -1.0f));
  cl_mem Yy = runner.Upload(std::vector<float>(w * h, -1.0f));
  cl_mem UV = runner.Upload(std::vector<int32_t>(cells + 4, 0));
  runner.Run(kernel,
             {Y, Yx, Yy, UV, runner.Upload(std::vector<float>{p.Rot[0], p.Rot[1]}),
              runner.Upload(std::vector<float>{p.Distance[0], p.Distance[1]}),
              runner.Upload(std::vector<float>(p.matrix, p.matrix + 9)),
              runner.Upload(std::vector<float>{p.scaleFactor[0], p.scaleFactor[1]}), runner.Scalar(p.verticalShift),
              runner.Scalar(p.horizontalShift), runner.Scalar(s.source.frameWidth), runner.Scalar(s.source.frameHeight),
              runner.Scalar(w), runner.Scalar(h), runner.Scalar(s.view.projection - 4), runner.Scalar(s.view.regionTop),
              runner.Scalar(skip), runner.Scalar(s.angle),
              runner.Upload(std::vector<float>{static_cast<float>(s.ellipse.centerX),
                                               static_cast<float>(s.ellipse.centerY)}),
              runner.Scalar(s.source.formatClass),
              // The lens curve: none, the equidistant lens.
              runner.Upload(std::vector<float>{0.0f, 0.0f, 0.0f})},
             (w + skip - 1) / skip, (h + skip - 1) / skip);
  GpuTable t;
  t.Y = runner.Download<int32_t>(Y, w * h);
  t.Y_x = runner.Download<float>(Yx, w * h);
  t.Y_y = runner.Download<float>(Yy, w * h);
  t.UV = runner.Download<int32_t>(UV, cells + 4);
  return t;
}

// The processor's table for the same setup, built by BuildRemapTable.
struct ProcessorTable {
  std::vector<int32_t> Y, Yx, Yy, UV;
};

ProcessorTable BuildProcessorTable(const SphereSetup& s, int skip) {
  const int w = s.view.width, h = s.view.height;
  ProcessorTable t{std::vector<int32_t>(w * h), std::vector<int32_t>(w * h), std::vector<int32_t>(w * h),
                   std::vector<int32_t>(Half(w) * Half(h))};
  BuildRemapTable(s.source, s.view, s.mapper, t.Y.data(), t.Yx.data(), t.Yy.data(), t.UV.data(), skip);
  return t;
}

const SphereCase kSphereCases[] = {
    {"rectilinear", 4, 90, 0, 0, 0, 64, 48, 1, 0, 40, 280, 0.0f},
    {"rectilinear tilted", 4, 70, 20, -40, 0, 64, 48, 1, 0, 40, 280, 0.0f},
    {"equirectangular", 5, 120, -30, 30, 0, 64, 48, 1, 0, 40, 280, 0.0f},
    {"Mercator", 6, 100, 0, 45, 0, 64, 48, 1, 2, 40, 280, 0.0f},
    {"Miller", 7, 100, 60, 20, 0, 64, 48, 1, 0, 40, 280, 0.0f},
    {"Panini", 8, 110, 0, 10, 0, 64, 48, 1, 0, 40, 280, 0.0f},
    {"shifted lens region", 4, 90, 0, -20, 0, 64, 48, 1, 0, 50, 290, 0.0f},
    {"rolled", 4, 80, 10, -30, 30, 64, 48, 1, 0, 40, 280, 0.0f},
    {"skip 2 odd size", 4, 90, 0, -30, 0, 63, 47, 2, 0, 40, 280, 0.0f},
    {"skip 3 odd size", 5, 90, 15, -30, 0, 65, 49, 3, 2, 40, 280, 0.0f},
    {"skip 4 odd size", 4, 90, 0, -30, 0, 66, 50, 4, 0, 40, 280, 0.0f},
    {"view wider than the source", 4, 100, 0, 0, 0, 400, 60, 1, 0, 40, 280, 0.0f},
    {"NV12 source of odd width", 4, 90, 10, -30, 0, 64, 48, 1, 2, 0, 0, 0.0f, 321},
};

// The processor chain evaluated at the kernel's own pixel centres (view
// centre (w >> 1, h >> 1), source centre (W >> 1, H >> 1)): what the kernel
// should give up to its library trigonometry and fast-math arithmetic.
bool ChainAtKernelCentres(const SphereSetup& s, int i, int j, float* px, float* py) {
  float x = 0.0f, y = 0.0f;
  const float vx = static_cast<float>(i - (s.view.width >> 1));
  const float vy = static_cast<float>(j - (s.view.height >> 1));
  const TransformStage chain = s.mapper.Stage();
  if (chain.function(vx, vy, &x, &y, chain.param) == 0) return false;
  *px = x + static_cast<float>(s.source.frameWidth >> 1);
  *py = y + static_cast<float>(s.source.frameHeight >> 1);
  return std::isfinite(*px) && std::isfinite(*py) && *px >= 0 && *py >= 0 && *px < s.source.frameWidth &&
         *py < s.source.frameHeight;
}

TEST_F(OpenCLKernelTest, SphereTransformFollowsTheProcessorChainAndTable) {
  cl_kernel kernel = runner.Build(kSphereTransform);
  ASSERT_NE(kernel, nullptr);
  double worstAgainstChain = 0.0, worstAgainstTable = 0.0;
  for (const SphereCase& c : kSphereCases) {
    SCOPED_TRACE(c.name);
    SphereSetup s;
    MakeSetup(c, &s);
    const int w = c.viewWidth, h = c.viewHeight, skip = c.skip;
    const GpuTable gpu = RunSphereTransform(runner, kernel, s, skip);

    const ProcessorTable cpu = BuildProcessorTable(s, skip);
    const auto& [Y, Yx, Yy, UV] = cpu;

    int inside = 0, disagree = 0;
    double caseChain = 0.0, caseTable = 0.0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const int idx = y * w + x;
        ASSERT_NE(gpu.Y[idx], -1) << "entry not written at " << x << "," << y;
        // Each entry comes from the top-left pixel of its skip block.
        const int bi = x - x % skip, bj = y - y % skip;
        const int head = bj * w + bi;
        ASSERT_EQ(gpu.Y[idx], gpu.Y[head]);
        ASSERT_EQ(gpu.Y_x[idx], gpu.Y_x[head]);
        float px = 0.0f, py = 0.0f;
        const bool expected = ChainAtKernelCentres(s, bi, bj, &px, &py);
        const bool got = gpu.Y[idx] != 0 || gpu.Y_x[idx] != 0.0f;
        if (!got) {
          ASSERT_EQ(gpu.Y_x[idx], 0.0f);
          ASSERT_EQ(gpu.Y_y[idx], 0.0f);
        } else {
          ASSERT_EQ(gpu.Y[idx], static_cast<int>(gpu.Y_y[idx]) * c.sourceWidth + static_cast<int>(gpu.Y_x[idx]));
        }
        if (expected != got) {
          // Only at the edge of the frame, where rounding decides.
          ++disagree;
          continue;
        }
        if (!got) continue;
        ++inside;
        caseChain = std::max({caseChain, static_cast<double>(std::fabs(gpu.Y_x[idx] - px)), static_cast<double>(std::fabs(gpu.Y_y[idx] - py))});
        // Against the processor table the kernel's centres sit half a view
        // pixel and half a source pixel away: allowed is half the table's
        // step to the next block in x and in y, plus half a source pixel.
        const int right = head + skip, below = head + skip * w;
        if (Y[idx] != 0 && bi + skip < w && bj + skip < h && Y[right] != 0 && Y[below] != 0) {
          const double stepX = (std::fabs(Yx[right] - Yx[head]) + std::fabs(Yx[below] - Yx[head])) / 1024.0 / skip;
          const double stepY = (std::fabs(Yy[right] - Yy[head]) + std::fabs(Yy[below] - Yy[head])) / 1024.0 / skip;
          const double dx = std::fabs(gpu.Y_x[idx] - Yx[idx] / 1024.0);
          const double dy = std::fabs(gpu.Y_y[idx] - Yy[idx] / 1024.0);
          EXPECT_LE(dx, 0.5 * stepX + 0.5 + 0.3) << x << "," << y;
          EXPECT_LE(dy, 0.5 * stepY + 0.5 + 0.3) << x << "," << y;
          caseTable = std::max({caseTable, dx, dy});
        }
      }
    }
    EXPECT_GT(inside, w * h / 4);
    EXPECT_LE(disagree, w + h) << "inside/outside disagreements";
    EXPECT_LT(caseChain, 0.25) << "against the chain at the kernel's centres";
    worstAgainstChain = std::max(worstAgainstChain, caseChain);
    worstAgainstTable = std::max(worstAgainstTable, caseTable);

    // Chroma: the same cells are written, from nearby source positions.
    const int cw = Half(w), ch = Half(h);
    // NV12 chroma rows hold ceil(w/2) U,V pairs.
    const int sourceChromaWidth = c.formatClass == 0 ? Half(c.sourceWidth) : 2 * Half(c.sourceWidth);
    int chromaDisagree = 0;
    for (int cell = 0; cell < cw * ch; ++cell) {
      if ((UV[cell] != 0) != (gpu.UV[cell] != 0)) {
        ++chromaDisagree;
        continue;
      }
      if (UV[cell] == 0) continue;
      const int step = c.formatClass == 0 ? 1 : 2;
      const int dx = (UV[cell] % sourceChromaWidth - gpu.UV[cell] % sourceChromaWidth) / step;
      const int dy = UV[cell] / sourceChromaWidth - gpu.UV[cell] / sourceChromaWidth;
      ASSERT_LE(std::abs(dx), 2) << "cell " << cell;
      ASSERT_LE(std::abs(dy), 2) << "cell " << cell;
    }
    EXPECT_LE(chromaDisagree, (cw + ch) / 2 + 2);
    for (int k = cw * ch; k < cw * ch + 4; ++k) EXPECT_EQ(gpu.UV[k], 0) << "write past the chroma table";
  }
  std::printf("sphereTransform worst position difference: %.3f px against the chain at the kernel's centres, "
              "%.3f px against the processor table\n",
              worstAgainstChain, worstAgainstTable);
}

TEST_F(OpenCLKernelTest, SphereTransformRotatesAboutTheEllipseCentre) {
  cl_kernel kernel = runner.Build(kSphereTransform);
  ASSERT_NE(kernel, nullptr);
  const SphereCase c = {"ellipse angle", 4, 90, 0, -20, 0, 64, 48, 1, 0, 40, 280, 0.3f};
  SphereSetup s;
  MakeSetup(c, &s);
  const GpuTable gpu = RunSphereTransform(runner, kernel, s, 1);
  const int w = c.viewWidth, h = c.viewHeight;
  const ProcessorTable cpu = BuildProcessorTable(s, 1);
  const auto& [Y, Yx, Yy, UV] = cpu;
  double worst = 0.0;
  int compared = 0;
  for (int i = 0; i < w * h; ++i) {
    if (Y[i] == 0 || gpu.Y[i] == 0) continue;
    ++compared;
    worst = std::max({worst, std::fabs(gpu.Y_x[i] - Yx[i] / 1024.0), std::fabs(gpu.Y_y[i] - Yy[i] / 1024.0)});
  }
  EXPECT_GT(compared, w * h / 2);
  // The processor turns whole pixels, the kernel the float position.
  EXPECT_LT(worst, 2.5);
  std::printf("sphereTransform with ellipse angle 0.3: worst position difference %.3f px\n", worst);
}

// The synthetic fisheye seen through the kernel's table and the processor's
// table, side by side, for looking at.
TEST_F(OpenCLKernelTest, SphereTransformPicture) {
  cl_kernel kernel = runner.Build(kSphereTransform);
  ASSERT_NE(kernel, nullptr);
  FisheyeLens lens;
  lens.width = kSourceWidth;
  lens.height = kSourceHeight;
  lens.centerX = kSourceWidth / 2.0 - 0.5;
  lens.centerY = kSourceHeight / 2.0 - 0.5;
  lens.radius = kSourceHeight / 2.0;
  const std::vector<uint8_t> frame = MakeFisheyeFrame(lens, SyntheticFormat::YUV420);
  const SphereCase c = {"picture", 4, 80, 20, -35, 0, 160, 120, 1, 0, 40, 280, 0.0f};
  SphereSetup s;
  MakeSetup(c, &s);
  const GpuTable gpu = RunSphereTransform(runner, kernel, s, 1);
  const int w = c.viewWidth, h = c.viewHeight;
  const ProcessorTable cpu = BuildProcessorTable(s, 1);
  const std::vector<int32_t>& Y = cpu.Y;
  std::vector<uint8_t> picture(2 * w * h);
  long differing = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t fromGpu = frame[gpu.Y[y * w + x]];
      const uint8_t fromCpu = frame[Y[y * w + x]];
      picture[y * 2 * w + x] = fromGpu;
      picture[y * 2 * w + w + x] = fromCpu;
      if (std::abs(fromGpu - fromCpu) > 60) ++differing;
    }
  }
  EXPECT_TRUE(WritePng(TestOutputDir() + "sphere_transform_gpu_vs_cpu.png", picture.data(), 2 * w, h, 1));
  // Grid lines may shift by a pixel; the pictures must otherwise agree.
  EXPECT_LT(differing, w * h / 20);
}

// ---- the library's kernels against their references ----
//
// tests/data/reference_kernels/ keeps the plain one-item-per-pixel form of
// the remap kernels. The library's kernels are written for speed on
// processor devices (no branches around the loads, no aliasing between
// outputs and parameters, tiled launches); what they give must not change
// by one byte. Both are built with the same options on the same device.

constexpr const char* kPreamble =
    "#ifdef cl_khr_byte_addressable_store\n#pragma OPENCL EXTENSION cl_khr_byte_addressable_store : enable\n#endif\n";

std::string ReferenceKernelText(const char* name) {
  std::ifstream file(std::string(ORU_TEST_DATA_DIR) + "/reference_kernels/" + name + ".cl");
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_FALSE(text.str().empty()) << name;
  return kPreamble + text.str();
}

class KernelReferenceTest : public OpenCLKernelTest {
protected:
  // The library's kernel and its reference.
  std::pair<cl_kernel, cl_kernel> Pair(int index) {
    cl_kernel current = runner.Build(index);
    cl_kernel reference = runner.BuildText(ReferenceKernelText(kKernelSources[index].name), kKernelSources[index].name);
    return {current, reference};
  }
};

template <typename T>
void ExpectSameBits(const std::vector<T>& got, const std::vector<T>& expected, const char* what) {
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(std::memcmp(&got[i], &expected[i], sizeof(T)), 0) << what << " differs at " << i;
  }
}

// Remap tables of the kinds the frames meet: the device's own tables of
// real views (consistent index and fractions), and random tables whose
// fractions have nothing to do with their index (the lower band of a dual
// table keeps the first view's fractions), both with entry 0 and entries
// on the last source column and row.
struct RemapJob {
  std::string name;
  int sourceWidth, sourceHeight, formatClass;
  int viewWidth, viewHeight;
  std::vector<int32_t> Y, UV;
  std::vector<float> Yx, Yy;
};

std::vector<RemapJob> RemapJobs(KernelRunner& runner, cl_kernel sphere) {
  std::vector<RemapJob> jobs;
  const SphereCase views[] = {
      {"rectilinear view", 4, 90, 20, -40, 0, 64, 48, 1, 0, 40, 280, 0.0f},
      {"Panini view NV12", 8, 110, 0, 10, 0, 63, 47, 1, 2, 40, 280, 0.0f},
      {"equirectangular view skip 3", 5, 120, -30, 30, 0, 65, 49, 3, 0, 40, 280, 0.0f},
      {"Mercator view of an odd source NV12", 6, 100, 0, 45, 0, 130, 67, 1, 2, 0, 0, 0.2f, 321},
  };
  for (const SphereCase& c : views) {
    SphereSetup s;
    MakeSetup(c, &s);
    const GpuTable t = RunSphereTransform(runner, sphere, s, c.skip);
    std::vector<int32_t> chroma(t.UV.begin(), t.UV.begin() + Half(c.viewWidth) * Half(c.viewHeight));
    jobs.push_back({c.name, c.sourceWidth, kSourceHeight, c.formatClass, c.viewWidth, c.viewHeight, t.Y, chroma, t.Y_x,
                    t.Y_y});
  }
  std::mt19937 random(41);
  // Source width and height, view width and height, format class.
  const int sizes[][5] = {{64, 48, 64, 48, 0}, {63, 47, 63, 47, 2}, {17, 5, 1, 1, 0},    {33, 31, 40, 25, 2},
                          {2, 2, 7, 1, 0},     {320, 240, 512, 512, 0}, {96, 64, 1, 37, 2}, {50, 40, 96, 30, 0}};
  for (const auto& size : sizes) {
    const int sw = size[0], sh = size[1], vw = size[2], vh = size[3], format = size[4], n = vw * vh;
    RemapJob job{"random table " + std::to_string(vw) + "x" + std::to_string(vh) + " of " + std::to_string(sw) + "x" +
                     std::to_string(sh),
                 sw, sh, format, vw, vh, {}, {}, {}, {}};
    std::uniform_real_distribution<float> fraction(0.0f, 0.999f);
    for (int i = 0; i < n; ++i) {
      const int choice = static_cast<int>(random() % 8);
      const int x = choice == 0 ? sw - 1 : static_cast<int>(random() % sw);
      const int y = choice == 1 ? sh - 1 : static_cast<int>(random() % sh);
      job.Y.push_back(choice == 2 ? 0 : y * sw + x);
      job.Yx.push_back(static_cast<float>(random() % sw) + fraction(random));
      job.Yy.push_back(static_cast<float>(random() % sh) + fraction(random));
    }
    const int cw = Half(sw), ch = Half(sh);
    const int cells = Half(vw) * Half(vh);
    for (int i = 0; i < cells; ++i) {
      const int cx = static_cast<int>(random() % cw), cy = static_cast<int>(random() % ch);
      const int entry = format == 0 ? cy * cw + cx : cy * 2 * cw + 2 * cx;
      job.UV.push_back(random() % 5 == 0 ? 0 : entry);
    }
    jobs.push_back(job);
  }
  return jobs;
}

TEST(RemapLaunch, TilesDivideTheGridAndFitTheDevice) {
  struct Case {
    size_t width, height, maxGroupItems;
    bool tiled;
    size_t tileWidth, tileHeight;
  };
  const Case cases[] = {
      {1920, 1080, 4096, true, 32, 30}, {960, 540, 4096, true, 32, 30}, {480, 270, 1024, true, 32, 30},
      {1920, 1080, 256, true, 32, 8},   {1920, 1, 4096, true, 32, 1},   {1, 1920, 4096, true, 1, 32},
      {63, 47, 4096, false, 0, 0},      {1021, 1021, 4096, false, 0, 0}, {1920, 1080, 128, false, 0, 0},
      {1920, 1080, 0, false, 0, 0},     {1, 1, 4096, false, 0, 0},      {66, 50, 512, true, 22, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " up to " << c.maxGroupItems);
    const RemapLaunch launch = RemapLaunchFor(c.width, c.height, c.maxGroupItems);
    EXPECT_EQ(launch.global[0], c.width);
    EXPECT_EQ(launch.global[1], c.height);
    ASSERT_EQ(launch.tiled, c.tiled);
    if (!c.tiled) continue;
    EXPECT_EQ(launch.local[0], c.tileWidth);
    EXPECT_EQ(launch.local[1], c.tileHeight);
    EXPECT_EQ(c.width % launch.local[0], 0u);
    EXPECT_EQ(c.height % launch.local[1], 0u);
    EXPECT_LE(launch.local[0] * launch.local[1], c.maxGroupItems);
  }
}

// Tiles only for views whose rows run across the source rows: a view
// turned a quarter about the lens axis, not one looking along the rows.
TEST(RemapLaunch, TilesOnlyForViewsWhoseRowsCrossTheSourceRows) {
  struct Case {
    float yaw, pitch;
    int width, height;
    bool crosses;
  };
  const Case cases[] = {{0, -40, 64, 48, false},  {90, -40, 64, 48, true},  {180, -40, 64, 48, false},
                        {270, -40, 64, 48, true}, {20, -40, 64, 48, false}, {70, -40, 64, 48, true},
                        {90, -40, 1, 48, false},  {90, -40, 3, 5, true},   {0, -40, 5, 3, false},
                        {90, -40, 2, 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "yaw " << c.yaw << " pitch " << c.pitch << " " << c.width << "x" << c.height);
    SphereSetup s;
    MakeSetup({"view", 4, 90, c.yaw, c.pitch, 0, c.width, c.height, 1, 0, 0, 0, 0.0f}, &s);
    EXPECT_EQ(ViewRowsCrossSourceRows(s.mapper, c.width, c.height), c.crosses);
  }
}

TEST_F(KernelReferenceTest, RemapKernelsGiveTheirReferenceBytes) {
  cl_kernel sphere = runner.Build(kSphereTransform);
  ASSERT_NE(sphere, nullptr);
  const auto [lookup, lookupReference] = Pair(kLookup);
  const auto [bilinear, bilinearReference] = Pair(kBilinear);
  const auto [chroma, chromaReference] = Pair(kSetChroma);
  ASSERT_TRUE(lookup && lookupReference && bilinear && bilinearReference && chroma && chromaReference);
  for (const RemapJob& job : RemapJobs(runner, sphere)) {
    SCOPED_TRACE(job.name);
    const int sw = job.sourceWidth, sh = job.sourceHeight;
    const int n = static_cast<int>(job.Y.size()), cells = static_cast<int>(job.UV.size());
    // The luma plane holds exactly sw x sh bytes, the chroma planes their
    // ceil(w/2) x ceil(h/2) samples; the first byte is not black.
    std::vector<uint8_t> luma = RandomBytes(static_cast<size_t>(sw) * sh, 42);
    luma[0] = 201;
    std::vector<uint8_t> uv = RandomBytes(2 * static_cast<size_t>(Half(sw)) * Half(sh), 43);
    uv[0] = 77;
    const cl_mem lumaBuffer = runner.Upload(luma), uvBuffer = runner.Upload(uv);
    const cl_mem Y = runner.Upload(job.Y), Yx = runner.Upload(job.Yx), Yy = runner.Upload(job.Yy);
    const cl_mem UV = runner.Upload(job.UV);
    const cl_mem width = runner.Scalar(sw), height = runner.Scalar(sh), format = runner.Scalar(job.formatClass);
    // The library's kernels run over the view's grid in tiles (as the
    // library launches nearest luma), over the item count (as it launches
    // the luma of views along the source rows, bilinear luma and chroma of
    // a view of its own) and over the view's grid into a larger frame, at
    // an offset and with rows longer than the view's (as in the quad
    // frame); the references over the count.
    struct Launch {
      const char* what;
      cl_kernel current, reference;
      size_t width, height; // of the grid: pixels, or chroma cells
      bool chroma;
    };
    const size_t vw = static_cast<size_t>(job.viewWidth), vh = static_cast<size_t>(job.viewHeight);
    ASSERT_EQ(static_cast<size_t>(n), vw * vh);
    ASSERT_EQ(static_cast<size_t>(cells), static_cast<size_t>(Half(job.viewWidth) * Half(job.viewHeight)));
    const Launch launches[] = {{"nearest", lookup, lookupReference, vw, vh, false},
                               {"bilinear", bilinear, bilinearReference, vw, vh, false},
                               {"chroma", chroma, chromaReference, (vw + 1) / 2, (vh + 1) / 2, true}};
    const bool nv12 = job.formatClass != 0;
    for (const Launch& launch : launches) {
      SCOPED_TRACE(launch.what);
      const cl_int gw = static_cast<cl_int>(launch.width), items = static_cast<cl_int>(launch.width * launch.height);
      const size_t bytes = launch.chroma ? 2 * static_cast<size_t>(items) : static_cast<size_t>(items);
      // The view's own outputs, and a frame with 7 bytes before the view and
      // 5 bytes between its rows (chroma: its planes 3 rows apart, or pairs).
      const cl_int offset = 7, stride = (launch.chroma && nv12 ? 2 * gw : gw) + 5;
      const cl_int planeGap = stride * (static_cast<cl_int>(launch.height) + 3);
      const std::vector<cl_int> own = launch.chroma ? std::vector<cl_int>{gw, 0, nv12 ? 1 : items, nv12 ? 2 * gw : gw}
                                                    : std::vector<cl_int>{0, gw};
      const std::vector<cl_int> placed =
          launch.chroma ? std::vector<cl_int>{gw, offset, offset + (nv12 ? 1 : planeGap), stride}
                        : std::vector<cl_int>{offset, stride};
      const size_t frameBytes = static_cast<size_t>(offset + (launch.chroma && !nv12 ? 2 : 1) * planeGap) + 16;
      std::vector<cl_mem> args = {uvBuffer, nullptr, UV, width, height, format};
      if (launch.current == lookup) args = {lumaBuffer, nullptr, Y};
      if (launch.current == bilinear) args = {lumaBuffer, nullptr, width, Y, Yx, Yy, height};
      std::vector<uint8_t> outputs[4];
      for (int k = 0; k < 4; ++k) {
        // Outputs with a sentinel tail: nothing may land past the view.
        args[1] = runner.Upload(std::vector<uint8_t>(k == 3 ? frameBytes : bytes + 16, kSentinel));
        if (k == 0) {
          runner.RunRemap(launch.current, args, launch.width, launch.height, own);
        } else if (k == 1) {
          runner.Run(launch.current, args, static_cast<size_t>(items), 0, own);
        } else if (k == 2) {
          runner.Run(launch.reference, args, static_cast<size_t>(items));
        } else {
          runner.Run(launch.current, args, launch.width, launch.height, placed);
        }
        outputs[k] = runner.Download<uint8_t>(args[1], k == 3 ? frameBytes : bytes + 16);
      }
      ExpectSameBits(outputs[0], outputs[2], "output byte (tiles)");
      ExpectSameBits(outputs[1], outputs[2], "output byte (count)");
      for (size_t i = bytes; i < bytes + 16; ++i) ASSERT_EQ(outputs[2][i], kSentinel) << i;
      // The placed view: the reference's rows at their places, every other
      // byte untouched.
      std::vector<uint8_t> expected(frameBytes, kSentinel);
      const size_t rowBytes = launch.chroma && nv12 ? 2 * launch.width : launch.width;
      for (size_t y = 0; y < launch.height; ++y) {
        const size_t at = static_cast<size_t>(offset) + y * static_cast<size_t>(stride);
        std::copy_n(outputs[2].begin() + static_cast<std::ptrdiff_t>(y * rowBytes), rowBytes, expected.begin() + static_cast<std::ptrdiff_t>(at));
        if (launch.chroma && !nv12) {
          std::copy_n(outputs[2].begin() + static_cast<std::ptrdiff_t>(items + y * rowBytes), rowBytes,
                      expected.begin() + static_cast<std::ptrdiff_t>(at + planeGap));
        }
      }
      ExpectSameBits(outputs[3], expected, "output byte (placed)");
    }
  }
}

} // namespace
