// The tool's jobs: dewarp an input into an output, list the OpenCL devices,
// write the sample picture itself.
#ifndef ORU_DEWARP_RUN_H
#define ORU_DEWARP_RUN_H

#include "library_host.h"
#include "options.h"

// Exit codes.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // input, output or library failure
constexpr int kExitUsage = 2;    // bad command line

int RunDewarp(const ToolOptions& options, const LibraryHost& host);
int RunListDevices(const ToolOptions& options, const LibraryHost& host);
int RunWriteSample(const ToolOptions& options);

// Set by SIGINT / SIGTERM; the frame loop stops and removes its partial output.
bool Interrupted();
void InstallSignalHandlers();

// "oru-dewarp: error: " + message, on standard error.
void ReportError(const std::string& message);

#endif
