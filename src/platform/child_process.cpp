#include "platform/child_process.h"

#include <cerrno>
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Between fork and exec only async-signal-safe calls are made (no memory
// allocation, no locks): the caller may have other threads.
namespace {

// What the waiter reports to the caller: one record, written whole.
enum ReportKind : int { kReportExited = 1, kReportStartFailed = 2, kReportNoExitCode = 3 };
struct Report {
  int kind;
  int value;
};

void WriteReport(int fd, int kind, int value) {
  Report report{kind, value};
  ssize_t written;
  do {
    written = write(fd, &report, sizeof(report));
  } while (written < 0 && errno == EINTR);
}

// Nanoseconds: a deadline kept in whole milliseconds of a truncated clock
// could pass up to a millisecond before the time asked for.
int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void CloseDescriptorsFrom(int first) {
#ifdef SYS_close_range
  if (syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, 0U) == 0) return;
#endif
  for (int fd = first; fd < 4096; ++fd) close(fd);
}

// The program's own process: standard streams on /dev/null, the exec-error
// pipe on descriptor 3 (closed by a successful exec), nothing else open.
[[noreturn]] void ExecProgram(const char* path, char* const argv[], int execErrorFd) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  int errorFd = fcntl(execErrorFd, F_DUPFD_CLOEXEC, 10);
  int devNull = open("/dev/null", O_RDWR);
  if (devNull >= 0) {
    for (int fd = 0; fd <= 2; ++fd) dup2(devNull, fd);
    if (devNull > 2) close(devNull);
  }
  if (errorFd >= 0) {
    dup2(errorFd, 3);
    fcntl(3, F_SETFD, FD_CLOEXEC);
  }
  CloseDescriptorsFrom(4);
  execv(path, argv);
  int error = errno;
  ssize_t ignored = write(3, &error, sizeof(error));
  (void)ignored;
  _exit(127);
}

// The waiter: starts the program, reaps it and reports how it ended.
[[noreturn]] void RunWaiter(int reportFd, const char* path, char* const argv[]) {
  int execError[2];
  if (pipe2(execError, O_CLOEXEC) != 0) {
    WriteReport(reportFd, kReportStartFailed, errno);
    _exit(0);
  }
  pid_t program = fork();
  if (program < 0) {
    WriteReport(reportFd, kReportStartFailed, errno);
    _exit(0);
  }
  if (program == 0) {
    close(reportFd);
    close(execError[0]);
    ExecProgram(path, argv, execError[1]);
  }
  close(execError[1]);
  int error = 0;
  ssize_t got;
  do {
    got = read(execError[0], &error, sizeof(error));
  } while (got < 0 && errno == EINTR);
  close(execError[0]);

  int status = 0;
  pid_t reaped;
  do {
    reaped = waitpid(program, &status, 0);
  } while (reaped < 0 && errno == EINTR);

  if (got == static_cast<ssize_t>(sizeof(error))) {
    WriteReport(reportFd, kReportStartFailed, error);
  } else if (reaped == program && WIFEXITED(status)) {
    WriteReport(reportFd, kReportExited, WEXITSTATUS(status));
  } else {
    WriteReport(reportFd, kReportNoExitCode, 0);
  }
  _exit(0);
}

} // namespace

ChildResult RunChildProcess(const std::string& program, int timeoutMs) {
  ChildResult result;
  const int64_t deadline = NowNs() + static_cast<int64_t>(timeoutMs) * 1000000;

  // Everything the children need is prepared before fork.
  const char* path = program.c_str();
  char* argv[] = {const_cast<char*>(path), nullptr};

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    result.outcome = ChildOutcome::StartFailed;
    result.error = errno;
    return result;
  }

  pid_t intermediate = fork();
  if (intermediate < 0) {
    result.outcome = ChildOutcome::StartFailed;
    result.error = errno;
    close(report[0]);
    close(report[1]);
    return result;
  }
  if (intermediate == 0) {
    // The intermediate leaves at once, so that the waiter and the program
    // are orphans that the system reaps, never the caller.
    close(report[0]);
    pid_t waiter = fork();
    if (waiter < 0) WriteReport(report[1], kReportStartFailed, errno);
    if (waiter == 0) RunWaiter(report[1], path, argv);
    _exit(0);
  }

  close(report[1]);
  int status = 0;
  while (waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
  }

  Report message{0, 0};
  size_t received = 0;
  bool timedOut = false;
  while (received < sizeof(message)) {
    const int64_t remainingNs = deadline - NowNs();
    if (remainingNs <= 0) {
      timedOut = true;
      break;
    }
    // Whole milliseconds, rounded up, so that poll never returns early.
    const int64_t remaining = (remainingNs + 999999) / 1000000;
    pollfd pfd{report[0], POLLIN, 0};
    int ready = poll(&pfd, 1, static_cast<int>(remaining));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      timedOut = true;
      break;
    }
    if (ready < 0) break;
    ssize_t got = read(report[0], reinterpret_cast<char*>(&message) + received, sizeof(message) - received);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    received += static_cast<size_t>(got);
  }
  // Closing the read end lets a late waiter's report fail harmlessly.
  close(report[0]);

  if (timedOut) {
    result.outcome = ChildOutcome::TimedOut;
  } else if (received != sizeof(message)) {
    result.outcome = ChildOutcome::NoExitCode;
  } else if (message.kind == kReportExited) {
    result.outcome = ChildOutcome::Exited;
    result.exitCode = message.value;
  } else if (message.kind == kReportStartFailed) {
    result.outcome = ChildOutcome::StartFailed;
    result.error = message.value;
  } else {
    result.outcome = ChildOutcome::NoExitCode;
  }
  return result;
}
