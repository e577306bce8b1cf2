// The OpenCL availability probe: the separate program "OpenCLProbe" in the
// library's private folder orufisheye/ beside it (where packages install
// it) or else in the library's own folder (a build tree), trusted only
// when it exits 0 within 2000 ms.
#ifndef ORU_GPU_OPENCL_PROBE_H
#define ORU_GPU_OPENCL_PROBE_H

#include <atomic>
#include <cstdint>
#include <string>

constexpr int kOpenCLProbeTimeoutMs = 2000;

// The outcome of the probe in this process (shared by all cores).
enum OpenCLProbeResult : int32_t { kProbeNotRun = 0, kProbePassed = 1, kProbeFailed = 2 };
extern std::atomic<int32_t> g_openCLProbeResult;

// Runs the probe program of the library's folder once.
bool RunOpenCLProbe();

// The folder the probe is run from: "<folder>/orufisheye" when it holds a
// regular file "OpenCLProbe", else `folder` itself.
std::string OpenCLProbeFolder(const std::string& folder);

// Runs "<folder>/OpenCLProbe" once, with the same logs and rules.
bool RunOpenCLProbeInFolder(const char* folder);

// Whether OpenCL may be switched on outside an engine's first frame: runs
// the probe (the given function) and records its outcome when no probe has
// run in the process yet; false once a probe failed.
bool ProbeAllowsOpenCL(bool (*probe)() = RunOpenCLProbe);

#endif
