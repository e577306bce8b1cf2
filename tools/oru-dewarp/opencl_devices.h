// The tool's OpenCL choice: the hosts' rule (host_settings.h) over the
// device survey of the library's probe program. On a runtime whose only
// devices are processors (PoCL, for one) the library's OpenCL path runs
// its kernels on the same cores as the processor path, only slower, so the
// tool then dewarps with the processor path unless the user asks for
// OpenCL.
#ifndef ORU_DEWARP_OPENCL_DEVICES_H
#define ORU_DEWARP_OPENCL_DEVICES_H

#include "library_host.h"
#include "opencl_survey.h"
#include "options.h"

using host_kit::OpenCLSurvey;

// Whether the OpenCL choice is left to the tool: neither --opencl nor --device given.
bool OpenCLChoiceOpen(const ToolOptions& options);

// Starts the survey of the loaded library's probe when the choice is open;
// the tool goes on opening its input while the probe works.
void StartOpenCLSurvey(const ToolOptions& options, const LibraryHost& host, OpenCLSurvey* survey);

// Settles an open OpenCL choice with the survey: a runtime with processor
// devices only gives the processor path (with a note on standard error
// unless quiet). An explicit choice is kept as it is.
void SettleOpenCLChoice(OpenCLSurvey* survey, ToolOptions* options);

#endif
