// The OpenCL availability probe: the separate program "OpenCLProbe" in the
// library's own folder, trusted only when it exits 0 within 2000 ms.
#ifndef ORU_GPU_OPENCL_PROBE_H
#define ORU_GPU_OPENCL_PROBE_H

bool RunOpenCLProbe();

#endif
