/*
 * Starts several copies of one program, lets them loose together and collects how each ended and
 * what it printed. The children share a pipe as standard input, which stays open until all have
 * been spawned; a program that reads to the end of its input before working is thus held back
 * until then. The parent afterwards polls for ends until the deadline, kills what is left, and
 * only then reads the output files.
 */
#include "support/process_group.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

// An unnamed temporary file for one child's output.
int OutputFile() {
  char name[] = "/tmp/orufisheye-child-XXXXXX";
  const int fd = mkostemp(name, O_CLOEXEC);
  // The name goes at once, but the file lives on while a descriptor is open, so nothing is left
  // behind even if the test dies.
  if (fd >= 0) unlink(name);
  return fd;
}

std::string ReadAll(int fd) {
  std::string text;
  // The children wrote through duplicates of this descriptor, which share its offset, so it stands
  // at the end of their output.
  if (lseek(fd, 0, SEEK_SET) != 0) return text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof(buffer))) > 0) text.append(buffer, static_cast<size_t>(n));
  return text;
}

} // namespace

std::vector<ChildEnd> RunProcessGroup(const std::string& program, const std::vector<std::string>& arguments,
                                      const std::map<std::string, std::string>& environment, int count,
                                      double deadlineSeconds) {
  std::vector<std::string> variables;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string key = entry.substr(0, entry.find('='));
    // Inherited entries that the caller sets are dropped, so no variable appears twice with two
    // values.
    if (environment.count(key) == 0) variables.push_back(entry);
  }
  for (const auto& [key, value] : environment) variables.push_back(key + "=" + value);
  std::vector<char*> envp;
  // These pointers refer into the strings, so the vector must not change until the last spawn.
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = arguments;
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int start[2];
  // Close-on-exec matters: a child that inherited the write end would keep the pipe open, and no
  // child would see the end of its input.
  if (pipe2(start, O_CLOEXEC) != 0) return {};
  std::vector<ChildEnd> ends(static_cast<size_t>(count));
  std::vector<int> outputs(static_cast<size_t>(count), -1);
  bool started = true;
  for (int i = 0; i < count && started; ++i) {
    outputs[i] = OutputFile();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Duplicating clears close-on-exec on the target, so just 0, 1 and 2 pass to the child.
    posix_spawn_file_actions_adddup2(&actions, start[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outputs[i], 1);
    posix_spawn_file_actions_adddup2(&actions, outputs[i], 2);
    started = outputs[i] >= 0 &&
              posix_spawn(&ends[i].pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) ends[i].pid = -1;
  }
  // The children see the end of their input: all of them go.
  close(start[1]);
  close(start[0]);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(deadlineSeconds);
  size_t running = 0;
  for (const ChildEnd& end : ends) running += end.pid > 0;
  while (running > 0) {
    bool reaped = false;
    for (ChildEnd& end : ends) {
      // Skips children already reaped, whose process id may since belong to another process.
      if (end.pid <= 0 || end.exited || end.signal != 0) continue;
      int status = 0;
      if (waitpid(end.pid, &status, WNOHANG) != end.pid) continue;
      end.exited = WIFEXITED(status);
      end.exitCode = end.exited ? WEXITSTATUS(status) : -1;
      end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      --running;
      reaped = true;
    }
    if (running == 0) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      for (ChildEnd& end : ends) {
        if (end.pid <= 0 || end.exited || end.signal != 0) continue;
        end.timedOut = true;
        kill(end.pid, SIGKILL);
        int status = 0;
        // A blocking wait is fine after SIGKILL, and it leaves no zombie.
        waitpid(end.pid, &status, 0);
        end.signal = SIGKILL;
      }
      break;
    }
    if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (size_t i = 0; i < ends.size(); ++i) {
    if (outputs[i] >= 0) {
      ends[i].output = ReadAll(outputs[i]);
      close(outputs[i]);
    }
  }
  // When a later spawn fails, the children already running are still released and reaped before
  // the empty result is returned.
  if (!started) return {};
  return ends;
}

std::string DescribeEnd(const ChildEnd& end) {
  // Tested first, because a child killed at the deadline also carries SIGKILL as its signal.
  if (end.timedOut) return "timed out";
  if (end.exited) return "exit " + std::to_string(end.exitCode);
  return "signal " + std::to_string(end.signal) + " (" + strsignal(end.signal) + ")";
}
