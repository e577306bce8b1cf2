#include "decode_stage.h"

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
    if (read_++ < start_) {
      job->source.Release();
      pool_->Return(std::move(job));
      continue;
    }
    job->index = index++;
    if (!queue_->Push(std::move(job))) break;
  }
  queue_->Close();
}

void DecodeStage::Stop() {
  if (file_ != nullptr) file_->Stop();
  queue_->Close();
}
