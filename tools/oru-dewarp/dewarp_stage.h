// The middle stage of a run: engines on threads of their own, each taking
// the next decoded frame from the queue, dewarping it and putting the
// result into the ordered buffer, so that several frames are dewarped at
// once and still written in order.
#ifndef ORU_DEWARP_DEWARP_STAGE_H
#define ORU_DEWARP_DEWARP_STAGE_H

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "decode_stage.h"
#include "dewarper.h"
#include "frame_pipeline.h"

class DewarpStage {
public:
  // Called on an engine's thread after each frame it dewarped, before the
  // result is put (a note for the user goes into the job there).
  using FrameHook = std::function<void(Dewarper&, FrameJob&)>;
  // What an engine's thread does before its first frame (wait for its
  // tables, dewarp a warm-up frame); false with a message stops the run.
  using Prelude = std::function<bool(std::string*)>;

  DewarpStage(DecodeStage* decoder, JobQueue* decoded, OrderedResults* results, int outWidth, int outHeight,
              FrameHook hook)
      : decoder_(decoder), decoded_(decoded), results_(results), outWidth_(outWidth), outHeight_(outHeight),
        hook_(std::move(hook)) {}
  DewarpStage(const DewarpStage&) = delete;
  DewarpStage& operator=(const DewarpStage&) = delete;
  ~DewarpStage() {
    Stop();
    Join();
  }

  // Runs the engine (which outlives the stage) on a new thread. A failed
  // frame fails the ordered buffer, which ends the run with its message,
  // and stops the decoding.
  void Run(Dewarper* engine, Prelude prelude);
  // Wakes every thread: no more frames are taken or results put.
  void Stop() {
    results_->Close();
    decoded_->Close();
  }
  void Join() {
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
  }
  size_t engines() const { return threads_.size(); }

private:
  void Work(Dewarper* engine, const Prelude& prelude);

  DecodeStage* decoder_;
  JobQueue* decoded_;
  OrderedResults* results_;
  int outWidth_, outHeight_;
  FrameHook hook_;
  std::vector<std::thread> threads_; // started and joined by the run's thread only
};

#endif
