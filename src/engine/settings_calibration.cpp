// The calibration ellipse: set by the host as values, as a text or from a
// file, read back as values or text, saved to a file, and put in pixels
// of a frame; where the ellipse in force came from.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/calibration_text.h"
#include "config/lens_model_text.h"
#include "config/text_lines.h"
#include "platform/log_message.h"
#include "platform/log_texts.h"
#include "platform/regular_file.h"
#include "engine/engine_settings.h"
#include "geometry/saturating_cast.h"

namespace {

// Pixel value over frame size; 0 while no frame size is known.
float Fraction(float pixels, int32_t size) { return size > 0 ? pixels / static_cast<float>(size) : 0.0f; }

// Rotation in degrees snapped to 0 within 1.5 degrees of a whole turn.
float SnappedEllipseDegrees(float radians) {
  float a = static_cast<float>(static_cast<double>(radians) / 3.141592653589793 * 180.0);
  a = std::fmod(a, 360.0f);
  if (a < 0.0f) a += 360.0f;
  if ((a > 0.0f && a < 1.5f) || (a > 358.5f && a < 360.0f)) a = 0.0f;
  return a;
}

} // namespace

void EngineSettings::SetCalibrationEllipse(float centerX, float centerY, float horizontalRadius,
                                            float verticalRadius, float rotateAngle) {
  ellipse_ = CalibrationEllipse{FiniteOrZero(centerX), FiniteOrZero(centerY), FiniteOrZero(horizontalRadius),
                                FiniteOrZero(verticalRadius), FiniteOrZero(rotateAngle)};
  pendingChanges_.Include(kEllipseChange);
  ellipseSet_ = true;
  lensSource_ = LensSourceHost;
  lensConfidence_ = 1.0f;
}

void EngineSettings::GetCalibrationEllipse(float out[5]) const {
  out[0] = ellipse_.centerX;
  out[1] = ellipse_.centerY;
  out[2] = ellipse_.horizontalRadius;
  out[3] = ellipse_.verticalRadius;
  out[4] = ellipse_.rotateAngle;
}

void EngineSettings::SetCalibrationString(const char* text) {
  if (configFileLoaded_) return; // the configuration file's calibration takes precedence
  LogMessage(LogLevel::Info, LogText::kEllipseFromHost);
  if (ParseCalibrationText(text)) {
    lensSource_ = LensSourceCalibrationText;
    lensConfidence_ = 1.0f;
  }
}

bool EngineSettings::ParseCalibrationText(const char* text, const char* lensText) {
  LogMessage(LogLevel::Debug, LogText::kCalibrationString, text);
  CalibrationEntries entries = ParseCalibrationEntries(text);
  if (entries.hasFov) fisheyeFov_ = entries.fov;
  // The lens model, like the field of view, is applied with or without an ellipse.
  LensModelParams lens;
  if (FindLensModelEntry(lensText != nullptr ? lensText : text, &lens)) SetLensModel(lens);
  if (!entries.ellipseFound) {
    LogMessage(LogLevel::Warning, LogText::kNoEllipse);
    return false;
  }
  ellipse_ = entries.ellipse;
  pendingChanges_.Include(kEllipseChange);
  ellipseSet_ = true;
  return true;
}

void EngineSettings::GetCalibrationString(char* buffer) const {
  std::memset(buffer, 0, kCalibrationStringSize);
  std::string text = ComposeCalibrationString(fisheyeFov_, ellipse_);
  // The equidistant model is what a text without the entry means.
  const LensModelParams lens = GetLensModel();
  if (lens.model != LensKindEquidistant) {
    // Whole or not at all: a cut entry would read back as another model.
    const std::string entry = std::string(kLensModelKey) + "=" + FormatLensModelValue(lens) + "; ";
    if (text.size() + entry.size() < kCalibrationStringSize) text += entry;
  }
  std::memcpy(buffer, text.data(), std::min(text.size(), kCalibrationStringSize - 1));
}

void EngineSettings::SaveCalibrationFile(const FrameGeometry& frame, const char* fileName, bool withEllipse) const {
  std::FILE* file = OpenRegularFileForWriting(fileName);
  if (file == nullptr) return;
  std::fprintf(file, "FOV=%d;\n", static_cast<int>(fisheyeFov_));
  if (withEllipse) {
    const SourceDesc& source = frame.source[0];
    const float values[5] = {Fraction(static_cast<float>(ellipsePixels_.centerX), source.frameWidth),
                             Fraction(static_cast<float>(ellipsePixels_.centerY), source.frameHeight),
                             Fraction(ellipsePixels_.radiusX, source.frameWidth),
                             Fraction(ellipsePixels_.radiusY, source.frameHeight), ellipseAngle_};
    for (int k = 0; k < 5; ++k) {
      std::fprintf(file, "%s=%s;\n", kCalibrationEllipseKeys[k], FormatCalibrationFloat(values[k]).c_str());
    }
  }
  // Last, in lines short enough for the line reader: older readers stop
  // at a longer line, or at the end of the part they parse, and keep all
  // that comes before.
  const LensModelParams lens = GetLensModel();
  if (lens.model != LensKindEquidistant) {
    for (const std::string& line : LensModelFileLines(lens, kTextLineLimit)) std::fprintf(file, "%s\n", line.c_str());
  }
  std::fclose(file);
}

int32_t EngineSettings::LoadCalibrationFile(const char* fileName) {
  std::string text;
  if (!ReadCalibrationText(fileName, &text)) return 0;
  // The lens model's entry may lie past the part of the file parsed for
  // the other keys: it is looked for in all the file's lines.
  std::vector<std::string> lines;
  std::string whole;
  if (ReadTextLines(fileName, &lines)) {
    for (const std::string& line : lines) {
      if (whole.size() >= kLensModelTextLimit) break;
      whole += line.c_str();
    }
  }
  if (ApplyCalibrationFileText(fileName, text, &whole) == 0) return 0;
  lensSource_ = LensSourceCalibrationFile;
  lensConfidence_ = 1.0f;
  return 1;
}

int32_t EngineSettings::ApplyCalibrationFileText(const char* fileName, const std::string& text,
                                                  const std::string* lensText) {
  const std::string parsed = text.substr(0, kCalibrationTextLimit);
  for (int k = 0; k < 4; ++k) { // the rotation is not required
    if (parsed.find(kCalibrationEllipseKeys[k]) == std::string::npos) return 0;
  }
  LogMessage(LogLevel::Info, LogText::kEllipseFromFile, fileName);
  ParseCalibrationText(parsed.c_str(), lensText != nullptr ? lensText->c_str() : nullptr);
  return 1;
}

// Calibration values are the host's: a huge one saturates instead of
// overflowing the integer pixel form.
void EngineSettings::SetEllipsePixels(const CalibrationEllipse& e, int32_t width, int32_t height) {
  ellipsePixels_.centerX = TruncateToInt32(e.centerX * static_cast<float>(width));
  ellipsePixels_.centerY = TruncateToInt32(e.centerY * static_cast<float>(height));
  ellipsePixels_.radiusX = e.horizontalRadius * static_cast<float>(width);
  ellipsePixels_.radiusY = e.verticalRadius * static_cast<float>(height);
  ellipseAngle_ = SnappedEllipseDegrees(e.rotateAngle) / 180.0f * 3.1415927f;
  const float cx = static_cast<float>(ellipsePixels_.centerX);
  const float cy = static_cast<float>(ellipsePixels_.centerY);
  ellipseBox_.left = TruncateToInt32(cx - ellipsePixels_.radiusX);
  ellipseBox_.top = TruncateToInt32(cy - ellipsePixels_.radiusY);
  ellipseBox_.right = TruncateToInt32(cx + ellipsePixels_.radiusX);
  ellipseBox_.bottom = TruncateToInt32(cy + ellipsePixels_.radiusY);
  limitsMeasured_ = false;
}

void EngineSettings::DescribeLensStatus(OruLensStatus* status) const {
  status->source = lensSource_;
  status->confidence = lensConfidence_;
  status->ellipse = ellipse_;
}

bool ReadCalibrationText(const char* fileName, std::string* text) {
  text->clear();
  return ForEachTextLine(fileName, [text](const std::string& line) {
    *text += line.c_str(); // a line ends at a NUL byte, as a C string does
    return text->size() < kCalibrationTextLimit;
  });
}
