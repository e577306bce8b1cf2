/*
 * Drains the ordered results on the calling thread until the buffer ends or something fails. Each
 * pass polls for a stop, takes one job, writes its picture and hands the job back to the pool.
 */
#include "ordered_write.h"

#include <cstdio>

#include "run_timeline.h"

bool OrderedWrite::Run(std::string* error) {
  while (true) {
    if (stop && stop()) {
      *error = "interrupted; the partial output was removed";
      return false;
    }
    bool timedOut = false, waited = false;
    const auto asked = RunTimeline::Clock::now();
    std::unique_ptr<FrameJob> job = results->Take(&timedOut, &waited);
    g_timeline.AddWait(RunTimeline::WriterIdle, asked);
    // Tested before the null check, which would end the run; looping back asks stop again.
    if (timedOut) continue;
    if (job == nullptr) return true;
    times->Add(job->libraryMs);
    if (!job->note.empty() && !quiet) {
      progress->Clear();
      std::fprintf(stderr, "%s", job->note.c_str());
    }
    const auto writing = RunTimeline::Clock::now();
    if (!writer->Write(job->result, error)) return false;
    g_timeline.AddWait(RunTimeline::WriterBusy, writing);
    g_timeline.Mark(RunTimeline::FirstWritten);
    g_timeline.Mark(RunTimeline::LastWritten);
    progress->Update(times->frames);
    pool->Return(std::move(job));
    if (written && !written(waited, error)) return false;
  }
}
