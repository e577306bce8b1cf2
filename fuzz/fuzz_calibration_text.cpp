// The calibration text as a host sends it: parsed, read back as text and
// parsed again; the text read back must give the same calibration and
// lens model.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/calibration_text.h"
#include "engine/fish_eye_instance.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzFolder folder; // no configuration file of the developer's
  const std::string text(reinterpret_cast<const char*>(data), size);
  FishEyeInstance engine;
  engine.SetCalibrationString(text.c_str());
  char written[kCalibrationStringSize];
  engine.GetCalibrationString(written);
  if (written[kCalibrationStringSize - 1] != '\0') std::abort();
  const CalibrationEllipse first = engine.Settings().Ellipse();
  const int32_t fov = engine.GetFisheyeFov();
  if (engine.Settings().EllipseSet()) {
    FishEyeInstance again;
    again.SetCalibrationString(written);
    const CalibrationEllipse second = again.Settings().Ellipse();
    // Six significant digits: the values come back within a relative 1e-5.
    const float a[5] = {first.centerX, first.centerY, first.horizontalRadius, first.verticalRadius,
                        first.rotateAngle};
    const float b[5] = {second.centerX, second.centerY, second.horizontalRadius, second.verticalRadius,
                        second.rotateAngle};
    for (int k = 0; k < 5; ++k) {
      const float tolerance = 1e-5f * (a[k] < 0 ? -a[k] : a[k]) + 1e-30f;
      const float d = a[k] - b[k];
      if (d > tolerance || d < -tolerance) std::abort();
    }
    if (again.GetFisheyeFov() != fov) std::abort();
  }
  // The lens model comes back exactly, unless its entry did not fit.
  if (std::strstr(written, "LensModel=") != nullptr || engine.GetLensModel().model == LensKindEquidistant) {
    FishEyeInstance again;
    again.SetCalibrationString(written);
    if (again.GetLensModel() != engine.GetLensModel()) std::abort();
  }
  return 0;
}
