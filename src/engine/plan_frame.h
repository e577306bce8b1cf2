// PlanFrame: the frame plan as a value, made once per frame from the
// settings in force (FrameSettings), the source planes, the destination and
// what the frame's backend can do. Nothing else goes into it: the engine
// compares it with the last frame's plan (for the tables a new source or
// view size makes obsolete) and hands it to the layouts.
#ifndef ORU_ENGINE_PLAN_FRAME_H
#define ORU_ENGINE_PLAN_FRAME_H

#include <cstdint>

#include "OruFishEye.h"
#include "engine/frame_settings.h"
#include "remap/frame_plan.h"
#include "remap/view_key.h"

// The host's destination: the whole output frame, one packed buffer.
struct FrameDestination {
  uint32_t width = 0;
  uint32_t height = 0;
  ColorFormat format = ColorFormatYUV420;
  uint8_t* buffer = nullptr;
};

// (engine/frame_setup.cpp)
FramePlan PlanFrame(const FrameSettings& settings, const OruPlanes& source, const FrameDestination& destination,
                    const BackendCapabilities& backend);

// View v's key in the plan (its descriptors, angles, ellipse and quality
// filled by PlanFrame). dualTurnsByShift: the dual panorama of a ceiling
// or floor mount turns by a column shift over its tables, so its angles
// are no part of its key.
ViewKey ViewKeyOf(const FramePlan& plan, int v, bool dualTurnsByShift);

// The skip factor of a quality level's tables, and the views of a layout.
int SkipFactorForLevel(int32_t level);
int ViewCountOf(int32_t layoutMode);

#endif
