#include "engine/fish_eye_instance.h"

// Not built yet: every GPU operation declines, so the processor path runs.
bool FishEyeInstance::SetGPUBufferDefaults() { return false; }
bool FishEyeInstance::InitGPUBuffer(int, int32_t) { return false; }
bool FishEyeInstance::SphereTransformByGPU(ViewSlot*, const TransformStage&, int, int) { return false; }
bool FishEyeInstance::GetLastYUVImageByGPU(ViewSlot*, int) { return false; }
bool FishEyeInstance::MergeQuadViewsByGPU() { return false; }
bool FishEyeInstance::SpliceDualTablesByGPU() { return false; }
void FishEyeInstance::ReleaseViewGpuBuffers(int) {}
void FishEyeInstance::TearDownGpu() {}
