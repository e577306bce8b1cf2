// Which backend runs a frame, decided in one place: the first frame's
// choice (configuration file or host, then the OpenCL backend's probe and
// set-up), the host's switches and device changes, and the frames whose
// formats the kernels do not produce (those run on the processor with the
// device kept). The OpenCL operations of the core's interface are
// forwarded to the OpenCL backend here too.
#include "platform/log_message.h"
#include "platform/log_texts.h"
#include "engine/fish_eye_instance.h"
#include "gpu/opencl_backend.h"

void FishEyeInstance::ConfigureFirstFrame(bool* request) {
  // The configuration file, when present, chooses in place of the host.
  bool wanted = *request;
  const bool fromFile = settings_.ConfigFileLoaded();
  if (fromFile) {
    wanted = settings_.ConfigFileSettings().openCLEnable;
    settings_.ApplyConfigQualityLevel();
  }
  openclBackend->EnableForFirstFrame(wanted, fromFile ? &settings_.ConfigFileSettings().deviceIndex : nullptr);
  LogMessage(LogLevel::Info, openclBackend->enabled ? LogText::kOpenCLEnabled : LogText::kOpenCLDisabled);
  LogMessage(LogLevel::Debug, LogText::kDefaultQualityLevel, static_cast<int>(settings_.GetQualityLevel()));
  *request = openclBackend->enabled;
}

// A switch or a new device leaves each backend's tables with it: the
// processor's stay valid for their keys, the device's are released.
void FishEyeInstance::SetOpenCLEnabled(bool* request) { openclBackend->ApplyRequest(request); }

void FishEyeInstance::ChooseFrameBackend(bool* openCLRequest, int32_t srcFormat, int32_t dstFormat) {
  SetOpenCLEnabled(openCLRequest);
  // The kernels read and write chroma in the source's layout and know no
  // packed pixels: any other pair of formats is produced on the processor,
  // for this frame only, with the device kept set up.
  const bool deviceFormats = (srcFormat == ColorFormatYUV420 || srcFormat == ColorFormatNV12) && srcFormat == dstFormat;
  const bool onProcessor = openclBackend->enabled && !deviceFormats;
  // Such a frame frees what the device holds for the views.
  if (onProcessor && openclBackend->HoldsViewBuffers()) {
    openclBackend->WaitForGpu();
    for (int v = 0; v < kViewCount; ++v) openclBackend->ReleaseViewGpuBuffers(v);
  }
  backend = openclBackend->enabled && !onProcessor ? device_ : &processor;
}

void FishEyeInstance::ReportOpenCLError(const char* message, int32_t status) {
  openclBackend->ReportOpenCLError(message, status);
}

bool FishEyeInstance::CreateKernelFunctions(_cl_context* context, _cl_device_id* device) {
  return openclBackend->CreateKernelFunctions(context, device);
}

uint32_t FishEyeInstance::ReleaseKernelFunctions() { return openclBackend->ReleaseKernelFunctions(); }

int32_t FishEyeInstance::GetDeviceAmount() { return openclBackend->GetDeviceAmount(); }

void FishEyeInstance::GetDeviceName(int32_t index, char* buffer) { openclBackend->GetDeviceName(index, buffer); }

void FishEyeInstance::GetCurrentDevice(char* buffer) { openclBackend->GetCurrentDevice(buffer); }

void FishEyeInstance::SetCurrentDevice(const char* label) { openclBackend->SetCurrentDevice(label); }
