#include "gpu/opencl_probe.h"

#include <cstdio>
#include <string>

#include "platform/log_message.h"
#include "platform/log_texts.h"
#include "platform/child_process.h"
#include "platform/module_path.h"
#include "platform/regular_file.h"

std::atomic<int32_t> g_openCLProbeResult{kProbeNotRun};

namespace {
constexpr size_t kCommandLineSize = 1024;
}

bool RunOpenCLProbeInFolder(const char* folder) {
  char commandLine[kCommandLineSize];
  std::snprintf(commandLine, sizeof(commandLine), "%s/OpenCLProbe", folder);
  LogProcessMessage(LogLevel::Debug, LogText::kProbeStart, commandLine);

  ChildResult result = RunChildProcess(commandLine, kOpenCLProbeTimeoutMs);
  switch (result.outcome) {
    case ChildOutcome::StartFailed:
      LogProcessMessage(LogLevel::Warning, LogText::kProbeNotStarted, result.error);
      return false;
    case ChildOutcome::TimedOut:
      // The probe is left running; it is not a child of this process.
      LogProcessMessage(LogLevel::Warning, LogText::kProbeTimedOut);
      LogProcessMessage(LogLevel::Warning, LogText::kProbeNoExitCode);
      return false;
    case ChildOutcome::NoExitCode:
      LogProcessMessage(LogLevel::Warning, LogText::kProbeNoExitCode);
      return false;
    case ChildOutcome::Exited:
      break;
  }
  return result.exitCode == 0;
}

std::string OpenCLProbeFolder(const std::string& folder) {
  const std::string privateFolder = folder + "/orufisheye";
  if (IsRegularFile((privateFolder + "/OpenCLProbe").c_str())) return privateFolder;
  return folder;
}

#ifdef __EMSCRIPTEN__
// WebAssembly has no OpenCL runtime and starts no programs: no probe, the
// frames stay on the processor.
bool RunOpenCLProbe() {
  LogProcessMessage(LogLevel::Warning, LogText::kNoOpenCLRuntime);
  return false;
}
#else
bool RunOpenCLProbe() { return RunOpenCLProbeInFolder(OpenCLProbeFolder(OwnModuleFolder()).c_str()); }
#endif

bool ProbeAllowsOpenCL(bool (*probe)()) {
  if (g_openCLProbeResult.load() == kProbeNotRun) g_openCLProbeResult.store(probe() ? kProbePassed : kProbeFailed);
  return g_openCLProbeResult.load() != kProbeFailed;
}
