// The kinds of the machine's OpenCL devices, asked of the OpenCL runtime in
// a disposable process: the library's probe program "OpenCLProbe" run with
// --survey, found beside the loaded library or in its private folder
// orufisheye/ there. The host never loads OpenCL itself, and a runtime
// that hangs or crashes costs it nothing but the wait.
#ifndef ORU_HOSTS_OPENCL_SURVEY_H
#define ORU_HOSTS_OPENCL_SURVEY_H

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace host_kit {

struct OpenCLDeviceKinds {
  bool answered = false;               // the probe listed the devices to the end
  std::vector<std::string> processors; // names of the devices of type CL_DEVICE_TYPE_CPU
  int others = 0;                      // devices of any other type
};

// True when the survey found devices and every one of them is a processor.
inline bool OnlyProcessorDevices(const OpenCLDeviceKinds& kinds) {
  return kinds.answered && !kinds.processors.empty() && kinds.others == 0;
}

// Reads the probe's survey: a line "C name" per processor device, "O name"
// per other device, then "END". Anything else is no answer.
inline OpenCLDeviceKinds ParseDeviceKinds(const std::string& text) {
  OpenCLDeviceKinds kinds;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line == "END") {
      kinds.answered = true;
      return kinds;
    }
    if (line.size() < 2 || line[1] != ' ' || (line[0] != 'C' && line[0] != 'O')) break;
    if (line[0] == 'C') {
      kinds.processors.push_back(line.substr(2));
    } else {
      ++kinds.others;
    }
  }
  return OpenCLDeviceKinds();
}

// The probe program of the library that holds `librarySymbol` (any function
// of it, e.g. GetOruFishEyeCore): "orufisheye/OpenCLProbe" beside it, as
// packages install it, else "OpenCLProbe" beside it, as in a build tree.
// Empty when neither is there.
inline std::string ProbeProgramOf(const void* librarySymbol) {
  Dl_info info = {};
  if (librarySymbol == nullptr || dladdr(librarySymbol, &info) == 0 || info.dli_fname == nullptr) return "";
  std::string folder = info.dli_fname;
  const size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
  for (const char* name : {"/orufisheye/OpenCLProbe", "/OpenCLProbe"}) {
    const std::string path = folder + name;
    struct stat st = {};
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// One survey: Start runs the probe, Finish collects its answer. Between
// the two the host goes on with its own work (opening the input, say).
class OpenCLSurvey {
public:
  OpenCLSurvey() = default;
  ~OpenCLSurvey() { Stop(); }
  OpenCLSurvey(const OpenCLSurvey&) = delete;
  OpenCLSurvey& operator=(const OpenCLSurvey&) = delete;

  // Runs `probe --survey` with its standard output into a pipe; a probe that
  // cannot start leaves the survey without an answer.
  void Start(const std::string& probe) {
    Stop();
    if (probe.empty()) return;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = probe;
    char survey[] = "--survey";
    char* argv[] = {&program[0], survey, nullptr};
    started_ = std::chrono::steady_clock::now();
    pid_t child = -1;
    const int failed = posix_spawn(&child, probe.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (failed != 0) {
      close(fds[0]);
      return;
    }
    pid_ = child;
    pipe_ = fds[0];
  }

  // The answer, waiting until `timeoutMs` after Start at most; a probe
  // still running then is stopped and the survey has no answer.
  OpenCLDeviceKinds Finish(int timeoutMs) {
    if (pid_ <= 0) return OpenCLDeviceKinds();
    std::string text;
    const auto deadline = started_ + std::chrono::milliseconds(timeoutMs);
    bool complete = false;
    while (!complete) {
      // Past the deadline what the probe has written still counts (the host
      // may have taken longer than the probe to get here).
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      pollfd wait = {pipe_, POLLIN, 0};
      const int ready = poll(&wait, 1, left > 0 ? static_cast<int>(left) : 0);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      char buffer[4096];
      const ssize_t n = read(pipe_, buffer, sizeof(buffer));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        complete = true; // the probe closed its end
      } else {
        text.append(buffer, static_cast<size_t>(n));
      }
    }
    if (!complete) {
      Stop();
      return OpenCLDeviceKinds();
    }
    close(pipe_);
    pipe_ = -1;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return OpenCLDeviceKinds();
    return ParseDeviceKinds(text);
  }

  // Stops a probe still running.
  void Stop() {
    if (pipe_ >= 0) close(pipe_);
    pipe_ = -1;
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = -1;
  }

private:
  pid_t pid_ = -1;
  int pipe_ = -1;
  std::chrono::steady_clock::time_point started_;
};

// The probe's own limit, which the library's probe has too.
constexpr int kSurveyTimeoutMs = 2000;

// Runs a survey to its end: for hosts that decide at once.
inline OpenCLDeviceKinds SurveyOpenCLDevices(const void* librarySymbol, int timeoutMs = kSurveyTimeoutMs) {
  OpenCLSurvey survey;
  survey.Start(ProbeProgramOf(librarySymbol));
  return survey.Finish(timeoutMs);
}

// The survey of the first call in the process, for hosts that create many
// cores (a Dewarper or an element per stream): the machine's devices do not
// change while it runs, and each survey costs a process start (about 50 ms
// with PoCL).
inline const OpenCLDeviceKinds& ProcessOpenCLDeviceKinds(const void* librarySymbol) {
  static const OpenCLDeviceKinds kinds = SurveyOpenCLDevices(librarySymbol);
  return kinds;
}

} // namespace host_kit

#endif
