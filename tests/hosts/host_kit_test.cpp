// The host kit against real components: frame planes against FFmpeg's own
// layout of the same frames, the device survey through the built probe
// program on a fake OpenCL vendor and on stand-in probes that fail or hang,
// and the names, view lists and OpenCL rule the three hosts share.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "default_views.h"
#include "host_frames.h"
#include "host_names.h"
#include "host_settings.h"
#include "opencl_survey.h"
#include "view_list.h"

namespace {

using host_defaults::ViewAngles;
using host_kit::NamedValue;

// Every value of the interface's enums has a name, each name finds its
// value, and unknown names and values are told apart.
TEST(HostNames, EveryValueHasANameThatFindsIt) {
  struct Table {
    const char* what;
    const NamedValue* begin;
    const NamedValue* end;
    std::vector<int> values;  // every value of the interface's enum
  };
  const Table tables[] = {
      {"layout", std::begin(host_kit::kLayoutNames), std::end(host_kit::kLayoutNames),
       {LayoutSingle, LayoutQuad, LayoutDualPerimeter}},
      {"mount", std::begin(host_kit::kMountNames), std::end(host_kit::kMountNames), {MountWall, MountCeiling, MountFloor}},
      {"projection", std::begin(host_kit::kProjectionNames), std::end(host_kit::kProjectionNames),
       {ViewProjectionRectilinear, ViewProjectionEquirectangular, ViewProjectionMercator, ViewProjectionMiller,
        ViewProjectionPanini}},
      {"format", std::begin(host_kit::kFormatNames), std::end(host_kit::kFormatNames),
       {ColorFormatYUV420, ColorFormatPacked24, ColorFormatPacked32, ColorFormatNV12}},
  };
  for (const Table& t : tables) {
    SCOPED_TRACE(t.what);
    for (int value : t.values) {
      int names = 0;
      for (const NamedValue* e = t.begin; e != t.end; ++e) names += e->value == value ? 1 : 0;
      EXPECT_GE(names, 1) << "no name for " << value;
    }
    for (const NamedValue* e = t.begin; e != t.end; ++e) {
      EXPECT_NE(std::find(t.values.begin(), t.values.end(), e->value), t.values.end()) << e->name;
      for (const NamedValue* other = t.begin; other != e; ++other) EXPECT_STRNE(other->name, e->name);
    }
  }
  EXPECT_EQ(host_kit::FindName(host_kit::kLayoutNames, "quad")->value, LayoutQuad);
  EXPECT_STREQ(host_kit::NameOf(host_kit::kMountNames, MountFloor), "floor");
  EXPECT_EQ(host_kit::FindName(host_kit::kFormatNames, "rgba")->value, ColorFormatPacked32);
  EXPECT_EQ(host_kit::FindName(host_kit::kLayoutNames, "Quad"), nullptr);
  EXPECT_EQ(host_kit::FindName(host_kit::kLayoutNames, ""), nullptr);
  EXPECT_EQ(host_kit::FindName(host_kit::kLayoutNames, nullptr), nullptr);
  EXPECT_STREQ(host_kit::NameOf(host_kit::kProjectionNames, 0, "default"), "default");
  EXPECT_EQ(host_kit::NameList(host_kit::kLayoutNames), "single, quad or dual");
  EXPECT_EQ(host_kit::NameList(host_kit::kMountNames, "'", ", "), "'wall', 'ceiling', 'floor'");
}

AVPixelFormat FfmpegFormat(int format) {
  switch (format) {
    case ColorFormatYUV420: return AV_PIX_FMT_YUV420P;
    case ColorFormatNV12: return AV_PIX_FMT_NV12;
    case ColorFormatPacked24: return AV_PIX_FMT_BGR24;
    default: return AV_PIX_FMT_BGRA;
  }
}

// The library's tight layout is FFmpeg's with alignment 1: the same planes,
// strides and offsets, odd sizes included.
TEST(HostFrames, PlanesAreFfmpegsLayoutWithAlignmentOne) {
  const int sizes[][2] = {{1, 1}, {2, 2}, {63, 47}, {64, 48}, {65, 49}, {66, 50}, {1921, 1081}};
  for (int format : {ColorFormatYUV420, ColorFormatNV12, ColorFormatPacked24, ColorFormatPacked32}) {
    for (const auto& size : sizes) {
      const int w = size[0], h = size[1];
      SCOPED_TRACE("format " + std::to_string(format) + " " + std::to_string(w) + "x" + std::to_string(h));
      const AVPixelFormat pixels = FfmpegFormat(format);
      uint8_t* base = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(4096));
      uint8_t* data[4] = {};
      int linesize[4] = {};
      ASSERT_GT(av_image_fill_arrays(data, linesize, base, pixels, w, h, 1), 0);
      EXPECT_EQ(host_kit::FrameBytes(format, w, h), static_cast<size_t>(av_image_get_buffer_size(pixels, w, h, 1)));
      int planes = 0;
      while (planes < 4 && data[planes] != nullptr) ++planes;
      ASSERT_EQ(host_kit::PlaneCount(format), planes);
      for (int p = 0; p < planes; ++p) {
        EXPECT_EQ(host_kit::FramePlane(format, w, h, p).rowBytes, static_cast<size_t>(linesize[p])) << "plane " << p;
        EXPECT_EQ(host_kit::PlaneOffset(format, w, h, p), static_cast<size_t>(data[p] - base)) << "plane " << p;
      }
      EXPECT_EQ(host_kit::FramePlane(format, w, h, planes).Bytes(), 0u);
    }
  }
}

// The circle in pixels becomes fractions of each side: the same circle
// across frames of other sizes and aspects.
TEST(HostFrames, CircleBecomesTheEllipseOfTheFrameSize) {
  const struct {
    float circle[3];
    int width, height;
  } cases[] = {{{64, 48, 44}, 128, 96}, {{1136, 852, 754}, 2272, 1704}, {{10.5f, 20.25f, 7}, 40, 100}};
  for (const auto& c : cases) {
    float e[5] = {-1, -1, -1, -1, -1};
    host_kit::CircleToEllipse(c.circle, c.width, c.height, e);
    EXPECT_FLOAT_EQ(e[0] * c.width, c.circle[0]);
    EXPECT_FLOAT_EQ(e[1] * c.height, c.circle[1]);
    EXPECT_FLOAT_EQ(e[2] * c.width, c.circle[2]);
    EXPECT_FLOAT_EQ(e[3] * c.height, c.circle[2]);
    EXPECT_EQ(e[4], 0.0f);
  }
}

TEST(ViewList, ParsesOneToFourViewsAndRefusesTheRest) {
  const struct {
    const char* text;
    int views;  // -1: refused
  } cases[] = {
      {"10,-20,5", 1},
      {"10,-20,5;", 1},
      {" 1 , 2 ,3;4,5,6", 2},
      {"30,-20,10;60,-40,100;725,10,0;-90,-89,-5", 4},
      {"1e1,-2.5,0;", 1},
      {"", -1},
      {";", -1},
      {"10,20", -1},
      {"1,2,3;4,5", -1},
      {"1,2,3;;4,5,6", -1},
      {"1,2,3;1,2,3;1,2,3;1,2,3;1,2,3", -1},
      {"1,2,x", -1},
      {"nan,1,2", -1},
      {"inf,1,2", -1},
      {"1,2,3,4", -1},
      {"1;2;3", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<ViewAngles> views = {{9, 9, 9}};
    const bool parsed = host_kit::ParseViewList(c.text, &views);
    EXPECT_EQ(parsed, c.views > 0);
    EXPECT_EQ(static_cast<int>(views.size()), c.views > 0 ? c.views : 0);
    if (!parsed) continue;
    // Read back as text, the list parses to the same angles.
    std::vector<ViewAngles> again;
    ASSERT_TRUE(host_kit::ParseViewList(host_kit::ViewListText(views), &again));
    ASSERT_EQ(again.size(), views.size());
    for (size_t v = 0; v < views.size(); ++v) {
      EXPECT_EQ(again[v].pan, views[v].pan);
      EXPECT_EQ(again[v].tilt, views[v].tilt);
      EXPECT_EQ(again[v].zoom, views[v].zoom);
    }
  }
  std::vector<ViewAngles> views;
  ASSERT_TRUE(host_kit::ParseViewList("30,-20,10;-90,-89,-5", &views));
  EXPECT_EQ(views[1].pan, -90.0f);
  EXPECT_EQ(views[1].tilt, -89.0f);
  EXPECT_EQ(views[1].zoom, -5.0f);
  EXPECT_EQ(host_kit::ViewListText(views), "30,-20,10;-90,-89,-5");
}

host_kit::OpenCLDeviceKinds Kinds(bool answered, std::vector<std::string> processors, int others) {
  host_kit::OpenCLDeviceKinds kinds;
  kinds.answered = answered;
  kinds.processors = std::move(processors);
  kinds.others = others;
  return kinds;
}

// An open choice takes the processor path only when the survey answered
// with processors and nothing else; an explicit choice is kept.
TEST(OpenCLRule, ProcessorDevicesOnlyGiveTheProcessorPathUnlessAskedFor) {
  using host_kit::OpenCLRequest;
  const struct {
    host_kit::OpenCLDeviceKinds kinds;
    bool autoWants;
  } cases[] = {
      {Kinds(true, {"pocl"}, 0), false},       {Kinds(true, {"a", "b"}, 0), false}, {Kinds(true, {"a"}, 1), true},
      {Kinds(true, {}, 1), true},              {Kinds(true, {}, 0), true},          {Kinds(false, {}, 0), true},
      {Kinds(false, {"never said"}, 0), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host_kit::WantOpenCL(OpenCLRequest::Auto, c.kinds), c.autoWants);
    EXPECT_TRUE(host_kit::WantOpenCL(OpenCLRequest::On, c.kinds));
    EXPECT_FALSE(host_kit::WantOpenCL(OpenCLRequest::Off, c.kinds));
  }
}

TEST(OpenCLSurvey, ReadsTheProbesListToItsEnd) {
  const struct {
    const char* text;
    bool answered;
    int processors, others;
  } cases[] = {
      {"C pthread-cpu\nEND\n", true, 1, 0},
      {"C a\nO b\nO c\nEND\n", true, 1, 2},
      {"END\n", true, 0, 0},
      {"C a\nEND", true, 1, 0},
      {"C a\n", false, 0, 0},  // cut short
      {"", false, 0, 0},
      {"X a\nEND\n", false, 0, 0},
      {"Ca\nEND\n", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const host_kit::OpenCLDeviceKinds kinds = host_kit::ParseDeviceKinds(c.text);
    EXPECT_EQ(kinds.answered, c.answered);
    EXPECT_EQ(static_cast<int>(kinds.processors.size()), c.processors);
    EXPECT_EQ(kinds.others, c.others);
  }
  EXPECT_EQ(host_kit::ParseDeviceKinds("C Device with spaces\nEND\n").processors[0], "Device with spaces");
}

bool HasChildren() {
  errno = 0;
  return !(waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD);
}

// A library of the build tree and an address inside it.
struct LoadedCopy {
  explicit LoadedCopy(const std::string& path) : handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~LoadedCopy() {
    if (handle != nullptr) dlclose(handle);
  }
  const void* symbol() const { return handle != nullptr ? dlsym(handle, "GetOruFishEyeCore") : nullptr; }
  void* handle;
};

// The probe beside each library copy: one that fails, one that hangs past
// the time limit and none at all give no answer, within the limit, and
// leave no child behind.
TEST(OpenCLSurvey, ProbesThatFailHangOrAreMissingGiveNoAnswer) {
  const struct {
    const char* folder;
    bool probeThere;
  } cases[] = {{"fail", true}, {"hang", true}, {"missing", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string folder = std::string(ORU_PROBE_CASES_DIR) + "/" + c.folder;
    LoadedCopy library(folder + "/libOruFishEye.so");
    ASSERT_NE(library.symbol(), nullptr) << dlerror();
    const std::string probe = host_kit::ProbeProgramOf(library.symbol());
    EXPECT_EQ(probe, c.probeThere ? folder + "/OpenCLProbe" : "");
    const auto start = std::chrono::steady_clock::now();
    const host_kit::OpenCLDeviceKinds kinds = host_kit::SurveyOpenCLDevices(library.symbol(), 500);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(kinds.answered);
    EXPECT_LT(took, std::chrono::milliseconds(1500));
    EXPECT_FALSE(HasChildren());
  }
  EXPECT_EQ(host_kit::ProbeProgramOf(nullptr), "");
}

#ifdef ORU_FAKE_ICD_DIR
// The built probe's survey on the devices of a fake vendor, and the rule
// over it.
TEST(OpenCLSurvey, BuiltProbeListsTheVendorsDevicesByKind) {
  LoadedCopy library(std::string(ORU_LIBRARY_DIR) + "/libOruFishEye.so");
  ASSERT_NE(library.symbol(), nullptr) << dlerror();
  ASSERT_EQ(host_kit::ProbeProgramOf(library.symbol()), std::string(ORU_LIBRARY_DIR) + "/OpenCLProbe");
  const struct {
    const char* devices;
    std::vector<std::string> processors;
    int others;
    bool autoWants;
  } cases[] = {
      {"cpu:Cpu0", {"Cpu0"}, 0, false},
      {"cpu:Cpu0,cpu:Cpu1", {"Cpu0", "Cpu1"}, 0, false},
      {"gpu:Gpu0", {}, 1, true},
      {"cpu:Cpu0,gpu:Gpu0", {"Cpu0"}, 1, true},
      {"accelerator:Acc0", {}, 1, true},
      {"", {}, 0, true},  // a platform without devices
  };
  const char* vendors = std::getenv("OCL_ICD_VENDORS");
  const std::string saved = vendors != nullptr ? vendors : "";
  setenv("OCL_ICD_VENDORS", ORU_FAKE_ICD_DIR, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.devices);
    setenv("FAKE_ICD_DEVICES", c.devices, 1);
    const host_kit::OpenCLDeviceKinds kinds = host_kit::SurveyOpenCLDevices(library.symbol());
    EXPECT_TRUE(kinds.answered);
    EXPECT_EQ(kinds.processors, c.processors);
    EXPECT_EQ(kinds.others, c.others);
    EXPECT_EQ(host_kit::WantOpenCL(host_kit::OpenCLRequest::Auto, kinds), c.autoWants);
  }
  // One survey a process: later calls give the first answer, whatever the
  // devices are by then.
  setenv("FAKE_ICD_DEVICES", "gpu:First", 1);
  const host_kit::OpenCLDeviceKinds& first = host_kit::ProcessOpenCLDeviceKinds(library.symbol());
  setenv("FAKE_ICD_DEVICES", "cpu:Later", 1);
  const host_kit::OpenCLDeviceKinds& later = host_kit::ProcessOpenCLDeviceKinds(library.symbol());
  EXPECT_EQ(&first, &later);
  EXPECT_TRUE(first.answered);
  EXPECT_EQ(first.others, 1);
  EXPECT_TRUE(later.processors.empty());
  unsetenv("FAKE_ICD_DEVICES");
  if (vendors != nullptr) {
    setenv("OCL_ICD_VENDORS", saved.c_str(), 1);
  } else {
    unsetenv("OCL_ICD_VENDORS");
  }
  EXPECT_FALSE(HasChildren());
}
#endif

} // namespace
