/*
 * Builds a fixed list of detection cases as plain descriptions and turns one into luma bytes on
 * request. Two helpers fill in a description, with a lens circle or without, and the list function
 * sets scene, noise, vignette or compression on a copy before appending it. No picture exists
 * until a case is handed to the render function, so the list stays small however large its frames
 * are. The seeds come from the geometry or from a default, so a case gives the renderer the same
 * input on each run.
 */
#include "support/lens_cases.h"

#include <cstdio>

namespace {

// Starts from a clean render; callers then set the condition they want. The name made here holds
// only size, centre and radius, so cases of one group that differ just in a condition need a
// detail text to tell them apart.
LensCase Lens(const char* group, int w, int h, double cx, double cy, double r) {
  LensCase c;
  c.group = group;
  c.render.width = w;
  c.render.height = h;
  c.render.centerX = cx;
  c.render.centerY = cy;
  c.render.radius = r;
  char name[96];
  std::snprintf(name, sizeof name, "%dx%d c(%.0f,%.0f) r%.0f", w, h, cx, cy, r);
  c.name = name;
  // The centre is left out of the seed: every 1920x1080 circle of radius 500 gets 13440 + 14040 +
  // 500 = 27980, and so the same scene parameters and noise sequence wherever it lies.
  c.render.seed = static_cast<uint32_t>(w * 7 + h * 13 + static_cast<int>(r));
  return c;
}

// The seed keeps its default, so the two noise frames of different size draw from one and the same
// sequence.
LensCase NoLens(NoLensFrame kind, const char* name, int w, int h) {
  LensCase c;
  c.group = "no-lens";
  c.name = std::string(name) + " " + std::to_string(w) + "x" + std::to_string(h);
  c.hasLens = false;
  c.kind = kind;
  c.render.width = w;
  c.render.height = h;
  return c;
}

} // namespace

std::vector<LensCase> LensDetectionCases() {
  std::vector<LensCase> cases;
  // Takes the case by value, so the detail is added to the list's own copy and the caller's case
  // keeps its short name.
  auto add = [&](LensCase c, const char* detail = nullptr) {
    if (detail != nullptr) c.name += std::string(" ") + detail;
    cases.push_back(c);
  };
  // Clean renders, the circle in the middle.
  add(Lens("centred", 1920, 1080, 960, 540, 500));
  add(Lens("centred", 1920, 1080, 960, 540, 300));
  add(Lens("centred", 2048, 1536, 1024, 768, 720));
  add(Lens("centred", 2560, 1440, 1280, 720, 680));
  add(Lens("centred", 2880, 2880, 1440, 1440, 1000));
  add(Lens("centred", 2880, 2880, 1440, 1440, 300));
  // Off-centre circles of every size.
  add(Lens("off-centre", 1920, 1080, 700, 480, 400));
  add(Lens("off-centre", 1920, 1080, 1500, 600, 320));
  // The tightest fit of the group: the circle reaches column 1400 + 600 = 2000 of 2048 and row 650
  // - 600 = 50, so it is still whole.
  add(Lens("off-centre", 2048, 1536, 1400, 650, 600));
  add(Lens("off-centre", 2560, 1440, 1900, 760, 520));
  add(Lens("off-centre", 2880, 2880, 1100, 1700, 900));
  add(Lens("off-centre", 2880, 2880, 2000, 900, 350));
  // Rims darkened over the outer fifth.
  for (double v : {0.6, 0.85}) {
    LensCase a = Lens("vignetted", 1920, 1080, 960, 540, 520);
    a.render.vignette = v;
    // The threshold only picks the label for the two loop values, which avoids comparing doubles
    // for equality; a new value in the loop needs its own label here.
    add(a, v > 0.7 ? "vignette 85%" : "vignette 60%");
    LensCase b = Lens("vignetted", 2880, 2880, 1500, 1380, 950);
    b.render.vignette = v;
    add(b, v > 0.7 ? "vignette 85%" : "vignette 60%");
  }
  // Sensor noise.
  for (double sigma : {6.0, 12.0}) {
    LensCase a = Lens("noise", 1920, 1080, 940, 560, 500);
    a.render.noise = sigma;
    add(a, sigma > 8 ? "sigma 12" : "sigma 6");
    LensCase b = Lens("noise", 2880, 2880, 1440, 1440, 800);
    b.render.noise = sigma;
    add(b, sigma > 8 ? "sigma 12" : "sigma 6");
  }
  // JPEG-grade compression.
  for (int q : {40, 75}) {
    LensCase a = Lens("jpeg", 1920, 1080, 960, 540, 480);
    a.render.jpegQuality = q;
    add(a, q == 40 ? "quality 40" : "quality 75");
    LensCase b = Lens("jpeg", 2560, 1920, 1200, 1000, 850);
    b.render.jpegQuality = q;
    add(b, q == 40 ? "quality 40" : "quality 75");
  }
  // The street at night.
  for (auto& c : {Lens("dark", 1920, 1080, 960, 540, 520), Lens("dark", 2880, 2880, 1440, 1440, 1000),
                  Lens("dark", 2048, 1536, 900, 800, 450)}) {
    // The elements of a braced list are const, so the changes go to a copy.
    LensCase d = c;
    d.render.scene = LensScene::Dark;
    d.render.noise = 2.0;
    add(d);
  }
  // A bright sky up to the rim.
  for (auto& c : {Lens("bright-sky", 1920, 1080, 960, 540, 510), Lens("bright-sky", 2880, 2880, 1440, 1440, 960),
                  Lens("bright-sky", 2560, 1440, 1100, 700, 600)}) {
    LensCase d = c;
    d.render.scene = LensScene::BrightSky;
    add(d);
  }
  // Circles cut by the frame's top and bottom.
  add(Lens("cut", 1920, 1080, 960, 540, 640));
  // Rows run from 560 - 760 = -200 to 1320, beyond both edges of the 1080 rows, while columns 140
  // to 1660 stay inside.
  add(Lens("cut", 1920, 1080, 900, 560, 760));
  add(Lens("cut", 2560, 1440, 1280, 720, 900));
  add(Lens("cut", 2880, 2160, 1440, 1080, 1000));
  // Leaves reaching the rim, sky between them.
  for (auto& c : {Lens("canopy", 1920, 1080, 960, 540, 500), Lens("canopy", 2880, 2880, 1440, 1440, 1000)}) {
    LensCase d = c;
    d.render.scene = LensScene::Canopy;
    add(d);
  }
  // Several conditions at once.
  {
    LensCase a = Lens("combined", 1920, 1080, 1000, 520, 500);
    a.render.vignette = 0.5;
    a.render.noise = 6;
    a.render.jpegQuality = 70;
    add(a, "vignette 50%, sigma 6, quality 70");
    // Radius 800 about row 720 passes the top and bottom of the 1440 rows by 80 each, which is the
    // cut named in the detail.
    LensCase b = Lens("combined", 2560, 1440, 1280, 720, 800);
    b.render.scene = LensScene::BrightSky;
    b.render.noise = 8;
    b.render.jpegQuality = 60;
    add(b, "bright sky, cut, sigma 8, quality 60");
  }
  // Without a lens.
  add(NoLens(NoLensFrame::Black, "black", 1920, 1080));
  add(NoLens(NoLensFrame::Uniform, "uniform", 1920, 1080));
  add(NoLens(NoLensFrame::Noise, "noise", 1920, 1080));
  add(NoLens(NoLensFrame::Noise, "noise", 2880, 2880));
  add(NoLens(NoLensFrame::Rectilinear, "rectilinear", 1920, 1080));
  add(NoLens(NoLensFrame::Rectilinear, "rectilinear", 2880, 2880));
  add(NoLens(NoLensFrame::ColourBars, "colour bars", 1920, 1080));
  add(NoLens(NoLensFrame::CircleChart, "circle chart", 1920, 1080));
  add(NoLens(NoLensFrame::CircleChart, "circle chart", 2880, 2880));
  add(NoLens(NoLensFrame::DarkNoise, "dark noise", 1920, 1080));
  add(NoLens(NoLensFrame::NightStreet, "night street", 1920, 1080));
  add(NoLens(NoLensFrame::NightStreet, "night street", 2880, 2880));
  add(NoLens(NoLensFrame::Checkerboard, "checkerboard", 1920, 1080));
  add(NoLens(NoLensFrame::WhiteSquare, "white square", 1920, 1080));
  return cases;
}

std::vector<uint8_t> RenderCase(const LensCase& c) {
  if (c.hasLens) return RenderLensLuma(c.render);
  // Only kind, size and seed count without a lens; the other render settings, such as noise and
  // JPEG quality, have no effect.
  return RenderNoLensLuma(c.kind, c.render.width, c.render.height, c.render.seed);
}
