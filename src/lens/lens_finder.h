// The lens circle of a fisheye frame, found in two stages and checked.
//
// Coarse: the first plane reduced by box means to at most 480 samples a
// side; the surround level and its noise from the darkest corner; the lit
// region (clearly above the surround); the outermost lit samples of every
// row and column that does not touch the frame's border, fitted with a
// robust circle. Fine: brightness profiles along 360 rays from the coarse
// centre in the full frame, each giving the outermost step from lit to
// surround level; a robust circle through those rim points; the same again
// about the refined circle. Check: the share of the rim inside the frame
// where an edge was found on the circle, and the share of the band just
// outside it that is as dark as the surround; their product is the
// confidence. Parts of the rim outside the frame (a circle cut by the top
// and bottom) are not counted either way. When that confidence is too low
// (a rim that is no step: leaves against the sky, a black horizon), the
// circle that the light reaches: the smallest holding the outermost light
// of nineteen rays in twenty, checked for light near it all around and a
// dark band beyond; its confidence is scaled by 0.9. Frames whose darkest
// corner is textured, or with much of the picture darker than that corner,
// have no lens surround and are refused at once.
//
// Coordinates are frame pixels with pixel centres on whole numbers.
#ifndef ORU_LENS_LENS_FINDER_H
#define ORU_LENS_LENS_FINDER_H

#include <cstdint>
#include <vector>

#include "OruFishEye.h"
#include "lens/circle_fit.h"

// The lowest confidence of a circle reported as a lens.
constexpr float kLensConfidenceFound = 0.5f;

struct LensFinding {
  bool found = false;  // a lens circle, confidence >= kLensConfidenceFound
  Circle circle;       // the best circle, also when not found (radius 0 when there is none)
  float confidence = 0.0f; // 0 to 1
  // How the verdict was reached, for tests and reports.
  int rimAngles = 0;      // rays whose rim point lies inside the frame
  int rimInliers = 0;     // of those, rays with an edge on the circle
  float darkOutside = 0.0f; // share of the band outside the rim at surround level
};

// The luma of a frame's first plane: the bytes of YUV frames' luma plane,
// the mean of the first three bytes of packed pixels.
class LumaSource {
public:
  explicit LumaSource(const FrameDesc& frame);
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Three times the sample at (x, y): whole for packed pixels too.
  uint32_t Sum3(int x, int y) const;
  float At(int x, int y) const { return static_cast<float>(Sum3(x, y)) / 3.0f; }
  int BytesPerPixel() const { return bytesPerPixel_; }
  const uint8_t* Row(int y) const {
    return plane_ + static_cast<size_t>(y) * static_cast<size_t>(width_) * static_cast<size_t>(bytesPerPixel_);
  }
  // Bilinear sample; 0 <= x <= width - 1, 0 <= y <= height - 1.
  float Sample(double x, double y) const;

private:
  const uint8_t* plane_;
  int width_;
  int height_;
  int bytesPerPixel_;
};

// The frame reduced by box means of factor x factor samples (rows and
// columns left over at the right and bottom are dropped).
struct ReducedLuma {
  int factor = 1;
  int width = 0;
  int height = 0;
  std::vector<float> values; // width x height, row by row
};

// The reduction factor that brings the larger side to at most 480.
int LensReductionFactor(int width, int height);
ReducedLuma ReduceLuma(const LumaSource& luma, int factor);

// The surround: mean and standard deviation of the darkest of the four
// corner patches (a twelfth of each side).
struct SurroundLevel {
  float mean = 0.0f;
  float deviation = 0.0f;
};
SurroundLevel CornerSurround(const ReducedLuma& reduced);

// The whole detection; false for a frame without samples (no plane,
// width or height 0 or less), when *out is left alone.
bool FindLens(const FrameDesc& frame, LensFinding* out);

#endif
