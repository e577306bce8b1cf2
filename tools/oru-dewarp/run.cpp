#include "run.h"

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <memory>

#include "dewarper.h"
#include "frame_writer.h"
#include "pixel_converter.h"
#include "progress.h"
#include "sample_scene.h"
#include "video_input.h"

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void OnSignal(int) { g_interrupted = 1; }

// Output size when none is given: 16:9 at the input's height, at most 1080
// rows, both a multiple of 4 so that quad views and chroma stay whole.
void DefaultOutputSize(int srcWidth, int srcHeight, int* width, int* height) {
  (void)srcWidth;
  int h = srcHeight < 1080 ? srcHeight : 1080;
  h = h / 4 * 4;
  if (h < 4) h = 4;
  int w = (h * 16 / 9) / 4 * 4;
  *width = w;
  *height = h;
}

// The frames the user asked for: the source, or the built-in sample.
class FrameSource {
public:
  virtual ~FrameSource() = default;
  virtual int Read(Picture* out, std::string* error) = 0;
};

class FileSource : public FrameSource {
public:
  VideoInput input;
  int Read(Picture* out, std::string* error) override { return input.Read(out, error); }
};

class SampleSource : public FrameSource {
public:
  Picture picture;
  int Read(Picture* out, std::string*) override {
    *out = picture;
    return 1;
  }
};

} // namespace

bool Interrupted() { return g_interrupted != 0; }

void InstallSignalHandlers() {
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGPIPE, SIG_IGN); // a closed pipe shows up as a write error
}

void ReportError(const std::string& message) { std::fprintf(stderr, "oru-dewarp: error: %s\n", message.c_str()); }

int RunDewarp(const ToolOptions& options, const LibraryHost& host) {
  std::string error;
  std::unique_ptr<FrameSource> source;
  int srcWidth = 0, srcHeight = 0;
  int rateNum = 25, rateDen = 1;
  int64_t available = -1;
  std::string inputName = options.sampleInput ? std::string("the built-in sample") : options.input;
  std::string inputDescription;
  SampleLens lens;
  lens.mount = options.mount;
  if (options.sampleInput) {
    auto sample = std::make_unique<SampleSource>();
    std::vector<uint8_t> rgb = RenderSampleRgb(lens);
    ColorFormat format = options.pixels == PixelChoice::NV12 ? ColorFormatNV12 : ColorFormatYUV420;
    if (!RgbToPicture(rgb.data(), lens.size, lens.size, format, &sample->picture, &error)) {
      ReportError(error);
      return kExitFailure;
    }
    srcWidth = srcHeight = lens.size;
    available = options.startFrame + (options.frameCount > 0 ? options.frameCount : 1);
    inputDescription = std::string("synthetic fisheye, ") + MountName(options.mount) + " lens";
    source = std::move(sample);
  } else {
    auto file = std::make_unique<FileSource>();
    if (!file->input.Open(options.input, options.pixels, &error)) {
      ReportError(error);
      return kExitFailure;
    }
    srcWidth = file->input.width();
    srcHeight = file->input.height();
    rateNum = file->input.frameRateNum();
    rateDen = file->input.frameRateDen();
    available = file->input.expectedFrames();
    inputDescription = file->input.description();
    source = std::move(file);
  }

  OutputKind kind = KindOfOutput(options.output);
  OutputSettings settings;
  settings.name = options.output;
  settings.codec = options.codec;
  settings.crf = options.crf;
  settings.rateNum = rateNum;
  settings.rateDen = rateDen;
  settings.overwrite = options.overwrite;
  if (!CheckOutput(settings, kind, &error)) {
    ReportError(error);
    return kExitFailure;
  }
  int64_t wanted = options.frameCount;
  if (kind == OutputKind::Png) wanted = 1;
  if (options.sampleInput && wanted < 0) wanted = 1;
  int64_t total = available >= 0 ? available - options.startFrame : -1;
  if (wanted >= 0 && (total < 0 || wanted < total)) total = wanted;

  int outWidth = options.outWidth, outHeight = options.outHeight;
  if (outWidth == 0) DefaultOutputSize(srcWidth, srcHeight, &outWidth, &outHeight);

  // The lens circle in pixels becomes the ellipse the interface takes, in
  // fractions of the frame size.
  ToolOptions engineOptions = options;
  if (options.circleGiven) {
    const float w = static_cast<float>(srcWidth), h = static_cast<float>(srcHeight);
    const float ellipse[5] = {options.circle[0] / w, options.circle[1] / h, options.circle[2] / w,
                              options.circle[2] / h, 0.0f};
    std::copy(ellipse, ellipse + 5, engineOptions.ellipse);
    engineOptions.ellipseGiven = true;
  }
  Dewarper dewarper(host);
  if (!dewarper.Start(engineOptions, &error)) {
    ReportError(error);
    return kExitFailure;
  }
  if (options.sampleInput && options.calibrationText.empty() && options.calibrationFile.empty() &&
      !engineOptions.ellipseGiven) {
    float ellipse[5];
    SampleEllipse(lens, ellipse);
    dewarper.SetEllipse(ellipse);
  }

  if (!options.quiet) {
    std::fprintf(stderr, "oru-dewarp: %s (%s) -> %s %dx%d, layout %s, mount %s, projection %s, quality %d\n",
                 inputName.c_str(), inputDescription.c_str(), options.output.c_str(), outWidth, outHeight,
                 LayoutName(options.layout), MountName(options.mount), ProjectionName(options.projection),
                 options.quality);
  }

  std::unique_ptr<FrameWriter> writer = MakeFrameWriter(kind);

  Progress progress(total, options.progress && !options.quiet);
  FrameTimes times;
  Picture frame, result;
  int64_t index = 0;
  auto wallStart = std::chrono::steady_clock::now();
  while (wanted < 0 || times.frames < wanted) {
    if (Interrupted()) {
      progress.Clear();
      ReportError("interrupted; the partial output was removed");
      return kExitFailure;
    }
    int got = source->Read(&frame, &error);
    if (got < 0) {
      progress.Clear();
      ReportError(error);
      return kExitFailure;
    }
    if (got == 0) break;
    if (index++ < options.startFrame) continue;
    if (frame.width != srcWidth || frame.height != srcHeight) {
      srcWidth = frame.width;
      srcHeight = frame.height;
    }
    auto before = std::chrono::steady_clock::now();
    if (!dewarper.Process(frame, outWidth, outHeight, &result, &error)) {
      progress.Clear();
      ReportError(error);
      return kExitFailure;
    }
    times.Add(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count());
    if (times.frames == 1) {
      if (!writer->Open(settings, result, &error)) {
        ReportError(error);
        return kExitFailure;
      }
      if (!options.saveCalibration.empty() && !dewarper.SaveCalibration(options.saveCalibration, &error)) {
        ReportError(error);
        return kExitFailure;
      }
      if (options.printCalibration) std::fprintf(stderr, "oru-dewarp: calibration: %s\n", dewarper.CalibrationText().c_str());
      if (!options.quiet) {
        if (dewarper.OpenCLInUse()) {
          std::string device = dewarper.CurrentDevice();
          std::fprintf(stderr, "oru-dewarp: OpenCL in use%s%s\n", device.empty() ? "" : " on ", device.c_str());
        } else if (options.openCL == OpenCLChoice::On) {
          std::fprintf(stderr, "oru-dewarp: warning: OpenCL was asked for but is not usable here; the processor dewarps\n");
        }
      }
    }
    if (!writer->Write(result, &error)) {
      progress.Clear();
      ReportError(error);
      return kExitFailure;
    }
    progress.Update(times.frames);
  }
  progress.Clear();
  if (times.frames == 0) {
    ReportError(index == 0 ? "'" + inputName + "' holds no frames" :
                "'" + inputName + "' has only " + std::to_string(index) + " frames; lower --start");
    return kExitFailure;
  }
  if (!writer->Finish(&error)) {
    ReportError(error);
    return kExitFailure;
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  if (!options.quiet) {
    std::string what = options.output + " (" + writer->Describe() + ", " + std::to_string(outWidth) + "x" +
                       std::to_string(outHeight) + ")";
    std::fprintf(stderr, "%s\n", SummaryLine(times, wall, what).c_str());
  }
  return kExitOk;
}

int RunListDevices(const ToolOptions&, const LibraryHost& host) {
  IOruFishEyeCore* core = host.NewCore();
  if (core == nullptr || core->CreateInstance() != 0) {
    ReportError("the library could not create its engine");
    if (core != nullptr) host.DeleteCore(core);
    return kExitFailure;
  }
  core->RequestOpenCL(true);
  std::vector<std::string> devices = ListDevices(core);
  if (devices.empty()) {
    std::printf("no OpenCL devices (no OpenCL runtime, or no device it can use); the processor dewarps\n");
  }
  for (size_t i = 0; i < devices.size(); ++i) std::printf("%zu: %s\n", i, devices[i].c_str());
  core->ReleaseInstance();
  host.DeleteCore(core);
  return kExitOk;
}

int RunWriteSample(const ToolOptions& options) {
  SampleLens lens;
  lens.mount = options.mount;
  std::string error;
  Picture picture;
  std::vector<uint8_t> rgb = RenderSampleRgb(lens);
  ColorFormat format = options.pixels == PixelChoice::NV12 ? ColorFormatNV12 : ColorFormatYUV420;
  if (!RgbToPicture(rgb.data(), lens.size, lens.size, format, &picture, &error)) {
    ReportError(error);
    return kExitFailure;
  }
  OutputSettings settings;
  settings.name = options.writeSample;
  settings.codec = options.codec;
  settings.overwrite = options.overwrite;
  std::unique_ptr<FrameWriter> writer = MakeFrameWriter(KindOfOutput(options.writeSample));
  if (!writer->Open(settings, picture, &error) || !writer->Write(picture, &error) || !writer->Finish(&error)) {
    ReportError(error);
    return kExitFailure;
  }
  if (!options.quiet) {
    float e[5];
    SampleEllipse(lens, e);
    std::fprintf(stderr, "oru-dewarp: wrote the %s sample (%dx%d, %g-degree equidistant lens, --ellipse %g,%g,%g,%g) to %s\n",
                 MountName(options.mount), lens.size, lens.size, lens.fovDeg, e[0], e[1], e[2], e[3],
                 options.writeSample.c_str());
  }
  return kExitOk;
}
