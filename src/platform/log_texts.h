// The texts of the library's own diagnostic lines (LogMessage adds the
// "[OruFishEye] " prefix). Hosts and their monitoring may match these
// texts, so they stay exactly as they are, spelling included. Each call
// site gives its line's level (debug: lifecycle and progress; info: what
// was chosen; warning: refused or fell back; error: a failure), as the
// public header lists them; the probe's lines are the process's
// (LogProcessMessage).
#ifndef ORU_PLATFORM_LOG_TEXTS_H
#define ORU_PLATFORM_LOG_TEXTS_H

namespace LogText {

constexpr char kNewInstance[] = "new FishEyeInstance\n"; // an engine is created
constexpr char kDeleteInstance[] = "delete FishEyeInstance\n"; // an engine is destroyed
constexpr char kViewMemoryFailed[] = "InitYUVImageBuffer failed [bad_alloc]:%s\n"; // a view's table or buffer could not be allocated
constexpr char kEllipseDetected[] = "Calibration parameters from auto detection\n";
// a detection found no lens (logged once, until one is found)
constexpr char kNoLensDetected[] = "No lens found in the frame, trying again on later frames\n";
constexpr char kEllipseFromHost[] = "Calibration parameters from AP\n"; // SetCalibrationEllipse
constexpr char kCalibrationString[] = "Calibration parameter string: %s\n";
constexpr char kNoEllipse[] = "Have no ellipse setting\n"; // calibration text without the ellipse keys
constexpr char kEllipseFromFile[] = "Calibration parameters from %s.ini file\n";
constexpr char kQualityLevel[] = "Quality level = %d\n";
constexpr char kDefaultQualityLevel[] = "Default quality level is %d\n";
constexpr char kOpenCLEnabled[] = "OpenCL is enabled\n";
constexpr char kOpenCLDisabled[] = "OpenCL is disabled\n";
constexpr char kEnableOpenCLFailed[] = "Enable OpenCL failed\n";
constexpr char kCurrentDevice[] = "Current Device Is %s %s\n"; // platform and device names
constexpr char kPlatformWithoutDevices[] = "[In SetCurrentDevice], platform(%d) failed to get devices\n";
constexpr char kNoSuchDevice[] = "[In SetCurrentDevice], No such device \"%s\"\n";
constexpr char kCreateKernels[] = "Create kernel functions\n";
constexpr char kCreateKernelsFailed[] = "CreateKernelFunctions failed\n";
constexpr char kBuildLogLine[] = "%.*s\n"; // one line of the OpenCL compiler's build log
constexpr char kProbeStart[] = "Try to execute OpenCL probe from \"%s\"\n";
constexpr char kProbeNotStarted[] = "CreateProcess failed (%d).\n";
constexpr char kProbeTimedOut[] = "WaitForSingleObject() time out\n";
constexpr char kProbeNoExitCode[] = "Unabled to get exit code\n";
// WebAssembly builds: OpenCL was asked for, the frames run on the processor.
constexpr char kNoOpenCLRuntime[] = "No OpenCL runtime in WebAssembly, frames are processed on the processor\n";
constexpr char kOpenCLError[] = "%s; OpenCL Error Code:%s\n"; // the failed step and the OpenCL error name

// The failed steps of the OpenCL path, passed to ReportOpenCLError, which
// writes them into the kOpenCLError line and into "error.txt".
constexpr char kGetDeviceAmountNoPlatform[] = "[In GetDeviceAmount], Unable to get platform ID";
constexpr char kGetDeviceNameNoPlatforms[] = "[In GetDeviceName], Unable to get platforms";
constexpr char kSetCurrentDeviceNoPlatforms[] = "[In SetCurrentDevice], Unable to get platforms";
constexpr char kSetUpNoPlatform[] = "[In SetGPUBufferDefaults], Unable to get platform ID";
constexpr char kSetUpNoContext[] = "[In SetGPUBufferDefaults], Unable to create context";
constexpr char kSetUpNoKernels[] = "[In SetGPUBufferDefaults], CreateKernelFunctions failed";
constexpr char kSetUpNoQueue[] = "[In SetGPUBufferDefaults], Can't create command queue";
constexpr char kTableBuffersFailed[] = "Init GPU Buffer failed";
constexpr char kParameterBuffersFailed[] = "Create GPU Buffer(parameters) failed";
constexpr char kSourceBuffersFailed[] = "Create GPU Buffer(src data) failed";
constexpr char kOutputBuffersFailed[] = "Create GPU Buffer(dst data) failed";
constexpr char kTableWriteFailed[] = "[In SphereTransformByGPU], Unable to write buffer of GPU";
constexpr char kTableArgumentsFailed[] =
    "[In SphereTransformByGPU], Unable to set the argument value for a specific argument of a kernel";
constexpr char kTableLaunchFailed[] =
    "[In SphereTransformByGPU], Unable to enqueue commands to read from a buffer object to host memory";
constexpr char kViewUploadFailed[] = "[In GetLastYUVImageByGPU], Unable to write buffer";
constexpr char kViewArgumentsFailed[] =
    "[In GetLastYUVImageByGPU], Unable to set the argument value for a specific argument of a kernel";
constexpr char kViewLaunchFailed[] =
    "[In GetLastYUVImageByGPU], Unable to enqueue a command to execute a kernel on a device";
constexpr char kViewMapFailed[] = "[In GetLastYUVImageByGPU], Unable to map a buffer object into host memory";
constexpr char kViewUnmapFailed[] = "[In GetLastYUVImageByGPU], Unable to unmap a buffer object from host memory";
constexpr char kQuadArgumentsFailed[] =
    "[QuardModeImageProcess], Unable to set the argument value for a specific argument of a kernel";
constexpr char kQuadLaunchFailed[] =
    "[QuardModeImageProcess], Unable to enqueue a command to execute a kernel on a device";
constexpr char kDualArgumentsFailed[] =
    "[DualPerimeterImageProcess], Unable to set the argument value for a specific argument of a kernel";
constexpr char kDualLaunchFailed[] =
    "[DualPerimeterImageProcess], Unable to enqueue a command to execute a kernel on a device";

} // namespace LogText

#endif
