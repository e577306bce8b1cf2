#include "ordered_write.h"

#include <cstdio>

bool OrderedWrite::Run(std::string* error) {
  while (true) {
    if (stop && stop()) {
      *error = "interrupted; the partial output was removed";
      return false;
    }
    bool timedOut = false, waited = false;
    std::unique_ptr<FrameJob> job = results->Take(&timedOut, &waited);
    if (timedOut) continue;
    if (job == nullptr) return true;
    times->Add(job->libraryMs);
    if (!job->note.empty() && !quiet) {
      progress->Clear();
      std::fprintf(stderr, "%s", job->note.c_str());
    }
    if (!writer->Write(job->result, error)) return false;
    progress->Update(times->frames);
    pool->Return(std::move(job));
    if (written && !written(waited, error)) return false;
  }
}
