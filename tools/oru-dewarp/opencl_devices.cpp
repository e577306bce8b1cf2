/*
 * Finds out whether the machine's OpenCL devices are all processors, and if so turns OpenCL off
 * for a user who left the choice open. Start forks a child that lists the devices and writes them
 * as text lines into a pipe; Finish reads the pipe up to a deadline, reaps the child and parses
 * the text. The closing END line and a clean exit status are both needed before an answer counts.
 * SettleOpenCLChoice ties this to the options, and Start has to come before it for there to be an
 * answer.
 */
#include "opencl_devices.h"

// Must stand before the include, because cl.h reads it to decide which API level to declare.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <sstream>

namespace {

// In the child: one line per device, "C name" for a processor and "O name"
// for any other type, then "END". Nothing at all when the runtime is missing.
std::string ListDeviceKinds() {
  // Opened by name at run time, so the tool itself starts on machines without an OpenCL runtime.
  void* library = dlopen("libOpenCL.so.1", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return "";
  auto getPlatformIDs = reinterpret_cast<decltype(&::clGetPlatformIDs)>(dlsym(library, "clGetPlatformIDs"));
  auto getDeviceIDs = reinterpret_cast<decltype(&::clGetDeviceIDs)>(dlsym(library, "clGetDeviceIDs"));
  auto getDeviceInfo = reinterpret_cast<decltype(&::clGetDeviceInfo)>(dlsym(library, "clGetDeviceInfo"));
  // An empty text lacks the END line, so the parent reads it as no answer.
  if (getPlatformIDs == nullptr || getDeviceIDs == nullptr || getDeviceInfo == nullptr) return "";
  cl_uint platformCount = 0;
  if (getPlatformIDs(0, nullptr, &platformCount) != CL_SUCCESS) return "";
  std::vector<cl_platform_id> platforms(platformCount);
  if (platformCount > 0 && getPlatformIDs(platformCount, platforms.data(), nullptr) != CL_SUCCESS) return "";
  std::string text;
  for (cl_platform_id platform : platforms) {
    cl_uint count = 0;
    // A platform without devices reports an error here; it is passed over so that the other
    // platforms still count.
    if (getDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &count) != CL_SUCCESS || count == 0) continue;
    std::vector<cl_device_id> devices(count);
    if (getDeviceIDs(platform, CL_DEVICE_TYPE_ALL, count, devices.data(), nullptr) != CL_SUCCESS) continue;
    for (cl_device_id device : devices) {
      cl_device_type type = 0;
      if (getDeviceInfo(device, CL_DEVICE_TYPE, sizeof(type), &type, nullptr) != CL_SUCCESS) type = 0;
      char name[256] = {};
      // A name too long for the buffer makes the call fail and leaves an empty name, but the
      // device is still listed and counted.
      if (getDeviceInfo(device, CL_DEVICE_NAME, sizeof(name) - 1, name, nullptr) != CL_SUCCESS) name[0] = '\0';
      name[sizeof(name) - 1] = '\0';
      // A line break inside a name would split one device into two lines for ParseSurvey.
      for (char* c = name; *c != '\0'; ++c) {
        if (*c == '\n' || *c == '\r') *c = ' ';
      }
      // A device of type 0 (the runtime did not say) counts as not a processor.
      text += (type == CL_DEVICE_TYPE_CPU ? "C " : "O ") + std::string(name) + "\n";
    }
  }
  return text + "END\n";
}

// Loops because a pipe may take just part of the text at a time. On an error it gives up silently;
// the missing END line tells the parent.
void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Turns "C cpu0", "O gpu0", END into one processor name and one other device. Text that stops
// before END, or holds a malformed line, gives an empty, unanswered survey and not a partial
// count.
OpenCLDeviceSurvey ParseSurvey(const std::string& text) {
  OpenCLDeviceSurvey survey;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line == "END") {
      survey.answered = true;
      break;
    }
    if (line.size() < 2 || line[1] != ' ') break;
    if (line[0] == 'C') {
      survey.processors.push_back(line.substr(2));
    } else {
      ++survey.others;
    }
  }
  if (!survey.answered) return OpenCLDeviceSurvey();
  return survey;
}

} // namespace

OpenCLSurvey::~OpenCLSurvey() { Stop(); }

void OpenCLSurvey::Start() {
  Stop();
  int fds[2];
  if (pipe(fds) != 0) return;
  // Empties the stdio buffers first, so the child holds no copy of pending output that could be
  // printed twice.
  std::fflush(nullptr);
  started_ = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return;
  }
  if (child == 0) {
    close(fds[0]);
    WriteAll(fds[1], ListDeviceKinds());
    // No destructors or exit handlers: the runtime's state dies with the child.
    _exit(0);
  }
  // The parent must give up its write end, or read would not report end of file when the child
  // exits.
  close(fds[1]);
  pid_ = child;
  pipe_ = fds[0];
}

// Kills and reaps a child that is still there, so none is left as a zombie. Both fields go back to
// -1, which makes a repeated call do nothing.
void OpenCLSurvey::Stop() {
  if (pipe_ >= 0) close(pipe_);
  pipe_ = -1;
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
}

OpenCLDeviceSurvey OpenCLSurvey::Finish(int timeoutMs) {
  if (pid_ <= 0) return OpenCLDeviceSurvey();
  std::string text;
  // Counted from Start, not from this call: if opening the input took 1500 ms of a 2000 ms limit,
  // 500 ms remain.
  const auto deadline = started_ + std::chrono::milliseconds(timeoutMs);
  bool complete = false;
  while (!complete) {
    // Past the deadline what the child has written still counts (the tool
    // may have taken longer than the child to get here).
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd wait = {pipe_, POLLIN, 0};
    int ready = poll(&wait, 1, static_cast<int>(std::max<int64_t>(0, left.count())));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[4096];
    ssize_t n = read(pipe_, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      complete = true; // the child closed its end
    } else {
      text.append(buffer, static_cast<size_t>(n));
    }
  }
  // Without end of file the text is dropped, even if END has already arrived, because the child
  // may be hanging in the runtime.
  if (!complete) {
    Stop();
    return OpenCLDeviceSurvey();
  }
  close(pipe_);
  pipe_ = -1;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  // A child that crashed after writing its list is not believed either.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return OpenCLDeviceSurvey();
  return ParseSurvey(text);
}

bool OnlyProcessorDevices(const OpenCLDeviceSurvey& survey) {
  return survey.answered && !survey.processors.empty() && survey.others == 0;
}

bool OpenCLChoiceOpen(const ToolOptions& options) {
  return options.openCL == OpenCLChoice::Default && options.device.empty();
}

void SettleOpenCLChoice(OpenCLSurvey* survey, ToolOptions* options) {
  // Returns before touching the survey, so an explicit choice costs no waiting.
  if (!OpenCLChoiceOpen(*options)) return;
  // The library's own OpenCL probe has the same limit.
  const OpenCLDeviceSurvey found = survey->Finish(2000);
  if (!OnlyProcessorDevices(found)) return;
  // Set before the quiet test: quiet drops the note, not the decision.
  options->openCL = OpenCLChoice::Off;
  if (options->quiet) return;
  std::string names;
  for (const std::string& name : found.processors) names += (names.empty() ? "" : ", ") + name;
  std::fprintf(stderr,
               "oru-dewarp: the only OpenCL devices here are processors (%s); the processor path dewarps, "
               "which is faster on the same cores (--opencl on uses OpenCL all the same)\n",
               names.c_str());
}
