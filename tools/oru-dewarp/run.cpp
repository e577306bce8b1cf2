#include "run.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "decode_stage.h"
#include "dewarp_stage.h"
#include "dewarper.h"
#include "frame_pipeline.h"
#include "frame_writer.h"
#include "library_queries.h"
#include "host_frames.h"
#include "opencl_devices.h"
#include "ordered_write.h"
#include "overlay.h"
#include "pixel_converter.h"
#include "progress.h"
#include "run_timeline.h"
#include "sample_scene.h"
#include "video_input.h"
#include "warm_start.h"

namespace {

// Set by the signal handler, read by the writing and the decoding threads: a
// lock-free atomic, safe in a handler and between threads.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the interrupt flag must be usable in a signal handler");

void OnSignal(int) { g_interrupted = true; }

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

} // namespace

bool Interrupted() { return g_interrupted; }

void InstallSignalHandlers() {
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGPIPE, SIG_IGN); // a closed pipe shows up as a write error
}

void ReportError(const std::string& message) { std::fprintf(stderr, "oru-dewarp: error: %s\n", message.c_str()); }

namespace {

// What the input gives: its frames, their size and rate, how many.
struct SourcePlan {
  std::unique_ptr<FrameSource> source;
  VideoInput* file = nullptr; // the FFmpeg input, when the source is one
  int width = 0, height = 0;
  int rateNum = 25, rateDen = 1;
  int64_t available = -1; // frames in the input, -1 when unknown
  std::string name, description;
  SampleLens lens;
};

bool OpenSource(const ToolOptions& options, SourcePlan* plan, std::string* error) {
  plan->name = options.sampleInput ? std::string("the built-in sample") : options.input;
  plan->lens.mount = options.mount;
  if (options.sampleInput) {
    auto sample = std::make_unique<SampleSource>();
    std::vector<uint8_t> rgb = RenderSampleRgb(plan->lens);
    ColorFormat format = options.pixels == PixelChoice::NV12 ? ColorFormatNV12 : ColorFormatYUV420;
    if (!RgbToPicture(rgb.data(), plan->lens.size, plan->lens.size, format, &sample->picture, error)) return false;
    plan->width = plan->height = plan->lens.size;
    plan->available = options.startFrame + (options.frameCount > 0 ? options.frameCount : 1);
    plan->description = std::string("synthetic fisheye, ") + MountName(options.mount) + " lens";
    plan->source = std::move(sample);
    return true;
  }
  auto file = std::make_unique<FileSource>();
  file->input.SetStopCheck(&Interrupted); // a stalled stream gives way to Ctrl-C, from the first read on
  if (!file->input.Open(options.input, options.pixels, options.threads, options.strict, error)) return false;
  plan->file = &file->input;
  plan->width = file->input.width();
  plan->height = file->input.height();
  plan->rateNum = file->input.frameRateNum();
  plan->rateDen = file->input.frameRateDen();
  plan->available = file->input.expectedFrames();
  plan->description = file->input.description();
  plan->source = std::move(file);
  return true;
}

// What is written and how the engines are set up.
struct OutputPlan {
  OutputKind kind = OutputKind::Video;
  OutputSettings settings;
  int64_t wanted = -1; // frames to dewarp, -1: all
  int64_t total = -1;  // frames expected, for the progress line
  int width = 0, height = 0;
  ToolOptions engineOptions;
  int engines = 1;
};

// Processor cores this process may run on (taskset and cgroups included).
int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

bool PlanOutput(const ToolOptions& options, const SourcePlan& source, OutputPlan* plan, std::string* error) {
  plan->kind = KindOfOutput(options.output, options.container);
  OutputSettings& settings = plan->settings;
  settings.name = options.output;
  settings.codec = options.codec;
  settings.crf = options.crf;
  settings.preset = options.preset;
  settings.rateNum = source.rateNum;
  settings.rateDen = source.rateDen;
  settings.overwrite = options.overwrite;
  settings.container = options.container;
  settings.threads = options.threads;
  if (!CheckOutput(settings, plan->kind, error)) return false;
  plan->wanted = options.frameCount;
  if (plan->kind == OutputKind::Png) plan->wanted = 1;
  if (options.sampleInput && plan->wanted < 0) plan->wanted = 1;
  plan->total = source.available >= 0 ? source.available - options.startFrame : -1;
  if (plan->wanted >= 0 && (plan->total < 0 || plan->wanted < plan->total)) plan->total = plan->wanted;

  plan->width = options.outWidth;
  plan->height = options.outHeight;
  if (plan->width == 0) DefaultOutputSize(source.width, source.height, &plan->width, &plan->height);

  // The lens circle in pixels becomes the ellipse the interface takes, in
  // fractions of the frame size.
  plan->engineOptions = options;
  if (options.circleGiven) {
    host_kit::CircleToEllipse(options.circle, source.width, source.height, plan->engineOptions.ellipse);
    plan->engineOptions.ellipseGiven = true;
  }
  // One engine per core, at most eight: every engine holds its own tables.
  plan->engines = options.threads > 0 ? std::min(options.threads, 8) : std::min(UsableCores(), 8);
  if (plan->wanted >= 0 && plan->wanted < plan->engines) plan->engines = static_cast<int>(std::max<int64_t>(1, plan->wanted));
  return true;
}

// The calibration every engine must share: the one given, or the lens that
// the first engine detected in the first frame.
bool NeedsSharedEllipse(const ToolOptions& options, const ToolOptions& engineOptions) {
  return options.calibrationText.empty() && options.calibrationFile.empty() && !engineOptions.ellipseGiven;
}


// The lens a frame ended with, as the user reads it.
std::string LensNote(Dewarper& dewarper, const SourcePlan& source, float confidence, const char* where) {
  float e[5];
  dewarper.Ellipse(e);
  char text[256];
  std::snprintf(text, sizeof text,
                "oru-dewarp: lens found%s at (%.0f, %.0f), radius %.0f x %.0f pixels, confidence %.2f; check it with "
                "--overlay FILE.png, correct it with --circle X,Y,R\n",
                where, e[0] * source.width, e[1] * source.height, e[2] * source.width, e[3] * source.height,
                confidence);
  return text;
}

// Whether the library detected a lens; a library without the lens status
// tells it by a radius above 0.
bool LensDetected(Dewarper& dewarper, float* confidence) {
  int32_t source = LensSourceNone;
  *confidence = 1.0f;
  if (dewarper.LensStatus(&source, confidence)) return source != LensSourceNone;
  float e[5];
  dewarper.Ellipse(e);
  return e[2] > 0.0f && e[3] > 0.0f;
}

void PrintFirstFrameNotes(const ToolOptions& options, const SourcePlan& source, Dewarper& dewarper) {
  if (options.printCalibration) std::fprintf(stderr, "oru-dewarp: calibration: %s\n", dewarper.CalibrationText().c_str());
  if (options.quiet) return;
  const std::string configNote = host_library::ConfigFileNote(dewarper.core());
  if (!configNote.empty()) std::fprintf(stderr, "oru-dewarp: warning: %s\n", configNote.c_str());
  if (!options.sampleInput && options.calibrationText.empty() && options.calibrationFile.empty() &&
      !options.ellipseGiven && !options.circleGiven) {
    float confidence = 0.0f;
    if (LensDetected(dewarper, &confidence)) {
      std::fprintf(stderr, "%s", LensNote(dewarper, source, confidence, "").c_str());
    } else {
      std::fprintf(stderr, "oru-dewarp: no lens found in the first frame (it shows no circular fisheye picture on a "
                           "dark surround); trying again on later frames, the views stay black until then. If the "
                           "lens is there, give its circle with --circle X,Y,R (pixels of the frame) or "
                           "--calibration-file FILE\n");
    }
  }
  if (dewarper.OpenCLInUse()) {
    std::string device = dewarper.CurrentDevice();
    std::fprintf(stderr, "oru-dewarp: OpenCL in use%s%s\n", device.empty() ? "" : " on ", device.c_str());
  } else if (options.openCL == OpenCLChoice::On) {
    std::fprintf(stderr, "oru-dewarp: warning: OpenCL was asked for but is not usable here; the processor dewarps\n");
  }
}

// A run this much longer than its first frame gets a second engine at once.
constexpr int64_t kFramesForSecondEngine = 8;

// The frame loop: a pipeline of a decoding stage (decode_stage.h), the
// engines' dewarping stage (dewarp_stage.h) and the ordered writing on the
// calling thread (ordered_write.h), after the warm start (warm_start.h). The
// first frame is dewarped by the first engine alone (lens detection, the
// first tables, the output opened) before the engines take the next ones.
class FrameLoop {
public:
  FrameLoop(const ToolOptions& options, const LibraryHost& host, SourcePlan& source, const OutputPlan& plan,
            OpenCLSurvey* survey)
      : options_(options), host_(host), source_(source), plan_(plan), survey_(survey), engineOptions_(plan.engineOptions),
        decoded_(static_cast<size_t>(plan.engines + 2)), results_(1, static_cast<size_t>(plan.engines + 2)),
        decoder_(source.source.get(), source.file, options.startFrame, plan.wanted, &pool_, &decoded_),
        writer_(MakeFrameWriter(plan.kind)), progress_(plan.total, options.progress && !options.quiet), warm_(host),
        dewarping_(&decoder_, &decoded_, &results_, plan.width, plan.height,
                   [this](Dewarper& engine, FrameJob& job) { NoteLens(engine, job); }) {}

  int Run() {
    PrintStart();
    wallStart_ = std::chrono::steady_clock::now();
    decoder_.Start();
    StartEarly();
    if (!FirstFrame()) return Fail(error_);
    if (!StartEngines()) return Fail(error_);
    if (!WriteInOrder()) return Fail(error_);
    return Finish();
  }

private:
  void PrintStart() {
    if (options_.quiet) return;
    std::fprintf(stderr, "oru-dewarp: %s (%s) -> %s %dx%d, layout %s, mount %s, projection %s, quality %d\n",
                 source_.name.c_str(), source_.description.c_str(), options_.output.c_str(), plan_.width, plan_.height,
                 LayoutName(options_.layout), MountName(options_.mount), ProjectionName(options_.projection),
                 options_.quality);
  }

  // The engines to run from the first frame on: two when the run is long
  // enough to use them, all of them with --threads.
  int InitialEngines(int most) const {
    const int64_t left = plan_.wanted < 0 ? -1 : plan_.wanted - 1;
    const int initial = options_.threads > 0 ? most : left < 0 || left > kFramesForSecondEngine ? 2 : 1;
    return std::min(initial, most);
  }

  // The warm start (warm_start.h) while the decoder works on its first
  // frames: a file output opened, and with the lens on the command line
  // the first engines of the processor path building their tables.
  void StartEarly() {
    if (source_.file == nullptr) return;
    ColorFormat format = ColorFormatYUV420;
    bool fullRange = false;
    source_.file->ExpectedLayout(&format, &fullRange);
    warm_.Announce(format, fullRange);
    const bool file = options_.output != "-" && !IsUrl(options_.output) && plan_.kind == OutputKind::Video;
    if (file) warm_.OpenOutput(writer_.get(), plan_.settings, plan_.width, plan_.height);
    const bool processorPath = engineOptions_.openCL == OpenCLChoice::Off || OpenCLChoiceOpen(engineOptions_);
    if (!processorPath || NeedsSharedEllipse(options_, engineOptions_)) return;
    ToolOptions processor = engineOptions_;
    processor.openCL = OpenCLChoice::Off;
    warm_.StartEngines(processor, source_.width, source_.height, plan_.width, plan_.height,
                       InitialEngines(plan_.engines));
  }

  // Opens the output for the first result, or keeps the one opened early
  // when its layout is the first result's.
  bool OpenOutput(const Picture& first) {
    bool tried = false;
    if (warm_.OutputFits(first, &tried)) return true;
    if (tried) writer_ = MakeFrameWriter(plan_.kind); // removes what the early one wrote
    return writer_->Open(plan_.settings, first, &error_);
  }

  // Started once the first frame is there: the OpenCL device survey has
  // had the time of opening the input and decoding that frame.
  bool StartFirstEngine() {
    SettleOpenCLChoice(survey_, &engineOptions_);
    if (warm_.HasEngines() && engineOptions_.openCL == OpenCLChoice::Off) {
      if (!warm_.TakeEngines(&engines_, &error_)) return false;
      prebuilt_ = true;
      shareEllipse_ = false;
      return true;
    }
    warm_.DropEngines(); // built for the processor path, and OpenCL was chosen
    engines_.push_back(std::make_unique<Dewarper>(host_));
    if (!engines_[0]->Start(engineOptions_, &error_)) return false;
    shareEllipse_ = NeedsSharedEllipse(options_, engineOptions_);
    if (options_.sampleInput && shareEllipse_) {
      float ellipse[5];
      SampleEllipse(source_.lens, ellipse);
      engines_[0]->SetEllipse(ellipse);
    }
    return true;
  }

  // The first frame opens the output and gives the lens that every engine shares.
  bool FirstFrame() {
    std::unique_ptr<FrameJob> first = decoded_.Pop();
    if (first == nullptr) {
      decoder_.Join();
      error_ = decoder_.error();
      if (Interrupted()) error_ = "interrupted before the first frame";
      if (!error_.empty()) return false;
      const int64_t read = decoder_.framesRead();
      const int64_t lost = source_.file != nullptr ? source_.file->lostFrames() : 0;
      error_ = read == 0 ? "'" + source_.name + "' holds no frames that decode" +
                               (lost > 0 ? "; " + std::to_string(lost) + " damaged frames could not be decoded" : "")
                         : "'" + source_.name + "' has only " + std::to_string(read) + " frames; lower --start";
      return false;
    }
    if (!StartFirstEngine()) return false;
    Dewarper& engine = *engines_[0];
    // The first frame stays whole in its picture when the overlay or the
    // table builds of later engines read it.
    const bool keepFirst = !options_.overlay.empty() || (!prebuilt_ && plan_.engines > 1);
    if (keepFirst) first->source.Settle();
    auto before = std::chrono::steady_clock::now();
    if (!engine.Process(first->source, plan_.width, plan_.height, &first->result, &error_)) return false;
    if (!shareEllipse_ && !options_.sampleInput && !engine.CheckGivenLens(source_.width, source_.height, &error_)) {
      return false;
    }
    float confidence = 0.0f;
    lensPending_ = shareEllipse_ && !LensDetected(engine, &confidence);
    times_.Add(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count());
    if (!OpenOutput(first->result)) return false;
    if (!options_.saveCalibration.empty() && !engine.SaveCalibration(options_.saveCalibration, &error_)) return false;
    if (!options_.overlay.empty() && !WriteOverlay(options_.overlay, first->source.picture, engine.core(), options_.layout,
                                                   plan_.width, plan_.height, options_.overwrite, &error_)) {
      return false;
    }
    progress_.Clear();
    PrintFirstFrameNotes(options_, source_, engine);
    if (!writer_->Write(first->result, &error_)) return false;
    g_timeline.Mark(RunTimeline::FirstWritten);
    g_timeline.Mark(RunTimeline::LastWritten);
    progress_.Update(times_.frames);
    engine.Ellipse(ellipse_);
    if (!prebuilt_ && plan_.engines > 1) firstFrame_ = first->source.picture; // the table builds of later engines
    first->source.Release();
    pool_.Return(std::move(first));
    return true;
  }

  // A second engine from the start, and more only while dewarping is the
  // slower side: every engine builds its own tables, which costs more than
  // it saves when decoding or encoding sets the pace. --threads N starts N
  // at once. With OpenCL in use the device does the work and one engine
  // keeps it busy. Every engine after the first builds its tables on the
  // first frame before it takes frames from the queue, so that the frames,
  // written in order, never wait for a table build.
  bool StartEngines() {
    maxEngines_ = engines_[0]->OpenCLInUse() && options_.threads == 0 ? 1 : plan_.engines;
    // While no lens is known, one engine looks for it in every frame in
    // turn; the others would each need their own.
    if (lensPending_) maxEngines_ = 1;
    for (size_t i = 0; i < engines_.size(); ++i) StartThread(engines_[i].get(), false, prebuilt_ ? static_cast<int>(i) : -1);
    const int initial = InitialEngines(maxEngines_);
    while (static_cast<int>(engines_.size()) < initial) {
      if (!AddEngine()) return false;
    }
    return true;
  }

  bool AddEngine() {
    engines_.push_back(std::make_unique<Dewarper>(host_));
    if (!engines_.back()->Start(engineOptions_, &error_)) return false;
    if (shareEllipse_) engines_.back()->SetEllipse(ellipse_);
    StartThread(engines_.back().get(), true);
    return true;
  }

  // built: the index of the early thread that builds the engine's tables
  // (waited for first), or -1.
  void StartThread(Dewarper* engine, bool warmUp, int built = -1) {
    dewarping_.Run(engine, [this, engine, warmUp, built](std::string* message) {
      if (built > 0 && !warm_.WaitForEngine(static_cast<size_t>(built), message)) return false;
      if (!warmUp) return true;
      Picture scratch;
      Picture& warmUpFrame = prebuilt_ ? warm_.standIn() : firstFrame_;
      return engine->Process(warmUpFrame, plan_.width, plan_.height, &scratch, message);
    });
  }

  // On the engine's thread, while the lens is still to be found.
  void NoteLens(Dewarper& engine, FrameJob& job) {
    float confidence = 0.0f;
    if (lensPending_ && LensDetected(engine, &confidence)) {
      lensPending_ = false;
      const std::string where = " in frame " + std::to_string(job.index + 1);
      job.note = LensNote(engine, source_, confidence, where.c_str());
    }
  }

  bool WriteInOrder() {
    int fullInARow = 0;
    OrderedWrite write;
    write.results = &results_;
    write.writer = writer_.get();
    write.progress = &progress_;
    write.times = &times_;
    write.pool = &pool_;
    write.quiet = options_.quiet;
    write.stop = &Interrupted;
    // Dewarping sets the pace when decoded frames pile up while the writer
    // waits for results (not when the writer is the slow side).
    write.written = [&](bool waited, std::string* error) {
      fullInARow = waited && decoded_.Full() ? fullInARow + 1 : 0;
      if (fullInARow >= 4 && static_cast<int>(engines_.size()) < maxEngines_) {
        fullInARow = 0;
        if (!AddEngine()) {
          *error = error_;
          return false;
        }
      }
      return true;
    };
    if (!write.Run(&error_)) return false;
    dewarping_.Join();
    decoder_.Join();
    error_ = results_.failure();
    if (error_.empty()) error_ = decoder_.error();
    return error_.empty();
  }

  int Finish() {
    progress_.Clear();
    if (lensPending_) {
      return Fail("no lens was found in any of the " + std::to_string(times_.frames) +
                  " frames, so every view is black; the output was removed.\nGive the lens circle with --circle X,Y,R "
                  "(pixels of the frame) or --calibration-file FILE");
    }
    const int64_t lost = source_.file != nullptr ? source_.file->lostFrames() : 0;
    const size_t engines = engines_.size();
    JoinedThreads release;
    ReleaseWhileFlushing(&release);
    if (!writer_->Finish(&error_)) return Fail(error_);
    g_timeline.Mark(RunTimeline::OutputClosed);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart_).count();
    if (!options_.quiet) {
      std::string what = options_.output + " (" + writer_->Describe() + ", " + std::to_string(plan_.width) + "x" +
                         std::to_string(plan_.height) + ")";
      std::fputs(SummaryLines(times_, wall, what, engines, lost).c_str(), stderr);
    }
    release.Join();
    return kExitOk;
  }

  // Once every frame is written (the decoding and dewarping threads
  // joined), the input with its decoder (FFmpeg's threads and frame
  // buffers), the engines with their tables and the jobs' buffers are freed
  // on a thread of their own while the encoder flushes: x264 encodes the
  // frames of its lookahead then, for tens to hundreds of milliseconds, on
  // fewer threads than there are cores. (The warm start's stand-in frame
  // stays with it.)
  void ReleaseWhileFlushing(JoinedThreads* release) {
    decoder_.Detach();
    source_.file = nullptr;
    release->threads.emplace_back([input = std::move(source_.source), engines = std::move(engines_),
                                   jobs = pool_.TakeAll(), first = std::move(firstFrame_)]() mutable {
      jobs.clear();
      engines.clear();
      input.reset();
      first = Picture();
    });
  }

  int Fail(const std::string& message) {
    progress_.Clear();
    dewarping_.Stop();
    decoder_.Stop();
    ReportError(message);
    return kExitFailure;
  }

  const ToolOptions& options_;
  const LibraryHost& host_;
  SourcePlan& source_;
  const OutputPlan& plan_;
  OpenCLSurvey* survey_;
  ToolOptions engineOptions_; // the plan's, with the OpenCL choice settled
  std::string error_;
  std::vector<std::unique_ptr<Dewarper>> engines_;
  bool shareEllipse_ = false;
  // The lens is to be detected and no frame has shown it yet (read by the
  // one engine's thread while it runs, by this thread after).
  std::atomic<bool> lensPending_{false};
  float ellipse_[5] = {0, 0, 0, 0, 0};
  int maxEngines_ = 1;
  Picture firstFrame_;
  JobPool pool_;
  JobQueue decoded_;
  OrderedResults results_;
  DecodeStage decoder_;
  std::unique_ptr<FrameWriter> writer_;
  Progress progress_;
  FrameTimes times_;
  std::chrono::steady_clock::time_point wallStart_;
  bool prebuilt_ = false;  // the engines came from the warm start
  WarmStart warm_;         // engines and the output started before the first frame
  // The last member: its threads are joined before anything they use goes
  // (the decoder's thread, which uses only the pool and the queue, is
  // joined by its own stage).
  DewarpStage dewarping_;
};

} // namespace

int RunDewarp(const ToolOptions& options, const LibraryHost& host) {
  std::string error;
  SourcePlan source;
  OutputPlan plan;
  // The device survey runs while the input is opened and its first frame
  // decoded.
  OpenCLSurvey survey;
  StartOpenCLSurvey(options, host, &survey);
  if (!OpenSource(options, &source, &error) || !PlanOutput(options, source, &plan, &error)) {
    ReportError(Interrupted() ? std::string("interrupted while opening the input") : error);
    return kExitFailure;
  }
  g_timeline.Mark(RunTimeline::InputOpened);
  return FrameLoop(options, host, source, plan, &survey).Run();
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
