// The two steps that prepare a frame before any pixel moves: the options
// the host edited are put in force (deciding which tables stay valid), and
// the frame plan is filled: every view of the layout gets its source and
// destination descriptors, its projection and its skip factor.
#include <cmath>
#include <cstring>

#include "config/view_options.h"
#include "formats/frame_planes.h"
#include "engine/fish_eye_instance.h"
#include "geometry/saturating_cast.h"
#include "gpu/opencl_backend.h"

namespace {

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

// Rotation in degrees snapped to 0 within 1.5 degrees of a whole turn.
float SnappedEllipseDegrees(float radians) {
  float a = static_cast<float>(static_cast<double>(radians) / 3.141592653589793 * 180.0);
  a = std::fmod(a, 360.0f);
  if (a < 0.0f) a += 360.0f;
  if ((a > 0.0f && a < 1.5f) || (a > 358.5f && a < 360.0f)) a = 0.0f;
  return a;
}

} // namespace

// Calibration values are the host's: a huge one saturates instead of
// overflowing the integer pixel form.
void FishEyeInstance::SetEllipsePixels(const CalibrationEllipse& e, int32_t width, int32_t height) {
  ellipsePixels.centerX = TruncateToInt32(e.centerX * static_cast<float>(width));
  ellipsePixels.centerY = TruncateToInt32(e.centerY * static_cast<float>(height));
  ellipsePixels.radiusX = e.horizontalRadius * static_cast<float>(width);
  ellipsePixels.radiusY = e.verticalRadius * static_cast<float>(height);
  ellipseAngle = SnappedEllipseDegrees(e.rotateAngle) / 180.0f * 3.1415927f;
  const float cx = static_cast<float>(ellipsePixels.centerX);
  const float cy = static_cast<float>(ellipsePixels.centerY);
  ellipseBox.left = TruncateToInt32(cx - ellipsePixels.radiusX);
  ellipseBox.top = TruncateToInt32(cy - ellipsePixels.radiusY);
  ellipseBox.right = TruncateToInt32(cx + ellipsePixels.radiusX);
  ellipseBox.bottom = TruncateToInt32(cy + ellipsePixels.radiusY);
  limitsValid = false;
}

void FishEyeInstance::ApplyPendingOptions(int32_t srcWidth, int32_t srcHeight) {
  OruFEOption& applied = appliedOptions;
  // The host may edit its record in place at any time: it is read once.
  OruFEOption pending;
  LoadOptionValuesRelaxed(&pending, pendingOptions);
  // A new lens model (or a field of view its curve depends on) changes
  // every table, as a new field of view does, and the navigation limits.
  if (ApplyLensModel()) {
    fovChanged = true;
    limitsValid = false;
  }
  if (projectionChanged.Exchange(false)) {
    for (int v = 0; v < kViewCount; ++v) FreeViewTables(v);
  }
  const bool layoutChanged = applied.layoutMode != pending.layoutMode;
  const bool mountChanged = applied.mountMode != pending.mountMode;
  if (ellipseChanged || mountChanged) limitsValid = false;

  auto freeView = [this](int v) {
    FreeViewBuffer(v);
    DropViewTables(v);
  };

  if (pending.layoutMode == LayoutSingle || pending.layoutMode == LayoutQuad) {
    const int count = ViewCountOf(pending.layoutMode);
    for (int v = 0; v < count; ++v) {
      // The mount mode decides which angles steer a view, so a change of
      // it invalidates the tables as a change of the angles does.
      plan.views[v].tablesValid = SameViewAngles(applied, pending, v) && !mountChanged && !backendSwitched &&
                             !qualityChanged && !ellipseChanged && !fovChanged;
      if (layoutChanged) freeView(v);
    }
    CopyOptionValues(&applied, pending);
  } else if (pending.layoutMode == LayoutDualPerimeter) {
    const bool same0 = SameViewAngles(applied, pending, 0);
    for (int v = 0; v < 2; ++v) {
      plan.views[v].tablesValid = same0 && !backendSwitched;
      if (layoutChanged || ellipseChanged || fovChanged || mountChanged) freeView(v);
    }
    CopyOptionValues(&applied, pending);
  }
  // Any other layout value is not applied: the frame keeps the previous
  // layout and angles.

  if (ellipseChanged) {
    const CalibrationEllipse e = ellipse; // one read of each field
    SetEllipsePixels(e, srcWidth, srcHeight);
    ellipseChanged = false;
  }
  fovChanged = false;
}

void FishEyeInstance::SetupFrame(const FrameDesc* src, uint32_t dstWidth, uint32_t dstHeight, ColorFormat dstFormat,
                                 uint8_t* dstBuffer) {
  SetupFrame(ContiguousPlanes(src->width, src->height, src->format, src->plane0, src->plane1), dstWidth, dstHeight,
             dstFormat, dstBuffer);
}

void FishEyeInstance::SetupFrame(const OruPlanes& src, uint32_t dstWidth, uint32_t dstHeight, ColorFormat dstFormat,
                                 uint8_t* dstBuffer) {
  const int32_t layout = appliedOptions.layoutMode;
  const int count = ViewCountOf(layout);
  const int32_t projection = projectionType; // one read: the host may set it meanwhile
  const int32_t quality = qualityLevel;
  plan.layout = layout;
  plan.mount = appliedOptions.mountMode;
  plan.quality = quality;
  plan.bilinear = quality == 5;
  plan.viewCount = count;
  plan.angles = AnglesOf(appliedOptions);
  plan.ellipse = ellipsePixels;
  plan.ellipseAngle = ellipseAngle;
  bool cleared = false;
  plan.clearAt = nullptr;
  plan.writesCleared = false;
  for (int v = 0; v < count; ++v) {
    ViewPlan& view = plan.views[v];
    ImageDesc& s = view.source;
    const ImageDesc before = s;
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
    s.regionTop = ellipseBox.top;
    s.regionBottom = ellipseBox.bottom;
    s.regionLeft = ellipseBox.left;
    s.regionRight = ellipseBox.right;
    s.useRegion = 1;
    s.projection = ProjectionEquidistant;
    s.fovDeg = static_cast<float>(fisheyeFov);
    s.lens = appliedLensCurve.get();
    // Table offsets address the frame they were built for: a frame of
    // another size, format or row strides needs new tables.
    if (before.frameWidth != s.frameWidth || before.frameHeight != s.frameHeight || before.stride != s.stride ||
        before.chromaStride != s.chromaStride || before.formatClass != s.formatClass) {
      DropViewTables(v);
    }

    ImageDesc& d = view.view;
    const uint32_t divisor = layout == LayoutQuad ? 2u : 1u;
    const int32_t viewWidth = static_cast<int32_t>(dstWidth / divisor);
    const int32_t viewHeight = static_cast<int32_t>(dstHeight / divisor);
    // A table is laid out for its view's shape: a view of the same pixel
    // count but another shape has other rows and another number of chroma
    // cells, and needs tables of its own.
    if ((d.width != viewWidth || d.height != viewHeight) && remap[v].Y != nullptr) {
      DropViewTables(v);
    }
    d.width = viewWidth;
    d.height = viewHeight;
    d.frameWidth = static_cast<int32_t>(dstWidth);
    d.frameHeight = static_cast<int32_t>(dstHeight);
    plan.dstBufferChanged = d.plane0 != nullptr && d.plane0 != dstBuffer;
    d.plane0 = dstBuffer;
    d.plane1 = dstBuffer + static_cast<int64_t>(d.width) * d.height;
    const PixelLayout viewLayout = PixelLayoutOf(dstFormat);
    if (viewLayout.bitsPerPixel != 0) {
      d.bitsPerPixel = viewLayout.bitsPerPixel;
      d.formatClass = viewLayout.formatClass;
      d.stride = BytesPerPixel(d.formatClass, d.bitsPerPixel) * d.width;
      if (d.formatClass != FormatClassPacked && !cleared) {
        // Every view has the same size, so one clearing serves them all;
        // the layout carries it out (ClearDestination).
        plan.clearAt = dstBuffer;
        plan.clearLumaBytes = static_cast<int64_t>(d.width) * d.height;
        plan.clearChromaBytes = 2 * ChromaSamples(d.width, d.height);
        cleared = true;
      }
    }

    if (layout == LayoutDualPerimeter) {
      d.projection = (projection != -1 && projection != ProjectionRectilinear) ? projection : ProjectionPanini;
      d.fovDeg = d.projection == ProjectionPanini ? 360.0f : 180.0f;
      switch (appliedOptions.mountMode) {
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
  }
  appliedProjection = plan.views[0].view.projection; // for GetProjectionType, which takes no lock
  opencl->BeginFrame();
}
