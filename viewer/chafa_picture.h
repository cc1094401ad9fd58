// The terminal picture: the screen drawn into the bytes a terminal is to
// get, in one of the forms of TerminalForm: symbols and sixels by libchafa,
// the images of kitty and iTerm2 as PNG files (libpng). Each library is
// loaded when it is first needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/message.h"
#include "viewer/protocol.h"

namespace viewer {

// Loads libchafa; false with `why` when it cannot be had.
[[nodiscard]] bool LoadChafa(rt::Message& why);

// The picture's size in character cells: the 640 x 480 screen as large as
// fits in a terminal of `columns` x `rows` cells with its last row kept for
// the line under the picture, its aspect ratio kept. A cell is taken to be
// cell_width x cell_height pixels; with either 0 (unknown), twice as high as
// wide.
struct CellArea {
  int columns, rows;
  friend constexpr bool operator==(const CellArea&, const CellArea&) = default;
};
CellArea FitPicture(int columns, int rows, int cell_width, int cell_height);

// Shrinks the screen's colour numbers (640 x 480) to `width` x `height`
// dots (at most 640 x 480) so that no drawn pixel is lost: each dot takes
// a colour drawn in its part of the screen, and of those the one least used
// on the whole screen (the rarest colour is the smallest detail: a marker on
// a line, a line across the spectrum). Black only where nothing is drawn.
void ShrinkScreen(const std::uint8_t* screen, int width, int height, std::uint8_t* dots);

// A terminal's report of its size, as the picture takes it: cells beyond
// any terminal's (more than 2048 x 1024 of them, or 0) make it 80 x 24
// cells of unknown size, cells of more than 256 x 512 pixels of unknown
// size; either is `absurd`. A size in pixels given only in part is unknown.
struct TerminalReport {
  int columns, rows, cell_width, cell_height;
  bool absurd;
  friend constexpr bool operator==(const TerminalReport&, const TerminalReport&) = default;
};
TerminalReport SaneReport(int columns, int rows, int cell_width, int cell_height);

// Draws `pixels` (640 x 480 colour numbers) and the captions in `form` for a
// terminal of `columns` x `rows` cells (cells of cell_width x cell_height
// pixels, 0 when unknown) into `out`: the screen cleared, the picture
// centred at the top, the hint line under it. Returns the number of bytes,
// or 0 with `why` when a library cannot be loaded or the bytes do not fit
// in `capacity`. In symbols the captions are written in the terminal's own
// characters over the picture, since the 8 x 8 font would be too small to
// read. kitty and iTerm2 get a PNG file of at most the screen's pixels,
// which the terminal scales to the cells; sixels are drawn pixel for pixel,
// at most four times the screen's size each way. After an absurd report
// (SaneReport) every form is drawn in symbols.
[[nodiscard]] std::size_t DrawPicture(char* out, std::size_t capacity, const std::uint8_t* pixels,
                                      const Caption* captions, int caption_count, const TerminalForm& form, int columns,
                                      int rows, int cell_width, int cell_height, rt::Message& why);

// The line under the picture.
inline constexpr std::string_view kTerminalHint = "Press Enter to close the picture";

}  // namespace viewer
