/*
 * Turns calibration text into numbers and numbers back into text. ParseCalibrationEntries copies
 * the text into a cursor and takes tokens from it by turns, a key up to "=" and a value up to ";",
 * then hands the value to ReadInteger or ReadDecimal. ComposeCalibrationString goes the other way
 * with the same key table. A number that cannot be read becomes 0 instead of an error, so hasFov
 * and ellipseFound tell only that a key was present with some value.
 */
#include "config/calibration_text.h"

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <locale>
#include <sstream>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

const char* SkipSpace(const char* p) {
  while (IsSpace(*p)) ++p;
  return p;
}

// Skips spaces, carriage returns and line feeds at the start of a key.
std::string TrimKeyStart(const std::string& key) {
  size_t start = 0;
  while (start < key.size() && (key[start] == ' ' || key[start] == '\r' || key[start] == '\n')) ++start;
  return key.substr(start);
}

} // namespace

// C++ libraries without floating-point from_chars (libc++, that of
// WebAssembly builds) read a copy of the text with strtod, whose locale is
// always "C" there.
bool ParseDouble(const char* start, const char* end, double* value) {
#if defined(__cpp_lib_to_chars) || !defined(_LIBCPP_VERSION)
  const std::from_chars_result result = std::from_chars(start, end, *value, std::chars_format::general);
  return result.ec == std::errc();
#else
  const std::string text(start, end);
  // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
  // make a good number fail.
  errno = 0;
  *value = std::strtod(text.c_str(), nullptr);
  return errno != ERANGE;
#endif
}

// ParseCalibrationEntries and ComposeCalibrationString pair these with their values by index, so
// the order has to match the arrays in both.
const char* const kCalibrationEllipseKeys[5] = {"EllipseCenterX", "EllipseCenterY", "EllipseHorizontalRadius",
                                                "EllipseVerticalRadius", "EllipseRotateAngle"};

// A run of delimiters counts as one, so no token is ever empty: "a;;b" gives "a", then "b".
bool NextToken(TokenCursor* cursor, char delimiter, std::string* token) {
  const std::string& text = cursor->text;
  size_t p = cursor->position;
  while (p < text.size() && text[p] == delimiter) ++p;
  if (p >= text.size()) {
    cursor->position = text.size();
    return false;
  }
  size_t end = text.find(delimiter, p);
  if (end == std::string::npos) {
    *token = text.substr(p);
    cursor->position = text.size();
  } else {
    *token = text.substr(p, end - p);
    cursor->position = end + 1;
  }
  return true;
}

int32_t ReadInteger(const char* text) {
  const char* p = SkipSpace(text);
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t value = 0;
  for (; IsDigit(*p); ++p) {
    value = value * 10 + (*p - '0');
    // Holding the value at 2147483648 after each digit keeps a long number from overflowing int64.
    // The limit is one above INT32_MAX because a negative number may go that far: "-3000000000"
    // gives -2147483648, while "3000000000" gives 2147483647.
    if (value > static_cast<int64_t>(INT32_MAX) + 1) value = static_cast<int64_t>(INT32_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int32_t>(value);
}

float ReadDecimal(const char* text) {
  const char* p = SkipSpace(text);
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  const char* start = p;
  const char* q = p;
  size_t digits = 0;
  while (IsDigit(*q)) ++q, ++digits;
  if (*q == '.') {
    ++q;
    while (IsDigit(*q)) ++q, ++digits;
  }
  if (digits == 0) return 0.0f;
  // The exponent belongs to the number only when a digit follows: "2e1" reads as 20, but "2e+" as
  // 2.
  if (*q == 'e' || *q == 'E') {
    const char* e = q + 1;
    if (*e == '+' || *e == '-') ++e;
    if (IsDigit(*e)) {
      while (IsDigit(*e)) ++e;
      q = e;
    }
  }
  double value = 0.0;
  if (!ParseDouble(start, q, &value)) return 0.0f;
  if (negative) value = -value;
  // The range is checked before the cast, since converting a double beyond the float range is
  // undefined: "1e39" fits a double but gives 0 here.
  if (!(std::fabs(value) <= static_cast<double>(FLT_MAX))) return 0.0f;
  return static_cast<float>(value);
}

std::string FormatCalibrationFloat(float value) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << value;
  return out.str();
}

float FiniteOrZero(float value) { return std::isfinite(value) ? value : 0.0f; }

CalibrationEntries ParseCalibrationEntries(const char* text) {
  CalibrationEntries entries;
  float values[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  TokenCursor cursor;
  cursor.text.assign(text, strnlen(text, kCalibrationTextLimit));
  std::string key;
  std::string value;
  while (NextToken(&cursor, '=', &key)) {
    key = TrimKeyStart(key);
    // The "; " that ends a composed text leaves a key of one space with no value after it; the
    // loop stops here.
    if (!NextToken(&cursor, ';', &value)) break;
    if (key == "FOV") {
      entries.hasFov = true;
      entries.fov = ReadInteger(value.c_str());
      continue;
    }
    for (int k = 0; k < 5; ++k) {
      if (key == kCalibrationEllipseKeys[k]) {
        // A repeated key overwrites the earlier value, so the last one counts.
        values[k] = ReadDecimal(value.c_str());
        entries.ellipseFound = true;
      }
    }
  }
  entries.ellipse = CalibrationEllipse{values[0], values[1], values[2], values[3], values[4]};
  return entries;
}

std::string ComposeCalibrationString(int32_t fov, const CalibrationEllipse& ellipse) {
  const float values[5] = {ellipse.centerX, ellipse.centerY, ellipse.horizontalRadius, ellipse.verticalRadius,
                           ellipse.rotateAngle};
  std::string text = "FOV=" + std::to_string(fov);
  for (int k = 0; k < 5; ++k) {
    text += "; ";
    text += kCalibrationEllipseKeys[k];
    text += "=";
    text += FormatCalibrationFloat(values[k]);
  }
  text += "; ";
  return text;
}
