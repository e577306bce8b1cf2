// The first stage of a run: the frames the user asked for, read on a
// thread of their own and handed on in order through a bounded queue.
#ifndef ORU_DEWARP_DECODE_STAGE_H
#define ORU_DEWARP_DECODE_STAGE_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "frame_pipeline.h"
#include "video_input.h"

// Where the frames come from: a file or stream, or the built-in sample.
class FrameSource {
public:
  virtual ~FrameSource() = default;
  // 1: a frame, 0: the end, -1: a failure described in *error.
  virtual int Read(SourceFrame* out, std::string* error) = 0;
};

class FileSource : public FrameSource {
public:
  VideoInput input;
  int Read(SourceFrame* out, std::string* error) override { return input.Read(out, error); }
};

// The same picture every time.
class SampleSource : public FrameSource {
public:
  Picture picture;
  int Read(SourceFrame* out, std::string*) override {
    out->Release();
    out->picture = picture;
    return 1;
  }
};

// Skips the first `start` frames, then numbers the next `wanted` (all when
// -1) from 0 and pushes them; closes the queue at the end, on a failure and
// when the queue is closed by its consumers.
class DecodeStage {
public:
  DecodeStage(FrameSource* source, VideoInput* file, int64_t start, int64_t wanted, JobPool* pool, JobQueue* queue)
      : source_(source), file_(file), start_(start), wanted_(wanted), pool_(pool), queue_(queue) {}
  DecodeStage(const DecodeStage&) = delete;
  DecodeStage& operator=(const DecodeStage&) = delete;
  ~DecodeStage() {
    Stop();
    Join();
  }

  void Start() { thread_ = std::thread([this] { Run(); }); }
  // Interrupts a blocking read and closes the queue.
  void Stop();
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  // After Join: the source is neither read nor stopped any more, so that
  // it may go before the stage.
  void Detach() {
    source_ = nullptr;
    file_ = nullptr;
  }
  int64_t framesRead() const { return read_; }
  std::string error() {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }

private:
  void Run();

  FrameSource* source_;
  VideoInput* file_;
  int64_t start_, wanted_;
  JobPool* pool_;
  JobQueue* queue_;
  std::atomic<int64_t> read_{0};
  std::mutex mutex_;
  std::string error_;
  std::thread thread_;
};

#endif
