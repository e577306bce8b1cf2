/*
 * Gathers frame timings, redraws a status line in place on standard error, and formats the closing
 * summary. FrameTimes takes one duration per frame and SummaryLines reads the totals; Progress
 * runs on its own clock and uses none of them. A drawn line has no newline, so Clear must run
 * before other text goes to the terminal.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>

void FrameTimes::Add(double ms) {
  // Times of 90, 12 and 15 ms give firstMs 90, laterWorstMs 15, worstMs 90 and a mean of 39.
  if (frames == 0) {
    firstMs = ms;
  } else if (ms > laterWorstMs) {
    laterWorstMs = ms;
  }
  ++frames;
  totalMs += ms;
  if (ms > worstMs) worstMs = ms;
}

Progress::Progress(int64_t total, bool enabled)
    : total_(total), shown_(enabled && isatty(STDERR_FILENO) == 1), start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {}

void Progress::Update(int64_t done) {
  if (!shown_) return;
  auto now = std::chrono::steady_clock::now();
  bool last = total_ > 0 && done >= total_;
  // Draws at most four times a second, but the last frame skips the wait so that the line can
  // reach 100%.
  if (!last && now - lastDraw_ < std::chrono::milliseconds(250)) return;
  lastDraw_ = now;
  double seconds = std::chrono::duration<double>(now - start_).count();
  double fps = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
  char line[160];
  if (total_ > 0) {
    double left = fps > 0 ? static_cast<double>(total_ - done) / fps : 0.0;
    // Rounded to whole seconds: 100 of 400 frames in 20 s is 5 fps, so 60 s remain, shown as 1:00.
    int leftSeconds = left > 0 ? static_cast<int>(left + 0.5) : 0;
    // The trailing spaces cover the tail of a longer line drawn before.
    std::snprintf(line, sizeof(line), "\roru-dewarp: frame %lld/%lld (%3.0f%%)  %.1f fps  %d:%02d left   ",
                  static_cast<long long>(done), static_cast<long long>(total_), 100.0 * static_cast<double>(done) / static_cast<double>(total_),
                  fps, leftSeconds / 60, leftSeconds % 60);
  } else {
    std::snprintf(line, sizeof(line), "\roru-dewarp: frame %lld  %.1f fps   ", static_cast<long long>(done), fps);
  }
  std::fputs(line, stderr);
  dirty_ = true;
}

void Progress::Clear() {
  if (!dirty_) return;
  std::fputs("\r\033[K", stderr);
  dirty_ = false;
}

std::string SummaryLines(const FrameTimes& t, double wallSeconds, const std::string& what, size_t engines,
                         int64_t lostFrames) {
  char line[512];
  std::snprintf(line, sizeof(line), "oru-dewarp: %lld frame%s -> %s in %.2f s, %zu engine%s\n",
                static_cast<long long>(t.frames), t.frames == 1 ? "" : "s", what.c_str(), wallSeconds, engines,
                engines == 1 ? "" : "s");
  std::string text = line;
  std::snprintf(line, sizeof(line),
                "oru-dewarp: library time a frame: mean %.1f ms, worst %.1f ms; first %.1f ms (lens, tables), "
                "then worst %.1f ms\n",
                t.MeanMs(), t.worstMs, t.firstMs, t.laterWorstMs);
  text += line;
  if (lostFrames > 0) {
    text += "oru-dewarp: " + std::to_string(lostFrames) + " damaged input frames could not be decoded and were skipped\n";
  }
  return text;
}
