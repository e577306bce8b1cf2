/*
 * Draws the lens ellipse and the outline and number of each view on an RGB copy of a fisheye
 * frame, then writes it as a PNG. WriteOverlay converts the frame and wraps the buffer in a
 * Canvas, which changes the pixels in place. View outlines start as output-frame points from
 * ViewBorder and reach the fisheye picture through core, so they show the settings core has at the
 * time of the call. Layouts other than quad and single get the ellipse alone.
 */
#include "overlay.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "frame_writer.h"
#include "glyphs.h"

const uint8_t kOverlayEllipseColor[3] = {0, 255, 255};
const uint8_t kOverlayViewColors[4][3] = {{255, 48, 48}, {48, 255, 48}, {255, 255, 0}, {255, 48, 255}};

namespace {

// Borrows the pixel buffer, so the vector must outlive the canvas and keep its size of width *
// height * 3 bytes.
class Canvas {
public:
  Canvas(std::vector<uint8_t>* rgb, int width, int height) : rgb_(*rgb), width_(width), height_(height) {}

  // A square dot of the given half size.
  void Dot(int x, int y, int half, const uint8_t color[3]) {
    for (int dy = -half; dy <= half; ++dy) {
      for (int dx = -half; dx <= half; ++dx) Put(x + dx, y + dy, color);
    }
  }
  void Line(int x0, int y0, int x1, int y1, int half, const uint8_t color[3]) {
    // Stepping along the longer axis moves each dot by at most one pixel, so the line has no gaps.
    // From (0, 0) to (4, 2) there are 4 steps and 5 dots. Equal end points give 0 steps and a
    // single dot, without dividing by zero.
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= steps; ++i) {
      const double t = steps == 0 ? 0.0 : static_cast<double>(i) / steps;
      Dot(static_cast<int>(std::lround(x0 + (x1 - x0) * t)), static_cast<int>(std::lround(y0 + (y1 - y0) * t)), half,
          color);
    }
  }
  // A character centred on (x, y), cells of the given size, on a dark box.
  void Label(char c, int x, int y, int cell, const uint8_t color[3]) {
    const uint8_t dark[3] = {0, 0, 0};
    const int left = x - kGlyphColumns * cell / 2, top = y - kGlyphRows * cell / 2;
    // The box reaches one cell beyond the glyph on every side.
    for (int py = top - cell; py < top + (kGlyphRows + 1) * cell; ++py) {
      for (int px = left - cell; px < left + (kGlyphColumns + 1) * cell; ++px) Put(px, py, dark);
    }
    for (int row = 0; row < kGlyphRows; ++row) {
      for (int column = 0; column < kGlyphColumns; ++column) {
        if (!GlyphCell(c, column, row)) continue;
        for (int py = 0; py < cell; ++py) {
          for (int px = 0; px < cell; ++px) Put(left + column * cell + px, top + row * cell + py, color);
        }
      }
    }
  }

private:
  void Put(int x, int y, const uint8_t color[3]) {
    // Pixels outside the frame are dropped here, so shapes may cross its edge without checks in
    // the callers.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    uint8_t* p = &rgb_[(static_cast<size_t>(y) * width_ + x) * 3];
    p[0] = color[0];
    p[1] = color[1];
    p[2] = color[2];
  }
  std::vector<uint8_t>& rgb_;
  int width_, height_;
};

// The border of a view, in output-frame pixels, walked once around.
std::vector<std::pair<int, int>> ViewBorder(int left, int top, int width, int height) {
  std::vector<std::pair<int, int>> points;
  // Right and bottom are inclusive. Each side starts one pixel past the previous corner, so no
  // corner is repeated: a 4 by 3 view gives 4 + 2 + 3 + 1 = 10 points.
  const int right = left + width - 1, bottom = top + height - 1;
  for (int x = left; x <= right; ++x) points.emplace_back(x, top);
  for (int y = top + 1; y <= bottom; ++y) points.emplace_back(right, y);
  for (int x = right - 1; x >= left; --x) points.emplace_back(x, bottom);
  for (int y = bottom - 1; y > top; --y) points.emplace_back(left, y);
  return points;
}

} // namespace

bool WriteOverlay(const std::string& path, const Picture& frame, IOruFishEyeCore* core, LayoutMode layout,
                  int outWidth, int outHeight, bool overwrite, std::string* error) {
  std::vector<uint8_t> rgb;
  if (!PictureToRgb(frame, &rgb, error)) return false;
  Canvas canvas(&rgb, frame.width, frame.height);
  // Lines thicken with the frame: a shorter side of 1080 gives 2, thus dots 5 pixels wide, and
  // below 800 it stays at 1.
  const int half = std::max(1, std::min(frame.width, frame.height) / 400);

  // The lens ellipse: centre and radii as fractions of the frame, turned by its angle.
  float e[5] = {0, 0, 0, 0, 0};
  core->GetCalibrationEllipse(e);
  const double cx = e[0] * frame.width, cy = e[1] * frame.height, rx = e[2] * frame.width, ry = e[3] * frame.height;
  const double ca = std::cos(e[4]), sa = std::sin(e[4]);
  const int ellipseSteps = 720;
  int lastX = 0, lastY = 0;
  // The last step, i = 720, lands on the starting point again and closes the curve.
  for (int i = 0; i <= ellipseSteps; ++i) {
    const double t = 2.0 * M_PI * i / ellipseSteps;
    const double px = rx * std::cos(t), py = ry * std::sin(t);
    // The offset is turned first and moved to the centre afterwards. As y grows downwards, a
    // positive angle, in radians, turns clockwise on screen.
    const int x = static_cast<int>(std::lround(cx + px * ca - py * sa));
    const int y = static_cast<int>(std::lround(cy + px * sa + py * ca));
    if (i > 0) canvas.Line(lastX, lastY, x, y, half, kOverlayEllipseColor);
    lastX = x;
    lastY = y;
  }

  // Each view's border through the library's conversion, and its number at
  // the fisheye point under the view's centre.
  const int views = layout == LayoutQuad ? 4 : layout == LayoutSingle ? 1 : 0;
  const int viewWidth = layout == LayoutQuad ? outWidth / 2 : outWidth;
  const int viewHeight = layout == LayoutQuad ? outHeight / 2 : outHeight;
  for (int v = 0; v < views; ++v) {
    // Quad views fill the output row by row: at 1920 by 1080, v = 3 starts at (960, 540).
    const int left = (v % 2) * viewWidth * (views == 4 ? 1 : 0), top = (v / 2) * viewHeight;
    bool first = true;
    for (const auto& point : ViewBorder(left, top, viewWidth, viewHeight)) {
      int32_t fx = 0, fy = 0;
      // The conversion counts views from 1. A point it does not accept is skipped, and the next
      // accepted one is joined to the last one drawn.
      if (core->ViewToFisheye(point.first, point.second, &fx, &fy, v + 1) != 1) continue;
      if (first) canvas.Dot(fx, fy, half, kOverlayViewColors[v]);
      else canvas.Line(lastX, lastY, fx, fy, half, kOverlayViewColors[v]);
      first = false;
      lastX = fx;
      lastY = fy;
    }
  }
  // The numbers last, so that no outline hides them.
  for (int v = 0; v < views; ++v) {
    const int left = (v % 2) * viewWidth * (views == 4 ? 1 : 0), top = (v / 2) * viewHeight;
    int32_t fx = 0, fy = 0;
    // A view whose centre has no fisheye point gets no number.
    if (core->ViewToFisheye(left + viewWidth / 2, top + viewHeight / 2, &fx, &fy, v + 1) == 1) {
      canvas.Label(static_cast<char>('1' + v), fx, fy, std::max(2, std::min(frame.width, frame.height) / 120),
                   kOverlayViewColors[v]);
    }
  }
  std::string bytes;
  // The file is written only after the encoding succeeded.
  return EncodeRgbPng(rgb.data(), frame.width, frame.height, &bytes, error) &&
         WriteWholeFile(path, bytes, overwrite, error);
}
