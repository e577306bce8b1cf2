/*
 * Stands between the host and the engine: calls refuse arguments they cannot use, take the core
 * lock or only set the log channel, and then hand over to the engine if one exists. CreateInstance
 * has to succeed before a frame is accepted. Both ways in for a frame, ProcessFrame and
 * ProcessPlanes, end in RunFrame, which looks for the lens while none is set, does the one-time
 * set-up and lets the engine draw. The openCLRequested flag links host and frames: RequestOpenCL
 * stores it, and a frame passes its address to the engine, which may change it.
 */
#include "core/oru_fisheye_core.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "lens/ellipse_detection.h"
#include "core/process_state.h"
#include "formats/frame_planes.h"
#include "formats/image_format.h"
#include "engine/fish_eye_instance.h"
#include "remap/view_placement.h"
#include "gpu/opencl_probe.h"

namespace {

// Goes to the engine as the last argument of MoveView; the host's call has no parameter for it.
constexpr int32_t kMoveViewStep = 5;
// Ids from this one up go to the extension handlers, ahead of the engine check, so they are
// reached even when no engine exists.
constexpr int32_t kFirstExtensionProperty = PropertyLibraryVersion;

} // namespace

// The null test on src comes first because the later lines read through it. The destination sizes
// are unsigned and are held to INT32_MAX before FrameFits sees them; ProcessPlanes does not come
// through here and makes its own checks.
bool IsValidFrameRequest(const FrameDesc* src, uint32_t dstWidth, uint32_t dstHeight, int32_t dstFormat,
                         const uint8_t* dstBuffer) {
  if (src == nullptr || src->plane0 == nullptr || dstBuffer == nullptr) return false;
  if (src->width <= 0 || src->height <= 0) return false;
  if (dstWidth == 0 || dstHeight == 0 || dstWidth > INT32_MAX || dstHeight > INT32_MAX) return false;
  return FrameFits(src->width, src->height, src->format, INT32_MAX) &&
         FrameFits(dstWidth, dstHeight, dstFormat, INT32_MAX) && FormatsCompatible(src->format, dstFormat);
}

// The log scope is a member, so it is set up before the lock is entered, and it ends after the
// destructor body has left the lock. Lines written while waiting or leaving therefore still belong
// to this core's channel.
OruFishEyeCore::Guard::Guard(OruFishEyeCore* core) : core_(core), scope_(&core->logChannel) { core_->lock.Enter(); }

OruFishEyeCore::Guard::~Guard() { core_->lock.Leave(); }

OruFishEyeCore::OruFishEyeCore() = default;

OruFishEyeCore::~OruFishEyeCore() {
  // The guard is a local, so it lets go of the lock at the end of this body, before the lock
  // member itself is destroyed. A frame still running on another thread is waited for before the
  // engine is deleted.
  Guard guard(this);
  delete instance;
  instance = nullptr;
}

int32_t OruFishEyeCore::CreateInstance() {
  Guard guard(this);
  // A second create without a release in between is refused and leaves the existing engine as it
  // is.
  if (instance != nullptr) return -1;
  // The nothrow form turns a failed allocation of the engine into a null pointer, and so into the
  // -1 below, instead of an exception crossing the host's interface.
  instance = new (std::nothrow) FishEyeInstance();
  return instance != nullptr ? 0 : -1;
}

int32_t OruFishEyeCore::ReleaseInstance() {
  Guard guard(this);
  if (instance == nullptr) return -1;
  delete instance;
  instance = nullptr;
  return 0;
}

int32_t OruFishEyeCore::ProcessFrame(const FrameDesc* src, uint32_t dstWidth, uint32_t dstHeight,
                                     ColorFormat dstFormat, uint8_t* dstBuffer, uint32_t /*reserved*/) {
  Guard guard(this);
  if (instance == nullptr) return -1;
  if (!IsValidFrameRequest(src, dstWidth, dstHeight, dstFormat, dstBuffer)) return -1;
  // The result is dropped on purpose of the signature: RunFrame only tells whether a direct
  // placement was written, and none is passed here. A frame that passed the checks reports 0.
  RunFrame(ContiguousPlanes(src->width, src->height, src->format, src->plane0, src->plane1), dstWidth, dstHeight,
           dstFormat, dstBuffer);
  return 0;
}

bool OruFishEyeCore::ProcessPlanes(const OruPlanesFrame& frame) {
  Guard guard(this);
  const OruPlanes& destination = frame.destination;
  // A copy, because the chroma pointers and strides may be redirected to the scratch buffer below;
  // the host's record stays unchanged.
  OruPlanes source = frame.source;
  if (instance == nullptr || !PlanesUsable(source) || !PlanesUsable(destination) ||
      !FormatsCompatible(source.format, destination.format)) {
    return false;
  }
  // Writing one plane over another, or over the source being read, would
  // give a picture that depends on the order of the writes.
  if (PlanesOverlapEachOther(destination) || PlanesOverlap(source, destination)) return false;

  // U and V strides of 320 and 384 need repacking, while 352 and 352 are read in place, padding
  // included. Formats other than YUV420 skip this step.
  const bool chromaApart = source.format == ColorFormatYUV420 && source.stride[1] != source.stride[2];
  const bool inPlace = PlanesContiguous(destination);
  const int64_t chromaPlane = ChromaSamples(source.width, source.height);
  // The scratch buffer holds the repacked U and V planes first and the packed destination frame
  // after them, so sourceBytes is also the offset of that frame. Either part may be empty; with
  // both empty nothing is allocated.
  const int64_t sourceBytes = chromaApart ? 2 * chromaPlane : 0;
  const PixelLayout out = PixelLayoutOf(destination.format);
  const int64_t destinationBytes =
      inPlace ? 0
              : ImageBytes(out.formatClass, BytesPerPixel(out.formatClass, out.bitsPerPixel), destination.width,
                           destination.height);
  try {
    // The buffer only grows, so a run of equal frames allocates once. Growing may move it, which
    // is why pointers into it are taken only after this point.
    if (planesScratch.size() < static_cast<size_t>(sourceBytes + destinationBytes)) {
      planesScratch.resize(static_cast<size_t>(sourceBytes + destinationBytes));
    }
  } catch (const std::bad_alloc&) {
    // Nothing has been written to the destination yet, so running out of memory counts as a
    // refused frame.
    return false;
  }
  if (chromaApart) {
    // The remap tables hold one chroma offset for U and V alike.
    const OruPlanes packedChroma = ContiguousPlanes(source.width, source.height, source.format, source.data[0],
                                                    planesScratch.data());
    CopyPlanes(source, packedChroma, 1);
    // Starts at 1 so that luma keeps the host's pointer and stride; only U and V now point into
    // the scratch buffer.
    for (int p = 1; p < 3; ++p) {
      source.data[p] = packedChroma.data[p];
      source.stride[p] = packedChroma.stride[p];
    }
  }
  // A packed destination is drawn straight into the host's memory, any other into the scratch
  // buffer behind the repacked chroma.
  uint8_t* const target = inPlace ? destination.data[0] : planesScratch.data() + sourceBytes;
  // A frame of one view on the processor writes the host's rows itself;
  // any other goes through the packed frame and is copied out.
  ViewPlacement direct;
  // ViewPlacement has a single chroma stride for U and V, so a YUV420 destination with two
  // different ones cannot be described by it and takes the copy instead.
  const bool placeable =
      !inPlace && (destination.format != ColorFormatYUV420 || destination.stride[1] == destination.stride[2]);
  if (placeable) {
    direct.luma = destination.data[0];
    direct.lumaStride = destination.stride[0];
    direct.chromaU = destination.data[1];
    // NV12 interleaves its chroma: sample k of U lies at byte 2k of the row and V at 2k + 1, hence
    // the start one byte later and the step of 2. With separate planes both steps are 1.
    direct.chromaV = destination.format == ColorFormatNV12 ? destination.data[1] + 1 : destination.data[2];
    direct.chromaStride = destination.stride[1];
    direct.chromaStep = destination.format == ColorFormatNV12 ? 2 : 1;
  }
  // The placement is only an offer. The engine may decline it and draw into target, so both are
  // passed and the result decides whether the copy below is needed.
  const bool wroteDirect =
      RunFrame(source, static_cast<uint32_t>(destination.width), static_cast<uint32_t>(destination.height),
               static_cast<ColorFormat>(destination.format), target, placeable ? &direct : nullptr);
  if (!inPlace && !wroteDirect) {
    CopyPlanes(ContiguousPlanes(destination.width, destination.height, destination.format, target, nullptr),
               destination);
  }
  return true;
}

// Runs under the caller's lock and expects an engine and a checked frame; it tests neither again.
// Detection comes before the set-up and the drawing, so an ellipse found in this frame is already
// known to both.
bool OruFishEyeCore::RunFrame(const OruPlanes& src, uint32_t dstWidth, uint32_t dstHeight, ColorFormat dstFormat,
                              uint8_t* dstBuffer, const ViewPlacement* direct) {
  if (!instance->Settings().EllipseSet()) {
    // The detection reads plane 0 with packed rows: a frame with other
    // strides has its rows gathered for it, while no lens is known.
    const int64_t rowBytes = PlaneRowBytes(src.format, src.width, 0);
    FrameDesc desc{src.width, src.height, src.format, src.data[0], src.data[1]};
    std::vector<uint8_t> gathered;
    // With rowBytes 640 and a stride of 704, row 2 is copied from byte 1408 of the source to byte
    // 1280 of the gathered rows. Rows that are already packed are read where they lie.
    if (src.stride[0] != rowBytes) {
      try {
        gathered.resize(static_cast<size_t>(rowBytes) * static_cast<size_t>(src.height));
      } catch (const std::bad_alloc&) {
        // Failing to gather the rows costs only the detection; the frame itself is still drawn,
        // and the next one tries again if no ellipse is set by then.
        desc.plane0 = nullptr; // no samples: nothing detected in this frame
      }
      if (desc.plane0 != nullptr) {
        for (int64_t y = 0; y < src.height; ++y) {
          std::memcpy(gathered.data() + y * rowBytes, src.data[0] + y * src.stride[0], static_cast<size_t>(rowBytes));
        }
        desc.plane0 = gathered.data();
        // Only plane 0 was gathered, so the chroma pointer is cleared rather than left pointing at
        // rows with another layout.
        desc.plane1 = nullptr;
      }
    }
    if (desc.plane0 != nullptr) instance->AutoDetectEllipse(&desc);
  }
  // The set-up waits for the first frame that passes the checks; refused frames return earlier and
  // leave firstFrame set.
  if (firstFrame) {
    instance->ConfigureFirstFrame(&openCLRequested);
    firstFrame = false;
  }
  return instance->ProcessFrame(src, dstWidth, dstHeight, dstFormat, dstBuffer, &openCLRequested, direct);
}

// The lock covers fetching the pointer, not what the host later does with the record. Without an
// engine the result is still not null: it is the default record that all cores share.
OruFEOption* OruFishEyeCore::GetViewOptions() {
  Guard guard(this);
  if (instance == nullptr) return DefaultViewOptions();
  return instance->GetViewOptions();
}

// The lock is taken inside the cases that need it, not for the whole call. Ids below the extension
// range that match no case are ignored silently.
void OruFishEyeCore::SetProperty(const int32_t* id, void* value) {
  LogScope scope(&logChannel);
  if (id == nullptr || value == nullptr) return;
  if (*id >= kFirstExtensionProperty) {
    SetExtensionProperty(*id, value);
    return;
  }
  if (instance == nullptr) return;
  switch (*id) {
    case PropertyQualityLevel:
      instance->SetQualityLevel(*static_cast<const int32_t*>(value));
      break;
    case PropertyOpenCLEnabled: {
      // Switching the GPU path tears down or sets up everything a frame on
      // another thread may be using: it waits for that frame.
      Guard guard(this);
      // Asked again under the lock, since ReleaseInstance on another thread may have deleted the
      // engine while this call was waiting.
      if (instance == nullptr) break;
      instance->SwitchOpenCL(static_cast<bool*>(value));
      break;
    }
    case PropertyDeviceName: {
      // The device a frame on another thread sets up: locked, as slot 12.
      Guard guard(this);
      if (instance != nullptr) instance->SetCurrentDevice(static_cast<const char*>(value));
      break;
    }
    case PropertyCalibrationEllipse: {
      // The value is an array of five floats: centre x, centre y, horizontal radius, vertical
      // radius, angle. Reading the property fills the same order.
      const float* e = static_cast<const float*>(value);
      instance->SetCalibrationEllipse(e[0], e[1], e[2], e[3], e[4]);
      break;
    }
    default:
      break;
  }
}

void OruFishEyeCore::GetProperty(const int32_t* id, void* value) {
  LogScope scope(&logChannel);
  if (id == nullptr || value == nullptr) return;
  if (*id >= kFirstExtensionProperty) {
    GetExtensionProperty(*id, value);
    return;
  }
  if (instance == nullptr) return;
  switch (*id) {
    case PropertyQualityLevel:
      *static_cast<int32_t*>(value) = instance->GetQualityLevel();
      break;
    case PropertyOpenCLEnabled: {
      // A frame switches the GPU path off on a device failure.
      Guard guard(this);
      if (instance != nullptr) *static_cast<bool*>(value) = instance->GetOpenCLEnabled();
      break;
    }
    // The device properties read the OpenCL state a frame on another thread
    // sets up or tears down: locked, as slots 10 to 13.
    case PropertyDeviceAmount: {
      Guard guard(this);
      if (instance != nullptr) *static_cast<int32_t*>(value) = instance->GetDeviceAmount();
      break;
    }
    case PropertyDeviceName: {
      Guard guard(this);
      // The record works both ways: the host fills in the index and the buffer, and the name is
      // written through the buffer.
      DeviceNameRequest* request = static_cast<DeviceNameRequest*>(value);
      if (instance != nullptr && request->buffer != nullptr) instance->GetDeviceName(request->index, request->buffer);
      break;
    }
    case PropertyCurrentDevice: {
      Guard guard(this);
      if (instance != nullptr) instance->GetCurrentDevice(static_cast<char*>(value));
      break;
    }
    case PropertyCalibrationEllipse:
      instance->GetCalibrationEllipse(static_cast<float*>(value));
      break;
    default:
      break;
  }
}

void OruFishEyeCore::SetQualityLevel(uint32_t level) {
  Guard guard(this);
  // Levels 0 to 5 pass. A negative number from the host arrives as a huge unsigned one and is
  // ignored by the same test.
  if (instance == nullptr || level >= 6) return;
  instance->SetQualityLevel(static_cast<int32_t>(level));
}

int32_t OruFishEyeCore::GetQualityLevel() {
  Guard guard(this);
  // Without an engine the answer is 0, which is also a valid level, so it does not tell whether an
  // engine exists.
  return instance != nullptr ? instance->GetQualityLevel() : 0;
}

void OruFishEyeCore::RequestOpenCL(bool enable) {
  Guard guard(this);
  // Once the process-wide probe has failed, asking for OpenCL stores false whatever the host
  // wants. No engine is needed, so the wish can be stated before CreateInstance.
  openCLRequested = g_openCLProbeResult.load() == kProbeFailed ? false : enable;
}

bool OruFishEyeCore::IsOpenCLRequested() {
  // A frame writes the flag (the probe's and the set-up's verdicts).
  Guard guard(this);
  return openCLRequested;
}

int32_t OruFishEyeCore::GetDeviceAmount() {
  Guard guard(this);
  // Reports no devices while OpenCL is not requested, whereas PropertyDeviceAmount asks the engine
  // regardless of the flag.
  if (!openCLRequested || instance == nullptr) return 0;
  return instance->GetDeviceAmount();
}

void OruFishEyeCore::GetDeviceName(uint32_t index, char* buffer) {
  Guard guard(this);
  // On refusal the buffer is left untouched, so the host cannot count on an empty string.
  if (!openCLRequested || buffer == nullptr || instance == nullptr) return;
  instance->GetDeviceName(static_cast<int32_t>(index), buffer);
}

void OruFishEyeCore::SetCurrentDevice(const char* name) {
  Guard guard(this);
  if (!openCLRequested || name == nullptr || instance == nullptr) return;
  instance->SetCurrentDevice(name);
}

void OruFishEyeCore::GetCurrentDevice(char* buffer) {
  Guard guard(this);
  if (!openCLRequested || buffer == nullptr || instance == nullptr) return;
  instance->GetCurrentDevice(buffer);
}

void OruFishEyeCore::GetCalibrationEllipse(float* out) {
  LogScope scope(&logChannel);
  if (out == nullptr || instance == nullptr) return;
  instance->GetCalibrationEllipse(out);
}

// Uses neither the engine nor any state of the core, so it needs no lock and works before
// CreateInstance. The leading :: picks the free function; without it the member would call itself
// without end.
void OruFishEyeCore::DetectEllipse(const FrameDesc* frame, CalibrationEllipse* out) {
  if (out == nullptr || frame == nullptr) return;
  ::DetectEllipse(frame, out);
}

void OruFishEyeCore::SetCalibrationEllipse(float centerX, float centerY, float radiusX, float radiusY,
                                           float angle) {
  LogScope scope(&logChannel);
  if (instance == nullptr) return;
  instance->SetCalibrationEllipse(centerX, centerY, radiusX, radiusY, angle);
}

void OruFishEyeCore::GetNavigationLimits(uint32_t* tilt, uint32_t* wallPan, uint32_t* zoom) {
  LogScope scope(&logChannel);
  // All three pointers are required: if one is null, none of the values is written.
  if (tilt == nullptr || wallPan == nullptr || zoom == nullptr || instance == nullptr) return;
  instance->GetNavigationLimits(tilt, wallPan, zoom);
}

void OruFishEyeCore::SetNavigationLimits(uint32_t tilt, uint32_t wallPan, uint32_t zoom) {
  LogScope scope(&logChannel);
  if (instance == nullptr) return;
  instance->SetNavigationLimits(tilt, wallPan, zoom);
}

uint32_t OruFishEyeCore::SetFisheyeFov(int32_t degrees) {
  LogScope scope(&logChannel);
  return instance != nullptr ? instance->SetFisheyeFov(degrees) : 0;
}

int32_t OruFishEyeCore::GetFisheyeFov() { return instance != nullptr ? instance->GetFisheyeFov() : 0; }

void OruFishEyeCore::SetProjectionType(int32_t type) {
  LogScope scope(&logChannel);
  if (instance != nullptr) instance->SetProjectionType(type);
}

int32_t OruFishEyeCore::GetProjectionType() { return instance != nullptr ? instance->GetProjectionType() : 0; }

uint32_t OruFishEyeCore::ViewToFisheye(int32_t x, int32_t y, int32_t* fisheyeX, int32_t* fisheyeY,
                                       int32_t view) {
  Guard guard(this);
  // A result of 0 here leaves both output coordinates unwritten.
  if (fisheyeX == nullptr || fisheyeY == nullptr || instance == nullptr) return 0;
  return instance->ViewToFisheye(x, y, fisheyeX, fisheyeY, view);
}

int32_t OruFishEyeCore::ViewToFisheyeWithOptions(const OruFEOption* options, int32_t view, int32_t x, int32_t y,
                                                 int32_t* fisheyeX, int32_t* fisheyeY) {
  Guard guard(this);
  if (fisheyeX == nullptr || fisheyeY == nullptr || options == nullptr || instance == nullptr) return 0;
  // The lock does not hold back a host thread writing its own record, so the conversion works on
  // one snapshot. It also keeps the host's const record out of the engine's reach.
  OruFEOption copy = *options; // the host's record may change while we convert
  return instance->ViewToFisheyeWithOptions(&copy, view, x, y, fisheyeX, fisheyeY);
}

int32_t OruFishEyeCore::LookAtFisheyePoint(int32_t x, int32_t y, int32_t view) {
  Guard guard(this);
  return instance != nullptr ? instance->LookAtFisheyePoint(x, y, view) : 0;
}

void OruFishEyeCore::SaveCalibrationFile(const char* fileName, bool withEllipse) {
  // The engine writes the ellipse from the pixel values and frame size of view 0, which belong to
  // the frame state, so frames wait until the file is done. A centre at 960 of 1920 pixels is
  // saved as 0.5.
  Guard guard(this);
  if (fileName == nullptr || fileName[0] == '\0' || instance == nullptr) return;
  instance->SaveCalibrationFile(fileName, withEllipse);
}

int32_t OruFishEyeCore::LoadCalibrationFile(const char* fileName) {
  LogScope scope(&logChannel);
  if (fileName == nullptr || fileName[0] == '\0' || instance == nullptr) return 0;
  // The engine returns 0 when the file cannot be read or lacks one of the first four ellipse keys;
  // the rotation may be missing.
  return instance->LoadCalibrationFile(fileName);
}

void OruFishEyeCore::SetCalibrationString(const char* text) {
  LogScope scope(&logChannel);
  if (text == nullptr || text[0] == '\0' || instance == nullptr) return;
  // The engine ignores the text once its configuration file has been loaded, and the host gets no
  // sign of that.
  instance->SetCalibrationString(text);
}

// The kernel operations replace or release the kernels a frame runs: they
// wait for a frame on another thread.
int32_t OruFishEyeCore::CreateKernelFunctions(_cl_context* context, _cl_device_id* device) {
  Guard guard(this);
  if (context == nullptr || device == nullptr || instance == nullptr) return 0;
  return instance->CreateKernelFunctions(context, device) ? 1 : 0;
}

uint32_t OruFishEyeCore::ReleaseKernelFunctions() {
  Guard guard(this);
  return instance != nullptr ? instance->ReleaseKernelFunctions() : 0;
}

int32_t OruFishEyeCore::SetViewAngles(float pan, float tilt, float zoom, int32_t view) {
  Guard guard(this);
  return instance != nullptr ? instance->SetViewAngles(pan, tilt, zoom, view) : 0;
}

int32_t OruFishEyeCore::MoveView(float pan, float tilt, float zoom, int32_t view) {
  Guard guard(this);
  return instance != nullptr ? instance->MoveView(pan, tilt, zoom, view, kMoveViewStep) : 0;
}

uint32_t OruFishEyeCore::SetLayoutMode(uint32_t mode) {
  Guard guard(this);
  return instance != nullptr ? instance->SetLayoutMode(mode) : 0;
}

uint32_t OruFishEyeCore::SetMountMode(uint32_t mode) {
  Guard guard(this);
  return instance != nullptr ? instance->SetMountMode(mode) : 0;
}

int32_t OruFishEyeCore::DragView(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t view) {
  Guard guard(this);
  return instance != nullptr ? instance->DragView(x0, y0, x1, y1, view) : 0;
}

void OruFishEyeCore::GetCalibrationString(char* buffer) {
  LogScope scope(&logChannel);
  // The buffer must have room for kCalibrationStringSize bytes: the engine clears that many before
  // it writes, however short the text. At most one byte less is copied, so the result ends in a
  // NUL.
  if (buffer == nullptr || instance == nullptr) return;
  instance->GetCalibrationString(buffer);
}

void OruFishEyeCore::SetViewOptions(const OruFEOption* options) {
  Guard guard(this);
  if (instance == nullptr || options == nullptr) return;
  instance->SetViewOptions(options);
}

int32_t OruFishEyeCore::GetViewAngles(float* pan, float* tilt, float* zoom, int32_t view) {
  Guard guard(this);
  // The three outputs are required together; with one missing the call returns 0 and writes none.
  if (instance == nullptr || pan == nullptr || tilt == nullptr || zoom == nullptr) return 0;
  return instance->GetViewAngles(pan, tilt, zoom, view);
}
