// The settings oru-dewarp, the Python module and the GStreamer element
// start with, and their rule for OpenCL. The library's own defaults
// (quality 0, OpenCL off until asked) stay those of a bare core; a host
// sets these on every core it creates.
#ifndef ORU_HOSTS_HOST_SETTINGS_H
#define ORU_HOSTS_HOST_SETTINGS_H

#include "OruFishEye.h"
#include "opencl_survey.h"

namespace host_kit {

constexpr int kDefaultLayout = LayoutDualPerimeter;
constexpr int kDefaultMount = MountCeiling;
constexpr int kDefaultProjection = ViewProjectionRectilinear;
// Every pixel aimed, bilinear luma: the best picture, at a cost the
// processor path's SIMD loops carry at video rates.
constexpr int kDefaultQuality = 5;
constexpr int kDefaultFov = 180;

// What the user said about OpenCL: nothing, on, or off.
enum class OpenCLRequest { Auto, On, Off };

// Whether the host asks the library for OpenCL. An open choice takes the
// processor path when every OpenCL device of the machine is a processor
// (PoCL, for one): the kernels would then run on the same cores as the
// processor path, only slower (a first frame and a view change many times
// slower). Any other device, or no answer from the survey, asks for
// OpenCL, and the library falls back to the processor by itself where no
// device works.
inline bool WantOpenCL(OpenCLRequest request, const OpenCLDeviceKinds& kinds) {
  switch (request) {
    case OpenCLRequest::On: return true;
    case OpenCLRequest::Off: return false;
    default: return !OnlyProcessorDevices(kinds);
  }
}

} // namespace host_kit

#endif
