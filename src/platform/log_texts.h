// The texts of the library's own diagnostic lines (LogMessage adds the
// "[OruFishEye] " prefix). Hosts and their monitoring may match these
// texts, so they stay exactly as they are, spelling included.
#ifndef ORU_PLATFORM_LOG_TEXTS_H
#define ORU_PLATFORM_LOG_TEXTS_H

namespace LogText {

constexpr char kNewInstance[] = "new FishEyeInstance\n"; // an engine is created
constexpr char kDeleteInstance[] = "delete FishEyeInstance\n"; // an engine is destroyed
constexpr char kViewMemoryFailed[] = "InitYUVImageBuffer failed [bad_alloc]:%s\n"; // a view's table or buffer could not be allocated
constexpr char kEllipseDetected[] = "Calibration parameters from auto detection\n";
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
constexpr char kOpenCLError[] = "%s; OpenCL Error Code:%s\n"; // the failed step and the OpenCL error name

} // namespace LogText

#endif
