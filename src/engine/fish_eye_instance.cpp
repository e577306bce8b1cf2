/*
 * Joins the engine's settings to its frame renderer, which holds a reference to them. Frames given
 * as a FrameDesc become plane descriptions and go down the renderer's road. Device calls skip the
 * frame road and reach the OpenCL backend directly, even when another device was injected.
 */
#include "engine/fish_eye_instance.h"

#include "platform/log_message.h"
#include "platform/log_texts.h"
#include "formats/frame_planes.h"
#include "gpu/opencl_backend.h"

// With a null device the renderer falls back to its own OpenCL backend.
FishEyeInstance::FishEyeInstance() : FishEyeInstance(nullptr) {}

FishEyeInstance::FishEyeInstance(std::unique_ptr<Backend> device) : renderer_(settings_, std::move(device)) {
  LogMessage(LogLevel::Debug, LogText::kNewInstance);
  // Needs renderer_ already built: its OpenCL state is the default the file's record starts from.
  settings_.LoadConfigFile(kConfigFileName, renderer_.GetOpenCLEnabled());
}

FishEyeInstance::~FishEyeInstance() { LogMessage(LogLevel::Debug, LogText::kDeleteInstance); }

void FishEyeInstance::ProcessFrame(const FrameDesc* src, uint32_t dstWidth, uint32_t dstHeight, ColorFormat dstFormat,
                                   uint8_t* dstBuffer, bool* openCLRequest) {
  // No placement is passed, so the renderer's result is always false here and is dropped.
  renderer_.ProcessFrame(ContiguousPlanes(src->width, src->height, src->format, src->plane0, src->plane1), dstWidth,
                         dstHeight, dstFormat, dstBuffer, openCLRequest);
}

void FishEyeInstance::SetupFrame(const FrameDesc* src, uint32_t dstWidth, uint32_t dstHeight, ColorFormat dstFormat,
                                 uint8_t* dstBuffer) {
  renderer_.SetupFrame(ContiguousPlanes(src->width, src->height, src->format, src->plane0, src->plane1), dstWidth,
                       dstHeight, dstFormat, dstBuffer);
}

// The OpenCL operations of the core's interface go to the OpenCL backend.
void FishEyeInstance::ReportOpenCLError(const char* message, int32_t status) {
  DeviceBackend().ReportOpenCLError(message, status);
}

bool FishEyeInstance::CreateKernelFunctions(_cl_context* context, _cl_device_id* device) {
  return DeviceBackend().CreateKernelFunctions(context, device);
}

uint32_t FishEyeInstance::ReleaseKernelFunctions() { return DeviceBackend().ReleaseKernelFunctions(); }

int32_t FishEyeInstance::GetDeviceAmount() { return DeviceBackend().GetDeviceAmount(); }

void FishEyeInstance::GetDeviceName(int32_t index, char* buffer) { DeviceBackend().GetDeviceName(index, buffer); }

void FishEyeInstance::GetCurrentDevice(char* buffer) { DeviceBackend().GetCurrentDevice(buffer); }

// A changed device is set up by the next frame's enable step, while OpenCL stays on.
void FishEyeInstance::SetCurrentDevice(const char* label) { DeviceBackend().SetCurrentDevice(label); }
