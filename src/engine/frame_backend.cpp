// Which backend runs a frame, decided in one place: the first frame's
// choice (configuration file or host, then the probe and the device set-up),
// the host's switches and device changes, and the frames whose formats the
// kernels do not produce (those run on the processor with the device kept).
#include <cstring>

#include "platform/log_message.h"
#include "platform/log_texts.h"
#include "engine/fish_eye_instance.h"
#include "gpu/device_label.h"
#include "gpu/opencl_probe.h"
#include "gpu/opencl_wrapper.h"

void FishEyeInstance::ConfigureFirstFrame(bool* request) {
  // The configuration file, when present, chooses in place of the host.
  if (iniLoaded) {
    openCLEnabled = iniSettings.openCLEnable;
    ApplyConfigQualityLevel();
  } else {
    openCLEnabled = *request;
  }

  // Every first frame that wants OpenCL asks the probe again, whatever an
  // earlier engine of this process learnt.
  if (openCLEnabled) {
    if (openCLProbe()) {
      g_openCLProbeResult.store(kProbePassed);
      // openCLEnabled stays set during the set-up so that its failures are
      // reported and torn down.
      openCLEnabled = openCL->IsLoaded() && SetGPUBufferDefaults();
    } else {
      g_openCLProbeResult.store(kProbeFailed);
      openCLEnabled = false;
    }
  }

  // The configured device: selected here, rebuilt on by the enable step of
  // this same frame (deviceChanged).
  if (openCLEnabled && iniLoaded) {
    int32_t count = GetDeviceAmount();
    if (iniSettings.deviceIndex >= 0 && iniSettings.deviceIndex < count) {
      char label[kDeviceLabelSize];
      std::memset(label, 0, sizeof(label));
      GetDeviceName(iniSettings.deviceIndex, label);
      SetCurrentDevice(label);
    }
  }

  LogMessage(openCLEnabled ? LogText::kOpenCLEnabled : LogText::kOpenCLDisabled);
  LogMessage(LogText::kDefaultQualityLevel, static_cast<int>(qualityLevel));
  *request = openCLEnabled;
}

void FishEyeInstance::SetOpenCLEnabled(bool* request) {
  if (*request != openCLEnabled) {
    if (*request) {
      openCLEnabled = true;
      bool ok = openCL->IsLoaded() && SetGPUBufferDefaults();
      openCLEnabled = ok;
      if (ok) {
        backendSwitched = true;
        LogMessage(LogText::kOpenCLEnabled);
      } else {
        LogMessage(LogText::kEnableOpenCLFailed);
        LogMessage(LogText::kOpenCLDisabled);
      }
    } else {
      TearDownGpu();
      backendSwitched = true;
      openCLEnabled = false;
      LogMessage(LogText::kOpenCLDisabled);
    }
    *request = openCLEnabled;
    return;
  }

  // A newly selected device: everything is rebuilt on it. A failed rebuild
  // leaves the request set, so the next frame tries again.
  if (*request && openCLEnabled && deviceChanged) {
    TearDownGpu();
    openCLEnabled = openCL->IsLoaded() && SetGPUBufferDefaults();
    backendSwitched = true;
    deviceChanged = false;
  }
}

void FishEyeInstance::ChooseFrameBackend(bool* openCLRequest, int32_t srcFormat, int32_t dstFormat) {
  SetOpenCLEnabled(openCLRequest);
  // The kernels read and write chroma in the source's layout and know no
  // packed pixels: any other pair of formats is produced on the processor,
  // for this frame only, with the device kept set up.
  const bool deviceFormats = (srcFormat == ColorFormatYUV420 || srcFormat == ColorFormatNV12) && srcFormat == dstFormat;
  const bool onProcessor = openCLEnabled && !deviceFormats;
  if (onProcessor != frameOnProcessor) {
    // The tables of one side do not serve the other.
    backendSwitched = true;
    if (onProcessor) {
      WaitForGpu();
      for (int v = 0; v < kViewCount; ++v) {
        ReleaseViewGpuBuffers(v);
        tablesOnGpu[v] = false;
      }
    }
  }
  frameOnProcessor = onProcessor;
  if (onProcessor) openCLEnabled = false;
}

void FishEyeInstance::EndFrameBackend() {
  if (frameOnProcessor) openCLEnabled = true;
}
