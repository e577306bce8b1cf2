// The WebAssembly module's C entry points for the JavaScript package
// (web/package/orufisheye.mjs): one core per dewarper, driven through the
// IOruFishEyeCore interface as every host drives it. Pointers are offsets
// into the module's memory; results the JavaScript side reads back are
// written through the pointers it passes. Like the Python module, a new
// layout or mount starts with the hosts' default views until a view is
// turned.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "OruFishEye.h"
#include "default_views.h"

namespace {

struct Dewarper {
  IOruFishEyeCore* core = nullptr;
  bool anglesGiven = false;
};

void ApplyDefaults(Dewarper* d) {
  if (d->anglesGiven) return;
  const OruFEOption* options = d->core->GetViewOptions();
  host_defaults::ApplyDefaultViews(d->core, options->layoutMode, options->mountMode);
}

} // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE Dewarper* oru_create() {
  IOruFishEyeCore* core = GetOruFishEyeCore();
  if (core == nullptr) return nullptr;
  if (core->CreateInstance() != 0) {
    DeleteFishEyeCore(core);
    return nullptr;
  }
  Dewarper* d = new (std::nothrow) Dewarper();
  if (d == nullptr) {
    core->ReleaseInstance();
    DeleteFishEyeCore(core);
    return nullptr;
  }
  d->core = core;
  return d;
}

EMSCRIPTEN_KEEPALIVE void oru_destroy(Dewarper* d) {
  if (d == nullptr) return;
  d->core->ReleaseInstance();
  DeleteFishEyeCore(d->core);
  delete d;
}

// Layout and mount set together, then the defaults of the pair.
EMSCRIPTEN_KEEPALIVE void oru_set_arrangement(Dewarper* d, int32_t layout, int32_t mount) {
  d->core->SetLayoutMode(static_cast<uint32_t>(layout));
  d->core->SetMountMode(static_cast<uint32_t>(mount));
  ApplyDefaults(d);
}

EMSCRIPTEN_KEEPALIVE int32_t oru_layout(Dewarper* d) { return d->core->GetViewOptions()->layoutMode; }
EMSCRIPTEN_KEEPALIVE int32_t oru_mount(Dewarper* d) { return d->core->GetViewOptions()->mountMode; }

EMSCRIPTEN_KEEPALIVE void oru_set_projection(Dewarper* d, int32_t type) {
  d->core->SetProjectionType(type);
}
EMSCRIPTEN_KEEPALIVE int32_t oru_projection(Dewarper* d) { return d->core->GetProjectionType(); }

EMSCRIPTEN_KEEPALIVE void oru_set_quality(Dewarper* d, int32_t level) {
  d->core->SetQualityLevel(static_cast<uint32_t>(level));
}
EMSCRIPTEN_KEEPALIVE int32_t oru_quality(Dewarper* d) { return d->core->GetQualityLevel(); }

EMSCRIPTEN_KEEPALIVE int32_t oru_set_fov(Dewarper* d, int32_t degrees) {
  return static_cast<int32_t>(d->core->SetFisheyeFov(degrees));
}
EMSCRIPTEN_KEEPALIVE int32_t oru_fov(Dewarper* d) { return d->core->GetFisheyeFov(); }

EMSCRIPTEN_KEEPALIVE void oru_set_ellipse(Dewarper* d, float cx, float cy, float rx, float ry, float angle) {
  d->core->SetCalibrationEllipse(cx, cy, rx, ry, angle);
}
// Five floats: centre x and y, horizontal and vertical radius (fractions
// of the frame size), rotation in radians.
EMSCRIPTEN_KEEPALIVE void oru_ellipse(Dewarper* d, float* out) { d->core->GetCalibrationEllipse(out); }

EMSCRIPTEN_KEEPALIVE void oru_set_calibration_text(Dewarper* d, const char* text) {
  d->core->SetCalibrationString(text);
}

EMSCRIPTEN_KEEPALIVE void oru_detect_ellipse(Dewarper* d, int32_t width, int32_t height, int32_t format,
                                                uint8_t* pixels, float* out) {
  FrameDesc desc = {width, height, static_cast<ColorFormat>(format), pixels, nullptr};
  CalibrationEllipse e{};
  d->core->DetectEllipse(&desc, &e);
  out[0] = e.centerX;
  out[1] = e.centerY;
  out[2] = e.horizontalRadius;
  out[3] = e.verticalRadius;
  out[4] = e.rotateAngle;
}

EMSCRIPTEN_KEEPALIVE int32_t oru_process(Dewarper* d, int32_t width, int32_t height, int32_t format,
                                         uint8_t* pixels, int32_t outWidth, int32_t outHeight, uint8_t* out) {
  FrameDesc desc = {width, height, static_cast<ColorFormat>(format), pixels, nullptr};
  return d->core->ProcessFrame(&desc, static_cast<uint32_t>(outWidth), static_cast<uint32_t>(outHeight),
                               static_cast<ColorFormat>(format), out, 0);
}

EMSCRIPTEN_KEEPALIVE int32_t oru_set_view(Dewarper* d, int32_t view, float pan, float tilt, float zoom) {
  d->anglesGiven = true;
  return d->core->SetViewAngles(pan, tilt, zoom, view);
}
EMSCRIPTEN_KEEPALIVE int32_t oru_move_view(Dewarper* d, int32_t view, float pan, float tilt, float zoom) {
  d->anglesGiven = true;
  return d->core->MoveView(pan, tilt, zoom, view);
}
// Three floats: pan, tilt, zoom.
EMSCRIPTEN_KEEPALIVE int32_t oru_view(Dewarper* d, int32_t view, float* out) {
  return d->core->GetViewAngles(&out[0], &out[1], &out[2], view);
}
EMSCRIPTEN_KEEPALIVE int32_t oru_drag(Dewarper* d, int32_t view, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  d->anglesGiven = true;
  return d->core->DragView(x0, y0, x1, y1, view);
}
EMSCRIPTEN_KEEPALIVE int32_t oru_look_at(Dewarper* d, int32_t view, int32_t x, int32_t y) {
  d->anglesGiven = true;
  return d->core->LookAtFisheyePoint(x, y, view);
}
// Two int32: the fisheye pixel.
EMSCRIPTEN_KEEPALIVE int32_t oru_view_to_fisheye(Dewarper* d, int32_t view, int32_t x, int32_t y, int32_t* out) {
  return static_cast<int32_t>(d->core->ViewToFisheye(x, y, &out[0], &out[1], view));
}

EMSCRIPTEN_KEEPALIVE void* oru_alloc(int32_t bytes) { return std::malloc(static_cast<size_t>(bytes)); }
EMSCRIPTEN_KEEPALIVE void oru_free(void* p) { std::free(p); }

} // extern "C"
