// Many copies of a program started at the same moment, for the tests that
// run the library in several processes at once: each child waits until its
// standard input (a pipe shared by all) ends, which happens once all are
// started. Then the group is waited for with a deadline; children still
// running at the deadline are killed.
#ifndef ORU_TESTS_SUPPORT_PROCESS_GROUP_H
#define ORU_TESTS_SUPPORT_PROCESS_GROUP_H

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

struct ChildEnd {
  pid_t pid = -1;
  bool exited = false;    // ended by exit (exitCode valid)
  int exitCode = -1;
  int signal = 0;         // the signal that ended it, when not exited
  bool timedOut = false;  // still running at the deadline (then killed)
  std::string output;     // standard output and standard error
};

// Starts count copies of program with the arguments, the environment of
// this process plus the given variables, released together; waits at most
// deadlineSeconds for all of them. Returns one record per copy (an empty
// list when a copy could not be started).
std::vector<ChildEnd> RunProcessGroup(const std::string& program, const std::vector<std::string>& arguments,
                                      const std::map<std::string, std::string>& environment, int count,
                                      double deadlineSeconds);

// "exit 3", "signal 6 (Aborted)", "timed out".
std::string DescribeEnd(const ChildEnd& end);

#endif
