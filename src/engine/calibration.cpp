// The calibration ellipse: set by the host as values, as a text or from a
// file, read back as values or text, and saved to a file.
#include <algorithm>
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
#include "engine/fish_eye_instance.h"

namespace {

// Pixel value over frame size; 0 while no frame size is known.
float Fraction(float pixels, int32_t size) { return size > 0 ? pixels / static_cast<float>(size) : 0.0f; }

} // namespace

void FishEyeInstance::SetCalibrationEllipse(float centerX, float centerY, float horizontalRadius,
                                            float verticalRadius, float rotateAngle) {
  ellipse = CalibrationEllipse{FiniteOrZero(centerX), FiniteOrZero(centerY), FiniteOrZero(horizontalRadius),
                               FiniteOrZero(verticalRadius), FiniteOrZero(rotateAngle)};
  ellipseChanged = true;
  ellipseSet = true;
  lensSource = LensSourceHost;
  lensConfidence = 1.0f;
}

void FishEyeInstance::GetCalibrationEllipse(float out[5]) const {
  out[0] = ellipse.centerX;
  out[1] = ellipse.centerY;
  out[2] = ellipse.horizontalRadius;
  out[3] = ellipse.verticalRadius;
  out[4] = ellipse.rotateAngle;
}

void FishEyeInstance::SetCalibrationString(const char* text) {
  if (iniLoaded) return; // the configuration file's calibration takes precedence
  LogMessage(LogLevel::Info, LogText::kEllipseFromHost);
  if (ParseCalibrationText(text)) {
    lensSource = LensSourceCalibrationText;
    lensConfidence = 1.0f;
  }
}

bool FishEyeInstance::ParseCalibrationText(const char* text, const char* lensText) {
  LogMessage(LogLevel::Debug, LogText::kCalibrationString, text);
  CalibrationEntries entries = ParseCalibrationEntries(text);
  if (entries.hasFov) fisheyeFov = entries.fov;
  // The lens model, like the field of view, is applied with or without an ellipse.
  LensModelParams lens;
  if (FindLensModelEntry(lensText != nullptr ? lensText : text, &lens)) SetLensModel(lens);
  if (!entries.ellipseFound) {
    LogMessage(LogLevel::Warning, LogText::kNoEllipse);
    return false;
  }
  ellipse = entries.ellipse;
  ellipseChanged = true;
  ellipseSet = true;
  return true;
}

void FishEyeInstance::GetCalibrationString(char* buffer) const {
  std::memset(buffer, 0, kCalibrationStringSize);
  std::string text = ComposeCalibrationString(fisheyeFov, ellipse);
  // The equidistant model is what a text without the entry means.
  const LensModelParams lens = GetLensModel();
  if (lens.model != LensKindEquidistant) {
    // Whole or not at all: a cut entry would read back as another model.
    const std::string entry = std::string(kLensModelKey) + "=" + FormatLensModelValue(lens) + "; ";
    if (text.size() + entry.size() < kCalibrationStringSize) text += entry;
  }
  std::memcpy(buffer, text.data(), std::min(text.size(), kCalibrationStringSize - 1));
}

void FishEyeInstance::SaveCalibrationFile(const char* fileName, bool withEllipse) {
  std::FILE* file = OpenRegularFileForWriting(fileName);
  if (file == nullptr) return;
  std::fprintf(file, "FOV=%d;\n", static_cast<int>(fisheyeFov));
  if (withEllipse) {
    const ImageDesc* source = &plan.views[0].source;
    const float values[5] = {Fraction(static_cast<float>(ellipsePixels.centerX), source->frameWidth),
                             Fraction(static_cast<float>(ellipsePixels.centerY), source->frameHeight),
                             Fraction(ellipsePixels.radiusX, source->frameWidth),
                             Fraction(ellipsePixels.radiusY, source->frameHeight), ellipseAngle};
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

int32_t FishEyeInstance::LoadCalibrationFile(const char* fileName) {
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
  lensSource = LensSourceCalibrationFile;
  lensConfidence = 1.0f;
  return 1;
}

int32_t FishEyeInstance::ApplyCalibrationFileText(const char* fileName, const std::string& text,
                                                  const std::string* lensText) {
  const std::string parsed = text.substr(0, kCalibrationTextLimit);
  for (int k = 0; k < 4; ++k) { // the rotation is not required
    if (parsed.find(kCalibrationEllipseKeys[k]) == std::string::npos) return 0;
  }
  LogMessage(LogLevel::Info, LogText::kEllipseFromFile, fileName);
  ParseCalibrationText(parsed.c_str(), lensText != nullptr ? lensText->c_str() : nullptr);
  return 1;
}

bool ReadCalibrationText(const char* fileName, std::string* text) {
  text->clear();
  // Lines are joined with nothing between them, so each entry needs its own semicolon: "FOV=180;"
  // and "a=1;" become "FOV=180;a=1;". Stopping at the limit still returns true, as the file was
  // opened.
  return ForEachTextLine(fileName, [text](const std::string& line) {
    *text += line.c_str(); // a line ends at a NUL byte, as a C string does
    return text->size() < kCalibrationTextLimit;
  });
}
