/*
 * Records when a run passes its moments and how long its threads wait, then prints both as lines
 * of a name and seconds. The stages share one global object whose slots are atomics, so marking
 * needs no lock. Enable has to come before the marks and waits that should count, Started
 * excepted, and Text reads whatever is stored at the time it is called.
 */
#include "run_timeline.h"

#include <cstdio>

RunTimeline g_timeline;

namespace {

const char* const kMomentNames[RunTimeline::kMoments] = {"started",      "library_loaded", "input_opened",
                                                         "first_decoded", "first_written", "last_decoded",
                                                         "last_written", "output_closed",  "ended"};
const char* const kWaitNames[RunTimeline::kWaits] = {"decoder_blocked", "engines_idle", "engines_blocked",
                                                     "writer_idle", "writer_busy"};

bool KeepsFirst(RunTimeline::Moment moment) {
  return moment == RunTimeline::Started || moment == RunTimeline::FirstDecoded ||
         moment == RunTimeline::FirstWritten;
}

} // namespace

void RunTimeline::Mark(Moment moment) {
  // Started is stored even while disabled, because it is marked before the options that could
  // enable the timeline are read.
  if (moment != Started && !enabled_) return;
  const int64_t now = Now();
  if (KeepsFirst(moment)) {
    // Zero stands for "not marked", so the exchange succeeds once and later marks of the same
    // moment change nothing.
    int64_t unset = 0;
    moments_[moment].compare_exchange_strong(unset, now);
  } else {
    moments_[moment] = now;
  }
}

void RunTimeline::AddWait(Wait wait, Clock::time_point since) {
  if (!enabled_) return;
  waits_[wait] += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - since).count();
}

std::string RunTimeline::Text() const {
  std::string text;
  char line[96];
  for (int i = 0; i < kMoments; ++i) {
    const int64_t ns = moments_[i];
    if (ns == 0) continue; // a moment the run did not pass (no frame decoded, a failure)
    std::snprintf(line, sizeof line, "%s %.6f\n", kMomentNames[i], static_cast<double>(ns) * 1e-9);
    text += line;
  }
  // Waits are printed even when they are zero, unlike moments.
  for (int i = 0; i < kWaits; ++i) {
    std::snprintf(line, sizeof line, "%s %.6f\n", kWaitNames[i], static_cast<double>(waits_[i].load()) * 1e-9);
    text += line;
  }
  return text;
}

bool RunTimeline::Write(const std::string& path, std::string* error) const {
  std::FILE* file = std::fopen(path.c_str(), "w");
  const std::string text = Text();
  const bool written = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Closing flushes buffered text, so its failure counts as a failed write too; the file is closed
  // even after a short write.
  if ((file != nullptr && std::fclose(file) != 0) || !written) {
    *error = "cannot write the timeline '" + path + "'";
    return false;
  }
  return true;
}
