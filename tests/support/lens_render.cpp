/*
 * Computes test pictures pixel by pixel from formulas and a seed, and passes grey pictures through
 * libjpeg. For a lens frame each pixel is turned into a viewing direction, the direction into an
 * azimuth and elevation, and these into a brightness by one of the scene functions; vignette,
 * noise, rounding and compression follow in that order. Frames without a lens use the same scenes
 * through a flat projection, or simple patterns. Scene detail comes from a hash of lattice
 * coordinates, so it doesn't depend on the order of the pixels, whereas noise comes from a
 * generator that does.
 */
#include "support/lens_render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;

// The casts to unsigned make negative lattice coordinates wrap in a defined way, so directions
// left of or below the axis hash like any others.
uint32_t Hash(int32_t a, int32_t b, uint32_t seed) {
  uint32_t h = static_cast<uint32_t>(a) * 0x8DA6B343u ^ static_cast<uint32_t>(b) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
  h ^= h >> 13;
  h *= 0x5BD1E995u;
  h ^= h >> 15;
  return h;
}

// Keeps the low 24 bits and divides by 2^24 - 1, so both 0 and 1 can occur.
double Unit(int32_t a, int32_t b, uint32_t seed) { return (Hash(a, b, seed) & 0xFFFFFF) / 16777215.0; }

// Smooth value noise in [0, 1] on a lattice of unit spacing.
double ValueNoise(double u, double v, uint32_t seed) {
  // Floor, not truncation: u = -0.3 belongs to cell -1 with tu = 0.7. Truncation would put it in
  // cell 0 with a negative fraction.
  const double fu = std::floor(u), fv = std::floor(v);
  const int32_t iu = static_cast<int32_t>(fu), iv = static_cast<int32_t>(fv);
  double tu = u - fu, tv = v - fv;
  // The smoothing curve is flat at 0 and 1, so neighbouring cells join without a crease; 0.25
  // becomes 0.0625 * 2.5 = 0.156.
  tu = tu * tu * (3 - 2 * tu);
  tv = tv * tv * (3 - 2 * tv);
  const double a = Unit(iu, iv, seed), b = Unit(iu + 1, iv, seed);
  const double c = Unit(iu, iv + 1, seed), d = Unit(iu + 1, iv + 1, seed);
  return (a + (b - a) * tu) + ((c + (d - c) * tu) - (a + (b - a) * tu)) * tv;
}

// The street seen in direction (azimuth, elevation), radians.
double Street(double azimuth, double elevation, uint32_t seed, bool night) {
  // Works in degrees. Each block of buildings is 11 degrees wide and 6 to 36 degrees high; the
  // constants 7 and 3 in the second hash coordinate give a block separate draws for height and
  // brightness.
  const double az = azimuth / kDegree, el = elevation / kDegree;
  const int32_t block = static_cast<int32_t>(std::floor(az / 11.0));
  const double height = 6.0 + 30.0 * Unit(block, 7, seed);
  double value;
  if (el < 0.0) {
    value = 80.0 + 40.0 * ValueNoise(az * 0.6, el * 0.6, seed) + 15.0 * ValueNoise(az * 4, el * 4, seed + 1);
    // Since 1000 leaves 10 when divided by 30, the stripes lie at 20 to 21, 50 to 51, 80 to 81
    // degrees and so on, alike on both sides of the axis.
    if (std::fmod(std::fabs(az) + 1000.0, 30.0) < 1.0) value = 200.0; // road markings
    if (night) value *= 0.2;
  } else if (el < height) {
    value = 60.0 + 60.0 * Unit(block, 3, seed);
    // Adding 1000 keeps the argument positive, because fmod would return negative remainders for
    // negative azimuths and turn the whole left side into windows.
    const bool window = std::fmod(az + 1000.0, 2.0) < 1.0 && std::fmod(el, 3.0) < 1.6;
    // Hashing the whole degree and the storey gives one draw per window, so a window is evenly lit
    // or evenly dark.
    if (window) value = Unit(static_cast<int32_t>(std::floor(az)), static_cast<int32_t>(std::floor(el / 3)), seed) < 0.5 ? 30 : 180;
    // A wall can be as bright as 120, so brightness alone does not mark a lit window. At night 180
    // becomes 210, a dark window 30 * 0.2 = 6, and walls 12 to 24.
    if (night) value = window && value > 100 ? 210.0 : value * 0.2;
  } else {
    value = 205.0 - 60.0 * std::sin(elevation) + 10.0 * ValueNoise(az * 0.1, el * 0.1, seed + 2);
    if (night) value = 32.0 - 12.0 * std::sin(elevation);
  }
  return value;
}

double BrightSky(double azimuth, double elevation, uint32_t seed) {
  const double az = azimuth / kDegree, el = elevation / kDegree;
  // A few low tree tops cover a fifth of the horizon; hazy sky elsewhere.
  const double trees = 10.0 * (ValueNoise(az * 0.08, 0.5, seed) - 0.6) / 0.4;
  // The tree line is above the horizon only where the noise exceeds 0.6: a value of 0.8 gives
  // trees 5 degrees high, and 1 gives the full 10.
  if (el < trees) return 40.0 + 30.0 * ValueNoise(az, el, seed + 3);
  // At the horizon the sum already starts at 252, so the cap keeps the sky just short of 255
  // before any sensor noise is added.
  return std::min(252.0, 236.0 + 16.0 * (1.0 - std::sin(elevation)) + 6.0 * ValueNoise(az * 0.2, el * 0.2, seed));
}

double Canopy(double azimuth, double elevation, uint32_t seed) {
  const double az = azimuth / kDegree, el = elevation / kDegree;
  // Leaves grow denser towards the horizon; sky shows between them.
  const double density = 0.35 + 0.3 * (1.0 - el / 90.0);
  // The weights add up to 1, so the mix of coarse and fine noise stays in 0 to 1 and can be
  // compared with the density, which runs from 0.35 overhead to 0.65 at the horizon.
  const double leaves = ValueNoise(az * 0.25, el * 0.25, seed) * 0.6 + ValueNoise(az, el, seed + 5) * 0.4;
  if (leaves < density) return 20.0 + 25.0 * ValueNoise(az * 3, el * 3, seed + 6);
  return 190.0 + 30.0 * ValueNoise(az * 0.05, el * 0.05, seed + 7);
}

// The scene in camera direction (x right, y down, z the lens axis).
double SceneLuma(LensScene scene, double x, double y, double z, uint32_t seed) {
  switch (scene) {
    case LensScene::Street:
    case LensScene::Dark:
      // The lens looks at the horizon here, so elevation comes from -y, y pointing down. The clamp
      // stops a rounding error just past 1 from making asin return NaN.
      return Street(std::atan2(x, z), std::asin(std::clamp(-y, -1.0, 1.0)), seed, scene == LensScene::Dark);
    case LensScene::BrightSky:
      // The lens looks straight up, so its axis is the zenith and azimuth runs around the picture.
      // With a 185 degree lens the rim lies 2.5 degrees below the horizon.
      return BrightSky(std::atan2(y, x), std::asin(std::clamp(z, -1.0, 1.0)), seed);
    case LensScene::Canopy:
      return Canopy(std::atan2(y, x), std::asin(std::clamp(z, -1.0, 1.0)), seed);
  }
  return 0.0;
}

// Brightness the lens records at picture point (px, py) inside the circle.
double LensSample(const LensRender& r, double px, double py) {
  const double dx = px - r.centerX, dy = py - r.centerY;
  const double rho = std::hypot(dx, dy) / r.radius;
  // Angle grows linearly with distance: with radius 500 and 185 degrees, a point 250 pixels out
  // looks 46.25 degrees off the axis.
  const double theta = rho * r.fovDeg * 0.5 * kDegree;
  const double phi = std::atan2(dy, dx);
  const double s = std::sin(theta);
  double v = SceneLuma(r.scene, s * std::cos(phi), s * std::sin(phi), std::cos(theta), r.seed);
  // Full brightness up to 0.8 of the radius, then a linear fall: a vignette of 0.6 leaves 1 - 0.6
  // * 0.5 = 0.7 at 0.9 of the radius.
  if (r.vignette > 0.0) v *= 1.0 - r.vignette * std::clamp((rho - 0.8) / 0.2, 0.0, 1.0);
  return v;
}

// Gaussian samples by the Box-Muller transform of a fixed generator.
struct Gaussian {
  uint64_t state;
  bool spare = false;
  double kept = 0.0;
  explicit Gaussian(uint32_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
  double Uniform() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // Keeps the upper 53 bits and divides by 2^53. The added half keeps the result above 0, which
    // the logarithm in Next needs.
    return ((state >> 11) + 0.5) / 9007199254740992.0;
  }
  double Next() {
    // Each transform yields two samples; the second is kept for the following call, so the
    // generator advances by two steps on every other call.
    if (spare) {
      spare = false;
      return kept;
    }
    const double a = std::sqrt(-2.0 * std::log(Uniform())), b = 2.0 * kPi * Uniform();
    kept = a * std::sin(b);
    spare = true;
    return a * std::cos(b);
  }
};

// Rounds first, then limits to a byte. On a black surround, noise below zero therefore ends at 0
// and only the positive half stays visible.
uint8_t ToByte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

} // namespace

std::vector<uint8_t> RenderLensLuma(const LensRender& r) {
  std::vector<uint8_t> luma(static_cast<size_t>(r.width) * r.height);
  Gaussian gaussian(r.seed);
  for (int y = 0; y < r.height; ++y) {
    for (int x = 0; x < r.width; ++x) {
      const double d = std::hypot(x - r.centerX, y - r.centerY);
      double v = r.surround;
      // A pixel's samples lie within 0.54 of its centre, so 1.5 pixels from the rim they all fall
      // on one side and a single sample will do.
      if (d < r.radius - 1.5) {
        v = LensSample(r, x, y);
      } else if (d < r.radius + 1.5) {
        // The rim: 4 x 4 samples over the pixel, the surround where they miss the lens.
        double sum = 0.0;
        for (int j = 0; j < 4; ++j) {
          for (int i = 0; i < 4; ++i) {
            // Offsets of -0.375, -0.125, 0.125 and 0.375 spread the samples evenly about the pixel
            // centre, which is at a whole number.
            const double sx = x - 0.375 + 0.25 * i, sy = y - 0.375 + 0.25 * j;
            sum += std::hypot(sx - r.centerX, sy - r.centerY) <= r.radius ? LensSample(r, sx, sy) : r.surround;
          }
        }
        v = sum / 16.0;
      }
      // Drawn for the surround as well, one sample per pixel in row order; changing the loop order
      // would change every noisy frame.
      if (r.noise > 0.0) v += r.noise * gaussian.Next();
      luma[static_cast<size_t>(y) * r.width + x] = ToByte(v);
    }
  }
  // Compression comes last, so it acts on the noise and the rim as it would on a camera's picture.
  if (r.jpegQuality > 0) luma = JpegRoundTrip(luma, r.width, r.height, r.jpegQuality);
  return luma;
}

std::vector<uint8_t> RenderNoLensLuma(NoLensFrame kind, int width, int height, uint32_t seed) {
  std::vector<uint8_t> luma(static_cast<size_t>(width) * height, 0);
  Gaussian random(seed);
  const double focal = width / 2.0 / std::tan(35.0 * kDegree); // 70 degrees across
  const uint8_t bars[7] = {235, 210, 170, 145, 106, 81, 41};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double v = 0.0;
      switch (kind) {
        case NoLensFrame::Black:
          v = 0.0;
          break;
        case NoLensFrame::Uniform:
          v = 128.0;
          break;
        case NoLensFrame::Noise:
          // Scaling to -0.5 to 255.5 before rounding gives all 256 levels the same share; scaling
          // to 0 to 255 would halve that of the two end levels.
          v = 256.0 * random.Uniform() - 0.5;
          break;
        case NoLensFrame::Rectilinear:
        case NoLensFrame::NightStreet: {
          // The horizon sits at 45% of the height, row 486 of 1080, leaving a little more ground
          // than sky.
          const double dx = (x - width / 2.0) / focal, dy = (y - height * 0.45) / focal;
          // The direction must have unit length, because the scene takes the arcsine of its
          // components.
          const double n = std::sqrt(1.0 + dx * dx + dy * dy);
          v = SceneLuma(kind == NoLensFrame::Rectilinear ? LensScene::Street : LensScene::Dark, dx / n, dy / n,
                        1.0 / n, seed);
          break;
        }
        case NoLensFrame::DarkNoise:
          v = 60.0 * random.Uniform();
          break;
        case NoLensFrame::Checkerboard: {
          // The lower limit keeps the cell size, a divisor below, from becoming 0 in very small
          // frames.
          const int cell = std::max(2, height / 9);
          v = ((x / cell) + (y / cell)) % 2 == 1 ? 235 : 16;
          break;
        }
        case NoLensFrame::WhiteSquare: {
          const int side = height * 3 / 4;
          v = std::abs(x - width / 2) < side / 2 && std::abs(y - height / 2) < side / 2 ? 235 : 16;
          break;
        }
        case NoLensFrame::ColourBars:
          if (y < height * 2 / 3) {
            v = bars[std::min(6, x * 7 / width)];
          } else {
            v = (x * 6 / width) % 2 == 0 ? 16 : 235;
          }
          break;
        case NoLensFrame::CircleChart: {
          // At least 4, so that the half cells used as a divisor inside the circle are never 0. A
          // height of 1080 gives cells of 90 and half cells of 45.
          const int cell = std::max(4, height / 12);
          v = (x % cell < 2 || y % cell < 2) ? 235 : 110;
          const double dx = x - width / 2.0, dy = y - height / 2.0, r = height * 0.42;
          if (dx * dx + dy * dy < r * r) {
            if (std::fabs(dy) < r * 0.2) {
              // The ramp follows the full diameter, from 16 at the left rim through 125.5 at the
              // centre to 235 at the right.
              v = 16 + 219.0 * (dx + r) / (2 * r); // a grey ramp across the middle
            } else {
              v = ((x / (cell / 2)) + (y / (cell / 2))) % 2 == 0 ? 16 : 235;
            }
          }
          break;
        }
      }
      luma[static_cast<size_t>(y) * width + x] = ToByte(v);
    }
  }
  return luma;
}

std::vector<uint8_t> LumaToYuv420(const std::vector<uint8_t>& luma, int width, int height) {
  std::vector<uint8_t> frame(luma);
  // Chroma sizes round up for odd frames: 5x3 gives 15 luma bytes and two planes of 3x2, 27 bytes
  // in all.
  frame.resize(luma.size() + 2 * static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2), 128);
  return frame;
}

std::vector<uint8_t> JpegRoundTrip(const std::vector<uint8_t>& grey, int width, int height, int quality) {
  jpeg_compress_struct compress;
  jpeg_error_mgr errors;
  compress.err = jpeg_std_error(&errors);
  jpeg_create_compress(&compress);
  // A null buffer of size 0 makes libjpeg allocate the output itself; the caller owns it and frees
  // it at the end.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&compress, &buffer, &size);
  compress.image_width = static_cast<JDIMENSION>(width);
  compress.image_height = static_cast<JDIMENSION>(height);
  compress.input_components = 1;
  compress.in_color_space = JCS_GRAYSCALE;
  // The defaults depend on the input colour space, so that is set first; the quality follows
  // because the defaults would overwrite it.
  jpeg_set_defaults(&compress);
  jpeg_set_quality(&compress, quality, TRUE);
  jpeg_start_compress(&compress, TRUE);
  while (compress.next_scanline < compress.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(grey.data() + static_cast<size_t>(compress.next_scanline) * width);
    jpeg_write_scanlines(&compress, &row, 1);
  }
  // Flushes the last data and sets the final buffer and size; neither may be used for reading
  // before this.
  jpeg_finish_compress(&compress);
  jpeg_destroy_compress(&compress);

  jpeg_decompress_struct decompress;
  decompress.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&decompress);
  jpeg_mem_src(&decompress, buffer, size);
  jpeg_read_header(&decompress, TRUE);
  jpeg_start_decompress(&decompress);
  std::vector<uint8_t> out(static_cast<size_t>(width) * height);
  while (decompress.output_scanline < decompress.output_height) {
    JSAMPROW row = out.data() + static_cast<size_t>(decompress.output_scanline) * width;
    jpeg_read_scanlines(&decompress, &row, 1);
  }
  jpeg_finish_decompress(&decompress);
  jpeg_destroy_decompress(&decompress);
  // Only now, since the decompressor read straight from this buffer.
  std::free(buffer);
  return out;
}

bool ReadJpegLuma(const std::string& fileName, std::vector<uint8_t>* luma, int* width, int* height) {
  std::FILE* file = std::fopen(fileName.c_str(), "rb");
  if (file == nullptr) return false;
  jpeg_decompress_struct decompress;
  jpeg_error_mgr errors;
  decompress.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&decompress);
  jpeg_stdio_src(&decompress, file);
  jpeg_read_header(&decompress, TRUE);
  // Has to stand between reading the header, which picks a default output colour space, and the
  // start of decompression, which fixes it.
  decompress.out_color_space = JCS_GRAYSCALE; // the Y of a YCbCr picture as it is
  jpeg_start_decompress(&decompress);
  *width = static_cast<int>(decompress.output_width);
  *height = static_cast<int>(decompress.output_height);
  luma->assign(static_cast<size_t>(*width) * *height, 0);
  while (decompress.output_scanline < decompress.output_height) {
    JSAMPROW row = luma->data() + static_cast<size_t>(decompress.output_scanline) * *width;
    jpeg_read_scanlines(&decompress, &row, 1);
  }
  jpeg_finish_decompress(&decompress);
  jpeg_destroy_decompress(&decompress);
  std::fclose(file);
  return true;
}
