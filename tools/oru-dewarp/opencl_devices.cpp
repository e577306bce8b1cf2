/*
 * Settles an open OpenCL choice in two steps. Both test OpenCLChoiceOpen, so a survey is finished
 * only if it was started. The options' openCL and device must therefore stay unchanged between the
 * two calls.
 */
#include "opencl_devices.h"

#include <cstdio>
#include <string>

#include "host_settings.h"

bool OpenCLChoiceOpen(const ToolOptions& options) {
  return options.openCL == OpenCLChoice::Default && options.device.empty();
}

void StartOpenCLSurvey(const ToolOptions& options, const LibraryHost& host, OpenCLSurvey* survey) {
  if (OpenCLChoiceOpen(options)) survey->Start(host_kit::ProbeProgramOf(host.symbol()));
}

void SettleOpenCLChoice(OpenCLSurvey* survey, ToolOptions* options) {
  if (!OpenCLChoiceOpen(*options)) return;
  const host_kit::OpenCLDeviceKinds found = survey->Finish(host_kit::kSurveyTimeoutMs);
  // When the rule wants OpenCL, the choice stays Default; it does not become On.
  if (host_kit::WantOpenCL(host_kit::OpenCLRequest::Auto, found)) return;
  options->openCL = OpenCLChoice::Off;
  if (options->quiet) return;
  std::string names;
  for (const std::string& name : found.processors) names += (names.empty() ? "" : ", ") + name;
  std::fprintf(stderr,
               "oru-dewarp: the only OpenCL devices here are processors (%s); the processor path dewarps, "
               "which is faster on the same cores (--opencl on uses OpenCL all the same)\n",
               names.c_str());
}
