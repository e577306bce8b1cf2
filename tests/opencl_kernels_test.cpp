// The eight kernels on the installed runtime (PoCL): each is built with the
// fixed options and run on small buffers, and its output compared with a
// plain processor version of its per-item rule. Buffers that a kernel must
// not read or write past carry a tail of sentinel bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/log_message.h"
#include "engine/fish_eye_instance.h"
#include "gpu/kernel_sources.h"
#include "gpu/opencl_wrapper.h"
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

  cl_kernel Build(int index) {
    cl_int status = CL_SUCCESS;
    cl_kernel kernel = cl.BuildKernel(context, device, kKernelSources[index].text, kKernelSources[index].name,
                                      kKernelBuildOptions, &status);
    EXPECT_EQ(status, CL_SUCCESS) << kKernelSources[index].name;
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

  void Run(cl_kernel kernel, const std::vector<cl_mem>& args, size_t x, size_t y = 0) {
    for (size_t a = 0; a < args.size(); ++a) {
      ASSERT_EQ(cl.SetKernelArg(kernel, static_cast<cl_uint>(a), sizeof(cl_mem), &args[a]), CL_SUCCESS) << a;
    }
    const size_t global[2] = {x, y};
    ASSERT_EQ(cl.EnqueueNDRangeKernel(queue, kernel, y == 0 ? 1 : 2, nullptr, global, nullptr, 0, nullptr, nullptr),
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
  kMergeDualUVTable = 7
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

TEST_F(OpenCLKernelTest, AllEightKernelsBuildWithTheFixedOptionsAndAreReleasedTogether) {
  EXPECT_STREQ(kKernelBuildOptions, "-cl-unsafe-math-optimizations -cl-finite-math-only -cl-fast-relaxed-math "
                                    "-D pi=3.14159f -D pi_2=1.57097f");
  const char* const names[kKernelCount] = {"sphereTransform", "BilinearInterpolation", "SetChroma", "LookupTable",
                                           "Merge", "MergeUV", "MergeDualViewTable", "MergeDualViewUVTable"};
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
  cl_kernel* const fields[kKernelCount] = {
      &engine.kernelSphereTransform, &engine.kernelBilinearInterpolation, &engine.kernelSetChroma,
      &engine.kernelLookupTable,     &engine.kernelMerge,                 &engine.kernelMergeUV,
      &engine.kernelMergeDualViewTable, &engine.kernelMergeDualViewUVTable};
  for (int k = 0; k < kKernelCount; ++k) {
    ASSERT_NE(*fields[k], nullptr) << names[k];
    char name[64] = {0};
    ASSERT_EQ(runner.cl.clGetKernelInfo(*fields[k], CL_KERNEL_FUNCTION_NAME, sizeof(name), name, nullptr),
              CL_SUCCESS);
    EXPECT_STREQ(name, names[k]);
  }
  // A second build replaces the kernels without leaking the first ones.
  ASSERT_TRUE(engine.CreateKernelFunctions(runner.context, runner.device));
  EXPECT_EQ(engine.ReleaseKernelFunctions(), 8u);
  for (int k = 0; k < kKernelCount; ++k) EXPECT_EQ(*fields[k], nullptr);
  EXPECT_EQ(engine.ReleaseKernelFunctions(), 0u);
  EXPECT_EQ(dir.ReadFile("BuildLog.txt"), "");
}

TEST_F(OpenCLKernelTest, FailedBuildWritesTheCompilerLogToStandardOutputAndBuildLog) {
  ScopedTempDir dir;
  dir.WriteFile("BuildLog.txt", "earlier\n");
  const char* broken = "__kernel void Broken(__global int* a) { a[0] = undeclared_name; }";
  cl_int status = CL_SUCCESS;
  testing::internal::CaptureStdout();
  cl_kernel kernel = runner.cl.BuildKernel(runner.context, runner.device, broken, "Broken", kKernelBuildOptions,
                                           &status);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(kernel, nullptr);
  EXPECT_EQ(status, CL_BUILD_PROGRAM_FAILURE);
  EXPECT_NE(out.find("undeclared_name"), std::string::npos) << out;
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), '\n');
  const std::string file = dir.ReadFile("BuildLog.txt");
  EXPECT_EQ(file.rfind("earlier\n", 0), 0u);
  EXPECT_NE(file.find("undeclared_name"), std::string::npos);
  // The file gets the log as it is, standard output the log and a line end.
  EXPECT_EQ(file.substr(8) + "\n", out);

  // A good build with a wrong kernel name fails at kernel creation.
  kernel = runner.cl.BuildKernel(runner.context, runner.device, kKernelSources[kLookup].text, "NoSuchKernel",
                                 kKernelBuildOptions, &status);
  EXPECT_EQ(kernel, nullptr);
  EXPECT_EQ(status, CL_INVALID_KERNEL_NAME);
}

TEST_F(OpenCLKernelTest, LookupTableCopiesTheIndexedSourceByte) {
  const int w = 64, h = 48, n = w * h;
  const std::vector<uint8_t> src = RandomBytes(n, 1);
  std::mt19937 random(2);
  std::vector<int32_t> index(n);
  for (int32_t& i : index) i = static_cast<int32_t>(random() % n);
  index[0] = 0;
  cl_kernel kernel = runner.Build(kLookup);
  ASSERT_NE(kernel, nullptr);
  cl_mem dst = runner.Upload(std::vector<uint8_t>(n + 16, kSentinel));
  runner.Run(kernel, {runner.Upload(src), dst, runner.Upload(index)}, n);
  const std::vector<uint8_t> out = runner.Download<uint8_t>(dst, n + 16);
  for (int i = 0; i < n; ++i) ASSERT_EQ(out[i], src[index[i]]) << i;
  for (int i = n; i < n + 16; ++i) EXPECT_EQ(out[i], kSentinel);
}

TEST_F(OpenCLKernelTest, BilinearInterpolationMixesFourNeighboursAndStaysInsideAtTheLastRowAndColumn) {
  const int sw = 64, sh = 48;
  // The source plane holds exactly sw x sh bytes; a sentinel tail would
  // show in the result if the kernel read past it.
  std::vector<uint8_t> src = RandomBytes(sw * sh, 3);
  std::vector<uint8_t> padded = src;
  padded.resize(sw * sh + sw + 2, 255);
  std::vector<float> xs, ys;
  std::mt19937 random(4);
  std::uniform_real_distribution<float> fraction(0.0f, 0.999f);
  for (int k = 0; k < 2000; ++k) {
    xs.push_back(static_cast<float>(random() % sw) + fraction(random));
    ys.push_back(static_cast<float>(random() % sh) + fraction(random));
  }
  // The corners and edges, with fractions that reach for the missing neighbours.
  const float edges[][2] = {{sw - 1 + 0.75f, sh - 1 + 0.5f}, {sw - 1 + 0.5f, 10.25f}, {20.5f, sh - 1 + 0.9f},
                            {0.0f, 0.0f}, {sw - 1.0f, sh - 1.0f}};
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
             n);
  const std::vector<uint8_t> out = runner.Download<uint8_t>(dst, n);
  for (int i = 0; i < n; ++i) {
    const int ix = static_cast<int>(xs[i]), iy = static_cast<int>(ys[i]);
    const int ix1 = std::min(ix + 1, sw - 1), iy1 = std::min(iy + 1, sh - 1);
    const float ax = xs[i] - ix, ay = ys[i] - iy;
    const float tl = src[iy * sw + ix], tr = src[iy * sw + ix1];
    const float bl = src[iy1 * sw + ix], br = src[iy1 * sw + ix1];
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
    runner.Run(kernel, {runner.Upload(src), dst, runner.Upload(index), runner.Scalar(sw), runner.Scalar(sh),
                        runner.Scalar(format)},
               cells);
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

// The frame chroma the quad merge should give: each frame cell from the view
// whose quarter it lies in, cells beyond the frame's chroma dropped.
std::vector<uint8_t> ReferenceMergeUV(const std::vector<std::vector<uint8_t>>& views, int W, int H, bool nv12,
                                      std::vector<uint8_t> frame) {
  const int w = W / 2, h = H / 2, cw = Half(w), ch = Half(h), CW = Half(W), CH = Half(H), S = cw * ch;
  const int U0 = W * H;
  for (int v = 0; v < 4; ++v) {
    const int xo = (v & 1) ? cw : 0, yo = (v & 2) ? ch : 0;
    for (int y = 0; y < ch; ++y) {
      for (int x = 0; x < cw; ++x) {
        const int fx = x + xo, fy = y + yo;
        if (fx >= CW || fy >= CH) continue;
        if (!nv12) {
          frame[U0 + fy * CW + fx] = views[v][y * cw + x];
          frame[U0 + CW * CH + fy * CW + fx] = views[v][y * cw + x + S];
        } else {
          if (2 * fx + 1 >= W) continue;
          frame[U0 + fy * W + 2 * fx] = views[v][y * 2 * cw + 2 * x];
          frame[U0 + fy * W + 2 * fx + 1] = views[v][y * 2 * cw + 2 * x + 1];
        }
      }
    }
  }
  return frame;
}

TEST_F(OpenCLKernelTest, MergeUVPlacesTheViewsChromaAndNeverWritesOutsideTheFrameChroma) {
  // 70 x 54: halves 35 x 27, whose chroma (18 x 14 cells) is wider and
  // taller than what is left of the frame's 35 x 27 cells.
  for (const auto& size : {std::pair<int, int>{64, 48}, std::pair<int, int>{70, 54}, std::pair<int, int>{66, 50}}) {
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

} // namespace
