// The tool's warm start: what it starts while the decoder works on its first
// frames. A file output is opened on a thread of its own (x264 takes tens
// of milliseconds to start) with the layout the stream announces; and when
// the lens is known from the command line (no detection needed), the first
// engines build their tables on a stand-in frame of the input's size, each
// on its own thread. Tables depend on the frame's size, layout and lens,
// not on its content. The engines are for the processor path: when the
// device survey then chooses OpenCL, or the first frame's layout differs
// from the announced one, the frame loop starts the usual way.
#ifndef ORU_DEWARP_WARM_START_H
#define ORU_DEWARP_WARM_START_H

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dewarper.h"
#include "frame_writer.h"
#include "options.h"
#include "picture.h"

// Threads that are joined at a chosen point, and at the latest when they go.
struct JoinedThreads {
  std::vector<std::thread> threads;
  void Join() {
    for (std::thread& t : threads) {
      if (t.joinable()) t.join();
    }
    threads.clear();
  }
  ~JoinedThreads() { Join(); }
};

class WarmStart {
public:
  explicit WarmStart(const LibraryHost& host) : host_(host) {}
  WarmStart(const WarmStart&) = delete;
  WarmStart& operator=(const WarmStart&) = delete;

  // The layout the input announces: the stand-in frame's and the early output's.
  void Announce(ColorFormat format, bool fullRange) {
    format_ = format;
    fullRange_ = fullRange;
  }
  // Opens `writer` for outWidth x outHeight frames of the announced layout,
  // on a thread of its own.
  void OpenOutput(FrameWriter* writer, const OutputSettings& settings, int outWidth, int outHeight);
  // Starts `count` engines with `processorOptions`, each building its
  // tables on a stand-in frame of the input's size on a thread of its own.
  void StartEngines(const ToolOptions& processorOptions, int inWidth, int inHeight, int outWidth, int outHeight,
                    int count);

  // Waits for the early output. True when it is open and fits the first
  // result; else *tried tells whether it was used (opened, or failed), so
  // that the caller opens a fresh writer.
  bool OutputFits(const Picture& first, bool* tried);

  bool HasEngines() const { return !engines_.empty(); }
  // Hands the engines over once the first one is ready; the others are
  // waited for with WaitForEngine. False with the first one's error.
  bool TakeEngines(std::vector<std::unique_ptr<Dewarper>>* engines, std::string* error);
  // Drops the engines (the survey chose OpenCL), once their builds end.
  void DropEngines();
  // Waits for engine `index` (from 1) to build its tables; false with its error.
  bool WaitForEngine(size_t index, std::string* error);
  // The frame the handed-over engines built on, for the later ones' warm-up.
  Picture& standIn() { return standIn_; }

private:
  const LibraryHost& host_;
  ColorFormat format_ = ColorFormatYUV420;
  bool fullRange_ = false;
  std::vector<std::unique_ptr<Dewarper>> engines_;
  std::vector<std::string> errors_;
  Picture standIn_;
  ToolOptions options_;
  int outWidth_ = 0, outHeight_ = 0;
  bool opened_ = false;
  std::string openError_;
  // The last members: their threads are joined before anything they use goes.
  JoinedThreads engineThreads_, writerThread_;
};

#endif
