/*
 * Sets up one library core from the command-line options and passes frames through it. Start has
 * to succeed first: it creates the core that the other methods use without a check, and the
 * destructor gives it back. A decoded frame goes to the library plane by plane where that works;
 * otherwise, like a plain picture, it goes through the private Process with a frame descriptor.
 * planesKnown_ carries the outcome of the first attempt over to later frames. Failures come back
 * as false with a message for the user.
 */
#include "dewarper.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "default_views.h"
#include "lens_option.h"
#include "output_file.h"

namespace {

// Text buffers of this size are zeroed before the library fills them and get a zero in their last
// byte afterwards, so reading them as strings stops inside the buffer.
constexpr size_t kTextBuffer = 1024; // the interface's size for names and calibration texts

// Decides whether a device was named by index or by label. Empty text is not a number, and neither
// is "-1" or "1 ", since a sign or space is no digit.
bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string DeviceList(const std::vector<std::string>& devices) {
  if (devices.empty()) return " (none: no OpenCL runtime or device is usable)";
  std::string text;
  for (size_t i = 0; i < devices.size(); ++i) text += "\n  " + std::to_string(i) + ": " + devices[i];
  return text;
}

// Text made of digits alone is taken as an index and never compared with the labels. Other text
// must equal a label exactly, including case.
bool SelectDevice(IOruFishEyeCore* core, const std::string& wanted, std::string* error) {
  std::vector<std::string> devices = ListDevices(core);
  std::string label;
  if (AllDigits(wanted)) {
    // A number too large for strtoul comes back as its maximum value, which the bounds check below
    // turns into the ordinary "no OpenCL device" message.
    size_t index = std::strtoul(wanted.c_str(), nullptr, 10);
    if (index < devices.size()) label = devices[index];
  } else {
    for (const std::string& device : devices) {
      if (device == wanted) label = device;
    }
  }
  // An empty label stands for "nothing matched", so a device that reports an empty name cannot be
  // chosen either.
  if (label.empty()) {
    *error = "no OpenCL device '" + wanted + "'; the devices are:" + DeviceList(devices) +
             "\nName one by its index or label, or leave --device out";
    return false;
  }
  core->SetCurrentDevice(label.c_str());
  return true;
}

} // namespace

// Measures how far the frame lies from the ellipse's centre in units of the radii. In a 100x100
// frame, a circle centred at (120, 50) has its nearest pixel at x = 99, 21 pixels away: radius 25
// gives 0.84 squared, about 0.71, and meets the frame, while radius 20 gives 1.05 squared and does
// not. Merely touching the edge does not count.
bool EllipseMeetsFrame(const float e[5], int width, int height) {
  // In pixels; a turned ellipse is taken as the circle of its larger radius.
  const double cx = e[0] * static_cast<double>(width), cy = e[1] * static_cast<double>(height);
  double rx = e[2] * static_cast<double>(width), ry = e[3] * static_cast<double>(height);
  if (e[4] != 0.0f) rx = ry = std::max(rx, ry);
  // Written as a negation so that a NaN radius is refused along with zero and negative ones; it
  // also keeps the divisions below from dividing by zero.
  if (!(rx > 0.0) || !(ry > 0.0)) return false;
  // The frame's point nearest the centre, in units of the radii.
  const double dx = (cx - std::clamp(cx, 0.0, width - 1.0)) / rx;
  const double dy = (cy - std::clamp(cy, 0.0, height - 1.0)) / ry;
  return dx * dx + dy * dy < 1.0;
}

// Judges whatever ellipse the core holds at the moment, without asking where it came from. Zero
// radii count as outside, so the question only makes sense once a lens has been given.
bool Dewarper::CheckGivenLens(int width, int height, std::string* error) {
  float e[5];
  core_->GetCalibrationEllipse(e);
  if (EllipseMeetsFrame(e, width, height)) return true;
  char text[200];
  // The ellipse is held as fractions, while users think in pixels: a centre x of 0.5 in a 1920
  // wide frame is shown as 960.
  std::snprintf(text, sizeof text, "centre (%.0f, %.0f), radius %.0f x %.0f pixels of the %dx%d frame",
                e[0] * width, e[1] * height, e[2] * width, e[3] * height, width, height);
  *error = std::string("the lens circle given lies entirely outside the frame (") + text +
           "): every view would be black\nGive the circle in pixels of the frame with --circle X,Y,R, or leave the "
           "calibration out to detect the lens";
  return false;
}

// The property is read through a structure that carries its own size and a result field. That
// field starts at 0 and only 1 counts as an answer; otherwise both outputs keep their old values.
bool Dewarper::LensStatus(int32_t* source, float* confidence) {
  OruLensStatus status{};
  status.header.size = sizeof status;
  const int32_t id = PropertyLensStatus;
  core_->GetProperty(&id, &status);
  if (status.header.result != 1) return false;
  *source = status.source;
  *confidence = status.confidence;
  return true;
}

// Takes the angles from the shared defaults and marks them as given. Here view counts from 0.
ViewAngles DefaultViewAngles(LayoutMode layout, MountMode mount, int view) {
  const host_defaults::ViewAngles shared = host_defaults::DefaultViewAngles(layout, mount, view);
  ViewAngles angles;
  angles.given = true;
  angles.pan = shared.pan;
  angles.tilt = shared.tilt;
  angles.zoom = shared.zoom;
  return angles;
}

// The position in the returned list is the index that --device accepts, so entries must not be
// skipped or sorted. A count of zero gives an empty list.
std::vector<std::string> ListDevices(IOruFishEyeCore* core) {
  std::vector<std::string> devices;
  int count = core->GetDeviceAmount();
  for (int i = 0; i < count; ++i) {
    char name[kTextBuffer] = {};
    core->GetDeviceName(static_cast<uint32_t>(i), name);
    name[kTextBuffer - 1] = '\0';
    devices.emplace_back(name);
  }
  return devices;
}

Dewarper::Dewarper(const LibraryHost& host) : host_(host) {}

Dewarper::~Dewarper() {
  // The core is still null when Start never ran or the host could not make one. The instance is
  // released before the core object that owns the call is deleted.
  if (core_ != nullptr) {
    core_->ReleaseInstance();
    host_.DeleteCore(core_);
  }
}

// Applies the options in a fixed order: layout and views, then calibration, then the lens model,
// then OpenCL. It stops at the first refusal; the core then stays with this object until the
// destructor.
bool Dewarper::Start(const ToolOptions& options, std::string* error) {
  core_ = host_.NewCore();
  if (core_ == nullptr || core_->CreateInstance() != 0) {
    *error = "the library could not create its engine (out of memory?)";
    return false;
  }
  // Layout and mount first: the view angles are clamped by both.
  core_->SetLayoutMode(static_cast<uint32_t>(options.layout));
  core_->SetMountMode(static_cast<uint32_t>(options.mount));
  // A projection or lens field of view of 0 means the user gave none, so the library keeps its own
  // setting.
  if (options.projection != 0) core_->SetProjectionType(options.projection);
  if (options.lensFov != 0 && core_->SetFisheyeFov(options.lensFov) != 1) {
    *error = "the library refused the lens field of view " + std::to_string(options.lensFov);
    return false;
  }
  core_->SetQualityLevel(static_cast<uint32_t>(options.quality));

  // The options count views from 0 and the library from 1, so a quad layout sets views 1 to 4 from
  // entries 0 to 3. Each view without angles of its own gets the default for its position.
  int views = options.layout == LayoutQuad ? 4 : 1;
  for (int v = 0; v < views; ++v) {
    ViewAngles angles = options.views[v].given ? options.views[v] : DefaultViewAngles(options.layout, options.mount, v);
    core_->SetViewAngles(angles.pan, angles.tilt, angles.zoom, v + 1);
  }

  // Only one calibration source is used: the text wins over the file, and the file over the
  // ellipse. With none of them, no ellipse is set here.
  if (!options.calibrationText.empty()) {
    if (access("OruFishEye.ini", F_OK) == 0) {
      std::fprintf(stderr, "oru-dewarp: warning: OruFishEye.ini in the current folder takes precedence over "
                           "--calibration; the text is ignored (use --calibration-file or --ellipse instead)\n");
    }
    core_->SetCalibrationString(options.calibrationText.c_str());
    float e[5];
    core_->GetCalibrationEllipse(e);
    // The text is judged by its effect: it must leave two positive radii in the core. With an
    // OruFishEye.ini present the text is not what counts, so it is not blamed for a missing
    // ellipse.
    if (access("OruFishEye.ini", F_OK) != 0 && !(e[2] > 0.0f && e[3] > 0.0f)) {
      *error = "the calibration text '" + options.calibrationText +
               "' holds no lens ellipse (EllipseCenterX, EllipseCenterY, EllipseHorizontalRadius, "
               "EllipseVerticalRadius)\nAdd them (key=value;), or give --circle X,Y,R, or leave --calibration out "
               "to detect the lens";
      return false;
    }
  } else if (!options.calibrationFile.empty()) {
    // Checked before the library loads the file, so that a missing or unreadable file is reported
    // with the system's reason, and a failed load can be reported as missing entries.
    if (access(options.calibrationFile.c_str(), R_OK) != 0) {
      *error = "cannot open the calibration file '" + options.calibrationFile + "': " + std::strerror(errno) +
               "\nGive a file written by --save-calibration";
      return false;
    }
    if (core_->LoadCalibrationFile(options.calibrationFile.c_str()) != 1) {
      *error = "the calibration file '" + options.calibrationFile +
               "' lacks EllipseCenterX, EllipseCenterY, EllipseHorizontalRadius or EllipseVerticalRadius "
               "(entries key=value;)\nWrite one with --save-calibration";
      return false;
    }
  } else if (options.ellipseGiven) {
    SetEllipse(options.ellipse);
  }
  // After the calibration, whose LensModel entry it overrides.
  if (!options.lensText.empty()) {
    // A copy, because the options are const and the call takes a pointer to a changeable model.
    OruLensModel lens = options.lens;
    const int32_t result = host_lens::ApplyLensModel(core_, &lens);
    if (result != 1) {
      *error = host_lens::LensModelRefusal(result, options.lensText);
      return false;
    }
  }

  // A device named together with OpenCL switched off is a contradiction, so it is refused instead
  // of being silently dropped.
  if (options.openCL == OpenCLChoice::Off) {
    if (!options.device.empty()) {
      *error = "--device needs OpenCL: leave out --opencl off";
      return false;
    }
    core_->RequestOpenCL(false);
  } else {
    core_->RequestOpenCL(true);
    if (!options.device.empty() && !SelectDevice(core_, options.device, error)) return false;
  }
  return true;
}

void Dewarper::SetEllipse(const float e[5]) { core_->SetCalibrationEllipse(e[0], e[1], e[2], e[3], e[4]); }

// The descriptor only points into the source picture, so the source must stay unchanged until the
// call returns.
bool Dewarper::Process(Picture& source, int outWidth, int outHeight, Picture* out, std::string* error) {
  FrameDesc desc = {source.width, source.height, source.format, source.luma(), source.chroma()};
  return Process(desc, source.fullRange, outWidth, outHeight, out, error);
}

bool Dewarper::Process(SourceFrame& source, int outWidth, int outHeight, Picture* out, std::string* error) {
  // Both conditions are needed: the frame must still hold its decoded planes, and this library
  // must not have ignored the property before.
  if (source.Holding() && planesKnown_) {
    // The decoded frame as it is, whatever its linesizes, into the tight
    // picture the writer reads: no copy on either side.
    const ColorFormat format = source.picture.format;
    // Allocates only when the size or format changes, so a result picture that is used again keeps
    // its buffer.
    if (out->width != outWidth || out->height != outHeight || out->format != format) {
      out->Allocate(outWidth, outHeight, format);
    }
    out->fullRange = source.picture.fullRange;
    OruPlanesFrame frame{};
    frame.header.size = sizeof frame;
    frame.source = source.HeldPlanes();
    uint8_t* planes[4] = {};
    int strides[4] = {};
    out->Planes(planes, strides);
    frame.destination = OruPlanes{outWidth, outHeight, format, 0, {planes[0], planes[1], planes[2]},
                                  {strides[0], strides[1], strides[2]}};
    const int32_t id = PropertyProcessPlanes;
    core_->SetProperty(&id, &frame);
    // Result 1 is success. 0 means the property was left unanswered, and the same frame then goes
    // on to the packed path below, so it is not lost. Any other value is a real refusal and ends
    // with a message.
    if (frame.header.result == 1) return true;
    if (frame.header.result != 0) {
      *error = "the library refused the frame (PropertyProcessPlanes gave " + std::to_string(frame.header.result) + ")";
      return false;
    }
    planesKnown_ = false; // an older library: packed frames from now on
  }
  return Process(source.Describe(), source.picture.fullRange, outWidth, outHeight, out, error);
}

// The common end of both public overloads. The output takes the source's pixel format, so no
// format is converted here.
bool Dewarper::Process(const FrameDesc& source, bool fullRange, int outWidth, int outHeight, Picture* out,
                       std::string* error) {
  const ColorFormat format = static_cast<ColorFormat>(source.format);
  if (out->width != outWidth || out->height != outHeight || out->format != format) {
    out->Allocate(outWidth, outHeight, format);
  }
  // Set for every frame, since a reused picture may still carry the range of an earlier one.
  out->fullRange = fullRange;
  FrameDesc desc = source;
  // Success is 0 here, unlike the property calls and several setters above, where it is 1.
  int32_t result = core_->ProcessFrame(&desc, static_cast<uint32_t>(outWidth), static_cast<uint32_t>(outHeight),
                                       format, out->data.data(), 0);
  if (result != 0) {
    *error = "the library refused the frame (ProcessFrame returned " + std::to_string(result) + ")";
    return false;
  }
  return true;
}

bool Dewarper::OpenCLInUse() { return core_->IsOpenCLRequested(); }

std::string Dewarper::CurrentDevice() {
  char name[kTextBuffer] = {};
  core_->GetCurrentDevice(name);
  name[kTextBuffer - 1] = '\0';
  return name;
}

std::string Dewarper::CalibrationText() {
  char text[kTextBuffer] = {};
  core_->GetCalibrationString(text);
  text[kTextBuffer - 1] = '\0';
  return text;
}

// The library writes to the temporary path, and only Commit puts the result under the requested
// name, so a failed save does not leave a partial file there.
bool Dewarper::SaveCalibration(const std::string& fileName, std::string* error) {
  OutputFile file(fileName);
  if (!file.Prepare(error)) return false;
  core_->SaveCalibrationFile(file.temporaryPath().c_str(), true);
  // No result is taken from the save call, so the existence of the temporary file is the sign that
  // it worked.
  if (access(file.temporaryPath().c_str(), F_OK) != 0) {
    *error = "cannot write the calibration file '" + fileName + "': check that its folder exists and is writable";
    return false;
  }
  return file.Commit(error);
}
