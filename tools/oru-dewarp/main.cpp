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
#include "run_timeline.h"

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
  // A missing library does not make --version fail: the tool's own version is already printed and
  // the status stays kExitOk.
  if (!host.Load(options.libraryPath, &error)) {
    std::printf("libOruFishEye: not found (see --library)\n");
    return kExitOk;
  }
  // Set before NewCore, which hands the level to the core as it makes it.
  host.SetLogLevel(OruLogSilent);
  IOruFishEyeCore* core = host.NewCore();
  OruVersionInfo version;
  if (core != nullptr && host_library::LibraryVersion(core, &version)) {
    std::printf("libOruFishEye %s (%s)\n", version.text, host.path().c_str());
  } else {
    std::printf("libOruFishEye of unknown version, older than its extension properties (%s)\n", host.path().c_str());
  }
  // The core goes while host still lives, whose destructor unloads the library.
  if (core != nullptr) host.DeleteCore(core);
  return kExitOk;
}

// The run's stage times into the --timeline file, once the run is over.
int WithTimeline(const ToolOptions& options, int status) {
  g_timeline.Mark(RunTimeline::Ended);
  std::string error;
  // A timeline that cannot be written turns a successful run into kExitFailure, but a run that has
  // already failed keeps its own status.
  if (!options.timeline.empty() && !g_timeline.Write(options.timeline, &error)) {
    ReportError(error);
    return status == kExitOk ? kExitFailure : status;
  }
  return status;
}

} // namespace

int main(int argc, char** argv) {
  g_timeline.Mark(RunTimeline::Started);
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
  if (!options.timeline.empty()) g_timeline.Enable();
  QuietFFmpegLogs(options.verbose);
  InstallSignalHandlers();
  // RunWriteSample takes no host, so it runs before the library is even looked for.
  if (!options.writeSample.empty()) return WithTimeline(options, RunWriteSample(options));

  LibraryHost host;
  if (!host.Load(options.libraryPath, &error)) {
    ReportError(error);
    return WithTimeline(options, kExitFailure);
  }
  g_timeline.Mark(RunTimeline::LibraryLoaded);
  host.SetLogLevel(LibraryLogLevel(options));
  // From here the first mode that applies wins: --list-devices, then --demo, then an ordinary run.
  // All of them return through WithTimeline, so the end is marked and the timeline written
  // whatever their status.
  if (options.listDevices) return WithTimeline(options, RunListDevices(options, host));
  if (!options.demoDir.empty()) return WithTimeline(options, RunDemo(options, host));
  return WithTimeline(options, RunDewarp(options, host));
}
