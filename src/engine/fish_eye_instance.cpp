#include "engine/fish_eye_instance.h"

#include "platform/log_message.h"
#include "platform/log_texts.h"
#include "gpu/opencl_backend.h"
#include "platform/process_clock.h"
#include "remap/table_storage.h"

FishEyeInstance::FishEyeInstance() : FishEyeInstance(nullptr) {}

FishEyeInstance::FishEyeInstance(std::unique_ptr<Backend> device) : injectedDevice_(std::move(device)) {
  // Option records, scalar defaults, flags and GPU handles start as the
  // member initialisers set them.
  openclBackend = new OpenCLBackend();
  device_ = injectedDevice_ != nullptr ? injectedDevice_.get() : static_cast<Backend*>(openclBackend);
  LogMessage(LogLevel::Debug, LogText::kNewInstance);
  settings_.LoadConfigFile(kConfigFileName, openclBackend->enabled);
  for (int v = 0; v < kViewCount; ++v) {
    mappers[v].Clear();
    remap[v] = RemapTable{};
    refineState[v] = RefineNotBuilt;
    lastPassTime[v] = 0;
    viewBuffer[v] = nullptr;
    viewBufferSize[v] = 0;
  }
}

FishEyeInstance::~FishEyeInstance() {
  LogMessage(LogLevel::Debug, LogText::kDeleteInstance);
  for (int v = 0; v < kViewCount; ++v) {
    FreeViewBuffer(v);
    FreeViewTables(v);
  }
  delete openclBackend; // tears the device down
  openclBackend = nullptr;
}

void FishEyeInstance::FreeViewTables(int v) {
  FreeRemapTable(&remap[v]);
}

void FishEyeInstance::DropViewTables(int v) {
  FreeViewTables(v);
  if (openclBackend->enabled) openclBackend->ReleaseViewGpuBuffers(v);
}

void FishEyeInstance::FreeViewBuffer(int v) {
  delete[] viewBuffer[v];
  viewBuffer[v] = nullptr;
  viewBufferSize[v] = 0;
}
