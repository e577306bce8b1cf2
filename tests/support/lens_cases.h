// The lens detection's rendered set: frames of known lens circles in case
// groups (the conditions a detector must survive), and frames without a
// lens that it must refuse. Shared by the accuracy test and the report in
// bench/.
#ifndef ORU_TESTS_SUPPORT_LENS_CASES_H
#define ORU_TESTS_SUPPORT_LENS_CASES_H

#include <string>
#include <vector>

#include "support/lens_render.h"

struct LensCase {
  std::string group;
  std::string name;
  bool hasLens = true;
  LensRender render;       // hasLens
  NoLensFrame kind = NoLensFrame::Black; // !hasLens, at render.width x render.height
};

// Groups with a lens: "centred", "off-centre", "vignetted", "noise",
// "jpeg", "dark", "bright-sky", "cut", "combined"; without: "no-lens".
std::vector<LensCase> LensDetectionCases();

// The frame's luma plane.
std::vector<uint8_t> RenderCase(const LensCase& c);

#endif
