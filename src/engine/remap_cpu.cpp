#include "engine/fish_eye_instance.h"
#include "engine/remap_kernels.h"
#include "engine/source_planes.h"

// Copies view v's pixels through its table into the view's plane0: luma
// (or packed pixels) rows of exactly width entries, then, for YUV views,
// the chroma in the destination's layout (planar U then V, or NV12 pairs).
void FishEyeInstance::ApplyRemapCpu(ViewSlot* slot, int v) {
  const ImageDesc& source = *slot->src;
  const ImageDesc& view = *slot->dst;
  const RemapTable& table = remap[v];
  const int64_t w = view.width;
  const int64_t h = view.height;
  const int64_t n = w * h;
  if (table.Y == nullptr || table.UV == nullptr || view.plane0 == nullptr || table.pixelCount < n) return;

  const SourcePlanes planes = SourcePlanesOf(source);
  uint8_t* out = view.plane0;
  const bool bilinear = qualityLevel == 5;

  if (planes.packed) {
    if (bilinear) {
      BilinearSource sample{planes.luma, source.frameWidth, source.frameHeight, source.stride,
                            planes.bytesPerPixel};
      RemapBilinear(sample, table.Y, table.Y_x, table.Y_y, out, n);
    } else {
      RemapNearestPacked(planes.luma, table.Y, out, n, planes.bytesPerPixel);
    }
    return;
  }

  const int64_t c = ((w + 1) / 2) * ((h + 1) / 2);
  uint8_t* chroma = out + n;
  if (view.formatClass == FormatClassNV12) {
    RemapChroma(planes.chromaU, planes.chromaV, table.UV, chroma, chroma + 1, 2, c);
  } else {
    RemapChroma(planes.chromaU, planes.chromaV, table.UV, chroma, chroma + c, 1, c);
  }

  if (bilinear) {
    BilinearSource sample{planes.luma, source.frameWidth, source.frameHeight, source.stride, 1};
    RemapBilinear(sample, table.Y, table.Y_x, table.Y_y, out, n);
  } else {
    RemapNearest8(planes.luma, table.Y, out, n);
  }
}
