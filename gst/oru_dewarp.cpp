// orudewarp: fisheye video to flat views through the OruFishEye library.
//
// The element owns one library core for its stream, created when the element
// starts (READY to PAUSED) and released when it stops; the properties are
// kept by the element and handed to each new core. Every call into the core
// happens under the element's own mutex: frames arrive on the streaming
// thread, properties on the application's thread and navigation events on
// the video sink's thread, and several of the core's operations take no lock
// of their own.
//
// The core's diagnostic lines go to the element's debug category at their
// level (its log sink); error lines are also posted as element warnings,
// after the call that wrote them, outside the element's mutex.
#include "oru_dewarp.h"

#include <gst/video/navigation.h>
#include <gst/video/video.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "OruFishEye.h"
#include "default_views.h"
#include "host_frames.h"
#include "host_names.h"
#include "host_settings.h"
#include "lens_option.h"
#include "library_queries.h"
#include "view_list.h"

using host_defaults::ApplyDefaultViews;
using host_defaults::ViewAngles;
using host_kit::OpenCLRequest;
using host_kit::PlaneShape;

GST_DEBUG_CATEGORY(gst_oru_dewarp_debug);
#define GST_CAT_DEFAULT gst_oru_dewarp_debug

namespace {

constexpr int kViewCount = 4;
constexpr int kTextBufferSize = 1024;  // the library's text buffers
constexpr gint64 kDoubleClickMicroseconds = 400 * 1000;
constexpr double kDoubleClickDistance = 4.0;
// Deliberately loose limits for pan, tilt and zoom: the property system hardly restricts them, and
// a property read returns the angles that the core holds, which can differ from those given.
constexpr double kAngleRange = 1.0e6;

enum {
  PROP_0,
  PROP_LAYOUT,
  PROP_MOUNT,
  PROP_PROJECTION,
  PROP_QUALITY,
  PROP_OPENCL,
  PROP_DEVICE,
  PROP_FOV,
  PROP_CALIBRATION,
  PROP_CIRCLE,
  PROP_LENS,
  PROP_PAN,
  PROP_TILT,
  PROP_ZOOM,
  PROP_VIEWS,
  PROP_LIBRARY_VERSION,
  PROP_COUNT
};

// Kept so that NotifyAngles can notify by spec pointer, without a lookup by name.
GParamSpec* g_properties[PROP_COUNT] = {};

// The hosts' name of a value, as an enum nick.
template <size_t N>
const char* Nick(const host_kit::NamedValue (&table)[N], int value) {
  return host_kit::NameOf(table, value);
}

GType LayoutType() {
  static GType type = 0;
  static const GEnumValue values[] = {
      {LayoutSingle, "One view filling the output", Nick(host_kit::kLayoutNames, LayoutSingle)},
      {LayoutQuad, "Four views in a 2 x 2 grid (1 top left, 2 top right, 3 bottom left, 4 bottom right)",
       Nick(host_kit::kLayoutNames, LayoutQuad)},
      {LayoutDualPerimeter, "The lens circle as two stacked panorama bands",
       Nick(host_kit::kLayoutNames, LayoutDualPerimeter)},
      {0, nullptr, nullptr}};
  if (g_once_init_enter(&type)) g_once_init_leave(&type, g_enum_register_static("GstOruDewarpLayout", values));
  return type;
}

GType MountType() {
  static GType type = 0;
  static const GEnumValue values[] = {{MountWall, "Lens axis horizontal", Nick(host_kit::kMountNames, MountWall)},
                                      {MountCeiling, "Lens looking down", Nick(host_kit::kMountNames, MountCeiling)},
                                      {MountFloor, "Lens looking up", Nick(host_kit::kMountNames, MountFloor)},
                                      {0, nullptr, nullptr}};
  if (g_once_init_enter(&type)) g_once_init_leave(&type, g_enum_register_static("GstOruDewarpMount", values));
  return type;
}

GType ProjectionType() {
  static GType type = 0;
  static const GEnumValue values[] = {
      {ViewProjectionRectilinear, "Rectilinear (the dual layout keeps Panini)",
       Nick(host_kit::kProjectionNames, ViewProjectionRectilinear)},
      {ViewProjectionEquirectangular, "Equirectangular", Nick(host_kit::kProjectionNames, ViewProjectionEquirectangular)},
      {ViewProjectionMercator, "Mercator", Nick(host_kit::kProjectionNames, ViewProjectionMercator)},
      {ViewProjectionMiller, "Miller", Nick(host_kit::kProjectionNames, ViewProjectionMiller)},
      {ViewProjectionPanini, "Panini", Nick(host_kit::kProjectionNames, ViewProjectionPanini)},
      {0, nullptr, nullptr}};
  if (g_once_init_enter(&type)) g_once_init_leave(&type, g_enum_register_static("GstOruDewarpProjection", values));
  return type;
}

// The returned nick outlives the class reference dropped here, because it points at a string
// literal in one of the static value tables above. A value outside the table gives "unknown"
// instead of a null pointer.
const char* EnumNick(GType type, int value) {
  GEnumClass* klass = static_cast<GEnumClass*>(g_type_class_ref(type));
  GEnumValue* entry = g_enum_get_value(klass, value);
  const char* nick = entry != nullptr ? entry->value_nick : "unknown";
  g_type_class_unref(klass);
  return nick;
}

// Maps by memory layout alone. RGB and BGR share one library format, as do the four-byte formats;
// channel order need not be told apart because input and output have the same format. The default
// case takes whatever is not listed, so a format added to ORU_DEWARP_FORMATS that is not four
// bytes per pixel needs its own case here.
ColorFormat LibraryFormat(GstVideoFormat format) {
  switch (format) {
    case GST_VIDEO_FORMAT_I420: return ColorFormatYUV420;
    case GST_VIDEO_FORMAT_NV12: return ColorFormatNV12;
    case GST_VIDEO_FORMAT_RGB:
    case GST_VIDEO_FORMAT_BGR: return ColorFormatPacked24;
    default: return ColorFormatPacked32;
  }
}

// The planes of a frame as the library lays them out: tightly packed, one
// after the other.
std::vector<PlaneShape> LibraryPlanes(ColorFormat format, int width, int height) {
  std::vector<PlaneShape> planes;
  for (int p = 0; p < host_kit::PlaneCount(format); ++p) planes.push_back(host_kit::FramePlane(format, width, height, p));
  return planes;
}

// True when the GStreamer frame already has the library's layout.
bool HasLibraryLayout(const GstVideoFrame* frame, const std::vector<PlaneShape>& planes) {
  const auto* base = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 0));
  size_t offset = 0;
  for (size_t p = 0; p < planes.size(); ++p) {
    if (static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(frame, p)) != planes[p].rowBytes) return false;
    if (static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, p)) != base + offset) return false;
    offset += planes[p].rowBytes * static_cast<size_t>(planes[p].rows);
  }
  return true;
}

// The frame as the library reads it straight from the GStreamer buffer:
// rows without padding, and for YUV the chroma in the library's order (U
// then V right after it, or NV12's interleaved rows) wherever it begins.
// False when the buffer's layout differs and the frame must be copied.
bool DirectSource(const GstVideoFrame* frame, ColorFormat format, const std::vector<PlaneShape>& planes,
                  FrameDesc* desc) {
  for (size_t p = 0; p < planes.size(); ++p) {
    if (static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(frame, p)) != planes[p].rowBytes) return false;
  }
  auto plane = [frame](int p) { return static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, p)); };
  // FrameDesc has no pointer for a third plane, so V must start exactly where U ends. A gap
  // between Y and U is fine, because plane1 is passed on its own.
  if (format == ColorFormatYUV420 && plane(2) != plane(1) + planes[1].rowBytes * static_cast<size_t>(planes[1].rows)) {
    return false;
  }
  // The descriptor is written only on success, so after a false return the caller still has the
  // null planes it started with. Packed formats have one plane and leave plane1 null.
  desc->plane0 = plane(0);
  desc->plane1 = planes.size() > 1 ? plane(1) : nullptr;
  return true;
}

// The frame's planes and strides as GStreamer maps them, for the library
// to read or write in place (PropertyProcessPlanes).
OruPlanes PlanesOf(GstVideoFrame* frame, ColorFormat format, int width, int height, size_t planeCount) {
  OruPlanes planes{};
  planes.width = width;
  planes.height = height;
  planes.format = format;
  for (size_t p = 0; p < planeCount && p < 3; ++p) {
    planes.data[p] = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, p));
    planes.stride[p] = GST_VIDEO_FRAME_PLANE_STRIDE(frame, p);
  }
  return planes;
}

// Maps `bytes`, a frame in the library's tight layout, as a GStreamer frame
// of the format of `info`, for gst_video_frame_copy. Unmap with
// gst_video_frame_unmap.
bool MapTightFrame(const GstVideoInfo* info, ColorFormat format, uint8_t* bytes, GstMapFlags flags,
                   GstVideoFrame* frame) {
  GstVideoInfo tight = *info;
  const int width = GST_VIDEO_INFO_WIDTH(info), height = GST_VIDEO_INFO_HEIGHT(info);
  for (int p = 0; p < host_kit::PlaneCount(format); ++p) {
    GST_VIDEO_INFO_PLANE_STRIDE(&tight, p) = static_cast<gint>(host_kit::FramePlane(format, width, height, p).rowBytes);
    GST_VIDEO_INFO_PLANE_OFFSET(&tight, p) = host_kit::PlaneOffset(format, width, height, p);
  }
  const size_t size = host_kit::FrameBytes(format, width, height);
  GST_VIDEO_INFO_SIZE(&tight) = size;
  GstBuffer* buffer = gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_NO_SHARE, bytes, size, 0, size, nullptr, nullptr);
  const gboolean mapped = gst_video_frame_map(frame, &tight, buffer, flags);
  gst_buffer_unref(buffer);  // the mapped frame holds its own reference
  return mapped != FALSE;
}

} // namespace

// Everything behind the element's mutex.
struct OruDewarpState {
  std::mutex mutex;
  IOruFishEyeCore* core = nullptr;  // between start and stop

  // Lines to post as element warnings, behind a mutex of their own: the
  // core's sink adds them while the element's mutex is held.
  std::mutex warningsMutex;
  std::vector<std::string> warnings;

  // The settings, handed to each new core; while a core runs it holds them
  // too, and the properties read them back from it.
  int layout = host_kit::kDefaultLayout;
  int mount = host_kit::kDefaultMount;
  int projection = host_kit::kDefaultProjection;
  int quality = host_kit::kDefaultQuality;
  int fov = host_kit::kDefaultFov;
  OpenCLRequest openCL = OpenCLRequest::Auto;
  std::string device;
  std::string calibration;
  bool anglesGiven = false;  // once set by a property or the mouse, layout changes keep them
  ViewAngles views[host_kit::kMaxViews];  // when anglesGiven and no core runs
  // Refusals of properties set before the element had a bus (a launch
  // line), posted as warnings when it starts.
  std::vector<std::string> pendingWarnings;

  // The lens circle in pixels, applied once the frame size is known.
  bool circleGiven = false;
  double circle[3] = {0, 0, 0};
  std::string lens = "equidistant"; // the lens property as last accepted
  OruLensModel lensRecord = {};       // its record, handed to every new core
  bool lensGiven = false;

  int inWidth = 0, inHeight = 0, outWidth = 0, outHeight = 0;
  ColorFormat format = ColorFormatYUV420;
  std::vector<uint8_t> source;       // the input frame when its buffer has another layout
  bool directSource = false;         // the last frame was read in place
  std::vector<uint8_t> destination;  // the output when the output buffer has another layout
  // The library takes frames with strides (PropertyProcessPlanes); false
  // once it left the id's result at 0, as a library older than the id does.
  bool planesKnown = true;
  bool announceCalibration = true;
  bool noLensWarned = false;  // the warning that no lens is found went out since the last lens
  bool firstFrameDone = false;

  // Pointer state.
  bool dragging = false;
  // Views are numbered from 1, as in the core's calls.
  int dragView = 1;
  // X0 and Y0 stay at the press point for the whole drag; the Last pair serves to skip events that
  // do not reach a new pixel.
  int dragX0 = 0, dragY0 = 0, dragLastX = 0, dragLastY = 0;
  gint64 lastPressTime = 0;
  // Far outside any picture, so the very first press cannot pass the distance test for a double
  // click.
  double lastPressX = -1.0e9, lastPressY = -1.0e9;
};

// GObject allocates this struct as zeroed memory and runs no C++ constructors. The mutex, vectors
// and initial values therefore live in a separate object that init creates with new and finalize
// deletes.
struct _GstOruDewarp {
  GstVideoFilter parent;
  OruDewarpState* state;
};

G_DEFINE_TYPE(GstOruDewarp, gst_oru_dewarp, GST_TYPE_VIDEO_FILTER)

namespace {

// Shared by both pad templates, because the element converts size and geometry but not format.
#define ORU_DEWARP_FORMATS "{ I420, NV12, RGB, BGR, RGBx, BGRx, xRGB, xBGR, RGBA, BGRA }"

GstStaticPadTemplate g_sinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE(ORU_DEWARP_FORMATS)));
GstStaticPadTemplate g_srcTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE(ORU_DEWARP_FORMATS)));

// The angles of a view: the running core's, else those the next core starts with.
ViewAngles GetAnglesLocked(OruDewarpState& s, int view) {
  if (s.core == nullptr) {
    return s.anglesGiven ? s.views[view - 1] : host_defaults::DefaultViewAngles(s.layout, s.mount, view - 1);
  }
  ViewAngles angles;
  s.core->GetViewAngles(&angles.pan, &angles.tilt, &angles.zoom, view);
  return angles;
}

// Sets a view's angles; from then on layout and mount changes keep them.
void SetAnglesLocked(OruDewarpState& s, int view, const ViewAngles& angles) {
  if (s.core != nullptr) {
    s.core->SetViewAngles(angles.pan, angles.tilt, angles.zoom, view);
  } else {
    if (!s.anglesGiven) {
      for (int v = 1; v <= kViewCount; ++v) s.views[v - 1] = GetAnglesLocked(s, v);
    }
    s.views[view - 1] = angles;
  }
  s.anglesGiven = true;
}

// All four views as the core clamped them; before a core runs, the views
// the element will start with (those of the layout's default, or all four
// once given).
std::string ViewsTextLocked(OruDewarpState& s) {
  const int count = s.core != nullptr || s.anglesGiven ? kViewCount : host_defaults::DefaultViewCount(s.layout);
  std::vector<ViewAngles> views;
  for (int v = 1; v <= count; ++v) views.push_back(GetAnglesLocked(s, v));
  return host_kit::ViewListText(views);
}

// Until angles are given, each layout and mount starts with the default views.
void ApplyDefaultViewsLocked(OruDewarpState& s) {
  if (s.core != nullptr && !s.anglesGiven) ApplyDefaultViews(s.core, s.layout, s.mount);
}

void ApplyCircleLocked(OruDewarpState& s) {
  if (s.core == nullptr || !s.circleGiven || s.inWidth <= 0 || s.inHeight <= 0) return;
  const float circle[3] = {static_cast<float>(s.circle[0]), static_cast<float>(s.circle[1]),
                           static_cast<float>(s.circle[2])};
  float e[5];
  host_kit::CircleToEllipse(circle, s.inWidth, s.inHeight, e);
  s.core->SetCalibrationEllipse(e[0], e[1], e[2], e[3], e[4]);
  s.announceCalibration = true;
}

std::string CircleTextLocked(OruDewarpState& s) {
  char text[128] = {};
  if (s.core != nullptr && s.inWidth > 0 && s.inHeight > 0) {
    float ellipse[5] = {};
    s.core->GetCalibrationEllipse(ellipse);
    if (ellipse[2] > 0.0f) {
      std::snprintf(text, sizeof(text), "%.6g,%.6g,%.6g", ellipse[0] * s.inWidth, ellipse[1] * s.inHeight,
                    ellipse[2] * s.inWidth);
    }
  } else if (s.circleGiven) {
    std::snprintf(text, sizeof(text), "%.6g,%.6g,%.6g", s.circle[0], s.circle[1], s.circle[2]);
  }
  return text;
}

std::string CalibrationTextLocked(OruDewarpState& s) {
  if (s.core == nullptr) return s.calibration;
  char text[kTextBufferSize] = {};
  s.core->GetCalibrationString(text);
  text[kTextBufferSize - 1] = '\0';
  return text;
}

// Where the circle in force came from ("none", "host", "calibration text",
// "calibration file", "config file", "detection") and the detection's
// confidence; "unknown" from a library without the lens status.
const char* LensSourceLocked(OruDewarpState& s, double* confidence) {
  OruLensStatus status{};
  status.header.size = sizeof status;
  const int32_t id = PropertyLensStatus;
  s.core->GetProperty(&id, &status);
  static const char* const kSources[] = {"none", "host", "calibration text", "calibration file", "config file",
                                         "detection"};
  *confidence = status.header.result == 1 ? status.confidence : 1.0;
  if (status.header.result != 1 || status.source < 0 || status.source > 5) return "unknown";
  return kSources[status.source];
}

GstStructure* CalibrationStructureLocked(OruDewarpState& s) {
  float ellipse[5] = {};
  s.core->GetCalibrationEllipse(ellipse);
  if (!(ellipse[2] > 0.0f && ellipse[3] > 0.0f)) return nullptr;
  double confidence = 1.0;
  const char* source = LensSourceLocked(s, &confidence);
  return gst_structure_new("orudewarp-calibration", "center-x", G_TYPE_DOUBLE, static_cast<double>(ellipse[0]),
                           "center-y", G_TYPE_DOUBLE, static_cast<double>(ellipse[1]), "radius-x", G_TYPE_DOUBLE,
                           static_cast<double>(ellipse[2]), "radius-y", G_TYPE_DOUBLE,
                           static_cast<double>(ellipse[3]), "angle", G_TYPE_DOUBLE, static_cast<double>(ellipse[4]),
                           "fov", G_TYPE_INT, s.core->GetFisheyeFov(), "circle", G_TYPE_STRING,
                           CircleTextLocked(s).c_str(), "calibration", G_TYPE_STRING,
                           CalibrationTextLocked(s).c_str(), "source", G_TYPE_STRING, source, "confidence",
                           G_TYPE_DOUBLE, confidence, nullptr);
}

// Carries the angles of the view that moved as numbers and all four views as text, so a listener
// can either follow one view or save the whole arrangement.
GstStructure* ViewsStructureLocked(OruDewarpState& s, int view) {
  ViewAngles a = GetAnglesLocked(s, view);
  return gst_structure_new("orudewarp-views", "layout", G_TYPE_STRING, EnumNick(LayoutType(), s.layout), "mount",
                           G_TYPE_STRING, EnumNick(MountType(), s.mount), "view", G_TYPE_INT, view, "pan",
                           G_TYPE_DOUBLE, static_cast<double>(a.pan), "tilt", G_TYPE_DOUBLE,
                           static_cast<double>(a.tilt), "zoom", G_TYPE_DOUBLE, static_cast<double>(a.zoom), "views",
                           G_TYPE_STRING, ViewsTextLocked(s).c_str(), nullptr);
}

// Takes ownership of the structure, which passes on to the message; callers must not touch it
// afterwards. Call it without the mutex: a synchronous bus handler runs on this thread and may
// read a property, which would lock the same mutex again and hang.
void PostElementMessage(GstOruDewarp* self, GstStructure* structure) {
  if (structure == nullptr) return;
  gst_element_post_message(GST_ELEMENT(self), gst_message_new_element(GST_OBJECT(self), structure));
}

GstDebugLevel GstLevelOf(int32_t level) {
  switch (level) {
    case OruLogDebug: return GST_LEVEL_DEBUG;
    case OruLogInfo: return GST_LEVEL_INFO;
    case OruLogWarning: return GST_LEVEL_WARNING;
    default: return GST_LEVEL_ERROR;
  }
}

// The core's log sink: each line into the debug category at its level;
// errors are kept to be posted by PostLibraryWarnings. It may run on the
// streaming thread with the element's mutex held, so it posts nothing.
void ForwardLibraryLine(void* user, int32_t level, const char* line) {
  auto* self = static_cast<GstOruDewarp*>(user);
  GST_CAT_LEVEL_LOG(gst_oru_dewarp_debug, GstLevelOf(level), self, "%s", line);
  if (level >= OruLogError) {
    std::lock_guard<std::mutex> guard(self->state->warningsMutex);
    self->state->warnings.emplace_back(line);
  }
}

void QueueWarning(OruDewarpState& s, std::string text) {
  std::lock_guard<std::mutex> guard(s.warningsMutex);
  s.warnings.push_back(std::move(text));
}

// Posts the kept lines as element warnings; called without the element's
// mutex, as a bus handler may call back into the element.
void PostLibraryWarnings(GstOruDewarp* self) {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> guard(self->state->warningsMutex);
    lines.swap(self->state->warnings);
  }
  for (const std::string& line : lines) {
    GST_ELEMENT_WARNING(self, LIBRARY, FAILED, ("%s", line.c_str()), ("the OruFishEye library"));
  }
}

// The version of the library loaded, for the library-version property
// before the element has a core (set in class_init).
char g_libraryVersion[sizeof(OruVersionInfo{}.text)] = "unknown";

// The text of a refusal, posted as an element warning.
std::string RefusalText(const char* name, const char* value, const char* expected) {
  return std::string("Refused ") + name + " \"" + (value != nullptr ? value : "(null)") + "\": expected " + expected +
         "; keeping the previous value";
}

void PostWarning(GstOruDewarp* self, const std::string& text) {
  GST_ELEMENT_WARNING(self, LIBRARY, SETTINGS, ("%s", text.c_str()), (nullptr));
}

// All four are notified together because pan, tilt and zoom are view 1 of "views". Handlers run on
// this thread and commonly read the property back, so the mutex must be free.
void NotifyAngles(GstOruDewarp* self) {
  for (int id : {PROP_PAN, PROP_TILT, PROP_ZOOM, PROP_VIEWS}) g_object_notify_by_pspec(G_OBJECT(self), g_properties[id]);
}

void gst_oru_dewarp_set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  GstOruDewarp* self = GST_ORU_DEWARP(object);
  OruDewarpState& s = *self->state;
  std::string refusal;
  bool anglesChanged = false;
  {
    std::lock_guard<std::mutex> guard(s.mutex);
    IOruFishEyeCore* core = s.core;
    switch (id) {
      case PROP_LAYOUT:
        s.layout = g_value_get_enum(value);
        if (core != nullptr) core->SetLayoutMode(static_cast<uint32_t>(s.layout));
        ApplyDefaultViewsLocked(s);
        anglesChanged = true;
        break;
      case PROP_MOUNT:
        s.mount = g_value_get_enum(value);
        if (core != nullptr) core->SetMountMode(static_cast<uint32_t>(s.mount));
        ApplyDefaultViewsLocked(s);
        anglesChanged = true;
        break;
      case PROP_PROJECTION:
        s.projection = g_value_get_enum(value);
        if (core != nullptr) core->SetProjectionType(s.projection);
        break;
      case PROP_QUALITY:
        s.quality = g_value_get_int(value);
        if (core != nullptr) core->SetQualityLevel(static_cast<uint32_t>(s.quality));
        break;
      case PROP_OPENCL:
        s.openCL = g_value_get_boolean(value) != FALSE ? OpenCLRequest::On : OpenCLRequest::Off;
        if (core != nullptr) core->RequestOpenCL(s.openCL == OpenCLRequest::On);
        break;
      case PROP_DEVICE: {
        const char* name = g_value_get_string(value);
        if (name != nullptr && *name != '\0') {
          s.device = name;
          // A device asks for OpenCL, as oru-dewarp's --device does.
          if (s.openCL == OpenCLRequest::Auto) {
            s.openCL = OpenCLRequest::On;
            if (core != nullptr) core->RequestOpenCL(true);
          }
          if (core != nullptr) core->SetCurrentDevice(name);
        }
        break;
      }
      case PROP_FOV:
        s.fov = g_value_get_int(value);
        if (core != nullptr && core->SetFisheyeFov(s.fov) == 1) s.announceCalibration = true;
        break;
      case PROP_CALIBRATION: {
        const char* text = g_value_get_string(value);
        if (text != nullptr && *text != '\0') {
          s.calibration = text;
          if (core != nullptr) core->SetCalibrationString(text);
          s.announceCalibration = true;
        }
        break;
      }
      case PROP_CIRCLE: {
        const char* text = g_value_get_string(value);
        double numbers[3];
        if (text == nullptr || !host_kit::ParseNumberList(text, 3, numbers) || !(numbers[2] > 0.0)) {
          refusal = RefusalText(pspec->name, text, "\"x,y,r\" in pixels with r > 0");
          break;
        }
        s.circleGiven = true;
        std::memcpy(s.circle, numbers, sizeof(numbers));
        ApplyCircleLocked(s);
        break;
      }
      case PROP_LENS: {
        // Before the element starts the record waits for the core; a library
        // that refuses it then says so on the bus at start.
        const char* text = g_value_get_string(value);
        OruLensModel record;
        std::string lensRefusal;
        int32_t result = 1;
        if (text == nullptr || !host_lens::ParseLensOption(text, &record, &lensRefusal)) {
          if (text == nullptr) lensRefusal = "a lens model";
        } else if (core != nullptr && (result = host_lens::ApplyLensModel(core, &record)) != 1) {
          lensRefusal = host_lens::LensModelRefusal(result, text);
        } else {
          s.lens = text;
          s.lensRecord = record;
          s.lensGiven = true;
          s.announceCalibration = true;
        }
        if (!lensRefusal.empty()) refusal = RefusalText(pspec->name, text, lensRefusal.c_str());
        break;
      }
      case PROP_PAN:
      case PROP_TILT:
      case PROP_ZOOM: {
        ViewAngles a = GetAnglesLocked(s, 1);
        const float given = static_cast<float>(g_value_get_double(value));
        (id == PROP_PAN ? a.pan : id == PROP_TILT ? a.tilt : a.zoom) = given;
        SetAnglesLocked(s, 1, a);
        anglesChanged = true;
        break;
      }
      case PROP_VIEWS: {
        const char* text = g_value_get_string(value);
        std::vector<ViewAngles> views;
        if (text == nullptr || !host_kit::ParseViewList(text, &views)) {
          refusal = RefusalText(pspec->name, text, "\"pan,tilt,zoom;...\" for one to four views");
          break;
        }
        for (size_t v = 0; v < views.size(); ++v) SetAnglesLocked(s, static_cast<int>(v + 1), views[v]);
        anglesChanged = true;
        break;
      }
      default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    // Before the element starts (a launch line sets its properties before
    // it is in a pipeline) a warning would reach no bus: it waits for start.
    if (!refusal.empty() && core == nullptr) {
      s.pendingWarnings.push_back(refusal);
      GST_WARNING_OBJECT(self, "%s", refusal.c_str());
      refusal.clear();
    }
  }
  PostLibraryWarnings(self);
  if (!refusal.empty()) PostWarning(self, refusal);
  if (anglesChanged) NotifyAngles(self);
}

void gst_oru_dewarp_get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  GstOruDewarp* self = GST_ORU_DEWARP(object);
  OruDewarpState& s = *self->state;
  std::lock_guard<std::mutex> guard(s.mutex);
  IOruFishEyeCore* core = s.core;
  switch (id) {
    case PROP_LAYOUT: g_value_set_enum(value, s.layout); break;
    case PROP_MOUNT: g_value_set_enum(value, s.mount); break;
    case PROP_PROJECTION: g_value_set_enum(value, s.projection); break;
    case PROP_QUALITY: g_value_set_int(value, core != nullptr ? core->GetQualityLevel() : s.quality); break;
    case PROP_OPENCL:
      g_value_set_boolean(value, core != nullptr ? core->IsOpenCLRequested() : s.openCL != OpenCLRequest::Off);
      break;
    case PROP_DEVICE: {
      if (core == nullptr) {
        g_value_set_string(value, s.device.empty() ? nullptr : s.device.c_str());
        break;
      }
      char name[kTextBufferSize] = {};
      core->GetCurrentDevice(name);
      name[kTextBufferSize - 1] = '\0';
      g_value_set_string(value, name);
      break;
    }
    case PROP_FOV: g_value_set_int(value, core != nullptr ? core->GetFisheyeFov() : s.fov); break;
    case PROP_CALIBRATION: g_value_set_string(value, CalibrationTextLocked(s).c_str()); break;
    case PROP_CIRCLE: {
      std::string text = CircleTextLocked(s);
      g_value_set_string(value, text.empty() ? nullptr : text.c_str());
      break;
    }
    case PROP_LENS: g_value_set_string(value, s.lens.c_str()); break;
    case PROP_PAN: g_value_set_double(value, GetAnglesLocked(s, 1).pan); break;
    case PROP_TILT: g_value_set_double(value, GetAnglesLocked(s, 1).tilt); break;
    case PROP_ZOOM: g_value_set_double(value, GetAnglesLocked(s, 1).zoom); break;
    case PROP_VIEWS: g_value_set_string(value, ViewsTextLocked(s).c_str()); break;
    case PROP_LIBRARY_VERSION: {
      OruVersionInfo version;
      if (core == nullptr) {
        g_value_set_string(value, g_libraryVersion);
      } else {
        g_value_set_string(value, host_library::LibraryVersion(core, &version) ? version.text : nullptr);
      }
      break;
    }
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
  }
}

// Hands the settings to a new core, in the order a host sets them: layout
// and mount first, as the view angles are clamped by both.
void ApplySettingsLocked(OruDewarpState& s, bool openCL) {
  IOruFishEyeCore* core = s.core;
  core->SetLayoutMode(static_cast<uint32_t>(s.layout));
  core->SetMountMode(static_cast<uint32_t>(s.mount));
  if (core->GetProjectionType() != s.projection) core->SetProjectionType(s.projection);
  if (core->GetFisheyeFov() != s.fov) core->SetFisheyeFov(s.fov);
  core->SetQualityLevel(static_cast<uint32_t>(s.quality));
  if (s.anglesGiven) {
    for (int v = 1; v <= kViewCount; ++v) core->SetViewAngles(s.views[v - 1].pan, s.views[v - 1].tilt, s.views[v - 1].zoom, v);
  } else {
    ApplyDefaultViews(core, s.layout, s.mount);
  }
  if (!s.calibration.empty()) core->SetCalibrationString(s.calibration.c_str());
  if (s.lensGiven) {
    OruLensModel record = s.lensRecord;
    const int32_t result = host_lens::ApplyLensModel(core, &record);
    if (result != 1) {
      QueueWarning(s, RefusalText("lens", s.lens.c_str(), host_lens::LensModelRefusal(result, s.lens).c_str()));
      s.lens = "equidistant";
      s.lensGiven = false;
    }
  }
  core->RequestOpenCL(openCL);
  if (openCL && !s.device.empty()) core->SetCurrentDevice(s.device.c_str());
  // The frame size comes again with the caps; the circle is applied then.
  s.inWidth = s.inHeight = s.outWidth = s.outHeight = 0;
  s.announceCalibration = true;
  s.firstFrameDone = false;
  s.dragging = false;
}

gboolean gst_oru_dewarp_start(GstBaseTransform* trans) {
  GstOruDewarp* self = GST_ORU_DEWARP(trans);
  OruDewarpState& s = *self->state;
  OpenCLRequest request;
  {
    std::lock_guard<std::mutex> guard(s.mutex);
    request = s.openCL;
  }
  // The device survey runs a child process: outside the lock.
  host_kit::OpenCLDeviceKinds kinds;
  if (request == OpenCLRequest::Auto) {
    kinds = host_kit::ProcessOpenCLDeviceKinds(reinterpret_cast<const void*>(&GetOruFishEyeCore));
  }
  const bool openCL = host_kit::WantOpenCL(request, kinds);
  if (request == OpenCLRequest::Auto && !openCL) {
    GST_INFO_OBJECT(self, "the only OpenCL devices here are processors: the processor path dewarps");
  }
  std::vector<std::string> warnings;
  bool created = false;
  {
    std::lock_guard<std::mutex> guard(s.mutex);
    IOruFishEyeCore* core = GetOruFishEyeCore();
    // The sink before the engine, so that its creation line is forwarded too.
    if (core != nullptr) {
      OruLogSink sink{};
      sink.header.size = sizeof sink;
      sink.function = &ForwardLibraryLine;
      sink.user = self;
      sink.minimumLevel = OruLogDebug;
      const int32_t id = PropertyLogSink;
      core->SetProperty(&id, &sink);
    }
    if (core != nullptr && core->CreateInstance() != 0) {
      DeleteFishEyeCore(core);
      core = nullptr;
    }
    if (core != nullptr) {
      s.core = core;
      ApplySettingsLocked(s, openCL);
      created = true;
    }
    warnings.swap(s.pendingWarnings);
  }
  PostLibraryWarnings(self);
  for (const std::string& warning : warnings) PostWarning(self, warning);
  if (!created) {
    GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("The OruFishEye library could not create its engine"),
                      ("GetOruFishEyeCore or CreateInstance failed (out of memory?)"));
    return FALSE;
  }
  return TRUE;
}

void ReleaseCoreLocked(OruDewarpState& s) {
  if (s.core == nullptr) return;
  // Views turned by the mouse stay for the next start.
  if (s.anglesGiven) {
    for (int v = 1; v <= kViewCount; ++v) s.core->GetViewAngles(&s.views[v - 1].pan, &s.views[v - 1].tilt, &s.views[v - 1].zoom, v);
  }
  s.core->ReleaseInstance();
  DeleteFishEyeCore(s.core);
  s.core = nullptr;
}

gboolean gst_oru_dewarp_stop(GstBaseTransform* trans) {
  OruDewarpState& s = *GST_ORU_DEWARP(trans)->state;
  std::lock_guard<std::mutex> guard(s.mutex);
  ReleaseCoreLocked(s);
  return TRUE;
}

GstCaps* gst_oru_dewarp_transform_caps(GstBaseTransform*, GstPadDirection, GstCaps* caps, GstCaps* filter) {
  // Any size on the other side, same format and rate: the output size comes
  // from downstream.
  GstCaps* result = gst_caps_new_empty();
  for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
    GstStructure* structure = gst_structure_copy(gst_caps_get_structure(caps, i));
    // A 1920 x 1080 NV12 structure becomes NV12 with any width and height, its frame rate
    // untouched. This serves both directions, since the output size does not depend on the input
    // size.
    gst_structure_set(structure, "width", GST_TYPE_INT_RANGE, 1, G_MAXINT, "height", GST_TYPE_INT_RANGE, 1,
                      G_MAXINT, nullptr);
    // The views are drawn anew, so the shape of the input's pixels puts no limit on the other
    // side.
    gst_structure_remove_field(structure, "pixel-aspect-ratio");
    // The new caps take ownership of both the structure and the copied features, so neither is
    // freed here. Without the features, caps for special memory would turn into plain system
    // memory caps.
    gst_caps_append_structure_full(result, structure, gst_caps_features_copy(gst_caps_get_features(caps, i)));
  }
  if (filter != nullptr) {
    // Filter comes first so that the order of preference of the asking peer is kept.
    GstCaps* intersection = gst_caps_intersect_full(filter, result, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(result);
    result = intersection;
  }
  return result;
}

GstCaps* gst_oru_dewarp_fixate_caps(GstBaseTransform*, GstPadDirection, GstCaps* caps, GstCaps* othercaps) {
  // Without a size from the other side, keep the size of this side.
  othercaps = gst_caps_truncate(gst_caps_make_writable(othercaps));
  GstStructure* structure = gst_caps_get_structure(othercaps, 0);
  const GstStructure* from = gst_caps_get_structure(caps, 0);
  gint width = 0, height = 0;
  // Acts on a field that is still a range: 1 to G_MAXINT with a 1920 wide input becomes 1920. A
  // width that downstream has already fixed stays as it is.
  if (gst_structure_get_int(from, "width", &width)) gst_structure_fixate_field_nearest_int(structure, "width", width);
  if (gst_structure_get_int(from, "height", &height)) {
    gst_structure_fixate_field_nearest_int(structure, "height", height);
  }
  if (gst_structure_has_field(structure, "pixel-aspect-ratio")) {
    // Square pixels are preferred when the other side leaves a choice.
    gst_structure_fixate_field_nearest_fraction(structure, "pixel-aspect-ratio", 1, 1);
  }
  return gst_caps_fixate(othercaps);
}

// Runs after each caps negotiation, before frames with the new caps arrive. It records sizes and
// format under the mutex; the scratch buffers are resized later, in transform_frame, when a copy
// turns out to be needed.
gboolean gst_oru_dewarp_set_info(GstVideoFilter* filter, GstCaps*, GstVideoInfo* in, GstCaps*, GstVideoInfo* out) {
  GstOruDewarp* self = GST_ORU_DEWARP(filter);
  OruDewarpState& s = *self->state;
  std::lock_guard<std::mutex> guard(s.mutex);
  // Taking the input's format for both sides is enough, because transform_caps changes the size
  // and never the format.
  s.format = LibraryFormat(GST_VIDEO_INFO_FORMAT(in));
  const bool sizeChanged = s.inWidth != GST_VIDEO_INFO_WIDTH(in) || s.inHeight != GST_VIDEO_INFO_HEIGHT(in);
  s.inWidth = GST_VIDEO_INFO_WIDTH(in);
  s.inHeight = GST_VIDEO_INFO_HEIGHT(in);
  s.outWidth = GST_VIDEO_INFO_WIDTH(out);
  s.outHeight = GST_VIDEO_INFO_HEIGHT(out);
  // The core holds fractions, so the same pixel circle means different numbers at a new size:
  // radius 480 is 0.25 of 1920 but 0.5 of 960.
  if (sizeChanged) ApplyCircleLocked(s);
  GST_INFO_OBJECT(self, "%dx%d to %dx%d, library format %d", s.inWidth, s.inHeight, s.outWidth, s.outHeight,
                  static_cast<int>(s.format));
  return TRUE;
}

GstFlowReturn gst_oru_dewarp_transform_frame(GstVideoFilter* filter, GstVideoFrame* inFrame, GstVideoFrame* outFrame) {
  GstOruDewarp* self = GST_ORU_DEWARP(filter);
  OruDewarpState& s = *self->state;
  GstStructure* calibration = nullptr;
  bool warnNoLens = false;
  int32_t result = 0;
  bool copied = true;
  {
    std::lock_guard<std::mutex> guard(s.mutex);
    if (s.core == nullptr) return GST_FLOW_FLUSHING;  // stopped meanwhile
    const std::vector<PlaneShape> inPlanes = LibraryPlanes(s.format, s.inWidth, s.inHeight);
    const std::vector<PlaneShape> outPlanes = LibraryPlanes(s.format, s.outWidth, s.outHeight);
    // Both frames as GStreamer maps them, whatever their strides and plane
    // offsets: the library reads the input and writes the output in place.
    OruPlanesFrame planes{};
    planes.header.size = sizeof planes;
    planes.source = PlanesOf(inFrame, s.format, s.inWidth, s.inHeight, inPlanes.size());
    planes.destination = PlanesOf(outFrame, s.format, s.outWidth, s.outHeight, outPlanes.size());
    if (!s.firstFrameDone) {
      const std::string note = host_library::ConfigFileNote(s.core);
      if (!note.empty()) QueueWarning(s, note);
    }
    if (s.planesKnown) {
      const int32_t id = PropertyProcessPlanes;
      s.core->SetProperty(&id, &planes);
      s.planesKnown = planes.header.result != 0;
      result = planes.header.result == 1 ? 0 : -1;
    }
    bool directSource = s.planesKnown;
    if (!s.planesKnown) {
      // A library without frames with strides: packed frames, the buffer's
      // own memory where its layout allows, tight copies otherwise.
      FrameDesc frame = {s.inWidth, s.inHeight, s.format, nullptr, nullptr};
      directSource = DirectSource(inFrame, s.format, inPlanes, &frame);
      if (!directSource) {
        s.source.resize(host_kit::FrameBytes(s.format, s.inWidth, s.inHeight));
        GstVideoFrame tight;
        copied = MapTightFrame(&inFrame->info, s.format, s.source.data(), GST_MAP_WRITE, &tight);
        if (copied) {
          copied = gst_video_frame_copy(&tight, inFrame) != FALSE;
          gst_video_frame_unmap(&tight);
        }
        frame.plane0 = s.source.data();
      }
      const bool direct = HasLibraryLayout(outFrame, outPlanes);
      uint8_t* destination = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(outFrame, 0));
      if (!direct) {
        s.destination.resize(host_kit::FrameBytes(s.format, s.outWidth, s.outHeight));
        destination = s.destination.data();
      }
      if (copied) {
        result = s.core->ProcessFrame(&frame, static_cast<uint32_t>(s.outWidth), static_cast<uint32_t>(s.outHeight),
                                      s.format, destination, 0);
      }
      if (copied && result == 0 && !direct) {
        GstVideoFrame tight;
        copied = MapTightFrame(&outFrame->info, s.format, destination, GST_MAP_READ, &tight);
        if (copied) {
          copied = gst_video_frame_copy(outFrame, &tight) != FALSE;
          gst_video_frame_unmap(&tight);
        }
      }
    }
    if (!s.firstFrameDone || directSource != s.directSource) {
      GST_INFO_OBJECT(self, "%s", directSource ? "source frame read in place" : "source frame copied");
      s.directSource = directSource;
    }
    s.firstFrameDone = true;
    if (result == 0 && s.announceCalibration) {
      calibration = CalibrationStructureLocked(s);
      if (calibration != nullptr) s.announceCalibration = false;
    }
    // No lens yet: the views are black and the library looks again in the
    // next frames; the application hears of it once, until a lens is found.
    double confidence = 0.0;
    const bool noLens = result == 0 && std::strcmp(LensSourceLocked(s, &confidence), "none") == 0;
    warnNoLens = noLens && !s.noLensWarned;
    if (noLens) s.noLensWarned = true;
    if (calibration != nullptr) s.noLensWarned = false;
  }
  PostLibraryWarnings(self);
  if (!copied) {
    GST_ELEMENT_ERROR(self, STREAM, FAILED, ("Could not copy the frame between its buffer and the library's layout"),
                      (nullptr));
    return GST_FLOW_ERROR;
  }
  if (result != 0) {
    GST_ELEMENT_ERROR(self, LIBRARY, FAILED, ("The dewarping library refused the frame"),
                      ("the frame was refused (%d)", result));
    return GST_FLOW_ERROR;
  }
  if (warnNoLens) {
    GST_ELEMENT_WARNING(self, STREAM, FAILED, ("No lens found in the frame; the views stay black until a frame shows one"),
                        ("no circular fisheye picture on a dark surround was detected; set the circle or "
                         "calibration property if the lens is there"));
  }
  PostElementMessage(self, calibration);
  return GST_FLOW_OK;
}

// Outside the quad layout the pointer always acts on view 1. In a 1280 x 720 quad the point (700,
// 100) gives 1 + 1 + 0 = 2, (100, 400) gives 1 + 0 + 2 = 3 and (700, 400) gives 4. A point exactly
// on the middle belongs to the right or lower view.
int ViewAtLocked(const OruDewarpState& s, int x, int y) {
  if (s.layout != LayoutQuad) return 1;
  return 1 + (x >= s.outWidth / 2 ? 1 : 0) + (y >= s.outHeight / 2 ? 2 : 0);
}

// Sinks can report positions outside the picture or between pixels. With size 1280, -3 becomes 0,
// 639.7 becomes 639 and 1500 becomes 1279. The negated first test also sends NaN to 0, since
// converting it to int would be undefined.
int ClampCoordinate(double value, int size) {
  if (!(value > 0.0)) return 0;
  if (value >= size - 1) return size > 0 ? size - 1 : 0;
  return static_cast<int>(value);
}

// Turns the view under (x, y) so that the clicked fisheye point is its centre.
bool CentreOnLocked(OruDewarpState& s, int x, int y, int view) {
  int32_t fx = 0, fy = 0;
  if (s.core->ViewToFisheye(x, y, &fx, &fy, view) != 1) return false;
  return s.core->LookAtFisheyePoint(fx, fy, view) == 1;
}

// Handles the pointer events of the video sink; returns the view that moved
// (0: none) and sets *consumed for events that were used up here.
int HandleNavigationLocked(OruDewarpState& s, GstEvent* event, bool* consumed) {
  *consumed = false;
  if (s.core == nullptr || s.outWidth <= 0 || s.outHeight <= 0) return 0;
  const GstStructure* structure = gst_event_get_structure(event);
  const char* name = structure != nullptr ? gst_structure_get_string(structure, "event") : nullptr;
  gdouble px = 0, py = 0;
  gint button = 0;
  gdouble dx = 0, dy = 0;
  switch (gst_navigation_event_get_type(event)) {
    case GST_NAVIGATION_EVENT_MOUSE_BUTTON_PRESS: {
      gst_navigation_event_parse_mouse_button_event(event, &button, &px, &py);
      const int x = ClampCoordinate(px, s.outWidth), y = ClampCoordinate(py, s.outHeight);
      const int view = ViewAtLocked(s, x, y);
      if (button == 4 || button == 5) {
        *consumed = true;
        return s.core->MoveView(0.0f, 0.0f, button == 4 ? -1.0f : 1.0f, view) == 1 ? view : 0;
      }
      if (button != 1) return 0;
      *consumed = true;
      const gint64 now = g_get_monotonic_time();
      const bool doubleClick = now - s.lastPressTime <= kDoubleClickMicroseconds &&
                               std::fabs(px - s.lastPressX) <= kDoubleClickDistance &&
                               std::fabs(py - s.lastPressY) <= kDoubleClickDistance;
      if (doubleClick) {
        s.lastPressTime = 0;
        s.dragging = false;
        return CentreOnLocked(s, x, y, view) ? view : 0;
      }
      s.lastPressTime = now;
      s.lastPressX = px;
      s.lastPressY = py;
      s.dragging = true;
      s.dragView = view;
      s.dragX0 = s.dragLastX = x;
      s.dragY0 = s.dragLastY = y;
      return 0;
    }
    case GST_NAVIGATION_EVENT_MOUSE_MOVE:
    case GST_NAVIGATION_EVENT_MOUSE_BUTTON_RELEASE: {
      const bool release = gst_navigation_event_get_type(event) == GST_NAVIGATION_EVENT_MOUSE_BUTTON_RELEASE;
      if (release) {
        gst_navigation_event_parse_mouse_button_event(event, &button, &px, &py);
        if (button != 1) return 0;
      } else {
        gst_navigation_event_parse_mouse_move_event(event, &px, &py);
      }
      if (!s.dragging) return 0;
      *consumed = true;
      const int x = ClampCoordinate(px, s.outWidth), y = ClampCoordinate(py, s.outHeight);
      if (release) s.dragging = false;
      if (x == s.dragLastX && y == s.dragLastY) return 0;
      s.dragLastX = x;
      s.dragLastY = y;
      s.core->DragView(s.dragX0, s.dragY0, x, y, s.dragView);
      return s.dragView;
    }
    case GST_NAVIGATION_EVENT_MOUSE_SCROLL: {
      gst_navigation_event_parse_mouse_scroll_event(event, &px, &py, &dx, &dy);
      *consumed = true;
      if (dy == 0.0) return 0;
      const int view = ViewAtLocked(s, ClampCoordinate(px, s.outWidth), ClampCoordinate(py, s.outHeight));
      return s.core->MoveView(0.0f, 0.0f, dy > 0.0 ? -1.0f : 1.0f, view) == 1 ? view : 0;
    }
    default: break;
  }
  // Sinks of newer GStreamer versions report double clicks themselves.
  if (name != nullptr && std::strcmp(name, "mouse-double-click") == 0 &&
      gst_navigation_event_get_coordinates(event, &px, &py)) {
    *consumed = true;
    const int x = ClampCoordinate(px, s.outWidth), y = ClampCoordinate(py, s.outHeight);
    const int view = ViewAtLocked(s, x, y);
    s.dragging = false;
    return CentreOnLocked(s, x, y, view) ? view : 0;
  }
  return 0;
}

// Navigation events travel upstream from the sink and enter through the source pad. The view is
// changed under the mutex, then the message and notifications go out without it.
gboolean gst_oru_dewarp_src_event(GstBaseTransform* trans, GstEvent* event) {
  GstOruDewarp* self = GST_ORU_DEWARP(trans);
  if (GST_EVENT_TYPE(event) == GST_EVENT_NAVIGATION) {
    OruDewarpState& s = *self->state;
    bool consumed = false;
    GstStructure* views = nullptr;
    {
      std::lock_guard<std::mutex> guard(s.mutex);
      const int moved = HandleNavigationLocked(s, event, &consumed);
      if (moved != 0) {
        // A mouse move counts as a choice by the user, so later layout or mount changes keep these
        // angles.
        s.anglesGiven = true;
        views = ViewsStructureLocked(s, moved);
      }
    }
    if (views != nullptr) {
      // Logged before posting, because PostElementMessage gives the structure away.
      GST_DEBUG_OBJECT(self, "navigation: %" GST_PTR_FORMAT, views);
      PostElementMessage(self, views);
      NotifyAngles(self);
    }
    if (consumed) {
      // This function owns the event: it must either release it here or hand it to the parent
      // class below, never both.
      gst_event_unref(event);
      return TRUE;
    }
  }
  return GST_BASE_TRANSFORM_CLASS(gst_oru_dewarp_parent_class)->src_event(trans, event);
}

void gst_oru_dewarp_finalize(GObject* object) {
  GstOruDewarp* self = GST_ORU_DEWARP(object);
  ReleaseCoreLocked(*self->state);  // no other thread is left to lock against
  delete self->state;
  self->state = nullptr;
  G_OBJECT_CLASS(gst_oru_dewarp_parent_class)->finalize(object);
}

// There is no construct flag, so GObject does not push the default values through set_property.
// The defaults in the specs are descriptions, and init has to bring the core to matching settings
// itself.
constexpr GParamFlags kFlags =
    static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_CONTROLLABLE | GST_PARAM_MUTABLE_PLAYING);

} // namespace

// The views the default layout and mount start with, as the views property
// reads them back before the element runs.
static std::string g_default_views_text;

static void gst_oru_dewarp_class_init(GstOruDewarpClass* klass) {
  GObjectClass* objectClass = G_OBJECT_CLASS(klass);
  GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
  GstBaseTransformClass* transformClass = GST_BASE_TRANSFORM_CLASS(klass);
  GstVideoFilterClass* filterClass = GST_VIDEO_FILTER_CLASS(klass);

  objectClass->set_property = gst_oru_dewarp_set_property;
  objectClass->get_property = gst_oru_dewarp_get_property;
  objectClass->finalize = gst_oru_dewarp_finalize;

  // The defaults are those of oru-dewarp and the Python module.
  const ViewAngles startView = host_defaults::DefaultViewAngles(host_kit::kDefaultLayout, host_kit::kDefaultMount, 0);
  std::vector<ViewAngles> startViews;
  for (int v = 0; v < host_defaults::DefaultViewCount(host_kit::kDefaultLayout); ++v) {
    startViews.push_back(host_defaults::DefaultViewAngles(host_kit::kDefaultLayout, host_kit::kDefaultMount, v));
  }
  g_default_views_text = host_kit::ViewListText(startViews);
  g_properties[PROP_LAYOUT] = g_param_spec_enum("layout", "Layout", "Arrangement of the output picture", LayoutType(),
                                                host_kit::kDefaultLayout, kFlags);
  g_properties[PROP_MOUNT] =
      g_param_spec_enum("mount", "Mount", "How the camera is mounted", MountType(), host_kit::kDefaultMount, kFlags);
  g_properties[PROP_PROJECTION] = g_param_spec_enum("projection", "Projection", "Projection of the views",
                                                    ProjectionType(), host_kit::kDefaultProjection, kFlags);
  g_properties[PROP_QUALITY] = g_param_spec_int(
      "quality", "Quality",
      "0: coarse tables while a view moves, refined when it rests; 1 to 4: tables at every 4th, 3rd, 2nd, every "
      "pixel, nearest sampling; 5: every pixel, bilinear luma",
      0, 5, host_kit::kDefaultQuality, kFlags);
  g_properties[PROP_OPENCL] = g_param_spec_boolean(
      "opencl", "OpenCL",
      "Use an OpenCL device when one works (true) or the processor only (false). When not set: OpenCL when the "
      "OpenCL runtime has a device other than a processor (a GPU, an accelerator), the processor when all its "
      "devices are processors (as with PoCL), which is faster on the same cores. Both give the same views, but not "
      "the same bytes: the device computes its sampling positions in its own floating point, so fine detail differs "
      "slightly",
      TRUE, kFlags);
  g_properties[PROP_DEVICE] = g_param_spec_string(
      "device", "Device",
      "The OpenCL device by its label (platform_device); asks for OpenCL unless opencl is set to false", nullptr,
      kFlags);
  g_properties[PROP_FOV] =
      g_param_spec_int("fov", "Lens field of view", "Field of view of the fisheye lens in degrees", 1, 359, host_kit::kDefaultFov,
                       kFlags);
  g_properties[PROP_CALIBRATION] = g_param_spec_string(
      "calibration", "Calibration",
      "Calibration text, e.g. \"FOV=180; EllipseCenterX=0.5; EllipseCenterY=0.5; EllipseHorizontalRadius=0.3; "
      "EllipseVerticalRadius=0.4; EllipseRotateAngle=0;\" (fractions of the frame, angle in radians); reads back "
      "the calibration in force",
      nullptr, kFlags);
  g_properties[PROP_CIRCLE] = g_param_spec_string(
      "circle", "Lens circle",
      "The lens circle in pixels of the input frame, \"x,y,r\"; without it (or a calibration) the lens is detected "
      "in the first frame; reads back the circle in force",
      nullptr, kFlags);
  g_properties[PROP_LENS] = g_param_spec_string(
      "lens", "Lens model",
      "How the angle from the lens axis maps to the distance from the circle's centre: equidistant (the "
      "default), equisolid, stereographic, orthographic, poly:c1,c2,... (r/R = c1 theta + c2 theta^2 + ..., theta "
      "in radians) or table:FILE (lines of an angle in degrees and r/R); reads back the model last set",
      "equidistant", kFlags);
  g_properties[PROP_PAN] = g_param_spec_double(
      "pan", "Pan",
      "Pan of view 1 in degrees (ceiling and floor: about the lens axis; wall: horizontal, positive to the left)",
      -kAngleRange, kAngleRange, startView.pan, kFlags);
  g_properties[PROP_TILT] = g_param_spec_double(
      "tilt", "Tilt", "Tilt of view 1 in degrees (ceiling: 0 or below; floor: 0 or above; wall: positive downwards)",
      -kAngleRange, kAngleRange, startView.tilt, kFlags);
  g_properties[PROP_ZOOM] = g_param_spec_double("zoom", "Zoom", "Zoom of view 1: its field of view is 90 - zoom degrees",
                                                -kAngleRange, kAngleRange, startView.zoom, kFlags);
  g_properties[PROP_VIEWS] = g_param_spec_string(
      "views", "Views",
      "Angles of views 1 to 4 as \"pan,tilt,zoom;pan,tilt,zoom;...\" (one to four views); reads back all four as "
      "the library clamped them once the element runs. Until views are given each layout and mount starts with its "
      "own: towards the top of the fisheye picture, 45 degrees from the axis (wall: straight ahead), each next quad "
      "view a quarter turn to the right (ceiling quad: \"0,-45,1;-90,-45,1;-180,-45,1;-270,-45,1\")",
      g_default_views_text.c_str(), kFlags);
  // The version of the library loaded, as gst-inspect-1.0 shows it: the
  // default of a read-only property, taken from a core made for the purpose.
  if (IOruFishEyeCore* probe = GetOruFishEyeCore()) {
    OruVersionInfo version;
    if (host_library::LibraryVersion(probe, &version)) g_strlcpy(g_libraryVersion, version.text, sizeof g_libraryVersion);
    DeleteFishEyeCore(probe);
  }
  g_properties[PROP_LIBRARY_VERSION] = g_param_spec_string(
      "library-version", "Library version",
      "Version of the OruFishEye library in use (major.minor.patch; a host needing an ability compares it)",
      g_libraryVersion, static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS));
  g_object_class_install_properties(objectClass, PROP_COUNT, g_properties);

  gst_element_class_set_static_metadata(
      elementClass, "OruFishEye dewarp", "Filter/Effect/Video",
      "Turns the circular picture of a fisheye camera into flat views (one view, a 2 x 2 quad or a dual panorama); "
      "drag with the mouse in the video window to pan a view, scroll to zoom, double-click to centre",
      "OruFishEye developers");
  gst_element_class_add_static_pad_template(elementClass, &g_sinkTemplate);
  gst_element_class_add_static_pad_template(elementClass, &g_srcTemplate);

  transformClass->transform_caps = gst_oru_dewarp_transform_caps;
  transformClass->fixate_caps = gst_oru_dewarp_fixate_caps;
  transformClass->src_event = gst_oru_dewarp_src_event;
  transformClass->passthrough_on_same_caps = FALSE;
  transformClass->start = gst_oru_dewarp_start;
  transformClass->stop = gst_oru_dewarp_stop;
  filterClass->set_info = gst_oru_dewarp_set_info;
  filterClass->transform_frame = gst_oru_dewarp_transform_frame;

  gst_type_mark_as_plugin_api(LayoutType(), static_cast<GstPluginAPIFlags>(0));
  gst_type_mark_as_plugin_api(MountType(), static_cast<GstPluginAPIFlags>(0));
  gst_type_mark_as_plugin_api(ProjectionType(), static_cast<GstPluginAPIFlags>(0));
}

static void gst_oru_dewarp_init(GstOruDewarp* self) { self->state = new OruDewarpState(); }
