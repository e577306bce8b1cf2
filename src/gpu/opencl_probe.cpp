#include "gpu/opencl_probe.h"

// Not built yet: OpenCL is never trusted.
bool RunOpenCLProbe() { return false; }
