// The lens model as the hosts take it from their users (oru-dewarp's
// --lens, Python's lens=, the element's lens property): "equidistant",
// "equisolid", "stereographic", "orthographic", "poly:c1,c2,..." (r/R =
// c1 theta + c2 theta^2 + ..., theta in radians, 1 to 5 coefficients) or
// "table:FILE" (a text file of "angle radius" lines: degrees from the
// axis and r/R, both rising; commas may separate them; "#" starts a
// comment), turned into the record of PropertyLensModel. Header only.
#ifndef ORU_HOSTS_LENS_OPTION_H
#define ORU_HOSTS_LENS_OPTION_H

#include <cerrno>
#include <locale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "OruFishEye.h"

namespace host_lens {

// One whole number of text (C locale digits), finite.
inline bool ReadNumber(const std::string& text, float* out) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  double value = 0.0;
  in >> value;
  if (in.fail()) return false;
  in >> std::ws;
  if (!in.eof()) return false;
  *out = static_cast<float>(value);
  return value == value && value < 3.4e38 && value > -3.4e38;
}

// The record for text; false with a message in *error when it is not one
// of the forms (the library checks the numbers themselves: rising, in range).
inline bool ParseLensOption(const std::string& text, OruLensModel* record, std::string* error) {
  *record = OruLensModel{};
  record->header.size = sizeof(OruLensModel);
  const char* const ideal[4] = {"equidistant", "equisolid", "stereographic", "orthographic"};
  for (int k = 0; k < 4; ++k) {
    if (text == ideal[k]) {
      record->model = k;
      return true;
    }
  }
  if (text.compare(0, 5, "poly:") == 0) {
    record->model = LensPolynomial;
    std::stringstream terms(text.substr(5));
    std::string term;
    while (std::getline(terms, term, ',')) {
      if (record->count == 5 || !ReadNumber(term, &record->coefficients[record->count])) {
        *error = "poly: takes 1 to 5 numbers separated by commas, c1,c2,... of r/R = c1 theta + c2 theta^2 + ...";
        return false;
      }
      ++record->count;
    }
    if (record->count == 0) {
      *error = "poly: needs at least one coefficient";
      return false;
    }
    return true;
  }
  if (text.compare(0, 6, "table:") == 0) {
    record->model = LensTable;
    const std::string name = text.substr(6);
    std::ifstream file(name);
    if (!file) {
      *error = "cannot open the lens table '" + name + "': " + std::strerror(errno);
      return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
      ++number;
      const size_t hash = line.find('#');
      if (hash != std::string::npos) line.erase(hash);
      for (char& c : line) {
        if (c == ',' || c == '\t' || c == ';' || c == '\r') c = ' ';
      }
      std::istringstream fields(line);
      std::string angle, radius, rest;
      if (!(fields >> angle)) continue; // an empty line
      if (!(fields >> radius) || (fields >> rest) || record->count == 32 ||
          !ReadNumber(angle, &record->angles[record->count]) || !ReadNumber(radius, &record->radii[record->count])) {
        *error = "the lens table '" + name + "', line " + std::to_string(number) +
                 ": give up to 32 lines of two numbers, the angle from the axis in degrees and r/R";
        return false;
      }
      ++record->count;
    }
    if (record->count == 0) {
      *error = "the lens table '" + name + "' holds no pairs of angle and r/R";
      return false;
    }
    return true;
  }
  *error = "the lens model '" + text +
           "' is not one of equidistant, equisolid, stereographic, orthographic, poly:c1,c2,... and table:FILE";
  return false;
}

// Sets the model on a core: 1 set, 0 the library does not know lens models
// (an older one), -1 the library refused the numbers.
inline int32_t ApplyLensModel(IOruFishEyeCore* core, OruLensModel* record) {
  record->header.size = sizeof(OruLensModel);
  record->header.result = 0;
  const int32_t id = PropertyLensModel;
  core->SetProperty(&id, record);
  return record->header.result;
}

// The message for a result of ApplyLensModel other than 1.
inline std::string LensModelRefusal(int32_t result, const std::string& text) {
  if (result == 0) return "this version of the library has no lens models (needed for the lens '" + text + "')";
  return "the library refused the lens '" + text +
         "': a polynomial must rise from 0 for at least a degree; a table's angles (above 0, at most 180) and "
         "radii must both rise";
}

} // namespace host_lens

#endif
