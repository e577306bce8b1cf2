// OruFishEye: the public interface of the fisheye dewarping library.
//
// A host loads libOruFishEye.so, obtains one core per video stream from
// GetOruFishEyeCore(), calls CreateInstance() once, then ProcessFrame() for
// every decoded frame, and finally ReleaseInstance() and DeleteFishEyeCore().
// docs/host-guide.md walks through a complete host (examples/host/host.cpp).
//
// This header is self-contained: it needs no OpenCL headers. The two OpenCL
// handle types of slot 29 are declared as the standard opaque structs.
//
// FRAMES AND BUFFERS
//   Sizes in bytes of a frame of w x h pixels, source and destination alike:
//     ColorFormatYUV420, ColorFormatNV12  w*h + 2*ceil(w/2)*ceil(h/2)
//     ColorFormatPacked24                 w*h*3
//     ColorFormatPacked32                 w*h*4
//   Rows are packed (no padding); frames with row strides and planes apart
//   go through PropertyProcessPlanes. The destination buffer must hold the
//   whole output frame in the destination format; the source must match its
//   FrameDesc. Both must stay valid until ProcessFrame returns; the source
//   frame is only read, never written.
//   Pairs of formats: YUV into YUV (planar and NV12 in any mix), and packed
//   into the same packed format. Packed bytes are remapped as they are, so
//   RGB, BGR, RGBA or BGRA alike come out in the order they went in (and
//   packed frames get the same views as YUV frames). Any other pair is
//   refused: ProcessFrame returns -1 and writes nothing.
//   The output layouts: single (one view of the whole frame), quad (views
//   1 2 / 3 4, each floor(w/2) x floor(h/2); for an odd w or h the last
//   column or row stays black), dual perimeter (the lens circle as two
//   stacked panorama bands of half a turn each, upper and lower half of
//   the frame; with a wall mount one 180-degree panorama).
//   Outside the lens the views are black (luma 0, chroma 128; packed 0).
//
// ANGLES AND VIEWS
//   Whole degrees (float arguments are truncated toward zero). A view's
//   field of view is 90 - zoom degrees. A point on the lens rim counts as
//   90 degrees from the lens axis. Views are numbered 1 to 4.
//   Wall mount: wallPan turns a view sideways (positive: to the left),
//   tilt up and down (positive: down). Ceiling and floor mounts: pan turns
//   a view about the lens axis (ceiling: pan 0 looks towards the top of
//   the fisheye picture and a growing pan turns left; floor: pan 0 looks
//   towards its bottom and a growing pan turns right), tilt leans it away
//   from the axis (ceiling: 0 or below, floor: 0 or above). In the dual
//   layout pan[0] turns the panorama.
//   Clamping (at every navigation call, for the views of the layout):
//   pan to (-360, 360) keeping its sign (370 -> 10, -370 -> -10); tilt to
//   +-(tiltLimit + zoom/2) by the mount's sign; wallPan to
//   +-(wallPanLimit + zoom/2); zoom to [0, zoomLimit]. Defaults: tilt
//   limit 55, wall pan limit 36, zoom limit 85.
//   Edits go to the pending options; the next ProcessFrame applies them.
//
// THREADS AND LOCKS
//   All work runs on the caller's thread; the library has no threads. Use
//   one core per stream; different cores may run on different threads at
//   the same time. Each core has one lock: the slots marked "locked" below
//   take it and may be called from any thread at any time, beside a frame
//   running on another thread (they wait for it). Among them are everything
//   that reads what a frame writes: the conversions (23 to 25),
//   SaveCalibrationFile (26) and the OpenCL slots (9 to 13). The others
//   do not take it; they read and write single values that a frame picks
//   up whole at its start (calibration, field of view, projection, limits,
//   quality), so they too may run beside a frame, which then sees the old
//   or the new value. The record returned by GetViewOptions is written
//   without the lock: edit it only between frames, or use SetViewOptions.
//   The log sink (PropertyLogSink) may be called on any thread that calls
//   into the core, the frame's thread included.
//
// SIDE EFFECTS (in the process's current folder, and beside the library)
//   "OruFishEye.ini" (optional) is read once, by CreateInstance, from the
//   current folder. Keys, one "Key=value;" per line: OpenCLEnable ("true"
//   turns the GPU path on at the first frame, anything else off, whatever
//   the host asked), QualityLevel (0 to 5), DeviceIndex (an OpenCL device
//   number), and the calibration keys FOV, EllipseCenterX, EllipseCenterY,
//   EllipseHorizontalRadius, EllipseVerticalRadius, EllipseRotateAngle
//   and LensModel (read within the first 255 characters of its lines).
//   While the file exists the lens is taken from it (never detected) and
//   SetCalibrationString is ignored.
//   A file that exists overrides the host's RequestOpenCL and
//   SetQualityLevel at the first frame, and a key it lacks counts as its
//   default, not as "keep the host's choice": a file holding only
//   "QualityLevel=4;" turns OpenCL on for a host that asked for it off,
//   and one holding only "OpenCLEnable=false;" sets quality 0 whatever
//   the host set before the first frame (stored files rely on this). Calls
//   after the first frame act as usual. PropertyConfigFile tells a host
//   whether the file was read and what it chose, so that the host can say
//   so; oru-dewarp, the Python module and the GStreamer element each do,
//   in one line.
//   The probe program "OpenCLProbe" (in the folder "orufisheye" beside the
//   library when it is there, as installed, else beside the library, as
//   built), is started in a
//   child process by the first frame of every core that wants OpenCL then
//   (by the host's request or "OruFishEye.ini"), and by a later frame, or
//   SetProperty(PropertyOpenCLEnabled, true), that wants it while no probe
//   has run in the process; it may block that call up to 2000 ms and is
//   left running if it takes longer. OpenCL is used only when it exits
//   with 0; after a failure RequestOpenCL(true) and switching the property
//   on are refused for the rest of the process.
//   The OpenCL kernels are built under a lock that the processes of one
//   user share, the file "OruFishEye-opencl-build.lock" in $XDG_RUNTIME_DIR
//   (else $XDG_CACHE_HOME or ~/.cache, else
//   "/tmp/OruFishEye-<uid>-opencl-build.lock"); the probe's kernel likewise
//   under "OruFishEye-opencl-probe.lock". Processes that start together
//   build one after the other, so that the OpenCL runtime's kernel cache is
//   written by one at a time; a build waits up to 20 s for another
//   process's (a cold build on PoCL takes about 2 s) and then goes on
//   without the lock. A build that fails with no compiler log (a clash in
//   that cache) is tried up to three times before it counts as failed.
//   "error.txt" gains one line per OpenCL failure; "BuildLog.txt" gains the
//   compiler's log of a failed kernel build. Both are appended in the
//   current folder and never truncated.
//   Nothing is written to standard output.
//
// DIAGNOSTIC LINES
//   By default one line per message on standard error, each starting with
//   "[OruFishEye] "; a host routes a core's lines elsewhere, or drops the
//   lower levels, with PropertyLogSink. The library writes these (%d, %s:
//   values), each at one level (D debug, I info, W warning, E error;
//   "process": a line of the whole process, see PropertyLogSink):
//     D "new FishEyeInstance" / "delete FishEyeInstance"   engine created / destroyed
//     D "Quality level = %d"              quality level changed
//     D "Default quality level is %d"     quality level of the first frame
//     I "Calibration parameters from auto detection"     lens detected in a frame
//     W "No lens found in the frame, trying again on later frames"
//                                         a detection found no lens (once, until one is found)
//     I "Calibration parameters from %s.ini file"        lens from a calibration file
//     I "Calibration parameters from AP"  SetCalibrationString was called
//     D "Calibration parameter string: %s"                the calibration text being read
//     W "Have no ellipse setting"         that text or file held no lens ellipse
//     E "InitYUVImageBuffer failed [bad_alloc]:%s"       no memory for a view's tables or buffer:
//                                         the view stays black this frame
//     D "Try to execute OpenCL probe from \"%s\""        the probe program starts (process)
//     W "CreateProcess failed (%d)."      it could not start (errno): no OpenCL (process)
//     W "WaitForSingleObject() time out"  it ran longer than 2000 ms: no OpenCL (process)
//     W "Unabled to get exit code"        its exit status is unknown: no OpenCL (process)
//     W "No OpenCL runtime in WebAssembly, frames are processed on the processor"
//                                         WebAssembly builds, in place of the probe (process)
//     I "OpenCL is enabled" / "OpenCL is disabled"       the GPU path switched on / off
//     W "Enable OpenCL failed"            the GPU path could not be set up
//     I "Current Device Is %s %s"         platform and device in use
//     D "Create kernel functions"         kernel build
//     E "CreateKernelFunctions failed"    a kernel did not build
//     E (the compiler's log, line by line)                after a failed kernel build
//     W "[In SetCurrentDevice], No such device \"%s\""    unknown device label
//     W "[In SetCurrentDevice], platform(%d) failed to get devices"
//     E "%s; OpenCL Error Code:%s"        an OpenCL call failed (message, code name): the
//                                         frame is finished on the processor, the GPU path
//                                         is set up again at the next frame
//
// HOST RECIPES (docs/host-guide.md has them whole)
//   Frames without copies go through PropertyProcessPlanes: an OruPlanes
//   for the source and one for the destination, each three plane pointers
//   and three row strides in bytes, as the frames hold them:
//     FFmpeg AVFrame:     data[i], linesize[i] (YUV420P/YUVJ420P: 3 planes,
//                         NV12: 2, packed RGB24/BGR24/RGBA/...: 1); the
//                         destination from av_frame_get_buffer.
//     GStreamer:          GST_VIDEO_FRAME_PLANE_DATA(frame, i) and
//                         GST_VIDEO_FRAME_PLANE_STRIDE(frame, i) of the mapped
//                         GstVideoFrame, i < GST_VIDEO_FRAME_N_PLANES(frame).
//     numpy (buffer protocol): ptr and strides[0] of each plane's array;
//                         packed pixels need strides[1] == 3 or 4.
//   A result of 0 (an older library) means: copy into packed buffers and
//   call ProcessFrame. Routing the lines: PropertyLogSink before
//   CreateInstance. A minimum version: PropertyLibraryVersion.
//
#ifndef ORU_FISHEYE_H
#define ORU_FISHEYE_H

#include <cstddef>
#include <cstdint>

struct _cl_context;
struct _cl_device_id;

// Pixel format of a source frame or of the destination buffer.
// Chroma planes are always ceil(w/2) x ceil(h/2); sizes above.
enum ColorFormat : int32_t {
  ColorFormatYUV420 = 0,   // planar: Y plane, U plane, V plane
  ColorFormatPacked24 = 1, // one plane, 3 bytes per pixel
  ColorFormatPacked32 = 2, // one plane, 4 bytes per pixel
  ColorFormatNV12 = 3,     // Y plane, then one plane of interleaved U,V pairs
};

// Arrangement of the output picture (OruFEOption::layoutMode).
enum LayoutMode : int32_t {
  LayoutSingle = 0,        // one view filling the output
  LayoutQuad = 1,          // four views in a 2 x 2 grid
  LayoutDualPerimeter = 2, // the lens circle as two stacked panorama bands
};

// How the camera is mounted (OruFEOption::mountMode).
enum MountMode : int32_t {
  MountWall = 0,    // lens axis horizontal
  MountCeiling = 1, // lens looking down
  MountFloor = 2,   // lens looking up
};

// View projections as the interface numbers them (SetProjectionType).
// Single and quad views default to rectilinear, the dual layout to Panini
// (it never uses rectilinear: asking for it keeps Panini there).
enum ViewProjection : int32_t {
  ViewProjectionRectilinear = 1,
  ViewProjectionEquirectangular = 2,
  ViewProjectionMercator = 3,
  ViewProjectionMiller = 4,
  ViewProjectionPanini = 5,
};

// First argument of SetProperty / GetProperty, passed by address.
enum PropertyId : int32_t {
  PropertyQualityLevel = 0,       // int32 (Set passes any value on, unchecked)
  PropertyOpenCLEnabled = 1,      // bool (8-bit); Set switches the GPU path at once and
                                  // writes the resulting state back; switching on first
                                  // runs the probe when none has run in the process, and
                                  // is refused (false) when the probe failed
  PropertyDeviceAmount = 2,       // Get: int32 device count
  PropertyDeviceName = 3,         // Set: device label (as SetCurrentDevice); Get: DeviceNameRequest
  PropertyCurrentDevice = 4,      // Get: char buffer (1024 bytes)
  PropertyCalibrationEllipse = 5, // five floats, as CalibrationEllipse
};
// The property slots do not take the lock, except that setting
// PropertyOpenCLEnabled waits for a frame running on another thread (it sets
// up or tears down the GPU path), and that getting PropertyOpenCLEnabled
// and the device ids (getting 2 to 4, setting 3) take it as slots 9 to 13
// do; unlike those slots they do not look at the OpenCL request. The
// extension ids from 100 on say each whether they lock.

// Value record of GetProperty(PropertyDeviceName).
struct DeviceNameRequest {
  int32_t index;
  char* buffer; // 1024 bytes; nothing is written when null
};

// The host's description of a source frame (sizes above). Only read.
struct FrameDesc {
  int32_t width;    // pixels, > 0
  int32_t height;   // pixels, > 0
  int32_t format;   // ColorFormat
  uint8_t* plane0;  // luma (w*h bytes), or the packed pixels
  uint8_t* plane1;  // YUV chroma: U then V planes, or NV12 pairs; null: the chroma
                    // follows plane 0 directly. Not used for packed frames.
};

// The lens image as an ellipse, in fractions of the source frame size
// (x values of the width, y values of the height): a circle of radius r
// pixels at (cx, cy) is {cx/w, cy/h, r/w, r/h, 0}. Values are not checked.
struct CalibrationEllipse {
  float centerX;
  float centerY;
  float horizontalRadius;
  float verticalRadius;
  float rotateAngle; // radians; within 1.5 degrees of 0 counts as 0
};

// EXTENSIONS
//   Abilities added after the 40 slots are reached through SetProperty and
//   GetProperty with the ids from 100 on (PropertyExtensionId). Each takes
//   the address of a record that starts with an OruPropertyHeader: the host
//   sets `size` to sizeof(the record) and `result` to 0 before the call. A
//   library that knows the id sets `result` to 1 (done) or -1 (refused: a
//   record smaller than its first version, a bad field; nothing changed,
//   nothing written but `result`). A library that does not know the id (an
//   older one) leaves the record alone, so `result` stays 0 and the host can
//   tell. Records only ever grow at their end; a library reads and writes
//   only the fields that fit in `size`. Each id below says whether it needs
//   an engine (without one it is refused with -1) and whether it takes the
//   core's lock.
enum PropertyExtensionId : int32_t {
  PropertyLibraryVersion = 100, // Get: OruVersionInfo. No engine needed. Not locked.
  PropertyLogSink = 101,        // Set / Get: OruLogSink. No engine needed. Not locked (see below).
  PropertyProcessPlanes = 102,  // Set: OruPlanesFrame, a frame with row strides. Engine. Locked.
  PropertyLensModel = 103,      // Set / Get: OruLensModel. Engine. Not locked (a lock of its own).
  PropertyLensStatus = 104,     // Get: OruLensStatus. Engine. Not locked.
  PropertyDetectLens = 105,     // Get: OruLensDetection. No engine needed. Not locked.
  PropertyConfigFile = 106,     // Get: OruConfigFile. Engine. Locked.
};

struct OruPropertyHeader {
  uint32_t size;  // sizeof(the whole record), set by the host
  int32_t result; // host: 0; library: 1 done, -1 refused
};

// PropertyLibraryVersion: the library's version, the same as its soname's
// and its packages'. A host that needs an ability checks major/minor, e.g.
//   OruVersionInfo v{}; v.header.size = sizeof v;
//   int32_t id = PropertyLibraryVersion; core->GetProperty(&id, &v);
//   if (v.header.result != 1 || v.major != 1 || v.minor < 2) { /* too old */ }
// (result 0: a library older than the extension ids).
struct OruVersionInfo {
  OruPropertyHeader header;
  int32_t major;
  int32_t minor;
  int32_t patch;
  char text[32]; // "major.minor.patch", zero-terminated
};

// PropertyLogSink: where this core's diagnostic lines go. Each line listed
// in DIAGNOSTIC LINES has one of these levels.
enum OruLogLevel : int32_t {
  OruLogDebug = 0,   // lifecycle: "new FishEyeInstance", quality lines, probe progress
  OruLogInfo = 1,    // what was chosen: lens source, OpenCL on or off, device in use
  OruLogWarning = 2, // something was refused or fell back, frames go on
  OruLogError = 3,   // a failure: OpenCL errors, out of memory, a failed build
  OruLogSilent = 4,  // as minimumLevel only: no line at all
};
// Called with the level and the line's text as listed in DIAGNOSTIC LINES,
// without the "[OruFishEye] " prefix and without a newline; the text is
// valid during the call only. It is called on the thread of the core call
// that writes the line: the frame's thread for ProcessFrame, so it must
// return quickly, and any host thread for the other slots. One core's
// function is called by one thread at a time. It must not call into the
// library (any core): it may be called while the core's lock is held.
typedef void (*OruLogFunction)(void* user, int32_t level, const char* line);
// Set: every later line of this core goes to function (null: standard
// error with the prefix, as by default), lines below minimumLevel are
// dropped (a null function with OruLogError keeps standard error for
// errors only). Refused (-1) for a minimumLevel outside 0 to 4. Get: the
// sink in force (null function: standard error). Works with or without an
// engine, so setting it before CreateInstance routes "new FishEyeInstance"
// too; it stays through ReleaseInstance and lasts as long as the core.
// Not locked: it may be set from any thread while a frame runs; when Set
// or DeleteFishEyeCore returns, the previous function is not called any
// more (a line being delivered is waited for), so its user may be freed.
// Lines of no core (the OpenCL probe, which serves the whole process) go
// to the sink set most recently on any core still alive (a core's Set
// counts even when it names standard error), else to standard error.
struct OruLogSink {
  OruPropertyHeader header;
  OruLogFunction function; // null: standard error, as by default
  void* user;              // handed back to function unchanged
  int32_t minimumLevel;    // lines below this OruLogLevel are dropped
};

// PropertyConfigFile: whether CreateInstance read "OruFishEye.ini" and what
// the first frame takes from it in place of the host's choices (see SIDE
// EFFECTS). Refused (-1) without an engine. Valid from CreateInstance on;
// the values do not change for the engine's life.
struct OruConfigFile {
  OruPropertyHeader header;
  int32_t read;         // 1: the file was read and the fields below rule the first frame; 0: no file
  int32_t openCLEnable; // 1: the first frame turns OpenCL on, 0: off, whatever RequestOpenCL asked
                        // (a file without the key turns it on)
  int32_t qualityLevel; // the quality level the first frame sets (a file without the key: 0)
  int32_t deviceIndex;  // the OpenCL device the first frame picks, -1 none
};

// PropertyProcessPlanes: one frame whose planes lie anywhere, each with its
// own row stride, for the source and for the destination, as decoders and
// encoders hand them out (AVFrame data/linesize, GstVideoFrame planes and
// strides, a camera SDK's pitches, numpy views). It does what ProcessFrame
// does, with the same checks, the same settings and the same pictures byte
// for byte: a frame with strides gives the bytes of the same frame packed.
// Engine. Locked (it is a frame: it waits for a frame on another thread).
// The record is read during the call only; the planes must stay valid
// until it returns. result 1: the frame was written; -1: refused, nothing
// written, for a record smaller than its first version, no engine, a
// plane's pointer missing (data[0], and data[1] and data[2] for YUV420,
// data[1] for NV12), a stride smaller than its row's bytes (negative
// strides included), reserved not 0, a plane spanning 2^31 bytes or more
// (stride * (rows - 1) + row bytes), the pairs of formats ProcessFrame
// refuses, two destination planes sharing a byte, or a destination plane
// sharing a byte with a source plane (spans as above, gaps between rows
// included).
//   Rows and planes: plane 0 has h rows of w * bytes-per-pixel bytes (1 for
//   YUV, 3 or 4 packed); chroma planes ceil(h/2) rows of ceil(w/2) bytes
//   (YUV420 U and V) or 2 * ceil(w/2) bytes (NV12 pairs). Nothing but the
//   rows' bytes is read or written: padding between rows and planes stays
//   as it was. Packed frames use data[0] and stride[0] only.
//   Costs: the source is read in place on the processor, whatever its
//   strides. A planar source whose U and V strides differ has its chroma
//   copied once into the core's memory first (the remap tables hold one
//   chroma offset for both). The tables hold offsets for the source's
//   strides: a frame with other strides than the last rebuilds them, as a
//   change of size does. OpenCL devices read a source laid out as
//   ProcessFrame's as it does (in place where the device shares host
//   memory); any other source has its rows packed into a frame the core
//   keeps (one copy) and read from there. A destination laid out as one
//   packed frame (data[1] right after plane 0, data[2] right after data[1],
//   rows packed) is written in place. Any other is written in place, row
//   by row through its strides, on the processor by the frames of one view
//   (single layout, dual layout on a wall mount) and quad frames whose
//   quadrants tile the frame (sides multiples of 4 for YUV, of 2 packed),
//   when its U and V strides are equal; the other frames write it into a
//   frame kept in the core's memory (as large as the frame, kept until the
//   core is deleted) and copy it out row by row.
struct OruPlanes {
  int32_t width;      // pixels, > 0
  int32_t height;     // pixels, > 0
  int32_t format;     // ColorFormat
  int32_t reserved;   // 0
  uint8_t* data[3];   // YUV420: Y, U, V; NV12: Y, UV pairs; packed: data[0] only
  int32_t stride[3];  // bytes from one row of each plane to the next, >= the row's bytes
};
struct OruPlanesFrame {
  OruPropertyHeader header;
  OruPlanes source;      // only read
  OruPlanes destination; // every row written, nothing between them
};

// PropertyLensModel: how the angle theta of a direction from the lens axis
// maps to the distance r of its image from the centre of the lens circle
// (R its radius, or each radius of an ellipse along its axis). The library
// assumes the equidistant lens until told otherwise: r grows in proportion
// to theta and the circle's edge lies at fov/2 (SetFisheyeFov, the
// calibration's FOV), so fov is the angle the whole circle sees, e.g. 180
// for a lens that just sees the horizon at its rim. Most surveillance
// fisheye lenses are close to equidistant or equisolid; take the maker's
// data sheet (a table of angle and image height, the image height at the
// rim as R) or a lens database's polynomial when the straight lines of a
// view stay curved near the rim.
//   Set: the record's model replaces the engine's from the next frame (all
// tables are rebuilt); -1 and nothing changed for an unknown model or bad
// numbers (below). Get: the model set last (unused coefficients and pairs
// 0). Engine needed. Not locked: the model has a lock of its own, so it may
// be set from any thread, frames going on. Also kept by the calibration
// text and file (GetCalibrationString, SaveCalibrationFile) as an entry
// "LensModel=<model>;" after the older ones, which older versions pass
// over: "equidistant", "equisolid", "stereographic", "orthographic",
// "poly:c1,c2,..." or "table:a1:r1,a2:r2,..."; a text without the entry
// leaves the model as it is, one with an entry that does not parse too.
// The model is the engine's for its lifetime (ReleaseInstance drops it).
// ViewToFisheye, LookAtFisheyePoint, DragView and the navigation limits
// use the model of the last frame.
enum LensModel : int32_t {
  LensEquidistant = 0,   // r/R = theta / (fov/2), the default
  LensEquisolid = 1,     // r/R = sin(theta/2) / sin(fov/4)
  LensStereographic = 2, // r/R = tan(theta/2) / tan(fov/4); no image past r/R = 64
  LensOrthographic = 3,  // r/R = sin(theta) / sin(fov/2), fov taken as at most 180; nothing past 90 degrees
  LensPolynomial = 4,    // r/R = c1 theta + c2 theta^2 + ... + c5 theta^5, theta in radians; fov unused
  LensTable = 5,         // (angle, r/R) pairs through the origin, monotone cubic (Fritsch-Carlson); fov unused
};
// Polynomial: count 1 to 5 finite coefficients; r/R must rise from 0 for
// at least a degree, and the lens sees as far as it rises (at most 180
// degrees from the axis). Table: count 1 to 32 pairs, angles in degrees
// strictly rising in (0, 180] (a first pair at 0 must have r/R 0, the
// origin is implied otherwise), r/R strictly rising from above 0; the
// lens sees up to the last angle, directions past it stay black. The
// ideal models take fov as SetFisheyeFov clamps it (1 to 359).
struct OruLensModel {
  OruPropertyHeader header;
  int32_t model;          // LensModel
  int32_t count;          // polynomial: coefficients used (1 to 5); table: pairs (1 to 32); others: unused
  float coefficients[5];  // polynomial c1 ... c5
  float angles[32];       // table: degrees from the axis, strictly rising
  float radii[32];        // table: relative radius r/R, strictly rising
};

// PropertyLensStatus: where the lens circle in force came from, with the
// detection's confidence and the circle (as GetCalibrationEllipse). Read it
// after a frame: LensSourceNone means no lens was found yet and the views
// are black; the library looks again in later frames (a black or grey frame
// at once, after another frame without a lens in 1, 2, 4 ... up to 16
// frames). A host that knows the lens then gives it (SetCalibrationEllipse,
// a calibration text or file). Each source replaces the circle, the last
// one wins, and "OruFishEye.ini" supplies it while it exists (no detection
// then). Valid while the engine lives.
enum LensSource : int32_t {
  LensSourceNone = 0,            // no circle yet: views stay black
  LensSourceHost = 1,            // SetCalibrationEllipse / PropertyCalibrationEllipse
  LensSourceCalibrationText = 2, // SetCalibrationString
  LensSourceCalibrationFile = 3, // LoadCalibrationFile
  LensSourceConfigFile = 4,      // "OruFishEye.ini"
  LensSourceDetection = 5,       // found in a frame
};
struct OruLensStatus {
  OruPropertyHeader header;
  int32_t source;               // LensSource
  float confidence;             // detection: 0 to 1; 1 for the other sources, 0 for none
  CalibrationEllipse ellipse;   // the circle in force, as GetCalibrationEllipse
};

// PropertyDetectLens: DetectEllipse with a verdict and a confidence, on any
// frame, any thread, with or without an engine; nothing else changes.
// found is 1 when confidence >= 0.5; without a lens the ellipse is all 0.
// Refused (-1) for a null frame or one without samples. The frame is only
// read, during the call.
struct OruLensDetection {
  OruPropertyHeader header;
  const FrameDesc* frame;       // in
  CalibrationEllipse ellipse;   // out: the circle; radius 0 when no lens was found
  float confidence;             // out: 0 to 1
  int32_t found;                // out: 1 a lens, 0 none
};

// The view options record. Hosts read and write it in place by position:
// a virtual destructor, then 23 int32 fields in this fixed order. Angles in
// whole degrees, arrays indexed by view number - 1; see ANGLES AND VIEWS.
// A layoutMode other than 0, 1 or 2 keeps the whole record from being
// applied (frames keep the last applied record).
class OruFEOption {
public:
  OruFEOption() = default;
  OruFEOption(const OruFEOption&) = default;
  OruFEOption& operator=(const OruFEOption&) = default;
  virtual ~OruFEOption() = default;

  int32_t reserved1 = 0; // reserved1 to reserved5: carried, never interpreted
  int32_t reserved2 = 0;
  int32_t reserved3 = 0;
  int32_t reserved4 = 180;
  int32_t reserved5 = 180;
  int32_t mountMode = MountCeiling;
  int32_t layoutMode = LayoutDualPerimeter;
  int32_t wallPan[4] = {0, 0, 0, 0}; // wall mount: sideways, positive left
  int32_t tilt[4] = {0, 0, 0, 0};    // wall: positive down; ceiling <= 0; floor >= 0
  int32_t pan[4] = {0, 0, 0, 0};     // ceiling, floor: about the lens axis; dual: pan[0]
  int32_t zoom[4] = {1, 1, 1, 1};    // field of view 90 - zoom degrees
};

// The 23 value fields of OruFEOption follow the pointer to the virtual table.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
static_assert(sizeof(int32_t) == 4, "int32_t must be 4 bytes");
static_assert(offsetof(OruFEOption, reserved1) == sizeof(void*) + 0 * 4, "reserved1 offset");
static_assert(offsetof(OruFEOption, reserved5) == sizeof(void*) + 4 * 4, "reserved5 offset");
static_assert(offsetof(OruFEOption, mountMode) == sizeof(void*) + 5 * 4, "mountMode offset");
static_assert(offsetof(OruFEOption, layoutMode) == sizeof(void*) + 6 * 4, "layoutMode offset");
static_assert(offsetof(OruFEOption, wallPan) == sizeof(void*) + 7 * 4, "wallPan offset");
static_assert(offsetof(OruFEOption, tilt) == sizeof(void*) + 11 * 4, "tilt offset");
static_assert(offsetof(OruFEOption, pan) == sizeof(void*) + 15 * 4, "pan offset");
static_assert(offsetof(OruFEOption, zoom) == sizeof(void*) + 19 * 4, "zoom offset");
static_assert(sizeof(OruFEOption) == sizeof(void*) + 23 * 4 + (sizeof(void*) == 8 ? 4 : 0),
              "OruFEOption size");
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
static_assert(sizeof(FrameDesc) == 3 * 4 + (sizeof(void*) == 8 ? 4 : 0) + 2 * sizeof(void*),
              "FrameDesc layout");
static_assert(sizeof(CalibrationEllipse) == 5 * 4, "CalibrationEllipse layout");

// The core: one per video stream. The order of the operations is part of
// the binary interface and must never change. Views are numbered 1 to 4.
// "Locked": the slot takes the core's lock (see THREADS AND LOCKS). Every
// slot but 0 to 3, 8, 9, 15 and 39 needs an engine (CreateInstance);
// without one it does nothing and returns 0. Null pointers handed in are
// ignored (nothing done, 0 returned).
class IOruFishEyeCore {
public:
  // Creates the engine: 0, or -1 when one exists. Reads "OruFishEye.ini"
  // from the current folder and loads the OpenCL runtime when installed.
  // Locked.
  /* 0 */ virtual int32_t CreateInstance() = 0;
  // Destroys the engine and everything it holds: 0, or -1 without one. Locked.
  /* 1 */ virtual int32_t ReleaseInstance() = 0;
  // Dewarps one frame into dstBuffer (dstWidth x dstHeight in dstFormat,
  // sizes above): 0, or -1 without an engine, for a null or empty frame or
  // buffer, an unknown format, a frame of 2^31 bytes or more, or a pair of
  // formats that cannot be copied (packed into YUV or into the other packed
  // size, YUV into packed); a refused frame writes nothing. While no lens
  // is known a frame looks for it (see PropertyLensStatus; until one is
  // found the views are black and 0 is still returned). The first frame
  // applies the settings of "OruFishEye.ini" read by CreateInstance, and
  // may run the probe when OpenCL is wanted; each frame applies the
  // pending edits, rebuilds the tables of views that changed (the slow
  // part: after a change of angles, projection, lens or size) and writes
  // the whole destination. With OpenCL on, planar and NV12 frames of the
  // same format run on the device; mixed and packed frames run on the
  // processor, the device staying ready. Results of the two paths differ by
  // small pixel differences (the device samples half a pixel apart). The
  // sixth argument is not used. Locked.
  /* 2 */ virtual int32_t ProcessFrame(const FrameDesc* src, uint32_t dstWidth, uint32_t dstHeight,
                                       ColorFormat dstFormat, uint8_t* dstBuffer, uint32_t reserved) = 0;
  // The engine's pending options record, for editing in place (without the
  // lock); the next frame applies it. Without an engine: a process-wide
  // record of the defaults that nothing reads. Locked (the call only).
  /* 3 */ virtual OruFEOption* GetViewOptions() = 0;
  // Sets or gets a property by PropertyId (passed by address). Unknown ids
  // do nothing. Not locked.
  /* 4 */ virtual void SetProperty(const int32_t* id, void* value) = 0;
  /* 5 */ virtual void GetProperty(const int32_t* id, void* value) = 0;
  // Quality 0 to 5 (others ignored): 1, 2, 3 build the tables of a changed
  // view at every 4th, 3rd, 2nd pixel (faster, blockier); 4 at every pixel;
  // 5 at every pixel with bilinear sampling; 0 (default) builds the first
  // table at every pixel, rebuilds after changes at every 4th and refines to
  // every pixel once the view has rested 200 ms. Takes effect at the next
  // frame. Locked.
  /* 6 */ virtual void SetQualityLevel(uint32_t level) = 0;
  /* 7 */ virtual int32_t GetQualityLevel() = 0;
  // Asks for the GPU path (OpenCL) or the processor; the next frame acts on
  // it (and may run the probe). After the probe failed once in the process
  // the request stays false. Locked.
  /* 8 */ virtual void RequestOpenCL(bool enable) = 0;
  // The request; after a frame, whether the GPU path is actually on. Locked.
  /* 9 */ virtual bool IsOpenCLRequested() = 0;
  // Slots 10 to 13 act only while OpenCL is requested; locked. A device
  // label is "<platform name>_<device name>", devices counted over all
  // platforms; buffers hold 1024 bytes.
  // Number of OpenCL devices (0 while OpenCL is not requested).
  /* 10 */ virtual int32_t GetDeviceAmount() = 0;
  // Label of device index (0-based) into buffer; nothing written for an
  // index past the last device.
  /* 11 */ virtual void GetDeviceName(uint32_t index, char* buffer) = 0;
  // Selects a device by label; everything is rebuilt on it at the next
  // frame. Unknown labels are logged and change nothing.
  /* 12 */ virtual void SetCurrentDevice(const char* name) = 0;
  // Label of the device in use ("" before the GPU path was set up).
  /* 13 */ virtual void GetCurrentDevice(char* buffer) = 0;
  // The lens ellipse in force, five floats as CalibrationEllipse. Not locked.
  /* 14 */ virtual void GetCalibrationEllipse(float* out) = 0;
  // Detects the lens circle in any frame, as the frames do while no lens
  // is known: YUV frames by their luma, packed frames by the mean of the
  // first three bytes of each pixel. Needs no engine, changes nothing, any
  // thread. The circle is the rim of a bright picture on a dark surround,
  // fitted to about 1% of its radius, parts of it outside the frame (a
  // circle cut by the top and bottom) allowed; equal radii in pixels,
  // angle 0. A frame without a lens (black, uniform, noise, an ordinary
  // camera's picture, a test chart) gives all zeros, radius 0 included.
  // PropertyDetectLens gives the same with the verdict and a confidence.
  // Not locked.
  /* 15 */ virtual void DetectEllipse(const FrameDesc* frame, CalibrationEllipse* out) = 0;
  // Sets the lens ellipse (fractions, as CalibrationEllipse; non-finite
  // values read as 0); stops detection; takes effect at the next frame and
  // rebuilds every table and the navigation limits. Not locked.
  /* 16 */ virtual void SetCalibrationEllipse(float centerX, float centerY, float radiusX,
                                               float radiusY, float angle) = 0;
  // Navigation limits in degrees (see ANGLES AND VIEWS). Set stores tilt and
  // wallPan as 1 to 90 and zoom as 1 to 85 (0 becomes 1, more the maximum).
  // The first single or quad frame, and the next one after a change of lens
  // (its circle or its model) or mount, recompute tilt and wall pan from the
  // lens, overriding them: the angles between an unzoomed view's edges and
  // the lens edge, counted as 90 degrees from the axis.
  // Not locked.
  /* 17 */ virtual void GetNavigationLimits(uint32_t* tilt, uint32_t* wallPan, uint32_t* zoom) = 0;
  /* 18 */ virtual void SetNavigationLimits(uint32_t tilt, uint32_t wallPan, uint32_t zoom) = 0;
  // The lens's field of view in degrees, 1 to 359 (default 180): the angle
  // the whole lens circle sees, its edge at fov/2 from the axis (see
  // PropertyLensModel for the lens models and how to choose it): 1 when
  // accepted, 0 refused. Takes effect at the next frame. Not locked.
  /* 19 */ virtual uint32_t SetFisheyeFov(int32_t degrees) = 0;
  /* 20 */ virtual int32_t GetFisheyeFov() = 0;
  // The projection of every view, ViewProjection 1 to 5 (others ignored);
  // takes effect at the next frame and rebuilds every table. Get reports
  // the projection of the last frame's views (1 before the first frame).
  // Not locked.
  /* 21 */ virtual void SetProjectionType(int32_t type) = 0;
  /* 22 */ virtual int32_t GetProjectionType() = 0;
  // The fisheye pixel shown at (x, y), in pixels of the whole output frame,
  // in view 1 to 4, as of the last frame: 1, or 0 in the dual layout, for a
  // point outside the frame or a bad view. In the quad layout a point in
  // another view's quarter is taken at this view's nearest edge. The result
  // is clamped into the source frame. Locked.
  /* 23 */ virtual uint32_t ViewToFisheye(int32_t x, int32_t y, int32_t* fisheyeX, int32_t* fisheyeY,
                                          int32_t view) = 0;
  // The same with the angles of the given record (its layoutMode must be 0
  // or 1; the last frame's layout decides which points are inside). Puts
  // view centres at size/2 where slot 23 uses size/2 - 0.5: the two differ
  // by up to a pixel. Locked.
  /* 24 */ virtual int32_t ViewToFisheyeWithOptions(const OruFEOption* options, int32_t view, int32_t x,
                                                     int32_t y, int32_t* fisheyeX, int32_t* fisheyeY) = 0;
  // Turns view 1 to 4 so that its centre shows fisheye pixel (x, y) (source
  // pixels); in the dual layout it turns the panorama. 1, or 0 for a bad
  // view. Pending until the next frame. Locked.
  /* 25 */ virtual int32_t LookAtFisheyePoint(int32_t x, int32_t y, int32_t view) = 0;
  // Writes "FOV=<degrees>;" and, with withEllipse, the five ellipse keys of
  // the last frame's lens, one "Key=value;" line each, to fileName
  // (relative to the current folder); then, for a lens model other than the
  // equidistant one, its "LensModel=...;" entry (a long table over several
  // lines, each below 256 characters, which the reader joins). Only a
  // regular file, replaced, or a new one is written; a FIFO, device or
  // folder under that name is left alone and nothing is written (the call
  // never waits for a FIFO's reader). Locked.
  /* 26 */ virtual void SaveCalibrationFile(const char* fileName, bool withEllipse) = 0;
  // Reads such a file: 1 when it holds the four centre and radius keys
  // (the lens, FOV and lens model are then taken from it), else 0 and
  // nothing changes.
  // Not locked.
  /* 27 */ virtual int32_t LoadCalibrationFile(const char* fileName) = 0;
  // A calibration text "Key=value; Key=value; ..." with the keys of the
  // file (FOV and LensModel without the ellipse change only the field of
  // view and the lens model). Ignored while
  // "OruFishEye.ini" was found at CreateInstance. Not locked.
  /* 28 */ virtual void SetCalibrationString(const char* text) = 0;
  // Builds the eight kernels for the host's OpenCL context and device,
  // replacing the engine's: 1, or 0 (null arguments, build failed; the
  // log goes to the diagnostic lines and "BuildLog.txt"). Hosts normally
  // leave OpenCL to the library and do not call it. Locked.
  /* 29 */ virtual int32_t CreateKernelFunctions(_cl_context* context, _cl_device_id* device) = 0;
  // Releases the engine's kernels: the number released. Locked.
  /* 30 */ virtual uint32_t ReleaseKernelFunctions() = 0;
  // Sets view 1 to 4: pan (wallPan on a wall mount), tilt, zoom, then
  // clamps; in the dual layout only pan (the panorama's turn for view 1).
  // 1, or 0 for a bad view. Pending until the next frame. Locked.
  /* 31 */ virtual int32_t SetViewAngles(float pan, float tilt, float zoom, int32_t view) = 0;
  // Moves view 1 to 4 by steps, for arrow keys and wheels: ceiling
  // pan -= 5*pan, floor pan += 5*pan, wall wallPan -= pan (no step); tilt
  // -= tilt (no step) in every mount; zoom -= 5*zoom (1 when that is
  // negative); dual layout: pan += 5*pan. So on every mount a positive pan
  // turns the view right, a positive tilt up, a positive zoom out. Then
  // clamps. 1, or 0 for a bad view. Pending until the next frame. Locked.
  /* 32 */ virtual int32_t MoveView(float pan, float tilt, float zoom, int32_t view) = 0;
  // LayoutMode 0 to 2: 1, else 0 and nothing changes. Pending until the next frame. Locked.
  /* 33 */ virtual uint32_t SetLayoutMode(uint32_t mode) = 0;
  // MountMode 0 to 2: 1, else 0 and nothing changes. Pending until the next frame. Locked.
  /* 34 */ virtual uint32_t SetMountMode(uint32_t mode) = 0;
  // A mouse drag in view 1 to 4 from (x0, y0) to (x1, y1), pixels of the
  // whole output frame: the content under the pointer follows it. Pass the
  // same start point (where the button went down) for every step of one
  // drag; each step refers to the view as of the last frame before the drag
  // began. Dual layout: turns the panorama by -(x1 - x0) * 180 / source
  // width degrees, whatever the view. 1, or 0 for a bad view. Locked.
  /* 35 */ virtual int32_t DragView(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t view) = 0;
  // The calibration as text (1024-byte buffer), "FOV=180; EllipseCenterX=0.5;
  // ...; EllipseRotateAngle=0; ", then "LensModel=<model>; " for a lens
  // model other than the equidistant one (left out whole in the rare case
  // a table of long numbers does not fit); SetCalibrationString reads it
  // back. Not locked.
  /* 36 */ virtual void GetCalibrationString(char* buffer) = 0;
  // Copies the 23 fields of a record into the pending options, unchecked
  // (clamping happens at the next navigation call). Locked.
  /* 37 */ virtual void SetViewOptions(const OruFEOption* options) = 0;
  // The pending angles of view 1 to 4: pan (wallPan on a wall mount), tilt,
  // zoom; the dual layout writes only pan. 1, or 0 for a bad view. Locked.
  /* 38 */ virtual int32_t GetViewAngles(float* pan, float* tilt, float* zoom, int32_t view) = 0;
  // Destroys the core and its engine. Use DeleteFishEyeCore. Locked.
  /* 39 */ virtual ~IOruFishEyeCore() = default;
};

#define ORU_FISHEYE_EXPORT extern "C" __attribute__((visibility("default")))

// Creates a core without an engine. Never returns null unless memory runs out.
ORU_FISHEYE_EXPORT IOruFishEyeCore* GetOruFishEyeCore();
// Destroys a core obtained from GetOruFishEyeCore (its engine too). Null is ignored.
ORU_FISHEYE_EXPORT void DeleteFishEyeCore(IOruFishEyeCore* core);

// Types of the two exports, for hosts that resolve them with dlsym.
typedef IOruFishEyeCore* (*GetOruFishEyeCoreFn)();
typedef void (*DeleteFishEyeCoreFn)(IOruFishEyeCore*);

#endif // ORU_FISHEYE_H
