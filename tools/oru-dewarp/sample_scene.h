// The built-in sample: a synthetic fisheye picture of a known scene.
//
// An equidistant circular lens (distance from the centre proportional to
// the angle from the lens axis) looks at a world painted on the sphere
// around the camera: sky above the horizon, ground below, a grid every 15
// degrees of azimuth and elevation with numbered lines, a red horizon, and
// the four directions written as big block letters N, E, S, W on the walls
// above and below the horizon. Each quarter of the compass has its own tint.
// A view that looks the wrong way, is mirrored or upside down shows at once:
// the letters read backwards or upside down, or the wrong letter appears.
//
// The camera's picture has north up; a ceiling lens looks down (east on the
// right, as on a map), a floor lens looks up (east on the left), a wall lens
// looks north with up at the top.
#ifndef ORU_DEWARP_SAMPLE_SCENE_H
#define ORU_DEWARP_SAMPLE_SCENE_H

#include <cstdint>
#include <vector>

#include "OruFishEye.h"

struct SampleLens {
  int size = 1280;            // square picture, size x size pixels
  double radiusFraction = 0.47; // lens circle radius as a fraction of the size
  double fovDeg = 180.0;
  MountMode mount = MountCeiling;
};

struct Rgb {
  uint8_t r, g, b;
};

// The colour of the scene in a direction: azimuth clockwise from north and
// elevation above the horizon, both in degrees.
Rgb SceneColour(double azimuthDeg, double elevationDeg);

// The fisheye picture as RGB rows (3 bytes per pixel), 2 x 2 samples per pixel;
// outside the lens circle black.
std::vector<uint8_t> RenderSampleRgb(const SampleLens& lens);

// The lens ellipse of the sample as the interface takes it (fractions of the
// picture size, angle 0).
void SampleEllipse(const SampleLens& lens, float ellipse[5]);

#endif
