// Helpers on the view options record.
#ifndef ORU_CONFIG_VIEW_OPTIONS_H
#define ORU_CONFIG_VIEW_OPTIONS_H

#include "OruFishEye.h"
#include "geometry/view_angles.h"

// Copies the 23 value fields; the virtual table pointer stays that of dst.
void CopyOptionValues(OruFEOption* dst, const OruFEOption& src);

// The same, each field read (Load) or written (Store) with one relaxed
// atomic access: for the record the host may edit in place while a frame
// or an unlocked operation reads it.
void LoadOptionValuesRelaxed(OruFEOption* dst, const OruFEOption& src);
void StoreOptionValuesRelaxed(OruFEOption* dst, const OruFEOption& src);

// True when view index i (0..3) has the same wallPan, tilt, pan and zoom.
bool SameViewAngles(const OruFEOption& a, const OruFEOption& b, int i);

// The layout, mount and angles of a record, and the way back (the other
// fields of the record keep their values).
ViewAngles AnglesOf(const OruFEOption& options);
void StoreAngles(const ViewAngles& angles, OruFEOption* options);
#endif
