// The last stage of a run, on the run's own thread: the results taken out
// of the ordered buffer in frame order, their notes printed, the frames
// written, the progress line and the frame times kept.
#ifndef ORU_DEWARP_ORDERED_WRITE_H
#define ORU_DEWARP_ORDERED_WRITE_H

#include <functional>
#include <string>

#include "frame_pipeline.h"
#include "frame_writer.h"
#include "progress.h"

struct OrderedWrite {
  OrderedResults* results = nullptr;
  FrameWriter* writer = nullptr;
  Progress* progress = nullptr;
  FrameTimes* times = nullptr;
  JobPool* pool = nullptr; // where written jobs go back to
  bool quiet = false;      // no notes
  // Asked between results; true stops the writing (an interruption).
  std::function<bool()> stop;
  // After each frame written; waited tells that its result was not there
  // yet when asked for. False with *error stops the writing.
  std::function<bool(bool waited, std::string* error)> written;

  // Writes until the buffer gives no more results: true at its end, false
  // with *error when a write, stop or written failed. A failure of the
  // producers is the buffer's own (OrderedResults::failure).
  bool Run(std::string* error);
};

#endif
