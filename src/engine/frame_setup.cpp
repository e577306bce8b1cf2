// What prepares a frame before any pixel moves: the options the host
// edited are put in force, and the frame's plan is made (PlanFrame: every
// view of the layout with its source and view descriptors, its direction
// applied, projection, skip factor and key) and takes the place of the
// last one.
#include <cmath>
#include <cstring>

#include "config/view_options.h"
#include "formats/frame_planes.h"
#include "engine/frame_renderer.h"
#include "engine/plan_frame.h"
#include "geometry/coordinate_conversion.h"
#include "geometry/saturating_cast.h"
#include "gpu/opencl_backend.h"
#include "remap/layout_compose.h"

int SkipFactorForLevel(int32_t level) {
  switch (level) {
    case 1:
      return 4;
    case 2:
      return 3;
    case 3:
      return 2;
    default:
      return 1;
  }
}

int ViewCountOf(int32_t layoutMode) {
  if (layoutMode == LayoutQuad) return 4;
  if (layoutMode == LayoutDualPerimeter) return 2;
  return 1;
}

FramePlan PlanFrame(const FrameSettings& settings, const OruPlanes& src, const FrameDestination& destination,
                    const BackendCapabilities& backend) {
  const int32_t layout = settings.angles.layoutMode;
  const int count = ViewCountOf(layout);
  const int32_t projection = settings.projection;
  const int32_t quality = settings.quality;
  FramePlan plan;
  plan.layout = layout;
  plan.mount = settings.angles.mountMode;
  plan.quality = quality;
  plan.bilinear = quality == 5;
  plan.backend = backend;
  plan.viewCount = count;
  plan.angles = settings.angles;
  plan.ellipse = settings.ellipsePixels;
  plan.ellipseAngle = settings.ellipseAngle;
  bool cleared = false;
  for (int v = 0; v < count; ++v) {
    ViewPlan& view = plan.views[v];
    SourceDesc& s = view.source;
    s.frameWidth = s.width = src.width;
    s.frameHeight = s.height = src.height;
    const PixelLayout sourceLayout = PixelLayoutOf(src.format);
    if (sourceLayout.bitsPerPixel != 0) {
      s.bitsPerPixel = sourceLayout.bitsPerPixel;
      s.formatClass = sourceLayout.formatClass;
      s.stride = src.stride[0];
      s.chromaStride = s.formatClass == FormatClassPacked ? 0 : src.stride[1];
    }
    s.plane0 = src.data[0];
    s.plane1 = s.formatClass == FormatClassPacked ? nullptr : src.data[1];
    s.plane2 = s.formatClass == FormatClassPlanar ? src.data[2] : nullptr;
    s.regionTop = settings.ellipseBox.top;
    s.regionBottom = settings.ellipseBox.bottom;
    s.regionLeft = settings.ellipseBox.left;
    s.regionRight = settings.ellipseBox.right;
    s.useRegion = 1;
    s.projection = ProjectionEquidistant;
    s.fovDeg = static_cast<float>(settings.fisheyeFov);
    s.lens = settings.lens.get(); // kept alive by the settings until the next frame's lens

    ImageDesc& d = view.view;
    const uint32_t divisor = layout == LayoutQuad ? 2u : 1u;
    const int32_t viewWidth = static_cast<int32_t>(destination.width / divisor);
    const int32_t viewHeight = static_cast<int32_t>(destination.height / divisor);
    d.width = viewWidth;
    d.height = viewHeight;
    d.frameWidth = static_cast<int32_t>(destination.width);
    d.frameHeight = static_cast<int32_t>(destination.height);
    d.plane0 = destination.buffer;
    d.plane1 = destination.buffer + static_cast<int64_t>(d.width) * d.height;
    const PixelLayout viewLayout = PixelLayoutOf(destination.format);
    if (viewLayout.bitsPerPixel != 0) {
      d.bitsPerPixel = viewLayout.bitsPerPixel;
      d.formatClass = viewLayout.formatClass;
      d.stride = BytesPerPixel(d.formatClass, d.bitsPerPixel) * d.width;
      if (d.formatClass != FormatClassPacked && !cleared) {
        // Every view has the same size, so one clearing serves them all;
        // the layout carries it out (ClearDestination).
        plan.clearAt = destination.buffer;
        plan.clearLumaBytes = static_cast<int64_t>(d.width) * d.height;
        plan.clearChromaBytes = 2 * ChromaSamples(d.width, d.height);
        cleared = true;
      }
    }

    if (layout == LayoutDualPerimeter) {
      d.projection = (projection != -1 && projection != ProjectionRectilinear) ? projection : ProjectionPanini;
      d.fovDeg = d.projection == ProjectionPanini ? 360.0f : 180.0f;
      switch (settings.angles.mountMode) {
        case MountWall:
          d.regionTop = 0;
          d.regionBottom = d.height;
          break;
        case MountCeiling:
          d.regionTop = d.height / 2;
          d.regionBottom = d.height;
          break;
        case MountFloor:
          d.regionTop = 0;
          d.regionBottom = d.height / 2;
          break;
        default:
          break;
      }
      d.regionLeft = 0;
      d.regionRight = d.width;
    } else {
      d.projection = projection != -1 ? projection : ProjectionRectilinear;
      d.fovDeg = 90.0f;
      d.regionTop = 0;
      d.regionLeft = 0;
      d.regionRight = d.width;
      d.regionBottom = d.height;
    }
    view.projection = d.projection;
    view.skip = SkipFactorForLevel(quality);
    // A backend that shifts columns over the dual tables it keeps needs no
    // new tables for a rotation.
    // Where the view looks (the dual views: the half turn each covers).
    ApplyViewDirection(plan.angles, v, &s, &d);
    if (layout == LayoutDualPerimeter && plan.mount != MountWall) {
      s.rollDeg = v == (plan.mount == MountCeiling ? 1 : 0) ? 180.0f : 0.0f;
    }
    view.key = ViewKeyOf(plan, v, !plan.backend.turnsDualByRoll);
  }
  PlaceViews(plan);
  return plan;
}

ViewKey ViewKeyOf(const FramePlan& plan, int v, bool dualTurnsByShift) {
  const ViewPlan& view = plan.views[v];
  const SourceDesc& s = view.source;
  const ImageDesc& d = view.view;
  ViewKey key;
  key.sourceWidth = s.frameWidth;
  key.sourceHeight = s.frameHeight;
  key.sourceStride = s.stride;
  key.sourceChromaStride = s.chromaStride;
  key.sourceFormatClass = s.formatClass;
  key.sourceBitsPerPixel = s.bitsPerPixel;
  key.viewWidth = d.width;
  key.viewHeight = d.height;
  key.frameWidth = d.frameWidth;
  key.frameHeight = d.frameHeight;
  key.layout = plan.layout;
  key.mount = plan.mount;
  const bool dual = plan.layout == LayoutDualPerimeter;
  // The dual views both look as view 0's angles say.
  const int a = dual ? 0 : v;
  if (!(dual && dualTurnsByShift && (plan.mount == MountCeiling || plan.mount == MountFloor))) {
    key.pan = plan.angles.pan[a];
    key.tilt = plan.angles.tilt[a];
    key.zoom = plan.angles.zoom[a];
    key.wallPan = plan.angles.wallPan[a];
  }
  key.projection = view.projection;
  if (s.lens != nullptr) {
    key.lensModel = s.lens->Params();
    key.lensFov = s.lens->FovDeg();
  }
  key.fisheyeFov = s.fovDeg;
  key.ellipseCenterX = plan.ellipse.centerX;
  key.ellipseCenterY = plan.ellipse.centerY;
  key.ellipseRadiusX = plan.ellipse.radiusX;
  key.ellipseRadiusY = plan.ellipse.radiusY;
  key.ellipseAngle = plan.ellipseAngle;
  key.regionLeft = s.regionLeft;
  key.regionTop = s.regionTop;
  key.regionRight = s.regionRight;
  key.regionBottom = s.regionBottom;
  key.quality = dual ? -1 : plan.quality;
  return key;
}

void FrameRenderer::ApplyPendingOptions(int32_t srcWidth, int32_t srcHeight) {
  // The settings put the host's edits in force and say what they changed.
  // Which tables stay valid is the views' keys' business; a new layout
  // frees the memory of the views it had.
  const SettingsChanges changed = settings_.ApplyPendingOptions(srcWidth, srcHeight);
  if (!changed.optionsApplied || !changed.layout) return;
  const int32_t layout = settings_.AppliedOptions().layoutMode;
  for (int v = 0; v < ViewCountOf(layout); ++v) {
    FreeViewBuffer(v);
    DropViewTables(v);
  }
}

void FrameRenderer::SetupFrame(const OruPlanes& src, uint32_t dstWidth, uint32_t dstHeight, ColorFormat dstFormat,
                                 uint8_t* dstBuffer) {
  FramePlan next = PlanFrame(settings_.SettingsForFrame(), src, FrameDestination{dstWidth, dstHeight, dstFormat, dstBuffer},
                             backend->Capabilities());
  for (int v = 0; v < next.viewCount; ++v) {
    const SourceDesc& before = plan.views[v].source;
    const SourceDesc& s = next.views[v].source;
    // Table offsets address the frame they were built for, and a table is
    // laid out for its view's shape: the arrays (and the device's buffers,
    // which are sized for the source) of a view whose source or shape
    // changed are freed.
    if (before.frameWidth != s.frameWidth || before.frameHeight != s.frameHeight || before.stride != s.stride ||
        before.chromaStride != s.chromaStride || before.formatClass != s.formatClass) {
      DropViewTables(v);
    }
    const ImageDesc& d = next.views[v].view;
    if ((plan.views[v].view.width != d.width || plan.views[v].view.height != d.height) && remap[v].Y != nullptr) {
      DropViewTables(v);
    }
  }
  uint8_t* const lastDestination = plan.views[next.viewCount - 1].view.plane0;
  next.dstBufferChanged = lastDestination != nullptr && lastDestination != dstBuffer;
  // The views the layout leaves out keep their last descriptors (the
  // conversions read every view's).
  for (int v = next.viewCount; v < kViewCount; ++v) next.views[v] = plan.views[v];
  plan = next;
  settings_.NoteFrameProjection(plan.views[0].view.projection); // for GetProjectionType, which takes no lock
  openclBackend->BeginFrame();
}
