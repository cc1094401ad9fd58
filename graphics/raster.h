// The screen in memory and the drawing that goes into it: one byte per
// pixel holding its colour number, rows top to bottom. Every operation clips
// at the screen's edges: pixels outside are not drawn, and the pixels inside
// are exactly those the unclipped figure would have.
#pragma once

#include <cstdint>
#include <string_view>

namespace graph {

class Raster {
 public:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 480;

  void Clear();

  std::uint8_t At(int x, int y) const { return pixels_[y][x]; }
  const std::uint8_t* Row(int y) const { return pixels_[y]; }
  std::uint8_t* Data() { return pixels_[0]; }  // all rows, one after the other
  static bool Inside(std::int32_t x, std::int32_t y) {
    return static_cast<std::uint32_t>(x) < kWidth && static_cast<std::uint32_t>(y) < kHeight;
  }

  void Plot(std::int32_t x, std::int32_t y, std::uint8_t colour) {
    if (Inside(x, y)) pixels_[y][x] = colour;
  }

  // The line from (x0, y0) to (x1, y1), both ends included. Along the longer
  // axis every column (or row) gets one pixel; the shorter coordinate is the
  // exact one rounded, a half rounded away from the end with the smaller
  // longer-axis coordinate, so the line is the same in both directions.
  void Line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t colour);

  // The circle outline around (cx, cy): in each octant, for every step along
  // the axis that changes faster, the other coordinate is the exact circle's
  // rounded to the nearest pixel; the other octants are mirror images.
  void Circle(std::int32_t cx, std::int32_t cy, std::uint32_t radius, std::uint8_t colour);

  // Code page 866 text in the 8 x 8 font, top-left corner at (x, y); only
  // the glyphs' set pixels are drawn.
  void Text(std::int32_t x, std::int32_t y, std::string_view text, std::uint8_t colour);

 private:
  // A line of more than two pixels.
  void LongLine(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t colour);

  std::uint8_t pixels_[kHeight][kWidth];
};

}  // namespace graph
