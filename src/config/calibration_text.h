// The calibration text: entries "key=value;" read with a strtok-style
// tokeniser, number readers and the number format of the writers.
#ifndef ORU_CONFIG_CALIBRATION_TEXT_H
#define ORU_CONFIG_CALIBRATION_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "OruFishEye.h"

// Characters of a calibration text that are parsed; the rest is cut off.
constexpr size_t kCalibrationTextLimit = 255;

// The calibration text of a file: its lines joined without separator, read
// no further than the kCalibrationTextLimit characters that are parsed.
// False when the file cannot be opened.
bool ReadCalibrationText(const char* fileName, std::string* text);
// Size of the buffer GetCalibrationString fills.
constexpr size_t kCalibrationStringSize = 1024;

// One running position over a text. Taking a token skips any delimiter
// characters, takes the characters up to the next delimiter (or the end)
// and moves past that delimiter; at the end of the text there is no token.
struct TokenCursor {
  std::string text;
  size_t position = 0;
};
bool NextToken(TokenCursor* cursor, char delimiter, std::string* token);

// Optional white space, optional sign, decimal digits; stops at the first
// other character; no digits reads as 0; saturates at the int32 range.
int32_t ReadInteger(const char* text);

// The double of the decimal text [start, end): digits with an optional
// point and exponent, no sign, nothing else; false when it is too large or
// too small for a double. Independent of the process locale.
bool ParseDouble(const char* start, const char* end, double* value);

// Optional white space, optional sign, digits with an optional decimal
// point and exponent; stops at the first character that cannot continue
// the number; no number reads as 0. Independent of the process locale.
// A value that does not fit a finite float reads as 0.
float ReadDecimal(const char* text);

// A float as a standard stream prints it by default: six significant
// digits, no trailing zeros ("0.5", "0.333333", "0").
std::string FormatCalibrationFloat(float value);

// Non-finite values become 0, so that they never reach an integer conversion.
float FiniteOrZero(float value);

// The five ellipse keys, in field order.
extern const char* const kCalibrationEllipseKeys[5];

// What a calibration text holds.
struct CalibrationEntries {
  bool hasFov = false;
  int32_t fov = 0;
  bool ellipseFound = false;
  CalibrationEllipse ellipse = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}; // absent keys stay 0
};

// Parses the first kCalibrationTextLimit characters of text.
CalibrationEntries ParseCalibrationEntries(const char* text);

// "FOV=<fov>; EllipseCenterX=<x>; ...; EllipseRotateAngle=<a>; ".
std::string ComposeCalibrationString(int32_t fov, const CalibrationEllipse& ellipse);

#endif
