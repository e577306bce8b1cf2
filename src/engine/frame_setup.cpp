// The two steps that prepare a frame before any pixel moves: the options
// the host edited are put in force, and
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

} // namespace

void FishEyeInstance::ApplyPendingOptions(int32_t srcWidth, int32_t srcHeight) {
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

void FishEyeInstance::SetupFrame(const FrameDesc* src, uint32_t dstWidth, uint32_t dstHeight, ColorFormat dstFormat,
                                 uint8_t* dstBuffer) {
  SetupFrame(ContiguousPlanes(src->width, src->height, src->format, src->plane0, src->plane1), dstWidth, dstHeight,
             dstFormat, dstBuffer);
}

void FishEyeInstance::SetupFrame(const OruPlanes& src, uint32_t dstWidth, uint32_t dstHeight, ColorFormat dstFormat,
                                 uint8_t* dstBuffer) {
  const FrameSettings settings = settings_.SettingsForFrame();
  const int32_t layout = settings.angles.layoutMode;
  const int count = ViewCountOf(layout);
  const int32_t projection = settings.projection;
  const int32_t quality = settings.quality;
  plan.layout = layout;
  plan.mount = settings.angles.mountMode;
  plan.quality = quality;
  plan.bilinear = quality == 5;
  plan.backend = backend->Capabilities();
  plan.viewCount = count;
  plan.angles = settings.angles;
  plan.ellipse = settings.ellipsePixels;
  plan.ellipseAngle = settings.ellipseAngle;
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
    s.regionTop = settings.ellipseBox.top;
    s.regionBottom = settings.ellipseBox.bottom;
    s.regionLeft = settings.ellipseBox.left;
    s.regionRight = settings.ellipseBox.right;
    s.useRegion = 1;
    s.projection = ProjectionEquidistant;
    s.fovDeg = static_cast<float>(settings.fisheyeFov);
    s.lens = settings.lens.get(); // kept alive by the settings until the next frame's lens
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
    view.key = ViewKeyOf(plan, v, !plan.backend.turnsDualByRoll);
  }
  settings_.NoteFrameProjection(plan.views[0].view.projection); // for GetProjectionType, which takes no lock
  openclBackend->BeginFrame();
}
