// The lens model in a calibration text: one "LensModel=<model>;" entry,
// which versions that do not know the key pass over like any unknown key.
// <model> is "equidistant", "equisolid", "stereographic", "orthographic",
// "poly:c1,c2,..." (1 to 5 coefficients) or "table:a1:r1,a2:r2,..." (1 to
// 32 pairs of an angle in degrees and a relative radius).
#ifndef ORU_CONFIG_LENS_MODEL_TEXT_H
#define ORU_CONFIG_LENS_MODEL_TEXT_H

#include <cstddef>
#include <string>
#include <vector>

#include "geometry/lens_model.h"

constexpr const char* kLensModelKey = "LensModel";
// Characters of a text searched for the entry: a table of 32 pairs does not
// fit the part of a calibration text the other keys are read from.
constexpr size_t kLensModelTextLimit = 4096;

// The model of a value ("equisolid", "poly:0.6,0.01", ...): false (out
// untouched) when the value is not one of the forms or its model is not
// valid (ValidLensModel). Numbers are read in the C locale.
bool ParseLensModelValue(const std::string& value, LensModelParams* out);

// The value of a model, each number in the shortest form that reads back
// as the same float ("0.62", "3.125", "1.2345678e-05").
std::string FormatLensModelValue(const LensModelParams& params);

// The last "LensModel" entry among the first kLensModelTextLimit characters
// of text, read with the calibration text's tokeniser. Returns true and
// sets *out when there is one that parses; an entry that does not parse
// is passed over.
bool FindLensModelEntry(const char* text, LensModelParams* out);

// The entry as lines of a calibration file, each at most maxLine
// characters: a long table is broken after its commas, which the reader
// joins back, as it joins every line without a separator.
std::vector<std::string> LensModelFileLines(const LensModelParams& params, size_t maxLine);

#endif
