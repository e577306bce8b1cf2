// One frame's road (ProcessFrame), and the output frame by the applied
// layout: a single view written straight into the destination, or the
// compositions of the quad and dual-perimeter layouts
// (engine/layout_quad.cpp, engine/layout_dual.cpp).
#include <new>

#include "platform/log_message.h"
#include "platform/log_texts.h"
#include "engine/fish_eye_instance.h"
#include "remap/layout_compose.h"
#include "remap/source_planes.h"

namespace {

// The remap copies source pixels as they are: a packed source needs a
// packed destination of the same pixel size, and a YUV source a YUV one.
bool FormatsCompatible(const ImageDesc& source, const ImageDesc& destination) {
  const bool sourcePacked = source.formatClass == FormatClassPacked;
  const bool destinationPacked = destination.formatClass == FormatClassPacked;
  if (sourcePacked != destinationPacked) return false;
  return !sourcePacked || source.bitsPerPixel == destination.bitsPerPixel;
}

} // namespace

bool FishEyeInstance::EnsureViewBuffer(int v, int64_t bytes) {
  if (viewBuffer[v] != nullptr && viewBufferSize[v] == bytes) return true;
  FreeViewBuffer(v);
  try {
    viewBuffer[v] = new uint8_t[static_cast<size_t>(bytes)];
  } catch (const std::bad_alloc& failure) {
    LogMessage(LogText::kViewMemoryFailed, failure.what());
    return false;
  }
  viewBufferSize[v] = static_cast<int32_t>(bytes);
  return true;
}

void FishEyeInstance::ProcessFrame(const FrameDesc* src, uint32_t dstWidth, uint32_t dstHeight, ColorFormat dstFormat,
                                   uint8_t* dstBuffer, bool* openCLRequest) {
  ChooseFrameBackend(openCLRequest, src->format, dstFormat);
  ApplyPendingOptions(src->width, src->height);
  SetupFrame(src, dstWidth, dstHeight, dstFormat, dstBuffer);
  ProcessLayout();
  EndFrameBackend();
  const int32_t layout = appliedOptions.layoutMode;
  if (!limitsValid && (layout == LayoutSingle || layout == LayoutQuad)) ComputeNavigationLimits();
}

void FishEyeInstance::ProcessLayout() {
  const ImageDesc& source = *views[0].src;
  const ImageDesc& destination = *views[0].dst;
  // The core refuses these pairs before any setup; nothing is written.
  if (!FormatsCompatible(source, destination)) return;
  switch (appliedOptions.layoutMode) {
    case LayoutSingle:
      ProcessView(0);
      break;
    case LayoutQuad:
      QuardModeImageProcess();
      break;
    case LayoutDualPerimeter:
      if (appliedOptions.mountMode == MountWall) {
        ProcessView(0);
      } else if (appliedOptions.mountMode == MountCeiling || appliedOptions.mountMode == MountFloor) {
        DualPerimeterImageProcess();
      }
      break;
    default:
      break;
  }
}
