// The lens detection on its rendered set, by case group: how many lens
// frames are found within 1% of their radius (centre and radius), how many
// frames without a lens are refused, the worst errors, the confidence and
// the time of a detection (one core). Prints a Markdown table; the frames
// are rendered by the tests' renderer (tests/support/lens_render.h).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "lens/lens_finder.h"
#include "support/lens_cases.h"
#include "support/lens_render.h"

namespace {

struct Group {
  int frames = 0;
  int found = 0;
  int withinOnePercent = 0; // lens frames; refused, for frames without a lens
  double worstCentre = 0.0; // percent of the radius
  double worstRadius = 0.0;
  double confidence = 0.0;  // sum
  double milliseconds = 0.0; // sum
};

} // namespace

int main() {
  std::vector<std::string> order;
  std::map<std::string, Group> groups;
  for (const LensCase& c : LensDetectionCases()) {
    const std::vector<uint8_t> frame = LumaToYuv420(RenderCase(c), c.render.width, c.render.height);
    const FrameDesc desc{c.render.width, c.render.height, ColorFormatYUV420, const_cast<uint8_t*>(frame.data()),
                         nullptr};
    LensFinding finding;
    const auto start = std::chrono::steady_clock::now();
    FindLens(desc, &finding);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (groups.find(c.group) == groups.end()) order.push_back(c.group);
    Group& g = groups[c.group];
    ++g.frames;
    g.found += finding.found ? 1 : 0;
    g.confidence += finding.confidence;
    g.milliseconds += ms;
    if (c.hasLens) {
      const double centre = std::hypot(finding.circle.centerX - c.render.centerX,
                                       finding.circle.centerY - c.render.centerY) / c.render.radius * 100.0;
      const double radius = std::fabs(finding.circle.radius - c.render.radius) / c.render.radius * 100.0;
      if (finding.found) {
        g.worstCentre = std::max(g.worstCentre, centre);
        g.worstRadius = std::max(g.worstRadius, radius);
      }
      g.withinOnePercent += finding.found && centre <= 1.0 && radius <= 1.0 ? 1 : 0;
    } else {
      g.withinOnePercent += finding.found ? 0 : 1;
    }
  }
  std::printf("| group | frames | found | within 1%% (lens) / refused (no lens) | worst centre error | worst radius "
              "error | mean confidence | mean time |\n|---|---|---|---|---|---|---|---|\n");
  int lensFrames = 0, lensGood = 0, noLensFrames = 0, refused = 0;
  for (const std::string& name : order) {
    const Group& g = groups[name];
    const bool lens = name != "no-lens";
    if (lens) {
      lensFrames += g.frames;
      lensGood += g.withinOnePercent;
    } else {
      noLensFrames += g.frames;
      refused += g.withinOnePercent;
    }
    char centre[32] = "-", radius[32] = "-";
    if (lens) {
      std::snprintf(centre, sizeof centre, "%.2f%%", g.worstCentre);
      std::snprintf(radius, sizeof radius, "%.2f%%", g.worstRadius);
    }
    std::printf("| %s | %d | %d | %d | %s | %s | %.2f | %.1f ms |\n", name.c_str(), g.frames, g.found,
                g.withinOnePercent, centre, radius, g.confidence / g.frames, g.milliseconds / g.frames);
  }
  std::printf("\nLens frames within 1%% of the radius: %d of %d; frames without a lens refused: %d of %d.\n", lensGood,
              lensFrames, refused, noLensFrames);
  return lensGood == lensFrames && refused == noLensFrames ? 0 : 1;
}
