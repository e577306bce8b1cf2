// The views a host starts each layout with, shared by oru-dewarp (without
// `--view`), the GStreamer element and the Python module, so that the three
// show the same pictures for the same settings.
#ifndef ORU_HOSTS_DEFAULT_VIEWS_H
#define ORU_HOSTS_DEFAULT_VIEWS_H

#include "OruFishEye.h"

namespace host_defaults {

struct ViewAngles {
  float pan = 0.0f;
  float tilt = 0.0f;
  float zoom = 0.0f;
};

// The number of views a layout shows: four for the quad, one otherwise.
inline int DefaultViewCount(int layout) { return layout == LayoutQuad ? 4 : 1; }

// View `view` (0 to 3) of a layout and mount, in the library's angles: a
// wall view turns left with a positive pan and looks down with a positive
// tilt; a ceiling view turns left as its pan grows, a floor view right, and
// a floor view at pan 0 looks towards the bottom of the fisheye picture.
// Every mount starts at the top of the fisheye picture, 45 degrees from the
// axis, and each next quad view is a quarter turn to the right; the wall
// quad looks up-left, up-right, down-left and down-right.
inline ViewAngles DefaultViewAngles(int layout, int mount, int view) {
  ViewAngles angles;
  // The dual bands have no zoom: the library holds theirs at 0.
  angles.zoom = layout == LayoutDualPerimeter ? 0.0f : 1.0f;
  if (layout == LayoutDualPerimeter) return angles;
  if (mount == MountWall) {
    if (layout == LayoutQuad) {
      angles.pan = view % 2 == 0 ? 40.0f : -40.0f;
      angles.tilt = view < 2 ? -20.0f : 20.0f;
    }
    return angles;
  }
  const int quarter = layout == LayoutQuad ? view : 0;
  if (mount == MountCeiling) {
    angles.tilt = -45.0f;
    angles.pan = -90.0f * static_cast<float>(quarter);
  } else {
    angles.tilt = 45.0f;
    angles.pan = static_cast<float>((180 + 90 * quarter) % 360);
  }
  return angles;
}

// Sets the default views of the core's layout and mount.
inline void ApplyDefaultViews(IOruFishEyeCore* core, int layout, int mount) {
  for (int v = 0; v < DefaultViewCount(layout); ++v) {
    const ViewAngles a = DefaultViewAngles(layout, mount, v);
    core->SetViewAngles(a.pan, a.tilt, a.zoom, v + 1);
  }
}

} // namespace host_defaults

#endif
