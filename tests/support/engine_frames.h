// Frames through a core with its engine in reach, for the internal tests
// of the dewarp pipeline (not for host_* tests: it includes internal
// headers). Header only.
#ifndef ORU_TESTS_SUPPORT_ENGINE_FRAMES_H
#define ORU_TESTS_SUPPORT_ENGINE_FRAMES_H

#include <cstdint>
#include <vector>

#include "OruFishEye.h"
#include "core/oru_fisheye_core.h"
#include "engine/fish_eye_instance.h"
#include "gpu/opencl_backend.h"
#include "support/frame_formats.h"
#include "support/synthetic_fisheye.h"
#include "support/temp_dir.h"

// Describes, in every view slot of the engine, a 640 x 480 planar fisheye
// whose lens region spans columns 80 to 560 (a circle of radius 240 at the
// centre, set as the engine's pixel ellipse) and rectilinear views of
// viewWidth x viewHeight in a frame of frameWidth x frameHeight, as the
// frame setup leaves them.
// With `plan`, that plan's views are described instead (engine unused).
inline void DescribeCentredFisheyeViews(FishEyeInstance* engine, int viewWidth, int viewHeight, int frameWidth,
                                        int frameHeight, FramePlan* plan = nullptr) {
  FramePlan& target = plan != nullptr ? *plan : engine->Renderer().Plan();
  for (int v = 0; v < kViewCount; ++v) {
    SourceDesc& s = target.views[v].source;
    s.frameWidth = s.width = 640;
    s.frameHeight = s.height = 480;
    s.stride = 640;
    s.bitsPerPixel = 8;
    s.formatClass = FormatClassPlanar;
    s.projection = 0;
    s.fovDeg = 180.0f;
    s.useRegion = 1;
    s.regionLeft = 80;
    s.regionRight = 560;
    s.regionTop = 0;
    s.regionBottom = 480;
    ImageDesc& d = target.views[v].view;
    d.frameWidth = frameWidth;
    d.frameHeight = frameHeight;
    d.width = d.stride = viewWidth;
    d.height = viewHeight;
    d.bitsPerPixel = 8;
    d.formatClass = FormatClassPlanar;
    d.projection = 4;
    d.fovDeg = 90.0f;
    d.regionRight = viewWidth;
    d.regionBottom = viewHeight;
  }
  // A circle of radius 240 about (320, 240), in fractions of 640 x 480.
  if (plan == nullptr) {
    engine->Settings().SetEllipsePixels(CalibrationEllipse{0.5f, 0.5f, 0.375f, 0.5f, 0.0f}, 640, 480);
    target.ellipse = engine->Settings().EllipseInPixels();
  } else {
    target.ellipse = EllipsePixels{320, 240, 240.0f, 240.0f};
  }
}

// A source frame owned by the test: one allocation, plane 1 either null
// (chroma follows the luma) or pointing at the chroma inside it.
struct SourceFrame {
  std::vector<uint8_t> bytes;
  FrameDesc desc{};
  SourceFrame(int w, int h, ColorFormat format, bool plane1Null, const FisheyeLens* lens = nullptr) {
    if (lens != nullptr) {
      bytes = MakeFisheyeFrame(*lens, SyntheticOf(format));
    } else {
      bytes.resize(FrameSize(w, h, format));
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(1 + (i * 37 + i / 7) % 251);
    }
    desc.width = w;
    desc.height = h;
    desc.format = format;
    desc.plane0 = bytes.data();
    desc.plane1 = (plane1Null || IsPacked(format)) ? nullptr : bytes.data() + static_cast<size_t>(w) * h;
  }
};

// A core with its engine on the processor path: the host does not ask
// for OpenCL and the probe is never run. With openCL set the host asks for
// it and the probe is taken as passed, so the first frame sets up the
// installed runtime's device.
class EngineFrames {
public:
  explicit EngineFrames(bool openCL = false) {
    core.CreateInstance();
    engine = core.Instance();
    if (openCL) {
      engine->DeviceBackend().openCLProbe = [] { return true; };
    } else {
      engine->DeviceBackend().openCLProbe = [] { return false; };
    }
    core.RequestOpenCL(openCL);
  }

  // The lens ellipse in fractions of the frame, as the calibration sets it.
  void SetEllipse(float cx, float cy, float rx, float ry, float angle = 0.0f) {
    engine->SetCalibrationEllipse(cx, cy, rx, ry, angle);
  }

  // One frame into *out, which starts filled with `fill`.
  int32_t Run(const SourceFrame& source, int w, int h, ColorFormat format, std::vector<uint8_t>* out,
              uint8_t fill = 0xA5) {
    out->assign(FrameSize(w, h, format), fill);
    return core.ProcessFrame(&source.desc, static_cast<uint32_t>(w), static_cast<uint32_t>(h), format, out->data(),
                             0);
  }

  ScopedTempDir dir; // the engine looks for its configuration file here
  OruFishEyeCore core;
  FishEyeInstance* engine = nullptr;
};

#endif
