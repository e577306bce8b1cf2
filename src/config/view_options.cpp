#include "config/view_options.h"

void CopyOptionValues(OruFEOption* dst, const OruFEOption& src) {
  dst->reserved1 = src.reserved1;
  dst->reserved2 = src.reserved2;
  dst->reserved3 = src.reserved3;
  dst->reserved4 = src.reserved4;
  dst->reserved5 = src.reserved5;
  dst->mountMode = src.mountMode;
  dst->layoutMode = src.layoutMode;
  for (int i = 0; i < 4; ++i) {
    dst->wallPan[i] = src.wallPan[i];
    dst->tilt[i] = src.tilt[i];
    dst->pan[i] = src.pan[i];
    dst->zoom[i] = src.zoom[i];
  }
}

bool SameViewAngles(const OruFEOption& a, const OruFEOption& b, int i) {
  return a.wallPan[i] == b.wallPan[i] && a.tilt[i] == b.tilt[i] && a.pan[i] == b.pan[i] && a.zoom[i] == b.zoom[i];
}
