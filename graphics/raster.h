// The screen in memory and the drawing that goes into it. Every operation
// clips at the screen's edges: pixels outside are not drawn, and the pixels
// inside are exactly those the unclipped figure would have.
//
// A pixel's colour number takes four bits, and the pixels lie in tiles of
// 128 x 64, each one memory page of 4 KB: a plot of a few curves draws into
// a fraction of the tiles, and the pages of the others are never touched,
// so they cost the program nothing. Whatever shows or encodes the screen
// takes it as one byte a pixel, rows top to bottom, from CopyTo, or with two
// pixels a byte from PackTo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "viewer/screen.h"

namespace graph {

// The screen's size and its standard palette, as the viewer shows them.
using viewer::kColours;
using viewer::kHeight;
using viewer::kPalette;
using viewer::kWidth;
using viewer::Rgb;

class Raster {
 public:
  // The screen as one colour number a byte, rows top to bottom.
  static constexpr std::size_t kBytes = std::size_t{kWidth} * kHeight;

  void Clear();

  std::uint8_t At(int x, int y) const {
    return static_cast<std::uint8_t>((PairAt(x, y) >> NibbleShift(x)) & kColourMask);
  }
  // Writes the whole screen into `out`, kBytes of it.
  void CopyTo(std::uint8_t* out) const;
  // Writes the whole screen into `out` with two pixels a byte, the even
  // column in the low four bits, rows top to bottom: kBytes / 2 of them.
  void PackTo(std::uint8_t* out) const;
  static bool Inside(std::int32_t x, std::int32_t y) {
    return static_cast<std::uint32_t>(x) < kWidth && static_cast<std::uint32_t>(y) < kHeight;
  }

  void Plot(std::int32_t x, std::int32_t y, std::uint8_t colour) {
    if (Inside(x, y)) Set(x, y, colour);
  }

  // The line from (x0, y0) to (x1, y1), both ends included. Along the longer
  // axis every column (or row) gets one pixel; the shorter coordinate is the
  // exact one rounded, a half rounded away from the end with the smaller
  // longer-axis coordinate, so the line is the same in both directions.
  void Line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t colour);
  // The lines from (x, y) to the first point, from there to the second and
  // so on: the pixels of `count` calls of Line. A line's first end is the
  // last one's second, already set in the same colour: lines that go on in
  // one column, or along one row, are set as one run of pixels.
  void PolyLine(std::int32_t x, std::int32_t y, const std::int16_t* xs, const std::int16_t* ys, int count,
                std::uint8_t colour);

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
  // A line of more than two pixels whose ends lie in the same column or in
  // neighbouring ones: in one or two runs of a column.
  void NarrowSteepLine(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t colour);
  // The pixels (x, y) for y from y0 to y1 (y0 <= y1), all on the screen:
  // down the pairs of one tile's column a row of pairs at a time.
  void ColumnRun(int x, int y0, int y1, std::uint8_t colour);
  // The pixels (x, y) for x from x0 to x1 (x0 <= x1), all on the screen:
  // along the pairs of one tile's row, two pixels a byte.
  void RowRun(int y, int x0, int x1, std::uint8_t colour);
  // The same for runs that may lie partly or wholly off the screen: their
  // pixels on it (a column's ends in 64 bits, where a steep line's turn
  // between two 32-bit rows lies).
  void ColumnRunClipped(std::int32_t x, std::int64_t y0, std::int64_t y1, std::uint8_t colour);
  void RowRunClipped(std::int32_t y, std::int32_t x0, std::int32_t x1, std::uint8_t colour);

  static constexpr int kTileWidth = 128;
  static constexpr int kTileHeight = 64;
  static constexpr int kTileColumns = kWidth / kTileWidth;
  static constexpr int kTileRows = (kHeight + kTileHeight - 1) / kTileHeight;  // the last one half used
  static constexpr int kPairsPerTileRow = kTileWidth / 2;
  static constexpr std::uint8_t kColourMask = 0x0F;
  static_assert(kWidth % kTileWidth == 0 && kTileHeight * kPairsPerTileRow == 4096);

  // Two neighbouring pixels share a byte, the even column in its low four
  // bits.
  static int NibbleShift(int x) { return (x & 1) * 4; }
  // For (x, y) on the screen only: the tile arithmetic is on unsigned numbers.
  std::uint8_t& PairAt(int x, int y) { return pairs_[PairIndex(x, y)]; }
  std::uint8_t PairAt(int x, int y) const { return pairs_[PairIndex(x, y)]; }
  static std::size_t PairIndex(int x, int y) {
    const auto ux = static_cast<std::size_t>(x), uy = static_cast<std::size_t>(y);
    const std::size_t tile = uy / kTileHeight * kTileColumns + ux / kTileWidth;
    return (tile * kTileHeight + uy % kTileHeight) * kPairsPerTileRow + ux % kTileWidth / 2;
  }
  // (x, y) must be on the screen; the colour is 0..15. The pair is changed
  // by instructions that read and write memory in one: the first touch of a
  // tile's page is then a write, for which the kernel maps a cleared page at
  // once, where a read and then a write would map the shared zero page
  // first and fault again to copy it.
  void Set(int x, int y, std::uint8_t colour) {
    const int shift = NibbleShift(x);
    SetIn(PairAt(x, y), static_cast<std::uint8_t>(~(kColourMask << shift)), static_cast<std::uint8_t>(colour << shift));
  }
  static void SetIn(std::uint8_t& pair, std::uint8_t keep, std::uint8_t put) {
    __asm__("andb %1, %0\n\torb %2, %0" : "+m"(pair) : "q"(keep), "q"(put) : "cc");
  }

  // The tiles row by row, each tile's rows of pixel pairs one after another.
  alignas(4096) std::uint8_t pairs_[std::size_t{kTileRows} * kTileColumns * kTileHeight * kPairsPerTileRow];
};

}  // namespace graph
