// The Python module orufisheye: one Dewarper per video stream, holding one
// core obtained from GetOruFishEyeCore and driving it through the
// IOruFishEyeCore interface exactly as a C++ host does. Frames are any
// objects with the buffer protocol (numpy arrays, memoryviews, ...) the way
// OpenCV holds them: (H*3/2, W) uint8 for I420 and NV12 (with format=),
// (H, W, 3) and (H, W, 4) uint8 for packed pixels, or tuples of planes
// (y, u, v) and (y, uv); rows may lie apart (crops, padded rows), and the
// library reads and writes them in place through PropertyProcessPlanes.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "OruFishEye.h"
#include "default_views.h"
#include "host_frames.h"
#include "host_names.h"
#include "host_settings.h"
#include "lens_option.h"
#include "library_queries.h"

using host_defaults::ApplyDefaultViews;
using host_defaults::ViewAngles;

namespace py = pybind11;

namespace {

// The library's lines for Python's logging (logger "orufisheye"). The cores'
// sink may run on any thread, mostly without the GIL (every call into a
// core lets it go), so it only queues; FlushLibraryLog hands the queue to
// logging once the calling thread holds the GIL again.
struct LibraryLog {
  // Guards lines. It is held only for an append or a swap and not while Python code runs, so a
  // library thread that logs waits briefly and never ends up waiting for the GIL.
  std::mutex mutex;
  // The library's level and the text, in order of arrival. The queue is shared by the whole
  // process, so whichever thread flushes next hands over the lines of every dewarper, not just its
  // own.
  std::vector<std::pair<int32_t, std::string>> lines;
};

LibraryLog& QueuedLibraryLog() {
  // A function-local static is built once even when two threads log their first line together.
  static LibraryLog* log = new LibraryLog; // lives as long as the process: a late core may still log
  return *log;
}

void QueueLibraryLine(void*, int32_t level, const char* line) {
  LibraryLog& log = QueuedLibraryLog();
  std::lock_guard<std::mutex> guard(log.mutex);
  // The pair's std::string copies the text, so the library's pointer is needed only during this
  // call. A line queued while no call into the module is running waits until the next flush.
  log.lines.emplace_back(level, line);
}

// Maps the library's levels to the numbers of Python's logging. A level outside the three named
// cases, OruLogError or one not known here, becomes 40, so an unknown kind of line is shown rather
// than hidden.
int LoggingLevel(int32_t level) {
  switch (level) {
    case OruLogDebug: return 10;   // logging.DEBUG
    case OruLogInfo: return 20;    // logging.INFO
    case OruLogWarning: return 30; // logging.WARNING
    default: return 40;            // logging.ERROR
  }
}

// Under the GIL. Never throws: a line that logging cannot take (the
// interpreter shutting down) is dropped.
void FlushLibraryLog() {
  // Receives the queued lines by swap, so the mutex is free again before Python code runs. Log
  // handlers may take long, let the GIL go or call back into this module; with the mutex held, a
  // core that logs meanwhile would block on them.
  std::vector<std::pair<int32_t, std::string>> lines;
  {
    LibraryLog& log = QueuedLibraryLog();
    std::lock_guard<std::mutex> guard(log.mutex);
    if (log.lines.empty()) return;
    lines.swap(log.lines);
  }
  try {
    py::object logger = py::module_::import("logging").attr("getLogger")("orufisheye");
    // The text goes in as the message without arguments, so logging does no % formatting and a
    // percent sign in a line comes out as it is. The try spans the whole loop: after one failure
    // the rest of this batch is dropped too.
    for (const auto& line : lines) logger.attr("log")(LoggingLevel(line.first), line.second);
  } catch (...) {
    PyErr_Clear();
  }
}

// Flushes when it goes, after the GIL is taken back.
struct FlushLibraryLogAtEnd {
  FlushLibraryLogAtEnd() = default;
  FlushLibraryLogAtEnd(const FlushLibraryLogAtEnd&) = delete;
  FlushLibraryLogAtEnd& operator=(const FlushLibraryLogAtEnd&) = delete;
  ~FlushLibraryLogAtEnd() { FlushLibraryLog(); }
};

// Points one core's log lines at the shared queue. The constructor calls it before CreateInstance,
// as lines logged before the sink is set would not reach Python.
void RouteToLogging(IOruFishEyeCore* core) {
  OruLogSink sink{};
  // The header carries the size of the record, and the library finds the record's extent there;
  // the other property records in this file are filled the same way before they are handed over.
  sink.header.size = sizeof sink;
  sink.function = &QueueLibraryLine;
  sink.user = nullptr;
  sink.minimumLevel = OruLogDebug; // logging's own levels decide what is shown
  const int32_t id = PropertyLogSink;
  core->SetProperty(&id, &sink);
}

// The library's (major, minor, patch), or None for a library too old to say.
py::object LibraryVersionTuple() {
  // A core made only for this question and deleted before any Python object is built, so neither
  // the None nor the tuple path can leave it behind. CreateInstance is not called for it, hence no
  // ReleaseInstance either.
  IOruFishEyeCore* core = GetOruFishEyeCore();
  if (core == nullptr) throw std::runtime_error("the OruFishEye library could not create a core");
  OruVersionInfo version;
  const bool known = host_library::LibraryVersion(core, &version);
  DeleteFishEyeCore(core);
  if (!known) return py::none();
  return py::make_tuple(version.major, version.minor, version.patch);
}

using host_kit::NamedValue;

const auto& kLayouts = host_kit::kLayoutNames;
const auto& kMounts = host_kit::kMountNames;
const auto& kProjections = host_kit::kProjectionNames;
const auto& kFormats = host_kit::kFormatNames;

// Looks up a caller's word in one of the name tables; N is deduced from the array, so a table can
// grow without a change here. An unknown word becomes a ValueError that lists the accepted names,
// with `what` saying which argument was meant.
template <size_t N>
int FromName(const NamedValue (&table)[N], const std::string& name, const char* what) {
  if (const NamedValue* entry = host_kit::FindName(table, name.c_str())) return entry->value;
  throw py::value_error(std::string("unknown ") + what + " '" + name + "' (one of " +
                        host_kit::NameList(table, "'", ", ") + ")");
}

// The way back from a value to its name. A value the table does not hold is returned as its
// decimal digits, so reading a property does not fail on a mode this module has no name for.
template <size_t N>
std::string ToName(const NamedValue (&table)[N], int32_t value) {
  const char* name = host_kit::NameOf(table, value, nullptr);
  return name != nullptr ? name : std::to_string(value);
}

// The order is that of the five floats that SetCalibrationEllipse takes and GetCalibrationEllipse
// fills; the loops here go by index, so the two must stay in step. The first four are required in
// a calibration dict, the fifth is optional.
const char* const kEllipseKeys[] = {"center_x", "center_y", "horizontal_radius", "vertical_radius", "rotate_angle"};

// A checked frame: its size and format, the object it was handed in as,
// and its planes with their row strides as the library reads or writes
// them (PropertyProcessPlanes). The buffer views stay held, so the
// memory stays put, for as long as the Frame lives.
struct Frame {
  // Kept so that Process can return the very object the caller passed as out, or the new array or
  // tuple it made.
  py::object object;
  // One view for an array, one per plane for a tuple. Releasing a buffer view is a Python call, so
  // a Frame must be destroyed with the GIL held; Process therefore declares its frames outside the
  // block that lets the GIL go.
  std::vector<py::buffer_info> views;
  // Points into the exporters' memory and not into the vector above, so moving a Frame leaves
  // these pointers valid.
  OruPlanes planes{};
  bool planeTuple = false; // handed in as a tuple of planes
  std::string shape;       // for messages
  int32_t width() const { return planes.width; }
  int32_t height() const { return planes.height; }
  ColorFormat format() const { return static_cast<ColorFormat>(planes.format); }
};

// The numpy shape of a new single-array output, rows first. A 1920 x 1080 I420 or NV12 frame gives
// (1620, 1920): 1080 luma rows and 540 rows' worth of chroma below them.
std::vector<py::ssize_t> FrameShape(int32_t width, int32_t height, ColorFormat format) {
  switch (format) {
    case ColorFormatPacked24: return {height, width, 3};
    case ColorFormatPacked32: return {height, width, 4};
    default: return {height * 3 / 2, width};
  }
}

// The shape as Python prints it, with the trailing comma of a one-element tuple: (5,) but (5, 7).
std::string ShapeText(const py::buffer_info& b) {
  std::string text = "(";
  for (py::ssize_t i = 0; i < b.ndim; ++i) text += (i ? ", " : "") + std::to_string(b.shape[static_cast<size_t>(i)]);
  return text + (b.ndim == 1 ? ",)" : ")");
}

bool IsYuv(ColorFormat format) { return format == ColorFormatYUV420 || format == ColorFormatNV12; }

// The view of one object with the buffer protocol: bytes (uint8), each
// row's bytes adjacent, rows any whole number of bytes apart (a crop of a
// larger array, a padded row).
py::buffer_info ByteView(const py::handle& object, bool writable, const std::string& what) {
  // Checked first because the borrow below does not check the type itself.
  if (!py::isinstance<py::buffer>(object)) {
    throw py::value_error(what + " must be an object with the buffer protocol (a numpy array, a memoryview, ...)");
  }
  py::buffer_info b;
  try {
    b = py::reinterpret_borrow<py::buffer>(object).request(writable);
  } catch (const py::error_already_set&) {
    // A failed request for a writable view is reported as the caller's mistake, naming the
    // argument. When only reading was asked for, the exporter's own error is passed on unchanged.
    if (writable) throw py::value_error(what + " must be writeable");
    throw;
  }
  // The item size alone would let int8 and bool arrays through, which also have one byte per item,
  // so the format code is checked as well. The prefixed forms are how some exporters spell the
  // same unsigned byte.
  if (b.itemsize != 1 || (b.format != "B" && b.format != "<B" && b.format != "=B" && b.format != "c")) {
    throw py::value_error(what + " must have dtype uint8, not '" + b.format + "' items of " +
                          std::to_string(b.itemsize) + " bytes");
  }
  // Arrays of fewer than two dimensions skip the row checks; the callers refuse them by shape
  // afterwards.
  if (b.ndim >= 2) {
    // Bytes from one column to the next: 3 or 4 for packed pixels, 2 for an interleaved chroma
    // plane of shape (h, w, 2), and 1 for a 2-dimensional array. Both the adjacency and the stride
    // check count in it.
    const py::ssize_t inner = b.ndim == 3 ? b.shape[2] : 1;
    const bool rowAdjacent = b.strides[static_cast<size_t>(b.ndim - 1)] == 1 &&
                             (b.ndim == 2 || b.strides[1] == inner);
    if (!rowAdjacent) {
      throw py::value_error(what + " of shape " + ShapeText(b) +
                            ": the bytes of each row must be adjacent, as in a C-contiguous array (rows may lie "
                            "apart: a crop frame[y0:y1, x0:x1] is read in place)");
    }
    // For a (H, 640, 3) array the stride must be at least 1920. This refuses negative strides (a
    // picture flipped with [::-1]) and a zero stride (one row broadcast over all), where rows
    // would run backwards or lie on top of each other.
    if (b.strides[0] < b.shape[1] * inner) {
      throw py::value_error(what + " of shape " + ShapeText(b) + ": each row must start at least a row's bytes after "
                            "the one before (stride " + std::to_string(b.strides[0]) +
                            "; flip a reversed array with numpy.ascontiguousarray)");
    }
  }
  return b;
}

// Takes over the address and row distance of one checked view. The ByteView rules come first: the
// stride is positive for a plane with pixels and covers a row.
void SetPlane(Frame* frame, int p, const py::buffer_info& b) {
  frame->planes.data[p] = static_cast<uint8_t*>(b.ptr);
  frame->planes.stride[p] = static_cast<int32_t>(b.strides[0]);
}

// A tuple of planes: (y, u, v) for I420, (y, uv) for NV12; y of shape
// (H, W), u and v of (ceil(H/2), ceil(W/2)), uv of (ceil(H/2), 2*ceil(W/2))
// or (ceil(H/2), ceil(W/2), 2). Each may have rows apart.
Frame CheckPlaneTuple(const py::sequence& items, const std::optional<std::string>& format, bool writable,
                      const std::string& what) {
  Frame frame;
  frame.planeTuple = true;
  const size_t count = items.size();
  if (count != 2 && count != 3) {
    throw py::value_error(what + ": a tuple of planes is (y, u, v) for I420 or (y, uv) for NV12");
  }
  // The number of planes alone decides the format: three mean I420, two mean NV12. A format given
  // by the caller can only confirm this; a different one is an error, not a conversion.
  const ColorFormat implied = count == 3 ? ColorFormatYUV420 : ColorFormatNV12;
  if (format && FromName(kFormats, *format, "format") != static_cast<int>(implied)) {
    throw py::value_error(what + ": " + std::to_string(count) + " planes do not hold '" + *format + "' pixels");
  }
  frame.planes.format = implied;
  const char* names[3] = {"y", count == 3 ? "u" : "uv", "v"};
  for (size_t p = 0; p < count; ++p) {
    frame.views.push_back(ByteView(items[p], writable, what + " plane " + names[p]));
  }
  // The luma plane sets the frame's size, so it is checked before the chroma planes are measured
  // against it.
  const py::buffer_info& y = frame.views[0];
  if (y.ndim != 2 || y.shape[0] <= 0 || y.shape[1] <= 0) {
    throw py::value_error(what + " plane y of shape " + ShapeText(y) + ": expected (H, W)");
  }
  // Chroma sizes are rounded up so that odd frames keep their last column and row. Luma of 5 rows
  // by 7 columns gives ch = 3 and cw = 4: u and v are (3, 4), and uv is (3, 8) or (3, 4, 2).
  const py::ssize_t h = y.shape[0], w = y.shape[1], ch = (h + 1) / 2, cw = (w + 1) / 2;
  for (size_t p = 1; p < count; ++p) {
    const py::buffer_info& c = frame.views[p];
    const bool fits = count == 3 ? (c.ndim == 2 && c.shape[0] == ch && c.shape[1] == cw)
                                 : ((c.ndim == 2 && c.shape[0] == ch && c.shape[1] == 2 * cw) ||
                                    (c.ndim == 3 && c.shape[0] == ch && c.shape[1] == cw && c.shape[2] == 2));
    if (!fits) {
      throw py::value_error(what + " plane " + names[p] + " of shape " + ShapeText(c) + " does not fit luma of " +
                            ShapeText(y) + ": expected (" + std::to_string(ch) + ", " +
                            std::to_string(count == 3 ? cw : 2 * cw) + ")" + (count == 3 ? "" : " or (" +
                            std::to_string(ch) + ", " + std::to_string(cw) + ", 2)"));
    }
  }
  // Caps both sides at 1048576 before the narrowing to int32_t below.
  if (h > (1 << 20) || w > (1 << 20)) throw py::value_error(what + " is too large");
  frame.planes.width = static_cast<int32_t>(w);
  frame.planes.height = static_cast<int32_t>(h);
  for (size_t p = 0; p < count; ++p) SetPlane(&frame, static_cast<int>(p), frame.views[p]);
  frame.shape = ShapeText(y);
  // The caller's own sequence, so that an out tuple comes back from Process as the same object.
  frame.object = items;
  return frame;
}

// Checks an object as a frame; `format` is the caller's word, if any. A
// 2-dimensional array is an I420 or NV12 frame only when the format says
// so: a grey picture is no YUV frame.
Frame CheckFrame(const py::object& object, const std::optional<std::string>& format, bool writable,
                 const std::string& what, std::optional<ColorFormat> yuvFormat = std::nullopt) {
  // Tuples and lists are taken as planes. An object that also offers a buffer is read as one array
  // instead.
  if ((py::isinstance<py::tuple>(object) || py::isinstance<py::list>(object)) && !py::isinstance<py::buffer>(object)) {
    return CheckPlaneTuple(py::reinterpret_borrow<py::sequence>(object), format, writable, what);
  }
  Frame frame;
  frame.object = object;
  frame.views.push_back(ByteView(object, writable, what));
  const py::buffer_info& a = frame.views[0];
  frame.shape = ShapeText(a);
  if (a.ndim == 2) {
    // yuvFormat is the fallback of internal callers: Process passes the source frame's format for
    // out, and NewOutput the format it was asked for. User input without either is refused here.
    if (!format && !yuvFormat) {
      throw py::value_error(what + " of shape " + ShapeText(a) +
                            ": a 2-dimensional array is taken as I420 or NV12 only with format='i420' or "
                            "format='nv12' (a grey picture has no chroma)");
    }
    // The caller's word wins over the fallback.
    const ColorFormat f = format ? static_cast<ColorFormat>(FromName(kFormats, *format, "format")) : *yuvFormat;
    if (!IsYuv(f)) {
      throw py::value_error(what + ": a 2-dimensional array is I420 or NV12, not '" + *format + "'");
    }
    const py::ssize_t rows = a.shape[0], cols = a.shape[1];
    if (rows % 3 != 0 || (rows / 3) % 2 != 0 || cols % 2 != 0 || rows == 0 || cols == 0) {
      throw py::value_error(what + " of shape " + ShapeText(a) +
                            ": an I420 or NV12 frame of W x H pixels (W and H even) is an array of shape (H*3/2, W)");
    }
    // The chroma addresses below are computed from the width alone, which holds only when each row
    // starts right after the one before. With padded rows the chroma would be looked for in the
    // wrong place.
    if (a.strides[0] != cols) {
      throw py::value_error(what + " of shape " + ShapeText(a) +
                            ": an I420 or NV12 array must be C-contiguous; pass its planes as a tuple (y, u, v) "
                            "or (y, uv) to have them read with their strides");
    }
    const int32_t w = static_cast<int32_t>(cols), h = static_cast<int32_t>(rows / 3 * 2);
    if (h > (1 << 20) || w > (1 << 20)) throw py::value_error(what + " is too large");
    auto* base = static_cast<uint8_t*>(a.ptr);
    // For 1920 x 1080 the chroma starts at byte 1920 * 1080 = 2073600. NV12 has one interleaved
    // plane there with rows of 1920 bytes; I420 has U there with rows of 960 bytes.
    frame.planes = OruPlanes{w, h, f, 0, {base, base + static_cast<size_t>(w) * h, nullptr},
                             {w, f == ColorFormatNV12 ? w : w / 2, 0}};
    if (f == ColorFormatYUV420) {
      // V follows U directly: 960 * 540 = 518400 bytes further on in the 1920 x 1080 example, so
      // at byte 2592000. It ends at 3110400, which is the 1620 * 1920 bytes of the whole array.
      frame.planes.data[2] = frame.planes.data[1] + static_cast<size_t>(w / 2) * (h / 2);
      frame.planes.stride[2] = w / 2;
    }
  } else if (a.ndim == 3 && (a.shape[2] == 3 || a.shape[2] == 4) && a.shape[0] > 0 && a.shape[1] > 0) {
    // The last dimension decides the packed format; a given format name has to agree with it.
    const ColorFormat f = a.shape[2] == 3 ? ColorFormatPacked24 : ColorFormatPacked32;
    if (format && FromName(kFormats, *format, "format") != static_cast<int>(f)) {
      throw py::value_error(what + " of shape " + ShapeText(a) + " does not hold '" + *format + "' pixels");
    }
    if (a.shape[0] > (1 << 20) || a.shape[1] > (1 << 20)) throw py::value_error(what + " is too large");
    // Packed pixels use plane 0 only. The stride comes from the view, so a crop or a padded array
    // is used where it lies.
    frame.planes = OruPlanes{static_cast<int32_t>(a.shape[1]), static_cast<int32_t>(a.shape[0]), f, 0,
                             {static_cast<uint8_t*>(a.ptr), nullptr, nullptr},
                             {static_cast<int32_t>(a.strides[0]), 0, 0}};
  } else {
    throw py::value_error(what + " of shape " + ShapeText(a) +
                          ": expected (H*3/2, W) for I420/NV12 (with format=), (H, W, 3) / (H, W, 4) for packed "
                          "pixels, or a tuple of planes (y, u, v) / (y, uv)");
  }
  return frame;
}

int PlaneCount(ColorFormat format) { return format == ColorFormatYUV420 ? 3 : format == ColorFormatNV12 ? 2 : 1; }

// The bytes plane p of a frame spans, from its first row to the end of its last.
size_t PlaneSpan(const OruPlanes& planes, int p) {
  // Chroma planes have half the rows, rounded up, as in CheckPlaneTuple.
  const size_t rows = static_cast<size_t>(p == 0 ? planes.height : (planes.height + 1) / 2);
  const size_t cw = static_cast<size_t>(planes.width + 1) / 2;
  size_t row = static_cast<size_t>(planes.width);
  if (planes.format == ColorFormatPacked24) row *= 3;
  if (planes.format == ColorFormatPacked32) row *= 4;
  if (p > 0) row = planes.format == ColorFormatNV12 ? 2 * cw : cw;
  // The last row counts without its padding, since the memory behind a crop's last row need not
  // belong to it. For NV12 of 1920 x 1080 with a chroma stride of 2048, plane 1 spans 2048 * 539 +
  // 1920 = 1105792 bytes.
  return static_cast<size_t>(planes.stride[p]) * (rows - 1) + row;
}

// Compares each plane of one frame with each plane of the other as half-open address ranges, so
// planes that merely touch do not count. Whole spans are compared, not single rows: the left and
// right halves of one array interleave row by row and count as overlapping.
bool Overlap(const OruPlanes& a, const OruPlanes& b) {
  for (int p = 0; p < PlaneCount(static_cast<ColorFormat>(a.format)); ++p) {
    for (int q = 0; q < PlaneCount(static_cast<ColorFormat>(b.format)); ++q) {
      const uint8_t *x = a.data[p], *y = b.data[q];
      if (x < y + PlaneSpan(b, q) && y < x + PlaneSpan(a, p)) return true;
    }
  }
  return false;
}

// A new output of the size and format: an array as the frames are, or a
// tuple of plane arrays for a frame handed in as planes.
Frame NewOutput(int32_t width, int32_t height, ColorFormat format, bool planeTuple) {
  if (planeTuple) {
    const py::ssize_t ch = (height + 1) / 2, cw = (width + 1) / 2;
    // The planes are collected in a list and passed on as a tuple, which is what the caller gets
    // back. CheckPlaneTuple reads the format off their number, so exactly two or three must be
    // appended here.
    py::list planes;
    planes.append(py::array(py::dtype::of<uint8_t>(), std::vector<py::ssize_t>{height, width}));
    if (format == ColorFormatYUV420) {
      planes.append(py::array(py::dtype::of<uint8_t>(), std::vector<py::ssize_t>{ch, cw}));
      planes.append(py::array(py::dtype::of<uint8_t>(), std::vector<py::ssize_t>{ch, cw}));
    } else {
      planes.append(py::array(py::dtype::of<uint8_t>(), std::vector<py::ssize_t>{ch, cw, 2}));
    }
    return CheckPlaneTuple(py::tuple(planes), std::nullopt, true, "out");
  }
  py::array out(py::dtype::of<uint8_t>(), FrameShape(width, height, format));
  // Packed outputs keep whatever no view covers, so they start black.
  std::memset(out.mutable_data(), 0, static_cast<size_t>(out.nbytes()));
  // The fallback format names the layout of a 2-dimensional array, which its shape cannot tell;
  // for packed shapes it is not consulted.
  return CheckFrame(out, std::nullopt, true, "out", format);
}

class Dewarper {
public:
  Dewarper(const std::string& layout, const std::string& mount, const std::string& projection, int quality,
           const std::optional<bool>& opencl, int fov, const py::object& calibration, const py::object& circle,
           const py::object& lens) {
    // Declared first, so it goes last: whatever the library logs during construction reaches
    // Python's logging, also when the constructor throws.
    FlushLibraryLogAtEnd flush;
    core_ = GetOruFishEyeCore();
    // The sink before the engine, so that its creation line is routed too.
    if (core_ != nullptr) RouteToLogging(core_);
    if (core_ == nullptr || core_->CreateInstance() != 0) {
      // The destructor does not run for a constructor that throws, so the core must be deleted
      // here. ReleaseInstance is left out because CreateInstance did not succeed.
      if (core_ != nullptr) DeleteFishEyeCore(core_);
      core_ = nullptr;
      throw std::runtime_error("the OruFishEye library could not create its engine");
    }
    const std::string configNote = host_library::ConfigFileNote(core_);
    if (!configNote.empty()) {
      py::module_::import("logging").attr("getLogger")("orufisheye").attr("warning")(configNote);
    }
    try {
      // The default views go in once, for the layout and mount together.
      anglesGiven_ = true;
      SetLayout(layout);
      SetMount(mount);
      anglesGiven_ = false;
      Locked([&] {
        ApplyDefaultViewsLocked();
        return 0;
      });
      // The setters also check their arguments, so a bad value given to the constructor raises the
      // same ValueError as a later assignment.
      SetProjection(projection);
      SetQuality(quality);
      // Before the calibration, so that a fov inside a calibration dict replaces this one.
      SetFov(fov);
      // Without a word from the caller, the hosts' rule: not on a machine
      // whose OpenCL devices are all processors.
      SetOpenCL(opencl ? *opencl
                       : host_kit::WantOpenCL(host_kit::OpenCLRequest::Auto,
                                              host_kit::ProcessOpenCLDeviceKinds(
                                                  reinterpret_cast<const void*>(&GetOruFishEyeCore))));
      if (!calibration.is_none()) SetCalibration(calibration);
      // After the calibration: a calibration dict drops a pending circle, so the other order would
      // lose it. When both are given, the circle replaces the ellipse at the first frame.
      if (!circle.is_none()) SetCircle(circle);
      // After the calibration, whose LensModel entry it overrides.
      if (!lens.is_none()) SetLens(lens.cast<std::string>());
    } catch (...) {
      // Frees the engine and the core here, since the destructor does not run for an object whose
      // constructor throws.
      Close();
      throw;
    }
  }
  ~Dewarper() { Close(); }
  Dewarper(const Dewarper&) = delete;
  Dewarper& operator=(const Dewarper&) = delete;

  // Checks the frame, finds or makes the output, then runs the core without the GIL but under the
  // mutex. All Python objects are checked before that block and the errors are raised after it;
  // inside, only plain pointers and numbers are used.
  py::object Process(const py::object& frameObject, const std::optional<std::string>& format,
                     const std::optional<std::pair<int, int>>& size, const py::object& outObject) {
    // The library only reads the source, so a read-only frame goes in as it is.
    Frame src = CheckFrame(frameObject, format, false, "frame");
    const bool yuv = IsYuv(src.format());
    int32_t outWidth = src.width(), outHeight = src.height();
    // Without size the output takes the frame's size, unless out is given, whose own size then
    // counts. The limit here is 65536 on a side, and it applies to size only.
    if (size) {
      outWidth = size->first;
      outHeight = size->second;
      // A (H*3/2, W) array holds only even sizes; planes hold any.
      const bool even = yuv && !src.planeTuple && outObject.is_none();
      if (outWidth <= 0 || outHeight <= 0 || outWidth > (1 << 16) || outHeight > (1 << 16) ||
          (even && (outWidth % 2 != 0 || outHeight % 2 != 0))) {
        throw py::value_error("size=(" + std::to_string(outWidth) + ", " + std::to_string(outHeight) +
                              ") must be positive" + (even ? " and even for I420 and NV12 arrays" : ""));
      }
    }
    Frame dst;
    if (outObject.is_none()) {
      if (yuv && !src.planeTuple && (outWidth % 2 != 0 || outHeight % 2 != 0)) {
        throw py::value_error("a " + std::to_string(outWidth) + " x " + std::to_string(outHeight) +
                              " output needs planes: pass out=(y, u, v)");
      }
      dst = NewOutput(outWidth, outHeight, src.format(), src.planeTuple);
    } else {
      // A 2-dimensional out is in the frame's YUV format.
      dst = CheckFrame(outObject, std::nullopt, true, "out",
                       yuv ? std::optional<ColorFormat>(src.format()) : std::nullopt);
      // YUV may go into either YUV form, for example an I420 array into (y, uv) planes. Packed
      // pixels need the same number of bytes per pixel on both sides, as the formats must be
      // equal.
      if (yuv != IsYuv(dst.format()) || (!yuv && dst.format() != src.format())) {
        throw py::value_error("out of shape " + dst.shape + " cannot hold frames of shape " + src.shape);
      }
      if (size && (dst.width() != outWidth || dst.height() != outHeight)) {
        throw py::value_error("out of shape " + dst.shape + " does not match size=(" + std::to_string(outWidth) +
                              ", " + std::to_string(outHeight) + ")");
      }
      outWidth = dst.width();
      outHeight = dst.height();
    }
    // Output pixels are gathered from all over the source, so writing into it would destroy pixels
    // still to be read.
    if (Overlap(src.planes, dst.planes)) throw py::value_error("out must not share memory with frame");
    // Both outcomes are carried out of the block below and turned into exceptions after it.
    bool closed = false;
    int32_t result = 0;
    {
      // These three go in reverse order: the mutex is freed, the GIL is taken back, the lines are
      // flushed. Locked depends on the same order, and the reason is given there.
      FlushLibraryLogAtEnd flush;
      py::gil_scoped_release release;
      std::lock_guard<std::mutex> lock(mutex_);
      closed = core_ == nullptr;
      if (!closed) {
        // Uses the size of the source and not of the output, because the circle is given in pixels
        // of the fisheye picture. It must come before the frame is processed, so that the frame
        // already uses the new ellipse.
        ApplyCircle(src.width(), src.height());
        OruPlanesFrame frame{};
        frame.header.size = sizeof frame;
        frame.source = src.planes;
        frame.destination = dst.planes;
        const int32_t id = PropertyProcessPlanes;
        core_->SetProperty(&id, &frame);
        // The record starts zeroed, so 0 means that the library left it alone because it does not
        // know the property; 1 is success, and other values are taken as a refusal below.
        result = frame.header.result;
        // Kept for ViewAt, which falls back on them when it is called without a size.
        lastWidth_ = outWidth;
        lastHeight_ = outHeight;
      }
    }
    if (closed) throw std::runtime_error("the dewarper is closed");
    if (result == 0) throw std::runtime_error("the OruFishEye library is older than frames with strides");
    if (result != 1) throw std::runtime_error("the OruFishEye library refused the frame");
    return dst.object;
  }

  bool SetView(int view, float pan, float tilt, float zoom) {
    // Checked before Steer, so a wrong view number neither reaches the core nor ends the default
    // views. The core takes the view last, the Python method first.
    CheckView(view);
    return Steer([&] { return core_->SetViewAngles(pan, tilt, zoom, view) != 0; });
  }
  bool MoveView(int view, float pan, float tilt, float zoom) {
    CheckView(view);
    return Steer([&] { return core_->MoveView(pan, tilt, zoom, view) != 0; });
  }
  py::tuple GetView(int view) {
    CheckView(view);
    float pan = 0, tilt = 0, zoom = 0;
    // The lambda writes only to plain floats on this thread's stack, which needs no GIL; the tuple
    // is built after Locked has taken it back.
    if (!Locked([&] { return core_->GetViewAngles(&pan, &tilt, &zoom, view) != 0; })) {
      throw py::value_error("view " + std::to_string(view) + " has no angles");
    }
    return py::make_tuple(pan, tilt, zoom);
  }
  bool Drag(int x0, int y0, int x1, int y1, int view) {
    CheckView(view);
    return Steer([&] { return core_->DragView(x0, y0, x1, y1, view) != 0; });
  }
  bool LookAt(int x, int y, int view) {
    CheckView(view);
    return Steer([&] { return core_->LookAtFisheyePoint(x, y, view) != 0; });
  }
  py::object ViewToFisheye(int x, int y, int view) {
    CheckView(view);
    int32_t fx = 0, fy = 0;
    // A refusal by the core becomes None rather than an error, as a pixel may simply have no
    // counterpart in the fisheye picture.
    if (!Locked([&] { return core_->ViewToFisheye(x, y, &fx, &fy, view) != 0; })) return py::none();
    return py::make_tuple(fx, fy);
  }

  // The view under a pixel of the output, from the layout and the output
  // size (that of the last frame unless given): 1 to 4, or None where no
  // view is drawn (the odd last row or column of a split output).
  py::object ViewAt(int x, int y, const std::optional<std::pair<int, int>>& size) {
    const int w = size ? size->first : lastWidth_, h = size ? size->second : lastHeight_;
    if (w <= 0 || h <= 0) throw py::value_error("view_at needs size=(w, h) before the first frame");
    if (x < 0 || y < 0 || x >= w || y >= h) {
      throw py::value_error("(" + std::to_string(x) + ", " + std::to_string(y) + ") lies outside the " +
                            std::to_string(w) + " x " + std::to_string(h) + " output");
    }
    const OruFEOption options = Options();
    if (options.layoutMode == LayoutQuad) {
      // For a 641 x 481 output vw is 320 and vh is 240. Column 640 and row 480 belong to no view,
      // (320, 100) gives 1 + 1 = 2, (100, 240) gives 1 + 2 = 3, and (320, 240) gives 4.
      const int vw = w / 2, vh = h / 2;
      if (x >= 2 * vw || y >= 2 * vh) return py::none();
      return py::int_(1 + (x >= vw ? 1 : 0) + (y >= vh ? 2 : 0));
    }
    // The dual layout has two stacked bands only on ceiling and floor mounts; on a wall mount it
    // falls through to the single view below.
    if (options.layoutMode == LayoutDualPerimeter && options.mountMode != MountWall) {
      // With h = 481 each band has 240 rows: row 239 is view 1, row 240 is view 2, and row 480 is
      // neither.
      const int band = h / 2;
      if (y >= 2 * band) return py::none();
      return py::int_(y < band ? 1 : 2);
    }
    return py::int_(1);
  }

  std::string Layout() { return ToName(kLayouts, Options().layoutMode); }
  void SetLayout(const std::string& name) {
    // The name is resolved before the mutex is taken, so an unknown one raises without touching
    // the core.
    const int mode = FromName(kLayouts, name, "layout");
    Locked([&] {
      core_->SetLayoutMode(static_cast<uint32_t>(mode));
      // Under the same lock as the mode change, so a frame on another thread cannot run with the
      // new layout and the old layout's views. SetMount does likewise.
      ApplyDefaultViewsLocked();
      return 0;
    });
  }
  std::string Mount() { return ToName(kMounts, Options().mountMode); }
  void SetMount(const std::string& name) {
    const int mode = FromName(kMounts, name, "mount");
    Locked([&] {
      core_->SetMountMode(static_cast<uint32_t>(mode));
      ApplyDefaultViewsLocked();
      return 0;
    });
  }
  std::string Projection() { return ToName(kProjections, Locked([&] { return core_->GetProjectionType(); })); }
  void SetProjection(const std::string& name) {
    const int type = FromName(kProjections, name, "projection");
    Locked([&] {
      core_->SetProjectionType(type);
      return 0;
    });
  }
  int Quality() { return Locked([&] { return core_->GetQualityLevel(); }); }
  void SetQuality(int level) {
    if (level < 0 || level > 5) throw py::value_error("quality must be 0 to 5, not " + std::to_string(level));
    Locked([&] {
      core_->SetQualityLevel(static_cast<uint32_t>(level));
      return 0;
    });
  }
  bool OpenCL() { return Locked([&] { return core_->IsOpenCLRequested(); }); }
  void SetOpenCL(bool enable) {
    Locked([&] {
      core_->RequestOpenCL(enable);
      return 0;
    });
  }
  int Fov() { return Locked([&] { return core_->GetFisheyeFov(); }); }
  // The lens model in oru-dewarp's --lens forms; a ValueError names what
  // is wrong with it.
  void SetLens(const std::string& text) {
    OruLensModel record;
    std::string error;
    // Parsing happens outside the lock; only the finished record goes to the core. A text that
    // cannot be parsed and a model the library refuses both end as ValueError, each with its own
    // message.
    if (!host_lens::ParseLensOption(text, &record, &error)) throw py::value_error(error);
    const int32_t result = Locked([&] { return host_lens::ApplyLensModel(core_, &record); });
    if (result != 1) throw py::value_error(host_lens::LensModelRefusal(result, text));
  }

  void SetFov(int degrees) {
    // The range is checked by the library, which returns 0 for a refusal; the message only words
    // it.
    if (Locked([&] { return core_->SetFisheyeFov(degrees); }) == 0) {
      throw py::value_error("fov must be 1 to 359 degrees, not " + std::to_string(degrees));
    }
  }

  py::dict Calibration() {
    float values[5] = {0, 0, 0, 0, 0};
    Locked([&] {
      core_->GetCalibrationEllipse(values);
      return 0;
    });
    py::dict d;
    for (int i = 0; i < 5; ++i) d[kEllipseKeys[i]] = values[i];
    // Fov locks the mutex itself, and std::mutex is not recursive, so this call must stay outside
    // the lambda above.
    d["fov"] = Fov();
    return d;
  }
  std::string CalibrationText() {
    std::vector<char> buffer(1024, '\0');
    Locked([&] {
      core_->GetCalibrationString(buffer.data());
      return 0;
    });
    // Ends the text within the buffer, so the string built from it stops there at the latest.
    buffer.back() = '\0';
    return std::string(buffer.data());
  }
  // A dict with the four lens values (rotate_angle and fov optional) or a
  // calibration text ("FOV=180; EllipseCenterX=0.5; ...").
  void SetCalibration(const py::object& value) {
    if (py::isinstance<py::str>(value)) {
      const std::string text = value.cast<std::string>();
      if (text.empty()) throw py::value_error("the calibration text is empty");
      Locked([&] {
        core_->SetCalibrationString(text.c_str());
        return 0;
      });
      return;
    }
    if (!py::isinstance<py::dict>(value)) throw py::value_error("calibration must be a dict or a text");
    py::dict d = value.cast<py::dict>();
    float values[5] = {0, 0, 0, 0, 0};
    // Unknown keys are refused before any value is used, so that a misspelt rotate_angle raises an
    // error instead of silently staying 0.
    for (auto item : d) {
      const std::string key = py::str(item.first);
      bool known = key == "fov";
      for (const char* name : kEllipseKeys) known = known || key == name;
      if (!known) throw py::value_error("unknown calibration key '" + key + "'");
    }
    int fov = 0;
    for (int i = 0; i < 5; ++i) {
      if (!d.contains(kEllipseKeys[i])) {
        if (i < 4) throw py::value_error(std::string("calibration needs '") + kEllipseKeys[i] + "'");
        // Only rotate_angle gets here; it keeps the 0 from the initializer.
        continue;
      }
      try {
        values[i] = d[kEllipseKeys[i]].cast<float>();
      } catch (const py::cast_error&) {
        throw py::value_error(std::string("calibration '") + kEllipseKeys[i] + "' must be a number");
      }
    }
    if (d.contains("fov")) {
      try {
        fov = d["fov"].cast<int>();
      } catch (const py::cast_error&) {
        throw py::value_error("calibration 'fov' must be a whole number of degrees");
      }
      // All values have been converted by now, so a wrong type has changed nothing. The fov goes
      // ahead of the ellipse because the library may refuse it, and the old ellipse then stays in
      // force.
      SetFov(fov);
    }
    Locked([&] {
      core_->SetCalibrationEllipse(values[0], values[1], values[2], values[3], values[4]);
      // A circle still waiting for its first frame would otherwise replace these values there; the
      // latest setting wins.
      circle_.reset();
      return 0;
    });
  }
  // The lens circle in pixels (x, y, r); applied with the first frame's size.
  void SetCircle(const py::object& value) {
    std::vector<float> c;
    try {
      // A value that does not convert leaves c empty, so it ends in the same ValueError as a wrong
      // length. Writing the test as !(c[2] > 0) also refuses a radius that is NaN.
      c = value.cast<std::vector<float>>();
    } catch (const py::cast_error&) {
    }
    if (c.size() != 3 || !(c[2] > 0)) throw py::value_error("circle must be (x, y, r) in pixels with r > 0");
    Locked([&] {
      // Only stored: the ellipse is in fractions of the frame size, which is not known before a
      // frame arrives. ApplyCircle converts it then.
      circle_ = std::array<float, 3>{c[0], c[1], c[2]};
      return 0;
    });
  }

  // The ellipse's five values, "found" and "confidence" (None from a
  // library without the verdict); a frame without a lens reads radius 0.
  py::dict DetectEllipse(const py::object& frameObject, const std::optional<std::string>& format) {
    Frame src = CheckFrame(frameObject, format, false, "frame");
    // Detection reads plane 0 with packed rows: rows that lie apart are
    // gathered first. It only reads the frame.
    const int64_t rowBytes = static_cast<int64_t>(src.width()) *
                             (src.format() == ColorFormatPacked24 ? 3 : src.format() == ColorFormatPacked32 ? 4 : 1);
    // Must outlive the Locked call below, because the frame description points into it when the
    // rows had to be gathered.
    std::vector<uint8_t> gathered;
    uint8_t* plane0 = src.planes.data[0];
    if (src.planes.stride[0] != rowBytes) {
      gathered.resize(static_cast<size_t>(rowBytes) * static_cast<size_t>(src.height()));
      for (int32_t y = 0; y < src.height(); ++y) {
        std::memcpy(gathered.data() + static_cast<size_t>(y) * static_cast<size_t>(rowBytes),
                    plane0 + static_cast<int64_t>(y) * src.planes.stride[0], static_cast<size_t>(rowBytes));
      }
      plane0 = gathered.data();
    }
    FrameDesc desc = {src.width(), src.height(), src.format(), plane0, nullptr};
    OruLensDetection detection{};
    detection.header.size = sizeof detection;
    detection.frame = &desc;
    Locked([&] {
      const int32_t id = PropertyDetectLens;
      core_->GetProperty(&id, &detection);
      // When the property did not report success, the plain DetectEllipse call fills the same
      // ellipse. The result then stays other than 1, and the code below uses that to tell which of
      // the two answered.
      if (detection.header.result != 1) core_->DetectEllipse(&desc, &detection.ellipse);
      return 0;
    });
    const CalibrationEllipse& e = detection.ellipse;
    const float values[5] = {e.centerX, e.centerY, e.horizontalRadius, e.verticalRadius, e.rotateAngle};
    py::dict d;
    for (int i = 0; i < 5; ++i) d[kEllipseKeys[i]] = values[i];
    const bool known = detection.header.result == 1;
    // Without a verdict from the library, a positive radius stands for a lens that was found; the
    // confidence is then None rather than an invented number.
    d["found"] = known ? detection.found == 1 : e.horizontalRadius > 0.0f;
    d["confidence"] = known ? py::cast(detection.confidence) : py::none();
    return d;
  }

  // Where the lens circle in force came from, and the detection's confidence.
  std::pair<std::string, float> LensStatus() {
    OruLensStatus status{};
    status.header.size = sizeof status;
    Locked([&] {
      const int32_t id = PropertyLensStatus;
      core_->GetProperty(&id, &status);
      return 0;
    });
    // Indexed by the source number the library reports, so the order matters. The range check
    // below must follow if entries are added.
    static const char* const kSources[] = {"none", "host", "calibration text", "calibration file", "config file",
                                           "detection"};
    if (status.header.result != 1 || status.source < 0 || status.source > 5) return {"unknown", 0.0f};
    return {kSources[status.source], status.confidence};
  }
  std::string LensSource() { return LensStatus().first; }
  float LensConfidence() { return LensStatus().second; }

  void SaveCalibration(const std::string& path, bool withEllipse) {
    // The library says nothing when it cannot write the file; find out first.
    std::FILE* probe = path.empty() ? nullptr : std::fopen(path.c_str(), "a");
    if (probe == nullptr) {
      if (path.empty()) errno = ENOENT;
      // Turns errno into the matching OSError subclass with the path attached, such as
      // PermissionError. It needs the GIL, so it stays outside Locked, and errno must not be
      // disturbed between fopen and here.
      PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
      throw py::error_already_set();
    }
    std::fclose(probe);
    Locked([&] {
      core_->SaveCalibrationFile(path.c_str(), withEllipse);
      return 0;
    });
  }
  bool LoadCalibration(const std::string& path) {
    return Locked([&] {
      const bool loaded = core_->LoadCalibrationFile(path.c_str()) != 0;
      // Only a file that was loaded replaces a pending circle; after a failed load the circle is
      // still applied at the next frame.
      if (loaded) circle_.reset();
      return loaded;
    });
  }

  std::vector<std::string> Devices() {
    std::vector<std::string> names;
    Locked([&] {
      // Count and names are read under one lock, so another thread sharing this dewarper cannot
      // change the device list between them.
      const int32_t count = core_->GetDeviceAmount();
      for (int32_t i = 0; i < count; ++i) {
        std::vector<char> buffer(1024, '\0');
        core_->GetDeviceName(static_cast<uint32_t>(i), buffer.data());
        buffer.back() = '\0';
        names.emplace_back(buffer.data());
      }
      return 0;
    });
    return names;
  }
  std::string Device() {
    std::vector<char> buffer(1024, '\0');
    Locked([&] {
      core_->GetCurrentDevice(buffer.data());
      return 0;
    });
    buffer.back() = '\0';
    return std::string(buffer.data());
  }
  void SetDevice(const std::string& name) {
    Locked([&] {
      core_->SetCurrentDevice(name.c_str());
      return 0;
    });
  }
  py::tuple NavigationLimits() {
    uint32_t tilt = 0, wallPan = 0, zoom = 0;
    Locked([&] {
      core_->GetNavigationLimits(&tilt, &wallPan, &zoom);
      return 0;
    });
    return py::make_tuple(tilt, wallPan, zoom);
  }
  void SetNavigationLimits(const std::tuple<uint32_t, uint32_t, uint32_t>& limits) {
    Locked([&] {
      core_->SetNavigationLimits(std::get<0>(limits), std::get<1>(limits), std::get<2>(limits));
      return 0;
    });
  }

  // Reached from close(), from the end of a with block, from the destructor and from a failing
  // constructor, so it may run several times: the null check makes later runs do nothing. Other
  // calls into the core then find core_ null and raise.
  void Close() {
    FlushLibraryLogAtEnd flush;
    // Waits with the GIL held. That wait can end because Locked and Process free the mutex before
    // they ask for the GIL again.
    std::lock_guard<std::mutex> lock(mutex_);
    if (core_ == nullptr) return;
    // The reverse of construction: first the engine that CreateInstance made, then the core
    // itself.
    core_->ReleaseInstance();
    DeleteFishEyeCore(core_);
    core_ = nullptr;
  }

private:
  // Every call into the core holds this dewarper's mutex, so threads that
  // share one dewarper never run an unlocked operation beside a frame; the
  // GIL is let go while waiting for a frame in flight.
  template <typename F>
  auto Locked(F&& call) -> decltype(call()) {
    // The order of these three matters. They go in reverse, so the mutex is free before the GIL is
    // awaited; the other way round, this thread could hold the mutex and wait for the GIL while
    // Close holds the GIL and waits for the mutex. Log handlers also run without the mutex and may
    // use this dewarper.
    FlushLibraryLogAtEnd flush; // the lines of the call, once the GIL is back
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> lock(mutex_);
    if (core_ == nullptr) throw std::runtime_error("the dewarper is closed");
    // Runs without the GIL, so a lambda passed in must not touch Python objects. It must not call
    // another method that uses Locked either, as the mutex is not recursive and the thread would
    // wait for itself.
    return call();
  }
  // A call that turns views: from then on, layout and mount changes keep
  // the angles.
  template <typename F>
  bool Steer(F&& call) {
    return Locked([&] {
      // Set before the call, so even a turn that the core refuses ends the default views.
      anglesGiven_ = true;
      return call();
    });
  }
  // Under mutex_. Until views are turned, each layout and mount starts with
  // the same views as oru-dewarp and the GStreamer element.
  void ApplyDefaultViewsLocked() {
    if (anglesGiven_) return;
    // Layout and mount are read back from the core, so the views match what it holds now and not
    // what was asked for.
    const OruFEOption* options = core_->GetViewOptions();
    ApplyDefaultViews(core_, options->layoutMode, options->mountMode);
  }
  OruFEOption Options() {
    // The lambda returns by value, so the options are copied while the mutex is held and the
    // caller's copy no longer depends on the core.
    return Locked([&] { return *core_->GetViewOptions(); });
  }
  static void CheckView(int view) {
    if (view < 1 || view > 4) throw py::value_error("view must be 1 to 4, not " + std::to_string(view));
  }
  // Under mutex_.
  void ApplyCircle(int32_t width, int32_t height) {
    // Nothing to do for frames without a newly set circle, which is the usual case.
    if (!circle_ || core_ == nullptr) return;
    float e[5];
    host_kit::CircleToEllipse(circle_->data(), width, height, e);
    core_->SetCalibrationEllipse(e[0], e[1], e[2], e[3], e[4]);
    // Used once: from here on the ellipse in the core counts, and it scales with later frame sizes
    // since it is in fractions.
    circle_.reset();
  }

  // Owned by this object; null after Close or a failed construction. Read and written under mutex_
  // once the constructor is done.
  IOruFishEyeCore* core_ = nullptr;
  std::mutex mutex_;
  // A circle in source pixels waiting for its first frame; empty when there is none or it has been
  // handed to the core.
  std::optional<std::array<float, 3>> circle_;
  // True once a view has been turned by the caller. While false, a new layout or mount brings its
  // own default views.
  bool anglesGiven_ = false;
  int lastWidth_ = 0;
  int lastHeight_ = 0;
};

} // namespace

// Methods are bound without a GIL guard because each needs the GIL to check its arguments and
// build its result; Locked and Process let it go only around the core.
PYBIND11_MODULE(orufisheye, m) {
  m.doc() = "Fisheye dewarping with the OruFishEye library, on numpy arrays.";
  m.attr("__version__") = ORU_VERSION;
  m.def("library_version", &LibraryVersionTuple, R"doc(The version of the OruFishEye library in use, (major, minor, patch).

It may differ from __version__ (the module's) when another library is
installed. A program that needs an ability compares it, e.g.
orufisheye.library_version() >= (1, 1, 0). None: a library older than the
version query.)doc");
  // The defaults below are looked up in the shared name tables when the module is imported, so a
  // change there shows in the Python signature too. The exit handler returns None, so an exception
  // inside a with block is passed on after the core is closed.
  py::class_<Dewarper>(m, "Dewarper", R"doc(
One dewarping core for one video stream.

Dewarper(layout="dual", mount="ceiling", projection="rectilinear", quality=5,
         opencl=None, fov=180, calibration=None, circle=None, lens=None)

The defaults are oru-dewarp's and the GStreamer element's.
layout: "single", "quad" or "dual"; mount: "wall", "ceiling" or "floor";
projection: "rectilinear", "equirectangular", "mercator", "miller", "panini";
quality: 0 (coarse tables while a view moves) to 5 (every pixel, bilinear
luma); opencl: True or False, or None for OpenCL unless every OpenCL device
of the machine is a processor (such as PoCL's), where the processor path is
faster (the two paths' pictures differ slightly); fov: lens field of view in
degrees; calibration: a dict
(center_x, center_y, horizontal_radius, vertical_radius as fractions of the
frame size, rotate_angle in radians, fov) or a calibration text; circle:
(x, y, r), the lens circle in pixels; lens: the lens model, "equidistant"
(the default), "equisolid", "stereographic", "orthographic",
"poly:c1,c2,..." or "table:FILE", as oru-dewarp's --lens (it overrides a
calibration's LensModel entry). Without a calibration the lens is
detected in the first frame. The views start as oru-dewarp's and the
GStreamer element's (towards the top of the fisheye picture, 45 degrees from
the axis, each next quad view a quarter turn to the right); a new layout or
mount starts with its own until a view is turned.

The library's diagnostic lines go to the logging module, logger
"orufisheye", at their levels (DEBUG: engines made and freed, quality
changes, the OpenCL probe; INFO: lens source, OpenCL on or off, the device;
WARNING: something refused or fallen back; ERROR: a failure), instead of
standard error. A file "OruFishEye.ini" in the current folder chooses
OpenCL and quality in place of these arguments at the first frame (a key
it lacks counts as OpenCL on, quality 0); the dewarper then logs one
warning saying so.)doc")
      .def(py::init<const std::string&, const std::string&, const std::string&, int, const std::optional<bool>&, int,
                    const py::object&, const py::object&, const py::object&>(),
           py::arg("layout") = host_kit::NameOf(kLayouts, host_kit::kDefaultLayout),
           py::arg("mount") = host_kit::NameOf(kMounts, host_kit::kDefaultMount),
           py::arg("projection") = host_kit::NameOf(kProjections, host_kit::kDefaultProjection),
           py::arg("quality") = host_kit::kDefaultQuality, py::arg("opencl") = py::none(),
           py::arg("fov") = host_kit::kDefaultFov,
           py::arg("calibration") = py::none(), py::arg("circle") = py::none(), py::arg("lens") = py::none())
      .def("process", &Dewarper::Process, py::arg("frame"), py::kw_only(), py::arg("format") = py::none(),
           py::arg("size") = py::none(), py::arg("out") = py::none(),
           R"doc(Dewarps one frame and returns the output (new, or out).

frame: any object with the buffer protocol holding uint8 (a numpy array,
a memoryview, ...): (H*3/2, W) for I420 (format="i420") or NV12
(format="nv12"), which a 2-dimensional array needs, as a grey picture is
no YUV frame; (H, W, 3) or (H, W, 4) for packed pixels (remapped byte for
byte); or a tuple of planes, (y, u, v) for I420 and (y, uv) for NV12, y of
shape (H, W), u and v of (ceil(H/2), ceil(W/2)), uv of (ceil(H/2),
2*ceil(W/2)) or (ceil(H/2), ceil(W/2), 2). Rows may lie apart: packed
arrays and planes are read in place whatever their row strides (a crop
frame[y0:y1, x0:x1] is not copied); (H*3/2, W) arrays must be contiguous.
size=(w, h): the output size, by default the frame's. out: where to
write, in the same forms (YUV into either YUV form, packed into the same
packed size), rows apart allowed; without it a new array (a tuple of
planes for planes) is returned. The GIL is released meanwhile.)doc")
      .def("set_view", &Dewarper::SetView, py::arg("view"), py::arg("pan"), py::arg("tilt"), py::arg("zoom"),
           "Sets a view's pan, tilt and zoom (degrees); False when refused.")
      .def("move_view", &Dewarper::MoveView, py::arg("view"), py::arg("pan"), py::arg("tilt"), py::arg("zoom"),
           "Moves a view by steps of pan, tilt and zoom; False when refused.")
      .def("get_view", &Dewarper::GetView, py::arg("view"), "A view's (pan, tilt, zoom).")
      .def("drag", &Dewarper::Drag, py::arg("x0"), py::arg("y0"), py::arg("x1"), py::arg("y1"), py::arg("view"),
           "Turns a view along a mouse drag between two output pixels.")
      .def("look_at", &Dewarper::LookAt, py::arg("x"), py::arg("y"), py::arg("view"),
           "Turns a view towards a pixel of the fisheye picture.")
      .def("view_to_fisheye", &Dewarper::ViewToFisheye, py::arg("x"), py::arg("y"), py::arg("view"),
           "The fisheye pixel (x, y) under an output pixel of a view, or None.")
      .def("view_at", &Dewarper::ViewAt, py::arg("x"), py::arg("y"), py::kw_only(), py::arg("size") = py::none(),
           "The view (1 to 4) under an output pixel, or None where no view is drawn.")
      .def("detect_ellipse", &Dewarper::DetectEllipse, py::arg("frame"), py::kw_only(),
           py::arg("format") = py::none(), "Finds the lens circle in a frame: the five ellipse values (fractions of the frame size), "
           "found and confidence (0 to 1); a frame without a lens gives radius 0.")
      .def("save_calibration", &Dewarper::SaveCalibration, py::arg("path"), py::arg("with_ellipse") = true)
      .def("load_calibration", &Dewarper::LoadCalibration, py::arg("path"),
           "Loads a calibration file; False when it cannot be read or holds no ellipse.")
      .def("close", &Dewarper::Close, "Releases the core; the dewarper cannot be used afterwards.")
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__", [](Dewarper& self, py::args) { self.Close(); })
      .def_property("layout", &Dewarper::Layout, &Dewarper::SetLayout,
                    "The output's arrangement: 'single' (one view), 'quad' (four views in a 2 x 2 grid) or "
                    "'dual' (the lens circle as two stacked half-turn panoramas). Takes effect at the next frame.")
      .def_property("mount", &Dewarper::Mount, &Dewarper::SetMount,
                    "How the camera hangs: 'wall' (lens axis horizontal), 'ceiling' (looking down) or 'floor' "
                    "(looking up); it decides which way pan and tilt turn the views.")
      .def_property("projection", &Dewarper::Projection, &Dewarper::SetProjection,
                    "How every view is flattened: 'rectilinear' (straight lines stay straight), "
                    "'equirectangular', 'mercator', 'miller' or 'panini' (the dual layout never uses "
                    "rectilinear). Rebuilds the tables at the next frame.")
      .def_property("quality", &Dewarper::Quality, &Dewarper::SetQuality,
                    "0 to 5: 1 to 3 build a changed view's table at every 4th, 3rd or 2nd pixel (faster, "
                    "blockier), 4 at every pixel, 5 at every pixel with bilinear sampling; 0 builds coarse while "
                    "a view moves and refines it once it rests.")
      .def_property("opencl", &Dewarper::OpenCL, &Dewarper::SetOpenCL,
                    "Whether frames run on an OpenCL device (True asks for it; after a frame it says whether "
                    "the device is in use). Planar and NV12 frames of one format run there, others on the "
                    "processor.")
      .def_property("fov", &Dewarper::Fov, &Dewarper::SetFov,
                    "The lens's field of view in degrees, 1 to 359 (180 for most fisheye lenses).")
      .def_property("calibration", &Dewarper::Calibration, &Dewarper::SetCalibration,
                    "The lens ellipse as a dict: center_x, center_y, horizontal_radius, vertical_radius (fractions "
                    "of the frame's width and height), rotate_angle (radians) and fov; set it from such a dict "
                    "or a calibration text to stop detection.")
      .def_property_readonly("calibration_text", &Dewarper::CalibrationText,
                             "The calibration as the library's text 'FOV=...; EllipseCenterX=...; ...', which "
                             "calibration= and save_calibration() take back.")
      .def_property_readonly("lens_source", &Dewarper::LensSource,
                             "Where the lens circle in force came from: 'none' (no circle yet: the views are "
                             "black), 'host' (calibration values, circle), 'calibration text', 'calibration file', "
                             "'config file' (OruFishEye.ini) or 'detection' (found in a frame).")
      .def_property_readonly("lens", &Dewarper::LensSource,
                             "Where the lens circle in force came from, as lens_source (the lens model is set "
                             "with lens=).")
      .def_property_readonly("lens_confidence", &Dewarper::LensConfidence,
                             "The detection's confidence (0 to 1) for a detected circle, 1 for the other sources, "
                             "0 while there is none.")
      .def_property_readonly("devices", &Dewarper::Devices,
                             "The labels of the OpenCL devices ('<platform>_<device>'), empty while opencl is off.")
      .def_property("device", &Dewarper::Device, &Dewarper::SetDevice,
                    "The label of the OpenCL device in use ('' before the first OpenCL frame); set a label from "
                    "devices to move every table to that device at the next frame.")
      .def_property("navigation_limits", &Dewarper::NavigationLimits, &Dewarper::SetNavigationLimits,
                    "(tilt, wall_pan, zoom) in degrees: how far views may tilt, turn sideways on a wall mount, "
                    "and zoom in; the first frames recompute tilt and wall_pan from the lens.");
}
