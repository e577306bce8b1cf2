// The OpenCL availability probe: the separate program "OpenCLProbe" in the
// library's own folder, trusted only when it exits 0 within 2000 ms.
#ifndef ORU_GPU_OPENCL_PROBE_H
#define ORU_GPU_OPENCL_PROBE_H

#include <atomic>
#include <cstdint>

constexpr int kOpenCLProbeTimeoutMs = 2000;

// The outcome of the probe in this process (shared by all cores).
enum OpenCLProbeResult : int32_t { kProbeNotRun = 0, kProbePassed = 1, kProbeFailed = 2 };
extern std::atomic<int32_t> g_openCLProbeResult;

// Runs the probe program of the library's own folder once.
bool RunOpenCLProbe();

// Runs "<folder>/OpenCLProbe" once, with the same logs and rules.
bool RunOpenCLProbeInFolder(const char* folder);

#endif
