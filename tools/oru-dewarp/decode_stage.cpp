/*
 * Fills pooled jobs from the source and pushes them in order; the end, a failure, the wanted count
 * or a refused push ends the loop, and the queue is then closed.
 */
#include "decode_stage.h"

#include "run_timeline.h"

void DecodeStage::Run() {
  int64_t index = 0;
  while (wanted_ < 0 || index < wanted_) {
    std::unique_ptr<FrameJob> job = pool_->Get();
    std::string error;
    int got = source_->Read(&job->source, &error);
    if (got < 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      error_ = error;
      break;
    }
    if (got == 0) break;
    // Skipped frames count in read_ too: start 2 and wanted 1 read three frames, and the third
    // gets index 0.
    if (read_++ < start_) {
      job->source.Release();
      pool_->Return(std::move(job));
      continue;
    }
    job->index = index++;
    g_timeline.Mark(RunTimeline::FirstDecoded);
    g_timeline.Mark(RunTimeline::LastDecoded);
    const auto pushed = RunTimeline::Clock::now();
    const bool taken = queue_->Push(std::move(job));
    g_timeline.AddWait(RunTimeline::DecoderBlocked, pushed);
    if (!taken) break;
  }
  queue_->Close();
}

void DecodeStage::Stop() {
  if (file_ != nullptr) file_->Stop();
  queue_->Close();
}
