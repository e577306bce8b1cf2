#include "gpu/opencl_wrapper.h"

// Until the run-time loader is in place no OpenCL runtime is ever loaded,
// so the engine always works on the processor.
COpenCLWrapper::COpenCLWrapper() = default;
COpenCLWrapper::~COpenCLWrapper() = default;
