// oru-dewarp: a host program for the OruFishEye library.
#include <cstdio>
#include <string>

#include "demo.h"
#include "ffmpeg_util.h"
#include "help_text.h"
#include "library_host.h"
#include "library_queries.h"
#include "options.h"
#include "run.h"

#ifndef ORU_DEWARP_VERSION
#define ORU_DEWARP_VERSION "0"
#endif

namespace {

// The tool's version, then the version and file of the library it loads
// (which may be older or newer than the tool).
int PrintVersions(const ToolOptions& options) {
  std::printf("oru-dewarp %s\n", ORU_DEWARP_VERSION);
  LibraryHost host;
  std::string error;
  if (!host.Load(options.libraryPath, &error)) {
    std::printf("libOruFishEye: not found (see --library)\n");
    return kExitOk;
  }
  host.SetLogLevel(OruLogSilent);
  IOruFishEyeCore* core = host.NewCore();
  OruVersionInfo version;
  if (core != nullptr && host_library::LibraryVersion(core, &version)) {
    std::printf("libOruFishEye %s (%s)\n", version.text, host.path().c_str());
  } else {
    std::printf("libOruFishEye of unknown version, older than its extension properties (%s)\n", host.path().c_str());
  }
  if (core != nullptr) host.DeleteCore(core);
  return kExitOk;
}

} // namespace

int main(int argc, char** argv) {
  ToolOptions options;
  std::string error;
  if (!ParseOptions(argc, argv, &options, &error)) {
    ReportError(error);
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(HelpText().c_str(), stdout);
    return kExitOk;
  }
  if (options.version) return PrintVersions(options);
  QuietFFmpegLogs(options.verbose);
  InstallSignalHandlers();
  if (!options.writeSample.empty()) return RunWriteSample(options);

  LibraryHost host;
  if (!host.Load(options.libraryPath, &error)) {
    ReportError(error);
    return kExitFailure;
  }
  host.SetLogLevel(LibraryLogLevel(options));
  if (options.listDevices) return RunListDevices(options, host);
  if (!options.demoDir.empty()) return RunDemo(options, host);
  return RunDewarp(options, host);
}
