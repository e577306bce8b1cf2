#include "platform/diagnostic_sink.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace {

void WriteStandardError(const char* text, size_t length) {
  // One write call per line so that lines of different threads never mix;
  // a write interrupted by a signal is retried, a short write finished.
  while (length > 0) {
    ssize_t written = ::write(STDERR_FILENO, text, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text += written;
    length -= static_cast<size_t>(written);
  }
}

// The newest channel whose sink was set, and the mutex of that list. Both
// are constant-initialised and need no destructor, so a core deleted by a
// host's own exit handlers still finds them.
std::mutex g_channelsMutex;
LogChannel* g_newestChannel = nullptr;

thread_local LogChannel* t_currentChannel = nullptr;

void Deliver(const LogSink& sink, LogLevel level, char* line, size_t length, size_t prefixLength) {
  if (static_cast<int32_t>(level) < sink.minimumLevel) return;
  if (sink.function == nullptr) {
    WriteStandardError(line, length);
    return;
  }
  size_t end = std::max(length, prefixLength);
  while (end > prefixLength && (line[end - 1] == '\n' || line[end - 1] == '\r')) --end;
  const char kept = line[end];
  line[end] = '\0';
  sink.function(sink.user, static_cast<int32_t>(level), line + prefixLength);
  line[end] = kept;
}

} // namespace

void LogChannel::Unlink() {
  if (!listed_) return;
  if (newer_ != nullptr) {
    newer_->older_ = older_;
  } else {
    g_newestChannel = older_;
  }
  if (older_ != nullptr) older_->newer_ = newer_;
  older_ = newer_ = nullptr;
  listed_ = false;
}

LogChannel::~LogChannel() {
  {
    std::lock_guard<std::mutex> guard(g_channelsMutex);
    Unlink();
  }
  // A process line picked this channel before it left the list: wait for it.
  std::lock_guard<std::mutex> guard(mutex_);
}

void LogChannel::Set(const LogSink& sink) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    sink_ = sink;
  }
  // The channel's mutex is released first: a process line takes the list's
  // mutex and then a channel's, never the other way round.
  std::lock_guard<std::mutex> guard(g_channelsMutex);
  Unlink();
  older_ = g_newestChannel;
  if (older_ != nullptr) older_->newer_ = this;
  g_newestChannel = this;
  listed_ = true;
}

LogSink LogChannel::Get() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return sink_;
}

void LogChannel::Write(LogLevel level, char* line, size_t length, size_t prefixLength) {
  std::lock_guard<std::mutex> guard(mutex_);
  Deliver(sink_, level, line, length, prefixLength);
}

LogScope::LogScope(LogChannel* channel) : previous_(t_currentChannel) { t_currentChannel = channel; }

LogScope::~LogScope() { t_currentChannel = previous_; }

void WriteDiagnosticLine(LogLevel level, char* line, size_t length, size_t prefixLength) {
  if (t_currentChannel != nullptr) {
    t_currentChannel->Write(level, line, length, prefixLength);
    return;
  }
  WriteProcessDiagnosticLine(level, line, length, prefixLength);
}

void WriteProcessDiagnosticLine(LogLevel level, char* line, size_t length, size_t prefixLength) {
  std::unique_lock<std::mutex> listGuard(g_channelsMutex);
  LogChannel* channel = g_newestChannel;
  if (channel == nullptr) {
    listGuard.unlock();
    Deliver(LogSink(), level, line, length, prefixLength);
    return;
  }
  // The channel's mutex is taken before the list's is released, so the
  // channel cannot be destroyed in between (its destructor waits for it),
  // and the sink runs without holding the list.
  std::lock_guard<std::mutex> channelGuard(channel->mutex_);
  listGuard.unlock();
  Deliver(channel->sink_, level, line, length, prefixLength);
}
