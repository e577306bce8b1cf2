// When the stages of a run began and ended, for --timeline FILE: moments on
// the monotonic clock (the one every process of the machine shares, so a
// benchmark can set them beside its own), and the time the stages spent
// waiting for each other. Marks are cheap and taken from any thread; they
// are kept only once the timeline is enabled.
#ifndef ORU_DEWARP_RUN_TIMELINE_H
#define ORU_DEWARP_RUN_TIMELINE_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

class RunTimeline {
public:
  // Moments, in the order a run passes them. The "first" ones keep the
  // first mark, the others the last.
  enum Moment {
    Started,       // main() entered (marked before the options are read)
    LibraryLoaded, // libOruFishEye.so loaded
    InputOpened,   // the input opened and its decoder started
    FirstDecoded,  // the first frame to dewarp came out of the decoder
    FirstWritten,  // the first dewarped frame handed to the writer
    LastDecoded,   // the last frame to dewarp came out of the decoder
    LastWritten,   // the last dewarped frame handed to the writer
    OutputClosed,  // the writer finished: the encoder flushed, the file complete
    Ended,         // the run's threads joined and its engines released
    kMoments
  };
  // Time spent waiting, summed over the threads of a stage.
  enum Wait {
    DecoderBlocked, // the decoding thread with a frame that the full queue did not take
    EnginesIdle,    // dewarping threads waiting for a decoded frame
    EnginesBlocked, // dewarping threads with a result too far ahead of the writer
    WriterIdle,     // the writing thread waiting for the next result
    WriterBusy,     // the writing thread inside the writer (conversion, encoder, muxer)
    kWaits
  };
  using Clock = std::chrono::steady_clock;

  void Enable() { enabled_ = true; }
  bool enabled() const { return enabled_; }
  void Mark(Moment moment);
  // Adds the time from `since` to now to a wait.
  void AddWait(Wait wait, Clock::time_point since);
  // "name seconds" lines: the moments marked, then the waits.
  std::string Text() const;
  bool Write(const std::string& path, std::string* error) const;

private:
  static int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
  }
  std::atomic<bool> enabled_{false};
  std::atomic<int64_t> moments_[kMoments] = {};
  std::atomic<int64_t> waits_[kWaits] = {};
};

// The process's timeline, marked by every stage of the run.
extern RunTimeline g_timeline;

#endif
