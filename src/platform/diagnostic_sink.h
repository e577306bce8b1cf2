// The diagnostic channel. By default each line goes to standard error,
// handed over whole in one unbuffered write call. A core may route its lines
// to a function of the host instead (its LogChannel); lines written while no
// core's call runs on the thread, and lines that belong to the process
// rather than to one core, go to the channel set most recently in the
// process, else to standard error.
#ifndef ORU_PLATFORM_DIAGNOSTIC_SINK_H
#define ORU_PLATFORM_DIAGNOSTIC_SINK_H

#include <cstddef>
#include <cstdint>
#include <mutex>

// The levels of the lines, lowest first (the values of OruLogLevel).
enum class LogLevel : int32_t { Debug = 0, Info = 1, Warning = 2, Error = 3 };
// A minimum level above every line: nothing is delivered.
constexpr int32_t kLogLevelSilent = 4;

// A host's receiver of lines: the level and the text without the prefix
// and without the line end.
typedef void (*LogFunction)(void* user, int32_t level, const char* text);

struct LogSink {
  LogFunction function = nullptr; // null: standard error
  void* user = nullptr;
  int32_t minimumLevel = 0; // lines of a lower level are dropped
};

// The destination of one core's lines. Delivery holds the channel's mutex,
// so once Set returns, or the channel is destroyed, the previous sink is
// never called again, and one channel's sink is called by one thread at a
// time.
class LogChannel {
public:
  LogChannel() = default;
  // Withdraws the channel from the process's list and waits for a line
  // being delivered through it.
  ~LogChannel();
  LogChannel(const LogChannel&) = delete;
  LogChannel& operator=(const LogChannel&) = delete;

  // Replaces the sink and makes this channel the process's most recent one.
  void Set(const LogSink& sink);
  LogSink Get() const;

  // One formatted line, "[OruFishEye] " prefix included; prefixLength tells
  // where the text starts. The line may end with a line end; line[length]
  // must be writable (the function gets the text cut before its line end).
  void Write(LogLevel level, char* line, size_t length, size_t prefixLength);

private:
  friend void WriteProcessDiagnosticLine(LogLevel, char*, size_t, size_t);
  void Unlink(); // under the list's mutex

  mutable std::mutex mutex_;
  LogSink sink_;
  // The process's channels whose sink was set, newest first, linked
  // through the channels themselves (no allocation, nothing to destroy at
  // exit or when the library is unloaded). Behind the list's mutex.
  bool listed_ = false;
  LogChannel* older_ = nullptr;
  LogChannel* newer_ = nullptr;
};

// Makes a channel the destination of the lines the calling thread writes
// until the scope ends (the previous one is restored): a core sets its own
// for the duration of each of its calls.
class LogScope {
public:
  explicit LogScope(LogChannel* channel);
  ~LogScope();
  LogScope(const LogScope&) = delete;
  LogScope& operator=(const LogScope&) = delete;

private:
  LogChannel* previous_;
};

// A line of the current thread's channel (see LogScope), else of the process.
void WriteDiagnosticLine(LogLevel level, char* line, size_t length, size_t prefixLength);
// A line that belongs to the process (the probe): the most recently set
// channel of a live core, else standard error.
void WriteProcessDiagnosticLine(LogLevel level, char* line, size_t length, size_t prefixLength);

#endif
