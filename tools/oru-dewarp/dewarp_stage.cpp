/*
 * Each Run starts a thread that pops decoded jobs, dewarps them with its own engine and puts them
 * in the results, until either side closes or a frame fails.
 */
#include "dewarp_stage.h"

#include <chrono>

#include "run_timeline.h"

void DewarpStage::Run(Dewarper* engine, Prelude prelude) {
  // Registered before the thread exists, so the results never miss a producer that is still
  // starting; each way out of Work balances it with ProducerDone.
  results_->AddProducer();
  threads_.emplace_back([this, engine, prelude = std::move(prelude)] { Work(engine, prelude); });
}

void DewarpStage::Work(Dewarper* engine, const Prelude& prelude) {
  std::string message;
  auto fail = [&] {
    results_->Fail(message);
    // Without this the decoder would go on reading for a failed run.
    decoder_->Stop();
  };
  if (prelude && !prelude(&message)) {
    fail();
    results_->ProducerDone();
    return;
  }
  while (true) {
    const auto asked = RunTimeline::Clock::now();
    std::unique_ptr<FrameJob> job = decoded_->Pop();
    g_timeline.AddWait(RunTimeline::EnginesIdle, asked);
    if (job == nullptr) break;
    auto start = std::chrono::steady_clock::now();
    if (!engine->Process(job->source, outWidth_, outHeight_, &job->result, &message)) {
      fail();
      break;
    }
    job->libraryMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (hook_) hook_(*engine, *job);
    job->source.Release(); // the decoder's buffer goes back to it now
    const auto done = RunTimeline::Clock::now();
    const bool put = results_->Put(std::move(job));
    g_timeline.AddWait(RunTimeline::EnginesBlocked, done);
    if (!put) break;
  }
  results_->ProducerDone();
}
