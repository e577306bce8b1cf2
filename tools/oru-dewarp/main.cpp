// oru-dewarp: a host program for the OruFishEye library.
#include <cstdio>
#include <string>

#include "demo.h"
#include "ffmpeg_util.h"
#include "help_text.h"
#include "library_host.h"
#include "options.h"
#include "run.h"

#ifndef ORU_DEWARP_VERSION
#define ORU_DEWARP_VERSION "0"
#endif

// Settles the cheap requests first: help and version return before signal handlers are installed
// or the library is loaded.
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
  if (options.version) {
    std::printf("oru-dewarp %s\n", ORU_DEWARP_VERSION);
    return kExitOk;
  }
  QuietFFmpegLogs(options.verbose);
  InstallSignalHandlers();
  // Writing the sample takes no LibraryHost, so it works even where the library cannot be loaded.
  if (!options.writeSample.empty()) return RunWriteSample(options);

  // Lives until main returns, so the library stays loaded throughout whichever run function is
  // called below.
  LibraryHost host;
  if (!host.Load(options.libraryPath, &error)) {
    ReportError(error);
    return kExitFailure;
  }
  if (options.listDevices) return RunListDevices(options, host);
  if (!options.demoDir.empty()) return RunDemo(options, host);
  return RunDewarp(options, host);
}
