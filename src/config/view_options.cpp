/*
 * Moves the values of a view options record to another record, or its mount, layout and angles to
 * and from a ViewAngles. The plain copy names the fields one by one, while the relaxed pair walks
 * two address tables built by the same helper, so entry k is the same field in both records. A new
 * field has to be added to both lists, or one kind of copy will leave it out.
 */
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

namespace {

// The addresses of the 23 value fields in record order.
void Fields(OruFEOption* r, int32_t* out[23]) {
  int32_t* const fixed[7] = {&r->reserved1, &r->reserved2, &r->reserved3, &r->reserved4,
                             &r->reserved5, &r->mountMode, &r->layoutMode};
  for (int k = 0; k < 7; ++k) out[k] = fixed[k];
  for (int i = 0; i < 4; ++i) {
    // Each kind of angle fills four slots in a row, starting at 7, 11, 15 and 19; the pan of view
    // 2 is slot 17.
    out[7 + i] = &r->wallPan[i];
    out[11 + i] = &r->tilt[i];
    out[15 + i] = &r->pan[i];
    out[19 + i] = &r->zoom[i];
  }
}

} // namespace

void LoadOptionValuesRelaxed(OruFEOption* dst, const OruFEOption& src) {
  int32_t* to[23];
  int32_t* from[23];
  Fields(dst, to);
  Fields(const_cast<OruFEOption*>(&src), from);
  // Each value is read whole, but relaxed order ties no field to another: a concurrent edit can
  // leave old and new fields side by side in dst.
  for (int k = 0; k < 23; ++k) *to[k] = __atomic_load_n(from[k], __ATOMIC_RELAXED);
}

void StoreOptionValuesRelaxed(OruFEOption* dst, const OruFEOption& src) {
  int32_t* to[23];
  int32_t* from[23];
  Fields(dst, to);
  Fields(const_cast<OruFEOption*>(&src), from);
  // Only the destination is accessed atomically, so src must be a record that no other thread is
  // writing.
  for (int k = 0; k < 23; ++k) __atomic_store_n(to[k], *from[k], __ATOMIC_RELAXED);
}

bool SameViewAngles(const OruFEOption& a, const OruFEOption& b, int i) {
  return a.wallPan[i] == b.wallPan[i] && a.tilt[i] == b.tilt[i] && a.pan[i] == b.pan[i] && a.zoom[i] == b.zoom[i];
}

ViewAngles AnglesOf(const OruFEOption& options) {
  ViewAngles a;
  a.mountMode = options.mountMode;
  a.layoutMode = options.layoutMode;
  for (int i = 0; i < 4; ++i) {
    a.wallPan[i] = options.wallPan[i];
    a.tilt[i] = options.tilt[i];
    a.pan[i] = options.pan[i];
    a.zoom[i] = options.zoom[i];
  }
  return a;
}

void StoreAngles(const ViewAngles& angles, OruFEOption* options) {
  options->mountMode = angles.mountMode;
  options->layoutMode = angles.layoutMode;
  for (int i = 0; i < 4; ++i) {
    options->wallPan[i] = angles.wallPan[i];
    options->tilt[i] = angles.tilt[i];
    options->pan[i] = angles.pan[i];
    options->zoom[i] = angles.zoom[i];
  }
}
