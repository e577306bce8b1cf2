// Progress on standard error while frames are dewarped (only when it is a
// terminal), and the one-line summary at the end.
#ifndef ORU_DEWARP_PROGRESS_H
#define ORU_DEWARP_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <string>

struct FrameTimes {
  int64_t frames = 0;
  double totalMs = 0;  // time inside ProcessFrame
  double worstMs = 0;
  double firstMs = 0;  // the first frame: lens detection and the first table builds
  double laterWorstMs = 0; // worst frame after the first
  double MeanMs() const { return frames > 0 ? totalMs / static_cast<double>(frames) : 0.0; }
  void Add(double ms);
};

class Progress {
public:
  // total: frames expected, -1 when unknown. enabled: show the line at all.
  Progress(int64_t total, bool enabled);
  void Update(int64_t done);
  void Clear(); // removes the line before other messages and at the end

private:
  int64_t total_;
  bool shown_;
  bool dirty_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
};

// The lines printed at the end of a run, each ending in a newline: what was
// written, the library's time per frame, and the damaged input frames
// skipped when there were any.
std::string SummaryLines(const FrameTimes& times, double wallSeconds, const std::string& what, size_t engines,
                         int64_t lostFrames);

#endif
