// Runs a program in a child process with a time limit and reports how it
// ended. The program gets no arguments, the caller's environment and current
// directory, standard streams on /dev/null and no other open descriptors.
//
// A child that outlives the limit is left running; it is never reaped by
// the caller, and never becomes a zombie of the caller either: it runs as
// the grandchild of a short-lived intermediate process, so it belongs to
// the system's reaper (init or a subreaper) once the intermediate exits. A
// waiter process between the two reaps the program and reports its exit
// status through a pipe, which the caller reads with a time-out. No thread
// is started in the caller.
#ifndef ORU_PLATFORM_CHILD_PROCESS_H
#define ORU_PLATFORM_CHILD_PROCESS_H

#include <string>

enum class ChildOutcome {
  Exited,      // exitCode holds the program's exit code
  TimedOut,    // still running at the time limit; left running
  StartFailed, // error holds the errno of the failed start (ENOENT: no such program)
  NoExitCode,  // ended without an exit code (killed by a signal, or the waiter failed)
};

struct ChildResult {
  ChildOutcome outcome = ChildOutcome::NoExitCode;
  int exitCode = -1;
  int error = 0;
};

ChildResult RunChildProcess(const std::string& program, int timeoutMs);

#endif
