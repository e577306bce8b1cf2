#include "warm_start.h"

void WarmStart::OpenOutput(FrameWriter* writer, const OutputSettings& settings, int outWidth, int outHeight) {
  writerThread_.threads.emplace_back([this, writer, settings, outWidth, outHeight] {
    Picture shape;
    shape.width = outWidth;
    shape.height = outHeight;
    shape.format = format_;
    shape.fullRange = fullRange_;
    opened_ = writer->Open(settings, shape, &openError_);
  });
}

void WarmStart::StartEngines(const ToolOptions& processorOptions, int inWidth, int inHeight, int outWidth,
                             int outHeight, int count) {
  options_ = processorOptions;
  outWidth_ = outWidth;
  outHeight_ = outHeight;
  standIn_.Allocate(inWidth, inHeight, format_);
  // Sized before any thread starts, because each thread keeps a pointer to its slot and a
  // reallocation would leave it dangling.
  errors_.assign(static_cast<size_t>(count), std::string());
  for (int i = 0; i < count; ++i) engines_.push_back(std::make_unique<Dewarper>(host_));
  for (int i = 0; i < count; ++i) {
    Dewarper* engine = engines_[static_cast<size_t>(i)].get();
    std::string* message = &errors_[static_cast<size_t>(i)];
    engineThreads_.threads.emplace_back([this, engine, message] {
      Picture scratch;
      if (engine->Start(options_, message)) engine->Process(standIn_, outWidth_, outHeight_, &scratch, message);
    });
  }
}

bool WarmStart::OutputFits(const Picture& first, bool* tried) {
  // The join lets opened_ and openError_ be read without a race.
  writerThread_.Join();
  *tried = opened_ || !openError_.empty();
  return opened_ && first.format == format_ && first.fullRange == fullRange_;
}

bool WarmStart::TakeEngines(std::vector<std::unique_ptr<Dewarper>>* engines, std::string* error) {
  // The first engine is needed now; each other one is waited for by its
  // own dewarping thread.
  if (!WaitForEngine(0, error)) return false;
  *engines = std::move(engines_);
  engines_.clear();
  return true;
}

void WarmStart::DropEngines() {
  // Builds hold raw engine pointers, so they must end before the engines go.
  engineThreads_.Join();
  engines_.clear();
}

bool WarmStart::WaitForEngine(size_t index, std::string* error) {
  // Works once per index: joining the same thread again throws.
  engineThreads_.threads[index].join();
  if (errors_[index].empty()) return true;
  *error = errors_[index];
  return false;
}
