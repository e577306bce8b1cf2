// The orudewarp element in a gst-check harness, against the library's own
// output for the same frames and calls. The element is loaded from the
// build tree's plugin folder (GST_PLUGIN_PATH, set by CTest); the reference
// cores come from the same libOruFishEye.so.
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gst/video/navigation.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "OruFishEye.h"
#include "default_views.h"
#include "host_frames.h"
#include "support/fake_opencl_runner.h"
#include "support/png_writer.h"
#include "support/synthetic_fisheye.h"
#include "support/temp_dir.h"

namespace {

// One pixel format under the names its users need: `name` goes into caps strings, so it must be
// GStreamer's own spelling, `gstFormat` lays out buffers, `libraryFormat` goes to ProcessFrame and
// picks the tight layout, and `synthetic` picks the test picture.
struct FormatCase {
  const char* name;
  GstVideoFormat gstFormat;
  ColorFormat libraryFormat;
  SyntheticFormat synthetic;
};

// The library's formats tell packed pixels apart by size, not by channel order, so the two 24-bit
// formats share Packed24 and the six 32-bit ones share Packed32. RGB and BGR therefore get
// identical input bytes; what differs between them is what the element negotiates.
const FormatCase kFormats[] = {
    {"I420", GST_VIDEO_FORMAT_I420, ColorFormatYUV420, SyntheticFormat::YUV420},
    {"NV12", GST_VIDEO_FORMAT_NV12, ColorFormatNV12, SyntheticFormat::NV12},
    {"RGB", GST_VIDEO_FORMAT_RGB, ColorFormatPacked24, SyntheticFormat::Packed24},
    {"BGR", GST_VIDEO_FORMAT_BGR, ColorFormatPacked24, SyntheticFormat::Packed24},
    {"RGBx", GST_VIDEO_FORMAT_RGBx, ColorFormatPacked32, SyntheticFormat::Packed32},
    {"BGRx", GST_VIDEO_FORMAT_BGRx, ColorFormatPacked32, SyntheticFormat::Packed32},
    {"xRGB", GST_VIDEO_FORMAT_xRGB, ColorFormatPacked32, SyntheticFormat::Packed32},
    {"xBGR", GST_VIDEO_FORMAT_xBGR, ColorFormatPacked32, SyntheticFormat::Packed32},
    {"RGBA", GST_VIDEO_FORMAT_RGBA, ColorFormatPacked32, SyntheticFormat::Packed32},
    {"BGRA", GST_VIDEO_FORMAT_BGRA, ColorFormatPacked32, SyntheticFormat::Packed32},
};

// Finds a table row by its caps name. An unknown name is recorded as a failure, but the test runs
// on, so the first row is returned to keep the reference valid.
const FormatCase& Format(const char* name) {
  for (const FormatCase& f : kFormats) {
    if (std::strcmp(f.name, name) == 0) return f;
  }
  ADD_FAILURE() << "no format " << name;
  return kFormats[0];
}

FisheyeLens Lens(int width, int height) {
  FisheyeLens lens;
  lens.width = width;
  lens.height = height;
  // The centre is given in pixel indices, where the middle of 160 columns is 79.5, hence the half
  // pixel taken off. The radius is 45% of the shorter side, 54 for 160 x 120, so the whole circle
  // lies inside the frame.
  lens.centerX = width * 0.5 - 0.5;
  lens.centerY = height * 0.5 - 0.5;
  lens.radius = std::min(width, height) * 0.45;
  return lens;
}

// A fixed calibration for tests that do not exercise the lens detection.
std::string CalibrationFor(const FisheyeLens& lens) {
  char text[256];
  // The text holds fractions of the frame, so the half pixel that Lens() took off is added back:
  // for 160 x 120 the centre is (79.5 + 0.5) / 160 = 0.5. One radius in pixels becomes two
  // fractions, 54 / 160 = 0.3375 across and 54 / 120 = 0.45 down.
  std::snprintf(text, sizeof(text),
                "FOV=180; EllipseCenterX=%.6f; EllipseCenterY=%.6f; EllipseHorizontalRadius=%.6f; "
                "EllipseVerticalRadius=%.6f; EllipseRotateAngle=0;",
                (lens.centerX + 0.5) / lens.width, (lens.centerY + 0.5) / lens.height, lens.radius / lens.width,
                lens.radius / lens.height);
  return text;
}

// Rows of the library's tight layout of each plane, as the hosts' kit
// gives them (checked against FFmpeg's layout in host_kit_test).
using Plane = host_kit::PlaneShape;

std::vector<Plane> TightPlanes(ColorFormat format, int width, int height) {
  std::vector<Plane> planes;
  for (int p = 0; p < host_kit::PlaneCount(format); ++p) planes.push_back(host_kit::FramePlane(format, width, height, p));
  return planes;
}

// How a buffer lays out its planes beyond GStreamer's defaults: bytes added
// to every row, and a gap before the first chroma plane. Either one is
// described to the element by a video meta on the buffer.
struct BufferPadding {
  // Added to the stride of every plane, chroma included.
  int rowBytes = 0;
  // In bytes; it has no effect on packed formats, which have no second plane.
  int chromaGap = 0;
};

// A GStreamer buffer (default strides and offsets, unless padded) holding a
// tight frame.
GstBuffer* ToGstBuffer(const FormatCase& f, int width, int height, const std::vector<uint8_t>& tight,
                       BufferPadding padding = {}) {
  // Builds the layout first, then allocates, then copies row by row through a mapped video frame,
  // so the same copy loop serves default and padded buffers. `tight` must hold all the bytes that
  // TightPlanes describes for this size. The caller owns the returned buffer.
  GstVideoInfo info;
  gst_video_info_set_format(&info, f.gstFormat, width, height);
  const bool padded = padding.rowBytes != 0 || padding.chromaGap != 0;
  if (padded) {
    // Offsets are recomputed from zero because a longer stride moves every later plane. For I420
    // at 160 x 120 with a gap of 64, luma takes 160 * 120 = 19200 bytes, U starts at 19264 and V
    // at 19264 + 80 * 60 = 24064.
    size_t offset = 0;
    for (guint p = 0; p < GST_VIDEO_INFO_N_PLANES(&info); ++p) {
      if (p == 1) offset += static_cast<size_t>(padding.chromaGap);
      // The plane number is used as a component number. That holds for the formats here: in I420
      // component p lies in plane p, and in NV12 component 1 (U) lies in the shared chroma plane
      // 1.
      const int rows = GST_VIDEO_INFO_COMP_HEIGHT(&info, p);
      // The stride has to grow before the offset is advanced below, or the next plane would
      // overlap the padding of this one.
      GST_VIDEO_INFO_PLANE_STRIDE(&info, p) += padding.rowBytes;
      GST_VIDEO_INFO_PLANE_OFFSET(&info, p) = offset;
      offset += static_cast<size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&info, p)) * static_cast<size_t>(rows);
    }
    // The allocation, the fill and the mapping all rely on this size, so it must include the
    // padding and the gap.
    GST_VIDEO_INFO_SIZE(&info) = offset;
  }
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
  if (padded) {
    // Gives the padding and the gap a visible value, so reading them as picture data would change
    // the output. It must come before the copy, which overwrites the picture bytes.
    gst_buffer_memset(buffer, 0, 0x5A, GST_VIDEO_INFO_SIZE(&info));
    // Mapping a buffer takes strides and offsets from its video meta when there is one. The meta
    // must therefore be attached before the map below, and it is also what tells the element about
    // the unusual layout.
    gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, f.gstFormat, width, height,
                                   GST_VIDEO_INFO_N_PLANES(&info), info.offset, info.stride);
  }
  GstVideoFrame frame;
  EXPECT_TRUE(gst_video_frame_map(&frame, &info, buffer, GST_MAP_WRITE));
  const uint8_t* in = tight.data();
  std::vector<Plane> planes = TightPlanes(f.libraryFormat, width, height);
  for (size_t p = 0; p < planes.size(); ++p) {
    auto* rows = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, p));
    // `in` runs on from one plane to the next without a reset, because the tight planes lie back
    // to back.
    for (int y = 0; y < planes[p].rows; ++y, in += planes[p].rowBytes) {
      // Steps by the buffer's stride but copies the picture bytes alone. An NV12 row of 66 bytes
      // has a default stride of 68, so two bytes at its end are left as they are.
      std::memcpy(rows + y * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, p), in, planes[p].rowBytes);
    }
  }
  gst_video_frame_unmap(&frame);
  return buffer;
}

// The reverse of ToGstBuffer: drops whatever padding the strides contain and joins the planes into
// the library's tight layout. The buffer still belongs to the caller.
std::vector<uint8_t> FromGstBuffer(const FormatCase& f, int width, int height, GstBuffer* buffer) {
  GstVideoInfo info;
  gst_video_info_set_format(&info, f.gstFormat, width, height);
  GstVideoFrame frame;
  std::vector<uint8_t> tight;
  // Mapping fails, for example, when the buffer is smaller than the format and size require. The
  // empty result then also fails the comparison with the expected frame in the caller.
  if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) {
    ADD_FAILURE() << "cannot map the output buffer as " << f.name << " " << width << "x" << height;
    return tight;
  }
  std::vector<Plane> planes = TightPlanes(f.libraryFormat, width, height);
  for (size_t p = 0; p < planes.size(); ++p) {
    const auto* rows = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, p));
    for (int y = 0; y < planes[p].rows; ++y) {
      const uint8_t* row = rows + y * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, p);
      tight.insert(tight.end(), row, row + planes[p].rowBytes);
    }
  }
  gst_video_frame_unmap(&frame);
  return tight;
}

// A library core set up the way a test tells the element to be.
class ReferenceCore {
public:
  // Bilinear level 5 on the processor is the setting the element is compared at when a test names
  // no quality; the harness switches OpenCL off on its side as well. The instance has to exist
  // before anything is set on it.
  ReferenceCore() : core_(GetOruFishEyeCore()) {
    core_->CreateInstance();
    core_->SetQualityLevel(5);
    core_->RequestOpenCL(false);
  }
  ~ReferenceCore() {
    // Undoes the constructor in reverse: the instance is released while the core object still
    // exists.
    core_->ReleaseInstance();
    DeleteFishEyeCore(core_);
  }
  // Lets a test call the library directly, as in `reference->SetMountMode(...)`, so the calls read
  // like those of a host.
  IOruFishEyeCore* operator->() const { return core_; }

  // Takes the frame by value: ProcessFrame gets a private, writable copy, and the caller's vector
  // stays fit to be pushed into the element.
  std::vector<uint8_t> Process(ColorFormat format, int width, int height, std::vector<uint8_t> frame, int outWidth,
                               int outHeight) {
    size_t bytes = 0;
    for (const Plane& p : TightPlanes(format, outWidth, outHeight)) bytes += p.rowBytes * p.rows;
    // Bytes the library leaves unwritten keep the value 0xEE and so show up in the comparison,
    // instead of passing as black.
    std::vector<uint8_t> out(bytes, 0xEE);
    FrameDesc desc = {width, height, format, frame.data(), nullptr};
    EXPECT_EQ(0, core_->ProcessFrame(&desc, outWidth, outHeight, format, out.data(), 0));
    return out;
  }

  // Writes the angles in the form of the element's "views" property, so the two can be compared as
  // text. View numbers start at 1, and %g prints 30 as "30" without trailing zeros; a change to
  // either format breaks every such comparison.
  std::string Views() {
    std::string text;
    for (int v = 1; v <= 4; ++v) {
      float pan = 0, tilt = 0, zoom = 0;
      core_->GetViewAngles(&pan, &tilt, &zoom, v);
      char entry[96];
      std::snprintf(entry, sizeof(entry), "%s%g,%g,%g", v > 1 ? ";" : "", pan, tilt, zoom);
      text += entry;
    }
    return text;
  }

private:
  IOruFishEyeCore* core_;
};

// g_object_get hands over an allocated copy, which is freed once it is in the std::string. A null
// property becomes "(null)", so it cannot be mistaken for an empty text.
std::string StringProperty(GstElement* element, const char* name) {
  gchar* value = nullptr;
  g_object_get(element, name, &value, nullptr);
  std::string text = value != nullptr ? value : "(null)";
  g_free(value);
  return text;
}

// GObject returns enum values through an int, so this also reads the plain integer property "fov".
// The value stays -1 if the element has no such property.
int EnumProperty(GstElement* element, const char* name) {
  gint value = -1;
  g_object_get(element, name, &value, nullptr);
  return value;
}

// The frame rate is fixed, so the input and output caps of a test can differ in format and size
// alone.
std::string CapsText(int width, int height, const char* format) {
  return "video/x-raw,format=" + std::string(format) + ",width=" + std::to_string(width) +
         ",height=" + std::to_string(height) + ",framerate=10/1";
}

// A harness around one orudewarp element, with a bus for its messages.
class ElementHarness {
public:
  // The given properties follow "opencl=false" in the launch line and are set in that order. A
  // description of a single element yields that element itself and not a pipeline, which is why it
  // can go straight into the harness.
  explicit ElementHarness(const std::string& properties = "") {
    GError* error = nullptr;
    GstElement* element = gst_parse_launch(("orudewarp opencl=false " + properties).c_str(), &error);
    EXPECT_EQ(error, nullptr) << error->message;
    g_clear_error(&error);
    harness_ = gst_harness_new_with_element(element, "sink", "src");
    // The harness holds its own reference to the element, so the one from the launch call is
    // dropped here.
    gst_object_unref(element);
    // Outside a pipeline an element has no bus and its messages would be lost. Messages posted
    // before the bus is set, such as while the launch line is parsed, are not collected.
    bus_ = gst_bus_new();
    gst_element_set_bus(harness_->element, bus_);
  }
  ~ElementHarness() {
    // Detaching the bus first means messages posted during shutdown go nowhere. The unref then
    // drops the harness's own reference, and the teardown stops and releases the element.
    gst_element_set_bus(harness_->element, nullptr);
    gst_object_unref(bus_);
    gst_harness_teardown(harness_);
  }
  GstElement* element() const { return harness_->element; }
  GstHarness* get() const { return harness_; }

  void SetCaps(const FormatCase& f, int width, int height, int outWidth = 0, int outHeight = 0) {
    // Without an output width downstream accepts any raw video, which leaves format and size to
    // the element. Otherwise the output is pinned to the input's format at the given size.
    std::string out = outWidth > 0 ? CapsText(outWidth, outHeight, f.name) : std::string("video/x-raw");
    gst_harness_set_caps_str(harness_, CapsText(width, height, f.name).c_str(), out.c_str());
  }

  // Pushes a tight frame and returns the element's output in the tight
  // layout; the input buffer must come back as it went in.
  std::vector<uint8_t> Push(const FormatCase& f, int width, int height, const std::vector<uint8_t>& frame,
                            int outWidth, int outHeight, BufferPadding padding = {}) {
    GstBuffer* in = ToGstBuffer(f, width, height, frame, padding);
    gsize inBytes = 0;
    // The last argument receives the buffer's full allocated size, which may exceed its valid
    // bytes. Extraction stops at the valid bytes, and the rest of both vectors stays zero, so the
    // comparison below still holds.
    gst_buffer_get_sizes(in, nullptr, &inBytes);
    std::vector<uint8_t> inBefore(inBytes);
    gst_buffer_extract(in, 0, inBefore.data(), inBytes);
    // Pushing gives away one reference; the extra one keeps the buffer alive for the comparison
    // afterwards. While it is shared the buffer also does not count as writable, so an element
    // that wants to write must make its own copy.
    EXPECT_EQ(GST_FLOW_OK, gst_harness_push(harness_, gst_buffer_ref(in)));
    // Waits for a limited time and then returns null, so a frame that the element drops ends as a
    // failure and an empty vector instead of a hang.
    GstBuffer* out = gst_harness_pull(harness_);
    std::vector<uint8_t> inAfter(inBytes);
    gst_buffer_extract(in, 0, inAfter.data(), inBytes);
    gst_buffer_unref(in);
    EXPECT_TRUE(inAfter == inBefore) << "the element changed its input buffer";
    if (out == nullptr) {
      ADD_FAILURE() << "no output buffer";
      return {};
    }
    std::vector<uint8_t> tight = FromGstBuffer(f, outWidth, outHeight, out);
    gst_buffer_unref(out);
    return tight;
  }

  // The event enters at the element's source pad, where a video sink would send it, and ownership
  // passes with the call. The element must report it as handled, even when it steers nothing.
  void SendUpstream(GstEvent* event) { EXPECT_TRUE(gst_harness_push_upstream_event(harness_, event)); }

  // The structures of the element messages (or warnings) posted so far.
  std::vector<GstStructure*> TakeMessages(GstMessageType type, const char* name = nullptr) {
    // Empties the bus without waiting. Messages of another type, and element messages with another
    // name, are thrown away too, so a test that needs two kinds cannot fetch them with two calls
    // in a row. The caller frees the result with FreeStructures.
    std::vector<GstStructure*> found;
    while (GstMessage* message = gst_bus_pop_filtered(bus_, type)) {
      const GstStructure* s = gst_message_get_structure(message);
      if (type == GST_MESSAGE_WARNING) {
        // The text of a warning sits in a GError, so it is wrapped in a small structure with a
        // "text" field; both kinds of message then share one return type. `name` is not looked at
        // for warnings.
        GError* error = nullptr;
        gst_message_parse_warning(message, &error, nullptr);
        found.push_back(gst_structure_new("warning", "text", G_TYPE_STRING, error->message, nullptr));
        g_error_free(error);
      } else if (s != nullptr && (name == nullptr || gst_structure_has_name(s, name))) {
        // The structure belongs to the message, which is released just below, so a copy is kept.
        found.push_back(gst_structure_copy(s));
      }
      gst_message_unref(message);
    }
    return found;
  }

private:
  GstHarness* harness_ = nullptr;
  GstBus* bus_ = nullptr;
};

// The element's lines of the GStreamer debug log (category orudewarp, up to
// INFO unless told otherwise) while it lives, in place of the default output.
class CapturedLog {
public:
  explicit CapturedLog(GstDebugLevel threshold = GST_LEVEL_INFO) {
    gst_debug_set_active(TRUE);
    gst_debug_set_threshold_for_name("orudewarp", threshold);
    gst_debug_remove_log_function(gst_debug_log_default);
    gst_debug_add_log_function(&CapturedLog::Capture, this, nullptr);
  }
  ~CapturedLog() {
    gst_debug_unset_threshold_for_name("orudewarp");
    gst_debug_remove_log_function(&CapturedLog::Capture);
    gst_debug_add_log_function(gst_debug_log_default, nullptr, nullptr);
  }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> guard(mutex_);
    return lines_;
  }
  int Count(const std::string& line) {
    std::lock_guard<std::mutex> guard(mutex_);
    return static_cast<int>(std::count(lines_.begin(), lines_.end(), line));
  }
  // The level of the first line with this text; GST_LEVEL_NONE when absent.
  GstDebugLevel LevelOf(const std::string& line) {
    std::lock_guard<std::mutex> guard(mutex_);
    for (size_t i = 0; i < lines_.size(); ++i) {
      if (lines_[i] == line) return levels_[i];
    }
    return GST_LEVEL_NONE;
  }

private:
  static void Capture(GstDebugCategory* category, GstDebugLevel level, const gchar*, const gchar*, gint, GObject*,
                      GstDebugMessage* message, gpointer self) {
    if (std::strcmp(gst_debug_category_get_name(category), "orudewarp") != 0) return;
    auto* log = static_cast<CapturedLog*>(self);
    std::lock_guard<std::mutex> guard(log->mutex_);
    log->lines_.push_back(gst_debug_message_get(message));
    log->levels_.push_back(level);
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<GstDebugLevel> levels_;
};

// Also empties the vector, so no freed pointers remain and the variable can take the next batch.
void FreeStructures(std::vector<GstStructure*>& structures) {
  for (GstStructure* s : structures) gst_structure_free(s);
  structures.clear();
}

class OruDewarpElement : public ::testing::Test {
protected:
  static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
  void SetUp() override {
    // Looks the element up before any harness is built. A failed assertion here makes GoogleTest
    // skip the test body, which would otherwise work with a null element.
    GstElementFactory* factory = gst_element_factory_find("orudewarp");
    ASSERT_NE(factory, nullptr) << "orudewarp not found on GST_PLUGIN_PATH";
    gst_object_unref(factory);
  }
};

// Every format negotiates to itself; the size follows downstream and
// defaults to the input size; other formats are refused.
TEST_F(OruDewarpElement, NegotiatesEachFormatToItselfAtTheDownstreamSize) {
  for (const FormatCase& f : kFormats) {
    SCOPED_TRACE(f.name);
    for (bool sized : {false, true}) {
      ElementHarness h("layout=single");
      const int outWidth = sized ? 96 : 64, outHeight = sized ? 54 : 48;
      // In the unsized round the width passed is 0 and the height 48; SetCaps tests the width
      // alone, so that height is ignored.
      h.SetCaps(f, 64, 48, sized ? outWidth : 0, outHeight);
      std::vector<uint8_t> frame = MakeFisheyeFrame(Lens(64, 48), f.synthetic);
      // Caps are settled when data flows, so a frame has to pass before the negotiated caps can be
      // read.
      h.Push(f, 64, 48, frame, outWidth, outHeight);
      // This is the harness's own sink pad, linked behind the element, so its caps are the
      // element's output caps.
      GstCaps* caps = gst_pad_get_current_caps(h.get()->sinkpad);
      ASSERT_NE(caps, nullptr);
      GstVideoInfo info;
      ASSERT_TRUE(gst_video_info_from_caps(&info, caps));
      gst_caps_unref(caps);
      EXPECT_EQ(GST_VIDEO_INFO_FORMAT(&info), f.gstFormat);
      EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), outWidth);
      EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&info), outHeight);
    }
  }
  ElementHarness h;
  // Only the input side is set, with a format outside the table; the refusal shows up in the
  // result of the push. A YUY2 pixel takes two bytes, hence 64 * 48 * 2, and the push takes the
  // buffer over even when it fails.
  gst_harness_set_src_caps_str(h.get(), CapsText(64, 48, "YUY2").c_str());
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, 64 * 48 * 2, nullptr);
  EXPECT_EQ(GST_FLOW_NOT_NEGOTIATED, gst_harness_push(h.get(), buffer));
}

struct OutputCase {
  const char* format;
  int width, height, outWidth, outHeight;
  LayoutMode layout;
  MountMode mount;
  bool detect;  // leave the lens to the library's detection
  bool inPlace;  // the library reads the input buffer itself, no copy (every layout, through its strides)
  BufferPadding padding;
};

// Odd sizes and widths that are no multiple of 4 give GStreamer strides and
// plane offsets different from the library's tight layout, as do padded
// rows and a gap before the chroma: the library reads and writes every one
// of them in place, through the frames' strides.
const OutputCase kOutputCases[] = {
    {"I420", 160, 120, 160, 120, LayoutQuad, MountCeiling, true, true, {}},
    {"I420", 640, 480, 640, 480, LayoutQuad, MountCeiling, true, true, {}},
    {"I420", 640, 480, 320, 240, LayoutSingle, MountCeiling, false, true, {32, 0}},
    {"I420", 160, 120, 96, 64, LayoutSingle, MountWall, false, true, {0, 64}},
    {"I420", 63, 47, 97, 51, LayoutSingle, MountFloor, false, true, {}},
    {"NV12", 160, 120, 128, 72, LayoutDualPerimeter, MountCeiling, true, true, {}},
    {"NV12", 160, 120, 160, 120, LayoutQuad, MountFloor, false, true, {0, 32}},
    {"NV12", 66, 50, 66, 50, LayoutQuad, MountWall, false, true, {}},
    {"RGB", 66, 50, 90, 62, LayoutSingle, MountCeiling, false, true, {}},
    {"BGR", 160, 120, 160, 120, LayoutQuad, MountFloor, false, true, {}},
    {"RGBx", 63, 47, 64, 48, LayoutDualPerimeter, MountCeiling, false, true, {}},
    {"BGRx", 160, 120, 120, 90, LayoutSingle, MountWall, false, true, {}},
    {"xRGB", 64, 48, 64, 48, LayoutQuad, MountCeiling, false, true, {}},
    {"xBGR", 64, 48, 70, 40, LayoutSingle, MountFloor, false, true, {}},
    {"RGBA", 66, 50, 66, 50, LayoutQuad, MountWall, false, true, {}},
    {"BGRA", 160, 120, 160, 120, LayoutSingle, MountCeiling, false, true, {16, 0}},
};

// Indexed by the library's enum values, as is kMountNicks, so the order of the words must follow
// the order of the enums.
const char* kLayoutNicks[] = {"single", "quad", "dual"};
const char* kMountNicks[] = {"wall", "ceiling", "floor"};

// Sets up the element through properties and a reference core through direct calls, then sends the
// same frames through both. The angles stand here twice, as text and as numbers, and must be
// changed together.
TEST_F(OruDewarpElement, OutputEqualsTheLibraryOutputByteForByte) {
  const char* views = "10,-30,5;-100,-20,0;200,-50,10;-300,-10,20";
  for (const OutputCase& c : kOutputCases) {
    const FormatCase& f = Format(c.format);
    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) + " to " +
                 std::to_string(c.outWidth) + "x" + std::to_string(c.outHeight) + " " + kLayoutNicks[c.layout]);
    const FisheyeLens lens = Lens(c.width, c.height);
    std::string properties = std::string("layout=") + kLayoutNicks[c.layout] + " mount=" + kMountNicks[c.mount] +
                             " views=\"" + views + "\"";
    // Declared before the harness, so it hears the element from its creation on and is destroyed
    // after it.
    CapturedLog log;
    ElementHarness h(properties);
    // With detection on, neither side is given a calibration and both must find the lens in the
    // first frame; otherwise both get the same text.
    if (!c.detect) g_object_set(h.element(), "calibration", CalibrationFor(lens).c_str(), nullptr);
    h.SetCaps(f, c.width, c.height, c.outWidth, c.outHeight);

    ReferenceCore reference;
    reference->SetLayoutMode(c.layout);
    reference->SetMountMode(c.mount);
    const float angles[4][3] = {{10, -30, 5}, {-100, -20, 0}, {200, -50, 10}, {-300, -10, 20}};
    for (int v = 0; v < 4; ++v) reference->SetViewAngles(angles[v][0], angles[v][1], angles[v][2], v + 1);
    if (!c.detect) reference->SetCalibrationString(CalibrationFor(lens).c_str());
    EXPECT_EQ(StringProperty(h.element(), "views"), reference.Views());

    // Two frames: the second reuses the tables built by the first.
    for (int frameIndex = 0; frameIndex < 2; ++frameIndex) {
      std::vector<uint8_t> frame = MakeFisheyeFrame(lens, f.synthetic);
      if (frameIndex == 1) {
        // Flips four bits in every seventh byte, so each byte touched is sure to change (0 becomes
        // 85). An element that repeated its earlier output or source would then differ from the
        // reference.
        for (size_t i = 0; i < frame.size(); i += 7) frame[i] = static_cast<uint8_t>(frame[i] ^ 0x55);
      }
      std::vector<uint8_t> got = h.Push(f, c.width, c.height, frame, c.outWidth, c.outHeight, c.padding);
      std::vector<uint8_t> want = reference.Process(f.libraryFormat, c.width, c.height, frame, c.outWidth, c.outHeight);
      ASSERT_EQ(got.size(), want.size());
      EXPECT_TRUE(got == want) << "frame " << frameIndex << " differs from the library's output";
      // The two I420 quad cases write the same file name, so the picture that remains is the one
      // from the later, 640 x 480 case.
      if (frameIndex == 0 && c.layout == LayoutQuad && f.libraryFormat == ColorFormatYUV420) {
        WriteYuvPng(TestOutputDir() + "gst_element_quad_i420.png", got.data(), c.outWidth, c.outHeight, false);
      }
    }
    // Two frames have passed, yet one line is expected: the choice is logged once and not per
    // frame. The line of the other path must be absent.
    EXPECT_EQ(log.Count("source frame read in place"), c.inPlace ? 1 : 0);
    EXPECT_EQ(log.Count("source frame copied"), c.inPlace ? 0 : 1);
    // The view under test is not the blank frame the library starts from.
    std::vector<uint8_t> blank = reference.Process(f.libraryFormat, c.width, c.height,
                                                   std::vector<uint8_t>(MakeFisheyeFrame(lens, f.synthetic).size(), 0),
                                                   c.outWidth, c.outHeight);
    // Guards against two equal but empty results. This push passes no padding, so in the padded
    // cases the element also meets a change of buffer layout in mid-stream.
    EXPECT_FALSE(blank == h.Push(f, c.width, c.height, MakeFisheyeFrame(lens, f.synthetic), c.outWidth, c.outHeight));
  }
}

// A packed first frame finds its lens through the library's own detection,
// as any other host of the library finds it, and a grey packed picture the
// lens of its planar form.
TEST_F(OruDewarpElement, PackedFramesFindTheLensOfTheirPlanarPicture) {
  const FisheyeLens lens = Lens(160, 120);
  std::vector<uint8_t> planar = MakeFisheyeFrame(lens, SyntheticFormat::YUV420);
  auto circleOf = [&](const char* format, const std::vector<uint8_t>& frame) {
    ElementHarness h("layout=single");
    h.SetCaps(Format(format), 160, 120);
    h.Push(Format(format), 160, 120, frame, 160, 120);
    std::vector<GstStructure*> messages = h.TakeMessages(GST_MESSAGE_ELEMENT, "orudewarp-calibration");
    EXPECT_EQ(messages.size(), 1u) << format;
    std::string circle = messages.empty() ? "" : gst_structure_get_string(messages[0], "circle");
    EXPECT_EQ(circle, StringProperty(h.element(), "circle"));
    FreeStructures(messages);
    // A host that hands the same frame to the library finds the same lens.
    ReferenceCore reference;
    reference->SetLayoutMode(LayoutSingle);
    reference.Process(Format(format).libraryFormat, 160, 120, frame, 160, 120);
    char text[1024] = {};
    reference->GetCalibrationString(text);
    EXPECT_EQ(StringProperty(h.element(), "calibration"), text) << format;
    return circle;
  };
  const std::string planarCircle = circleOf("I420", planar);
  double numbers[3] = {};
  ASSERT_EQ(3, std::sscanf(planarCircle.c_str(), "%lf,%lf,%lf", &numbers[0], &numbers[1], &numbers[2]));
  EXPECT_NEAR(numbers[2], lens.radius, 0.15 * lens.radius);
  // Grey pixels R = G = B = the planar luma.
  for (const char* format : {"RGB", "xBGR", "BGRA"}) {
    const int bytes = Format(format).libraryFormat == ColorFormatPacked24 ? 3 : 4;
    std::vector<uint8_t> packed(160 * 120 * bytes, 255);
    for (int i = 0; i < 160 * 120; ++i) {
      for (int c = 0; c < 3; ++c) packed[i * bytes + c + (format[0] == 'x' ? 1 : 0)] = planar[i];
    }
    const std::string circle = circleOf(format, packed);
    if (format[0] != 'x') {
      EXPECT_EQ(circle, planarCircle) << format;
      continue;
    }
    // xBGR: the library reads the first three bytes, the padding and two
    // greys, a picture of two thirds the contrast: the same rim within a
    // hundredth of the radius.
    double found[3] = {};
    ASSERT_EQ(3, std::sscanf(circle.c_str(), "%lf,%lf,%lf", &found[0], &found[1], &found[2]));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(found[k], numbers[k], 0.01 * numbers[2]) << format << " " << k;
  }
  // The colour picture of the same lens: the mean of its three bytes (Y, U,
  // V here) is another picture than the luma, whose rim stands only a few
  // levels above the surround where U and V are low; the circle found
  // agrees within a fiftieth of the radius.
  const std::vector<uint8_t> colour = MakeFisheyeFrame(lens, SyntheticFormat::Packed32);
  double colourNumbers[3] = {};
  ASSERT_EQ(3, std::sscanf(circleOf("BGRx", colour).c_str(), "%lf,%lf,%lf", &colourNumbers[0], &colourNumbers[1],
                           &colourNumbers[2]));
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(colourNumbers[k], numbers[k], 0.02 * numbers[2]) << k;
}

// Properties set while frames flow reach the library in the same order as
// the calls a host would make, and read back as the library clamped them.
TEST_F(OruDewarpElement, PropertiesChangeWhilePlayingAndReadBackClamped) {
  const FormatCase& f = Format("I420");
  const FisheyeLens lens = Lens(160, 120);
  std::vector<uint8_t> frame = MakeFisheyeFrame(lens, f.synthetic);
  ElementHarness h("layout=single");
  h.SetCaps(f, 160, 120, 96, 64);
  ReferenceCore reference;
  reference->SetLayoutMode(LayoutSingle);
  reference->SetMountMode(MountCeiling);
  reference->SetViewAngles(0, -45, 1, 1);
  EXPECT_TRUE(h.Push(f, 160, 120, frame, 96, 64) == reference.Process(f.libraryFormat, 160, 120, frame, 96, 64));

  struct Step {
    const char* property;
    const char* value;
    const char* readBack;  // nullptr: not checked as text
    void (*apply)(IOruFishEyeCore*);
  };
  const Step steps[] = {
      // Until angles are given, a new layout starts with its default views.
      {"layout", "quad", nullptr,
       [](IOruFishEyeCore* c) {
         c->SetLayoutMode(LayoutQuad);
         for (int v = 0; v < 4; ++v) c->SetViewAngles(-90.0f * v, -45, 1, v + 1);
       }},
      {"views", "30,-20,10;60,-40,100;725,10,0;-90,-89,-5", nullptr,
       [](IOruFishEyeCore* c) {
         c->SetViewAngles(30, -20, 10, 1);
         c->SetViewAngles(60, -40, 100, 2);
         c->SetViewAngles(725, 10, 0, 3);
         c->SetViewAngles(-90, -89, -5, 4);
       }},
      {"tilt", "25", "0", [](IOruFishEyeCore* c) { c->SetViewAngles(30, 25, 10, 1); }},
      {"zoom", "120", "85", [](IOruFishEyeCore* c) { c->SetViewAngles(30, 0, 120, 1); }},
      {"pan", "-370", "-10", [](IOruFishEyeCore* c) { c->SetViewAngles(-370, 0, 85, 1); }},
      {"projection", "panini", "panini", [](IOruFishEyeCore* c) { c->SetProjectionType(ViewProjectionPanini); }},
      {"quality", "2", "2", [](IOruFishEyeCore* c) { c->SetQualityLevel(2); }},
      {"mount", "floor", "floor", [](IOruFishEyeCore* c) { c->SetMountMode(MountFloor); }},
      {"fov", "200", "200", [](IOruFishEyeCore* c) { c->SetFisheyeFov(200); }},
      {"lens", "equisolid", "equisolid",
       [](IOruFishEyeCore* c) {
         OruLensModel lens = {{sizeof(OruLensModel), 0}, LensEquisolid, 0, {}, {}, {}};
         const int32_t id = PropertyLensModel;
         c->SetProperty(&id, &lens);
       }},
      {"lens", "poly:0.6,0.02", "poly:0.6,0.02",
       [](IOruFishEyeCore* c) {
         OruLensModel lens = {{sizeof(OruLensModel), 0}, LensPolynomial, 2, {0.6f, 0.02f}, {}, {}};
         const int32_t id = PropertyLensModel;
         c->SetProperty(&id, &lens);
       }},
      {"layout", "dual", "dual", [](IOruFishEyeCore* c) { c->SetLayoutMode(LayoutDualPerimeter); }},
      {"pan", "45", "45", [](IOruFishEyeCore* c) { c->SetViewAngles(45, 0, 0, 1); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.property) + "=" + step.value);
    gst_util_set_object_arg(G_OBJECT(h.element()), step.property, step.value);
    step.apply(reference.operator->());
    if (step.readBack != nullptr) {
      GParamSpec* property = g_object_class_find_property(G_OBJECT_GET_CLASS(h.element()), step.property);
      GValue value = G_VALUE_INIT;
      g_value_init(&value, property->value_type);
      g_object_get_property(G_OBJECT(h.element()), step.property, &value);
      gchar* text = G_VALUE_HOLDS_STRING(&value) ? g_value_dup_string(&value) : gst_value_serialize(&value);
      EXPECT_STREQ(text, step.readBack);
      g_free(text);
      g_value_unset(&value);
    }
    EXPECT_EQ(StringProperty(h.element(), "views"), reference.Views());
    EXPECT_TRUE(h.Push(f, 160, 120, frame, 96, 64) == reference.Process(f.libraryFormat, 160, 120, frame, 96, 64));
  }
}

struct DragCase {
  LayoutMode layout;
  MountMode mount;
  // Counted from 1, as in DragView, and it must be the view that contains the press point.
  int view;                 // the view the drag starts in
  int x0, y0;               // press
  int path[3][2];           // moves; the last one is also the release point
};

// In the 160 x 120 quad frame each view covers 80 x 60 pixels, numbered row by row: a press at
// (100, 70) falls in view 4 and one at (90, 20) in view 2.
const DragCase kDragCases[] = {
    {LayoutSingle, MountCeiling, 1, 60, 40, {{70, 40}, {85, 44}, {100, 50}}},
    {LayoutSingle, MountWall, 1, 60, 40, {{50, 35}, {40, 30}, {30, 28}}},
    {LayoutQuad, MountCeiling, 4, 100, 70, {{110, 72}, {118, 76}, {125, 80}}},
    {LayoutQuad, MountFloor, 2, 90, 20, {{84, 25}, {78, 28}, {70, 30}}},
    {LayoutDualPerimeter, MountCeiling, 1, 30, 30, {{40, 30}, {55, 31}, {70, 30}}},
};

// A drag in the video window reaches the element as navigation events on
// its source pad; the view under the press point moves exactly as the same
// DragView calls move it in the library, and each step posts the angles.
TEST_F(OruDewarpElement, MouseDragMovesTheViewUnderThePointerAsDragViewDoes) {
  const FormatCase& f = Format("I420");
  const FisheyeLens lens = Lens(160, 120);
  const std::vector<uint8_t> frame = MakeFisheyeFrame(lens, f.synthetic);
  for (const DragCase& c : kDragCases) {
    SCOPED_TRACE(std::string(kLayoutNicks[c.layout]) + " " + kMountNicks[c.mount] + " view " + std::to_string(c.view));
    // Views leaning 30 degrees off the lens axis (wall: straight ahead).
    const int tilt = c.mount == MountWall ? 0 : c.mount == MountCeiling ? -30 : 30;
    std::string views;
    for (int v = 0; v < 4; ++v) views += (v ? ";" : "") + std::to_string(90 * v) + "," + std::to_string(tilt) + ",1";
    ElementHarness h(std::string("layout=") + kLayoutNicks[c.layout] + " mount=" + kMountNicks[c.mount] +
                     " views=\"" + views + "\"");
    h.SetCaps(f, 160, 120, 160, 120);
    ReferenceCore reference;
    reference->SetLayoutMode(c.layout);
    reference->SetMountMode(c.mount);
    for (int v = 0; v < 4; ++v) reference->SetViewAngles(90.0f * v, float(tilt), 1, v + 1);
    // One frame passes through both sides before the drag, so both know the lens and the output
    // size when the first event arrives.
    h.Push(f, 160, 120, frame, 160, 120);
    reference.Process(f.libraryFormat, 160, 120, frame, 160, 120);
    const std::string before = reference.Views();
    h.TakeMessages(GST_MESSAGE_ELEMENT);

    h.SendUpstream(gst_navigation_event_new_mouse_button_press(1, c.x0, c.y0, GST_NAVIGATION_MODIFIER_NONE));
    for (int i = 0; i < 3; ++i) {
      // The release carries the last position itself, with no move before it, so the element has
      // to apply the release point and not just end the drag.
      const bool last = i == 2;
      h.SendUpstream(last ? gst_navigation_event_new_mouse_button_release(1, c.path[i][0], c.path[i][1],
                                                                          GST_NAVIGATION_MODIFIER_NONE)
                          : gst_navigation_event_new_mouse_move(c.path[i][0], c.path[i][1],
                                                                GST_NAVIGATION_MODIFIER_NONE));
      // Every call starts at the press point, not at the previous position. In the first case the
      // calls go from (60, 40) to (70, 40), then (85, 44), then (100, 50); feeding in the steps
      // between positions would be a different drag.
      reference->DragView(c.x0, c.y0, c.path[i][0], c.path[i][1], c.view);
      EXPECT_EQ(StringProperty(h.element(), "views"), reference.Views()) << "step " << i;
      // A frame between the steps: the drag keeps referring to the view as it began.
      EXPECT_TRUE(h.Push(f, 160, 120, frame, 160, 120) == reference.Process(f.libraryFormat, 160, 120, frame, 160, 120));
    }
    // Without this check, two sides that both ignored the drag would pass.
    EXPECT_NE(reference.Views(), before) << "the drag did not move the view";
    std::vector<GstStructure*> messages = h.TakeMessages(GST_MESSAGE_ELEMENT, "orudewarp-views");
    // Two moves and one release make three messages; the press posts none.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(gst_structure_get_string(messages[2], "views"), reference.Views());
    int view = 0;
    EXPECT_TRUE(gst_structure_get_int(messages[2], "view", &view));
    EXPECT_EQ(view, c.layout == LayoutQuad ? c.view : 1);
    FreeStructures(messages);

    // A move without a pressed button steers nothing.
    h.SendUpstream(gst_navigation_event_new_mouse_move(10, 10, GST_NAVIGATION_MODIFIER_NONE));
    EXPECT_EQ(StringProperty(h.element(), "views"), reference.Views());
  }
}

// The wheel zooms the view under the pointer by the library's step; a double
// click turns that view towards the fisheye point under the pointer.
TEST_F(OruDewarpElement, WheelZoomsAndDoubleClickCentresTheViewUnderThePointer) {
  const FormatCase& f = Format("I420");
  const std::vector<uint8_t> frame = MakeFisheyeFrame(Lens(160, 120), f.synthetic);
  ElementHarness h("layout=quad mount=ceiling views=\"0,-40,10;90,-40,10;180,-40,10;270,-40,10\"");
  h.SetCaps(f, 160, 120, 160, 120);
  // No mount is set on this core although the element is told "ceiling", so the comparison relies
  // on ceiling being the library's starting mount.
  ReferenceCore reference;
  reference->SetLayoutMode(LayoutQuad);
  for (int v = 0; v < 4; ++v) reference->SetViewAngles(90.0f * v, -40, 10, v + 1);
  h.Push(f, 160, 120, frame, 160, 120);
  reference.Process(f.libraryFormat, 160, 120, frame, 160, 120);

  // The signs are opposite: a vertical scroll of +1 corresponds to -1 in MoveView. The point (120,
  // 20) lies in the upper right quarter, view 2.
  h.SendUpstream(gst_navigation_event_new_mouse_scroll(120, 20, 0, 1, GST_NAVIGATION_MODIFIER_NONE));
  reference->MoveView(0, 0, -1, 2);  // zoom in view 2 by one step
  EXPECT_EQ(StringProperty(h.element(), "views"), reference.Views());
  // A press of button 5 alone makes one step, with no release; (30, 100) lies in the lower left
  // quarter, view 3.
  h.SendUpstream(gst_navigation_event_new_mouse_button_press(5, 30, 100, GST_NAVIGATION_MODIFIER_NONE));
  reference->MoveView(0, 0, 1, 3);   // the wheel as buttons 4 and 5: zoom out view 3
  EXPECT_EQ(StringProperty(h.element(), "views"), reference.Views());

  const int x = 110, y = 90;  // in view 4
  // Nothing in these events says "double click": the element has to recognise it from two press
  // and release pairs at the same point.
  for (int click = 0; click < 2; ++click) {
    h.SendUpstream(gst_navigation_event_new_mouse_button_press(1, x, y, GST_NAVIGATION_MODIFIER_NONE));
    h.SendUpstream(gst_navigation_event_new_mouse_button_release(1, x, y, GST_NAVIGATION_MODIFIER_NONE));
  }
  const std::string beforeCentre = reference.Views();
  int32_t fx = 0, fy = 0;
  // The fisheye point depends on where the view looks now, so it must be computed before
  // LookAtFisheyePoint turns the view. A result of 1 means that the point was found.
  ASSERT_EQ(1u, reference->ViewToFisheye(x, y, &fx, &fy, 4));
  reference->LookAtFisheyePoint(fx, fy, 4);
  EXPECT_NE(reference.Views(), beforeCentre);
  EXPECT_EQ(StringProperty(h.element(), "views"), reference.Views());
  EXPECT_TRUE(h.Push(f, 160, 120, frame, 160, 120) == reference.Process(f.libraryFormat, 160, 120, frame, 160, 120));
  std::vector<GstStructure*> messages = h.TakeMessages(GST_MESSAGE_ELEMENT, "orudewarp-views");
  // One message each for the scroll, the button 5 press and the double click; the first click and
  // the releases add none.
  EXPECT_EQ(messages.size(), 3u);
  FreeStructures(messages);
}

// Values the element cannot take are refused with a warning on the bus, and
// the previous value stays.
TEST_F(OruDewarpElement, RefusesBadValuesWithAWarningAndKeepsTheOldOne) {
  ElementHarness h("layout=quad circle=\"80,60,50\" views=\"10,-20,5\"");
  const std::string views = StringProperty(h.element(), "views");
  struct Bad {
    const char* property;
    const char* value;
  };
  const Bad bad[] = {{"circle", "80,60"},     {"circle", "80,60,50,4"}, {"circle", "a,b,c"},
                     {"circle", "80,60,0"},   {"circle", "80;60;50"},   {"circle", ""},
                     {"views", "10,20"},      {"views", "1,2,3;4,5"},   {"views", "1,2,3;1,2,3;1,2,3;1,2,3;1,2,3"},
                     {"views", "1,2,x"},      {"views", "nan,1,2"},     {"lens", "fisheye"},
                     {"lens", "poly:-1"},     {"lens", "table:/no/such/file"}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(std::string(b.property) + "=\"" + b.value + "\"");
    g_object_set(h.element(), b.property, b.value, nullptr);
    std::vector<GstStructure*> warnings = h.TakeMessages(GST_MESSAGE_WARNING);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(std::string(gst_structure_get_string(warnings[0], "text")).find(b.property), std::string::npos);
    FreeStructures(warnings);
    EXPECT_EQ(StringProperty(h.element(), "circle"), "80,60,50");
    EXPECT_EQ(StringProperty(h.element(), "views"), views);
    EXPECT_EQ(StringProperty(h.element(), "lens"), "equidistant");
  }
  // An unknown nick never reaches the element: GStreamer refuses it, in a
  // launch line as an error.
  GError* error = nullptr;
  GstElement* parsed = gst_parse_launch("orudewarp layout=bogus", &error);
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(g_error_matches(error, GST_PARSE_ERROR, GST_PARSE_ERROR_COULD_NOT_SET_PROPERTY)) << error->message;
  g_clear_error(&error);
  if (parsed != nullptr) gst_object_unref(parsed);
  gst_util_set_object_arg(G_OBJECT(h.element()), "layout", "bogus");
  gst_util_set_object_arg(G_OBJECT(h.element()), "mount", "sideways");
  EXPECT_EQ(EnumProperty(h.element(), "layout"), LayoutQuad);
  EXPECT_EQ(EnumProperty(h.element(), "mount"), MountCeiling);
  EXPECT_EQ(StringProperty(h.element(), "views"), views);
}

// The circle reaches the library as the ellipse of the frame size, and the
// lens in force is posted once after the first frame.
TEST_F(OruDewarpElement, CircleAndCalibrationReachTheLibraryAndArePosted) {
  const FormatCase& f = Format("NV12");
  const std::vector<uint8_t> frame = MakeFisheyeFrame(Lens(160, 120), f.synthetic);
  ElementHarness h("layout=single circle=\"82,58,50\"");
  h.SetCaps(f, 160, 120);
  ReferenceCore reference;
  reference->SetLayoutMode(LayoutSingle);
  reference->SetViewAngles(0, -45, 1, 1);
  reference->SetCalibrationEllipse(float(82.0 / 160), float(58.0 / 120), float(50.0 / 160), float(50.0 / 120), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(h.Push(f, 160, 120, frame, 160, 120) == reference.Process(f.libraryFormat, 160, 120, frame, 160, 120));
  }
  char text[1024] = {};
  reference->GetCalibrationString(text);
  EXPECT_EQ(StringProperty(h.element(), "calibration"), text);
  EXPECT_EQ(StringProperty(h.element(), "circle"), "82,58,50");
  std::vector<GstStructure*> messages = h.TakeMessages(GST_MESSAGE_ELEMENT, "orudewarp-calibration");
  ASSERT_EQ(messages.size(), 1u);
  double centerX = 0, radiusY = 0;
  EXPECT_TRUE(gst_structure_get_double(messages[0], "center-x", &centerX));
  EXPECT_TRUE(gst_structure_get_double(messages[0], "radius-y", &radiusY));
  EXPECT_NEAR(centerX, 82.0 / 160, 1e-6);
  EXPECT_NEAR(radiusY, 50.0 / 120, 1e-6);
  EXPECT_STREQ(gst_structure_get_string(messages[0], "calibration"), text);
  double confidence = 0;
  EXPECT_STREQ(gst_structure_get_string(messages[0], "source"), "host");
  EXPECT_TRUE(gst_structure_get_double(messages[0], "confidence", &confidence));
  EXPECT_EQ(confidence, 1.0);
  FreeStructures(messages);

  // A new calibration text while playing takes over and is posted again.
  const char* calibration = "FOV=190; EllipseCenterX=0.5; EllipseCenterY=0.5; EllipseHorizontalRadius=0.3; "
                            "EllipseVerticalRadius=0.4; EllipseRotateAngle=0;";
  g_object_set(h.element(), "calibration", calibration, nullptr);
  reference->SetCalibrationString(calibration);
  EXPECT_TRUE(h.Push(f, 160, 120, frame, 160, 120) == reference.Process(f.libraryFormat, 160, 120, frame, 160, 120));
  EXPECT_EQ(StringProperty(h.element(), "circle"), "80,60,48");
  EXPECT_EQ(EnumProperty(h.element(), "fov"), 190);
  messages = h.TakeMessages(GST_MESSAGE_ELEMENT, "orudewarp-calibration");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_STREQ(gst_structure_get_string(messages[0], "source"), "calibration text");
  FreeStructures(messages);
}

// The core is created when the element starts and released when it stops;
// the settings (and views turned meanwhile) carry over to the next core.
// Before the element runs, its properties read back the settings it will
// start with.
TEST_F(OruDewarpElement, CoreLivesFromStartToStopAndSettingsCarryOver) {
  CapturedLog log(GST_LEVEL_DEBUG);
  GstElement* element = gst_element_factory_make("orudewarp", nullptr);
  ASSERT_NE(element, nullptr);
  gst_object_ref_sink(element);
  EXPECT_EQ(log.Count("new FishEyeInstance"), 0);
  // The views the default layout starts with, as a core clamps them.
  const int layout = EnumProperty(element, "layout"), mount = EnumProperty(element, "mount");
  ReferenceCore defaults;
  defaults->SetLayoutMode(layout);
  defaults->SetMountMode(mount);
  host_defaults::ApplyDefaultViews(defaults.operator->(), layout, mount);
  std::string startViews = defaults.Views();
  for (int v = 0, at = 0; v < 4; ++v, ++at) {
    at = static_cast<int>(startViews.find(';', at));
    if (v + 1 == host_defaults::DefaultViewCount(layout)) {
      startViews = startViews.substr(0, at);
      break;
    }
  }
  EXPECT_EQ(StringProperty(element, "views"), startViews);
  gst_util_set_object_arg(G_OBJECT(element), "layout", "quad");
  gst_util_set_object_arg(G_OBJECT(element), "quality", "2");
  gst_util_set_object_arg(G_OBJECT(element), "views", "10,-30,5;-100,-20,0");
  int quality = 0;
  g_object_get(element, "quality", &quality, nullptr);
  EXPECT_EQ(quality, 2);
  EXPECT_EQ(StringProperty(element, "views").rfind("10,-30,5;-100,-20,0;", 0), 0u) << StringProperty(element, "views");

  ReferenceCore reference;
  reference->SetLayoutMode(LayoutQuad);
  reference->SetMountMode(MountCeiling);
  for (int v = 0; v < 4; ++v) reference->SetViewAngles(-90.0f * v, -45, 1, v + 1);
  reference->SetViewAngles(10, -30, 5, 1);
  reference->SetViewAngles(-100, -20, 0, 2);
  // The reference cores log their own lines too: count the element's.
  const int created = log.Count("new FishEyeInstance"), deleted = log.Count("delete FishEyeInstance");
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("start " + std::to_string(round));
    ASSERT_NE(gst_element_set_state(element, GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
    EXPECT_EQ(log.Count("new FishEyeInstance"), created + round);
    EXPECT_EQ(log.Count("delete FishEyeInstance"), deleted + round - 1);
    EXPECT_EQ(StringProperty(element, "views"), reference.Views());
    g_object_get(element, "quality", &quality, nullptr);
    EXPECT_EQ(quality, 2);
    if (round == 1) {
      gst_util_set_object_arg(G_OBJECT(element), "pan", "40");
      reference->SetViewAngles(40, -30, 5, 1);
    }
    ASSERT_NE(gst_element_set_state(element, GST_STATE_NULL), GST_STATE_CHANGE_FAILURE);
    EXPECT_EQ(log.Count("delete FishEyeInstance"), deleted + round);
    EXPECT_EQ(StringProperty(element, "views"), reference.Views());
  }
  gst_object_unref(element);
}

// A malformed circle or views on a launch line, set before the element is
// in a pipeline, is posted as a warning on the pipeline's bus once it starts.
TEST_F(OruDewarpElement, LaunchLineRefusalsArePostedWhenThePipelineStarts) {
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(
      "videotestsrc num-buffers=2 ! video/x-raw,format=I420,width=64,height=48 ! orudewarp opencl=false "
      "circle=\"32,24\" views=\"1,2;3\" quality=1 ! fakesink",
      &error);
  ASSERT_EQ(error, nullptr) << error->message;
  GstBus* bus = gst_element_get_bus(pipeline);
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  std::vector<std::string> warnings;
  bool ended = false;
  while (!ended) {
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 20 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_WARNING | GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    ASSERT_NE(message, nullptr) << "the pipeline did not end";
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING) {
      GError* warning = nullptr;
      gst_message_parse_warning(message, &warning, nullptr);
      // The test pattern holds no lens: the element also warns of that.
      if (std::string(warning->message).find("No lens found") == std::string::npos) {
        warnings.push_back(warning->message);
      }
      g_clear_error(&warning);
    } else {
      EXPECT_EQ(GST_MESSAGE_TYPE(message), GST_MESSAGE_EOS);
      ended = true;
    }
    gst_message_unref(message);
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(bus);
  gst_object_unref(pipeline);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("circle \"32,24\""), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[1].find("views \"1,2;3\""), std::string::npos) << warnings[1];
}

// Black frames first (a camera starting): one warning that no lens is
// found, no calibration message; the first frame with the lens gives the
// library's picture and posts the detected circle with its confidence.
TEST_F(OruDewarpElement, NoLensIsWarnedOnceAndTheDetectedLensPosted) {
  const FormatCase& f = Format("I420");
  const std::vector<uint8_t> frame = MakeFisheyeFrame(Lens(160, 120), f.synthetic);
  const std::vector<uint8_t> black(frame.size(), 0);
  ElementHarness h("layout=single");
  h.SetCaps(f, 160, 120);
  ReferenceCore reference;
  reference->SetLayoutMode(LayoutSingle);
  reference->SetViewAngles(0, -45, 1, 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(h.Push(f, 160, 120, black, 160, 120) == reference.Process(f.libraryFormat, 160, 120, black, 160, 120));
  }
  std::vector<GstStructure*> warnings = h.TakeMessages(GST_MESSAGE_WARNING);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(std::string(gst_structure_get_string(warnings[0], "text")).find("No lens found"), std::string::npos);
  FreeStructures(warnings);
  EXPECT_TRUE(h.TakeMessages(GST_MESSAGE_ELEMENT, "orudewarp-calibration").empty());
  EXPECT_TRUE(h.Push(f, 160, 120, frame, 160, 120) == reference.Process(f.libraryFormat, 160, 120, frame, 160, 120));
  std::vector<GstStructure*> messages = h.TakeMessages(GST_MESSAGE_ELEMENT, "orudewarp-calibration");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_STREQ(gst_structure_get_string(messages[0], "source"), "detection");
  double confidence = 0;
  EXPECT_TRUE(gst_structure_get_double(messages[0], "confidence", &confidence));
  EXPECT_GE(confidence, 0.5);
  EXPECT_LE(confidence, 1.0);
  FreeStructures(messages);
  EXPECT_TRUE(h.TakeMessages(GST_MESSAGE_WARNING).empty());
}

// The library's diagnostic lines appear in the GStreamer debug log under
// the element's category, each at its level, and no longer on standard
// error; the engine's creation line too (the sink is set before it).
TEST_F(OruDewarpElement, LibraryDiagnosticLinesReachTheDebugLog) {
  const FormatCase& f = Format("I420");
  const std::vector<uint8_t> frame = MakeFisheyeFrame(Lens(64, 48), f.synthetic);
  std::vector<std::string> captured;
  std::string err;
  {
    CapturedLog log(GST_LEVEL_DEBUG);
    testing::internal::CaptureStderr();
    {
      ElementHarness h("quality=3");
      h.SetCaps(f, 64, 48);
      h.Push(f, 64, 48, frame, 64, 48);
    }
    err = testing::internal::GetCapturedStderr();
    captured = log.lines();
    EXPECT_EQ(log.LevelOf("new FishEyeInstance"), GST_LEVEL_DEBUG);
    EXPECT_EQ(log.LevelOf("Quality level = 3"), GST_LEVEL_DEBUG);
    EXPECT_EQ(log.LevelOf("Calibration parameters from auto detection"), GST_LEVEL_INFO);
    EXPECT_EQ(log.LevelOf("OpenCL is disabled"), GST_LEVEL_INFO);
    EXPECT_EQ(log.LevelOf("delete FishEyeInstance"), GST_LEVEL_DEBUG);
  }
  std::vector<std::string> wanted = {"new FishEyeInstance", "Quality level = 3", "OpenCL is disabled",
                                     "delete FishEyeInstance"};
  size_t next = 0;
  for (const std::string& line : captured) {
    if (next < wanted.size() && line == wanted[next]) ++next;
  }
  EXPECT_EQ(next, wanted.size()) << "captured " << captured.size() << " lines";
  EXPECT_EQ(err.find("[OruFishEye]"), std::string::npos) << err;
}

// "OruFishEye.ini" in the current folder chooses in place of the element's
// properties: the element says so in one warning, after its first frame.
TEST_F(OruDewarpElement, ConfigurationFileIsAnnouncedOnceAsAWarning) {
  const FormatCase& f = Format("I420");
  const std::vector<uint8_t> frame = MakeFisheyeFrame(Lens(64, 48), f.synthetic);
  const struct {
    const char* file; // null: none
    const char* text; // what the warning says, null: no warning
    int quality;      // after the first frame
  } cases[] = {{nullptr, nullptr, 5},
               {"OpenCLEnable=false;\nQualityLevel=2;\n", "OruFishEye.ini in the current folder was read: OpenCL off, quality 2", 2},
               {"OpenCLEnable=false;\n", "OruFishEye.ini in the current folder was read: OpenCL off, quality 0", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file != nullptr ? c.file : "no file");
    ScopedTempDir dir;
    if (c.file != nullptr) dir.WriteFile("OruFishEye.ini", c.file);
    ElementHarness h("quality=5");
    h.SetCaps(f, 64, 48);
    for (int i = 0; i < 2; ++i) h.Push(f, 64, 48, frame, 64, 48);
    std::vector<GstStructure*> all = h.TakeMessages(GST_MESSAGE_WARNING);
    // A file without a lens ellipse keeps the lens unknown (it is never
    // detected while the file exists): that is warned of too.
    std::vector<GstStructure*> warnings;
    int noLens = 0;
    for (GstStructure* w : all) {
      const std::string text = gst_structure_get_string(w, "text");
      if (text.find("No lens found") == 0) {
        ++noLens;
      } else {
        warnings.push_back(w);
      }
    }
    EXPECT_EQ(noLens, c.file != nullptr ? 1 : 0);
    ASSERT_EQ(warnings.size(), c.text != nullptr ? 1u : 0u);
    if (c.text != nullptr) {
      const std::string text = gst_structure_get_string(warnings[0], "text");
      EXPECT_EQ(text.find(c.text), 0u) << text;
    }
    // The first frame took the file's quality in place of the property's.
    gint quality = -1;
    g_object_get(h.element(), "quality", &quality, nullptr);
    EXPECT_EQ(quality, c.quality);
    FreeStructures(all);
  }
}

void CopyFile(const std::string& from, const std::string& to, mode_t mode) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  out.close();
  ASSERT_TRUE(in.good() && out.good()) << from << " -> " << to;
  ASSERT_EQ(chmod(to.c_str(), mode), 0);
}

// The library's error lines are posted as element warnings, its other
// lines are not. The errors come from a real failure: the fake OpenCL
// runtime fails every kernel build, after a stand-in probe beside a copy
// of the library has let the library set OpenCL up.
TEST_F(OruDewarpElement, LibraryErrorLinesArePostedAsWarnings) {
  if (!InFakeOpenCLChild()) {
    ScopedTempDir dir; // the child's current folder: "BuildLog.txt" and "error.txt" land here
    CopyFile(ORU_LIBRARY_PATH, dir.path() + "/libOruFishEye.so.1", 0755);
    CopyFile(ORU_PASSING_PROBE, dir.path() + "/OpenCLProbe", 0755);
    const char* previous = std::getenv("LD_LIBRARY_PATH");
    const std::string saved = previous != nullptr ? previous : "";
    setenv("LD_LIBRARY_PATH", (dir.path() + (saved.empty() ? "" : ":" + saved)).c_str(), 1);
    RunInFakeOpenCL({{"FAKE_OPENCL_FAIL", "clBuildProgram=-11"}});
    if (previous != nullptr) {
      setenv("LD_LIBRARY_PATH", saved.c_str(), 1);
    } else {
      unsetenv("LD_LIBRARY_PATH");
    }
    return;
  }
  const FormatCase& f = Format("I420");
  const std::vector<uint8_t> frame = MakeFisheyeFrame(Lens(64, 48), f.synthetic);
  testing::internal::CaptureStdout(); // the failed build's log
  ElementHarness h("opencl=true");
  h.SetCaps(f, 64, 48);
  h.Push(f, 64, 48, frame, 64, 48);
  testing::internal::GetCapturedStdout();
  std::vector<std::string> texts;
  std::vector<GstStructure*> warnings = h.TakeMessages(GST_MESSAGE_WARNING);
  for (GstStructure* w : warnings) texts.emplace_back(gst_structure_get_string(w, "text"));
  FreeStructures(warnings);
  auto has = [&texts](const std::string& start) {
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.compare(0, start.size(), start) == 0; });
  };
  std::string all;
  for (const std::string& t : texts) all += t + "\n";
  EXPECT_TRUE(has("CreateKernelFunctions failed")) << all;
  EXPECT_TRUE(has("[In SetGPUBufferDefaults], CreateKernelFunctions failed; OpenCL Error Code:")) << all;
  // Warnings and info lines of the same failure stay in the debug log.
  EXPECT_FALSE(has("Enable OpenCL failed")) << all;
  EXPECT_FALSE(has("OpenCL is disabled")) << all;
  gboolean opencl = TRUE;
  g_object_get(h.element(), "opencl", &opencl, nullptr);
  EXPECT_FALSE(opencl);
}

// The version of the library in use, for a host that needs a minimum, and
// for gst-inspect-1.0 (the property's default).
TEST_F(OruDewarpElement, LibraryVersionIsAReadOnlyProperty) {
  ElementHarness h;
  EXPECT_EQ(StringProperty(h.element(), "library-version"), ORU_PROJECT_VERSION);
  GParamSpec* property = g_object_class_find_property(G_OBJECT_GET_CLASS(h.element()), "library-version");
  ASSERT_NE(property, nullptr);
  EXPECT_STREQ(G_PARAM_SPEC_STRING(property)->default_value, ORU_PROJECT_VERSION);
  EXPECT_EQ(property->flags & G_PARAM_WRITABLE, 0);
}

} // namespace
