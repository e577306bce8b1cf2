/*
 * Converts a lens model to and from the value of its text entry. Reading trims the value, matches
 * it against the fixed names or splits a "poly:" or "table:" list, and accepts the model only once
 * every number and ValidLensModel agree. Writing picks the shortest digits that ReadNumber, the
 * same reader, turns back into the same float. FindLensModelEntry looks the entry up in a whole
 * text, and LensModelFileLines cuts it into pieces that form the entry again when joined.
 */
#include "config/lens_model_text.h"

#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>

#include "config/calibration_text.h"

namespace {

// The index is the model number, both when a name is parsed and when it is written.
const char* const kIdealNames[4] = {"equidistant", "equisolid", "stereographic", "orthographic"};

std::string Trimmed(const std::string& text) {
  size_t a = 0;
  size_t b = text.size();
  while (a < b && (text[a] == ' ' || text[a] == '\t' || text[a] == '\r' || text[a] == '\n')) ++a;
  while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t' || text[b - 1] == '\r' || text[b - 1] == '\n')) --b;
  return text.substr(a, b - a);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A whole token as one finite float: optional sign, digits with an
// optional point, an optional exponent, and nothing else.
bool ReadNumber(const std::string& token, float* out) {
  const std::string t = Trimmed(token);
  const char* p = t.c_str();
  const char* const end = p + t.size();
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const char* const start = p;
  size_t digits = 0;
  while (p < end && IsDigit(*p)) ++p, ++digits;
  if (p < end && *p == '.') {
    ++p;
    while (p < end && IsDigit(*p)) ++p, ++digits;
  }
  if (digits == 0) return false;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    // Stricter than ReadDecimal, which stops before a dangling exponent: here "1e" or "1e+"
    // refuses the whole token.
    if (p == end || !IsDigit(*p)) return false;
    while (p < end && IsDigit(*p)) ++p;
  }
  double value = 0.0;
  if (p != end || !ParseDouble(start, end, &value)) return false;
  const float f = static_cast<float>(negative ? -value : value);
  // The result is stored only after this last check, so a refused token leaves *out as it was.
  if (!std::isfinite(f)) return false;
  *out = f;
  return true;
}

// Unlike NextToken this keeps empty parts: "1,,2" gives three and an empty text gives one.
// ReadNumber refuses an empty part, so "poly:" and a list with a trailing comma both fail.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// The shortest text of at most nine significant digits (as a standard
// stream prints a float) that reads back as the same float: a model comes
// back from its text exactly.
std::string ExactFloat(float value) {
  std::string text;
  // At least the digits before the point, so that whole numbers such as
  // 30 are not printed with an exponent.
  int first = 1;
  // For 30 the loop counts two digits, so the first try prints "30"; with one digit the stream
  // would print "3e+01".
  for (double magnitude = std::fabs(static_cast<double>(value)); magnitude >= 10.0 && first < 9; magnitude /= 10.0) {
    ++first;
  }
  // Nine significant digits are enough to tell any two floats apart, so a finite value is matched
  // by the last round at the latest. 0.62 fails as "0.6" and stops at "0.62".
  for (int digits = first; digits <= 9; ++digits) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(digits);
    out << value;
    text = out.str();
    float back = 0.0f;
    if (ReadNumber(text, &back) && back == value) break;
  }
  return text;
}

} // namespace

bool ParseLensModelValue(const std::string& value, LensModelParams* out) {
  const std::string v = Trimmed(value);
  LensModelParams params;
  bool known = false;
  for (int k = 0; k < 4; ++k) {
    if (v == kIdealNames[k]) {
      params.model = k;
      known = true;
    }
  }
  if (!known && v.compare(0, 5, "poly:") == 0) {
    const std::vector<std::string> terms = Split(v.substr(5), ',');
    // The count is checked before the loop because the terms are written straight into the fixed
    // array of params; the pairs of a table are treated the same way.
    if (terms.size() > static_cast<size_t>(kLensPolynomialTerms)) return false;
    params.model = LensKindPolynomial;
    params.count = static_cast<int32_t>(terms.size());
    for (size_t k = 0; k < terms.size(); ++k) {
      if (!ReadNumber(terms[k], &params.coefficients[k])) return false;
    }
    known = true;
  } else if (!known && v.compare(0, 6, "table:") == 0) {
    const std::vector<std::string> pairs = Split(v.substr(6), ',');
    if (pairs.size() > static_cast<size_t>(kLensTablePairs)) return false;
    params.model = LensKindTable;
    params.count = static_cast<int32_t>(pairs.size());
    for (size_t k = 0; k < pairs.size(); ++k) {
      const std::vector<std::string> pair = Split(pairs[k], ':');
      // A pair needs exactly one colon: "30:0.5" passes, "30" and "30:0.5:1" refuse the whole
      // table.
      if (pair.size() != 2 || !ReadNumber(pair[0], &params.angles[k]) || !ReadNumber(pair[1], &params.radii[k])) {
        return false;
      }
    }
    known = true;
  }
  if (!known || !ValidLensModel(params)) return false;
  *out = CanonicalLensModel(params);
  return true;
}

std::string FormatLensModelValue(const LensModelParams& params) {
  const LensModelParams p = CanonicalLensModel(params);
  if (p.model >= 0 && p.model < 4) return kIdealNames[p.model];
  std::string text;
  if (p.model == LensKindPolynomial) {
    text = "poly:";
    for (int k = 0; k < p.count; ++k) {
      if (k > 0) text += ",";
      text += ExactFloat(p.coefficients[k]);
    }
  } else if (p.model == LensKindTable) {
    text = "table:";
    for (int k = 0; k < p.count; ++k) {
      if (k > 0) text += ",";
      text += ExactFloat(p.angles[k]) + ":" + ExactFloat(p.radii[k]);
    }
  }
  // Still empty when the model number is none of the known kinds.
  return text;
}

bool FindLensModelEntry(const char* text, LensModelParams* out) {
  TokenCursor cursor;
  cursor.text.assign(text, strnlen(text, kLensModelTextLimit));
  std::string key;
  std::string value;
  bool found = false;
  while (NextToken(&cursor, '=', &key)) {
    if (!NextToken(&cursor, ';', &value)) break;
    // A failed parse leaves *out alone, so a bad later entry does not disturb a good earlier one.
    if (Trimmed(key) == kLensModelKey && ParseLensModelValue(value, out)) found = true;
  }
  return found;
}

// maxLine has to be at least 1, so that each round moves start forward. With 17, the 19 characters
// of "LensModel=poly:1,2;" become "LensModel=poly:1," and "2;".
std::vector<std::string> LensModelFileLines(const LensModelParams& params, size_t maxLine) {
  const std::string entry = std::string(kLensModelKey) + "=" + FormatLensModelValue(params) + ";";
  std::vector<std::string> lines;
  size_t start = 0;
  while (entry.size() - start > maxLine) {
    // The search starts at the last character that still fits, so the comma stays on this line
    // within maxLine.
    size_t cut = entry.rfind(',', start + maxLine - 1);
    // rfind looks back past start and may return a comma of a line already cut, which counts as no
    // comma.
    if (cut == std::string::npos || cut < start) cut = start + maxLine - 1; // no comma: cut anywhere
    lines.push_back(entry.substr(start, cut + 1 - start));
    start = cut + 1;
  }
  lines.push_back(entry.substr(start));
  return lines;
}
