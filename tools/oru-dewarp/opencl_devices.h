// The kinds of OpenCL devices this machine offers, asked of the OpenCL
// runtime itself. On a runtime whose only devices are processors (PoCL,
// for one) the library's OpenCL path runs its kernels on the same cores as
// the processor path, only slower, so the tool then dewarps with the
// processor path unless the user asks for OpenCL.
#ifndef ORU_DEWARP_OPENCL_DEVICES_H
#define ORU_DEWARP_OPENCL_DEVICES_H

#include <chrono>
#include <string>
#include <vector>

#include "options.h"

struct OpenCLDeviceSurvey {
  bool answered = false;               // the runtime loaded and listed its devices
  std::vector<std::string> processors; // names of the devices of type CL_DEVICE_TYPE_CPU
  int others = 0;                      // devices of any other type (GPU, accelerator, ...)
};

// Lists the devices of every platform in a child process, so that a broken
// runtime that crashes or hangs while listing costs at most the time limit
// and leaves the tool running. Start it before the process starts threads;
// the tool goes on opening its input while the child works.
class OpenCLSurvey {
public:
  OpenCLSurvey() = default;
  ~OpenCLSurvey(); // a child still running is stopped
  OpenCLSurvey(const OpenCLSurvey&) = delete;
  OpenCLSurvey& operator=(const OpenCLSurvey&) = delete;

  void Start();
  // The answer, waiting for it at most until timeoutMs after Start (an
  // answer already written counts later too); not answered when the child
  // failed, took longer, or was never started.
  OpenCLDeviceSurvey Finish(int timeoutMs);

private:
  void Stop();
  int pid_ = -1;
  int pipe_ = -1;
  std::chrono::steady_clock::time_point started_;
};

// True when the survey found devices and every one of them is a processor.
bool OnlyProcessorDevices(const OpenCLDeviceSurvey& survey);

// Whether the OpenCL choice is left to the tool: neither --opencl nor --device given.
bool OpenCLChoiceOpen(const ToolOptions& options);

// Settles an open OpenCL choice with the survey: a runtime with processor
// devices only gives the processor path (with a note on standard error
// unless quiet). An explicit choice is kept as it is.
void SettleOpenCLChoice(OpenCLSurvey* survey, ToolOptions* options);

#endif
