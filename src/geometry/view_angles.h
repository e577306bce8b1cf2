// ViewAngles: the layout, the mount and the angles of the four views, in
// whole degrees, indexed by view number - 1 (the part of the host's
// options record that geometry reads).
#ifndef ORU_GEOMETRY_VIEW_ANGLES_H
#define ORU_GEOMETRY_VIEW_ANGLES_H

#include <cstdint>

#include "OruFishEye.h"

struct ViewAngles {
  int32_t mountMode = MountCeiling;
  int32_t layoutMode = LayoutDualPerimeter;
  int32_t wallPan[4] = {0, 0, 0, 0}; // wall mount: sideways, positive left
  int32_t tilt[4] = {0, 0, 0, 0};    // wall: positive down; ceiling <= 0; floor >= 0
  int32_t pan[4] = {0, 0, 0, 0};     // ceiling, floor: about the lens axis; dual: pan[0]
  int32_t zoom[4] = {1, 1, 1, 1};    // field of view 90 - zoom degrees
};

#endif
