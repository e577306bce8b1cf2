// The OpenCL 1.2 application interface, types and constants only: the
// library never links an OpenCL runtime, it loads one at run time.
#ifndef ORU_GPU_OPENCL_API_H
#define ORU_GPU_OPENCL_API_H

#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 120
#endif
#include <CL/cl.h>

#endif
