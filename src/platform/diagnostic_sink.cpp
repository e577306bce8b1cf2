#include "platform/diagnostic_sink.h"

#include <cerrno>
#include <unistd.h>

void WriteDiagnosticLine(const char* text, size_t length) {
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
