// The graphics library: one 640 x 480 screen of 16 palette colours, with a
// current point, a drawing colour, solid lines, circle outlines and text in
// an 8 x 8 bitmap font.
//
// Start-up picks an adapter: a window on the desktop, the terminal or a
// screen in memory; all keep the picture in the same memory screen, which
// the window and the terminal show. The window, the terminal picture and
// the screenshot are made by graph-viewer, a program the library starts
// only when they are asked for (viewer/protocol.h): the library itself
// loads no shared library. Its own environment entries choose and observe
// it:
//   GRAPH_DRIVER      auto (default), window, terminal or memory
//   GRAPH_TERMINAL    how the terminal shows the picture (graphics/terminal.h)
//   GRAPH_TRACE       a file that receives one line per drawing call
//   GRAPH_SCREENSHOT  a PNG file written from the screen at CloseGraph
//   GRAPH_VIEWER      the viewer to start instead of the installed one
// An entry that is set but empty counts as not set. A trace or screenshot
// that names one of the files the program reads or writes (ReserveFiles), or
// the same file as the other, is not written.
//
// After a failed start-up (and before any, or after CloseGraph) graphics are
// not initialised: the first drawing call writes
//   "BGI Error: Graphics not initialized (use InitGraph)"
// and a line end to standard output and ends the program with exit code 1.
// The queries never end the program.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "runtime/shortstr.h"
#include "viewer/screen.h"

namespace graph {

// The screen's size and its standard palette, as the viewer shows them.
using viewer::kColours;
using viewer::kHeight;
using viewer::kPalette;
using viewer::kWidth;
using viewer::Rgb;

// Driver numbers, in and out of InitGraph.
inline constexpr std::int16_t kDetect = 0;    // automatic detection
inline constexpr std::int16_t kWindow = 1;    // a window on the desktop
inline constexpr std::int16_t kMemory = 2;    // the screen in memory only
inline constexpr std::int16_t kTerminal = 3;  // the terminal on standard output

// The one mode every adapter has: 640 x 480, 16 colours.
inline constexpr std::int16_t kMode640x480 = 0;

// Start-up failures, left in the driver number.
inline constexpr std::int16_t kErrorNoDisplay = -2;      // no window (or terminal) could be opened
inline constexpr std::int16_t kErrorInvalidDriver = -4;  // unknown driver number or GRAPH_DRIVER value
inline constexpr std::int16_t kErrorInvalidMode = -10;   // a mode the driver does not have

// The files the program reads and writes, which no trace or screenshot may
// overwrite: GRAPH_TRACE or GRAPH_SCREENSHOT naming one of them (by the same path or
// by another name of the same file), or both naming one file, is not used,
// with a note on standard error, and the run goes on. Called before
// InitGraph; the paths are copied (at most kMostReservedFiles of them).
inline constexpr int kMostReservedFiles = 8;
void ReserveFiles(std::span<const std::string_view> paths);

// Whether GRAPH_DRIVER is unset, empty or one of kDriverSettings: what a
// program may check before it makes anything, InitGraph notes any other.
inline constexpr std::string_view kDriverSettings = "auto, window, terminal or memory";
bool DriverSettingIsKnown();

// Starts graphics. With driver kDetect the adapter follows GRAPH_DRIVER:
// `auto` tries a window when DISPLAY or WAYLAND_DISPLAY is set; when no
// window opens, the terminal when standard input and output are terminals
// and TERM is set and not `dumb`; otherwise the screen in memory. `window`
// fails when no window opens, `terminal` when standard output is not a
// terminal; `memory` tries neither. A driver of kWindow, kTerminal or kMemory
// asks for that adapter directly (mode must then be kMode640x480). On success
// driver and mode hold the adapter and mode chosen; the screen is cleared to
// colour 0, the drawing colour is 15 and the current point (0, 0). On failure
// driver holds a negative error number and mode is unchanged. When `auto`
// finds no viewer to start for a window or a terminal picture it tried (a
// copy of the program away from its viewer), one note says so before it
// goes on to the screen in memory. The driver path
// is not used: nothing is loaded from files. Calling it again while graphics
// are on starts afresh (the window, if any, is closed first).
void InitGraph(std::int16_t& driver, std::int16_t& mode, std::string_view path);

// Back to text mode: the window, if any, is gone, the terminal is as it was
// before start-up, and the wait for input no longer looks at either;
// GRAPH_SCREENSHOT is written. Without graphics on it
// does nothing but end the trace, if one is open.
void CloseGraph();

// The largest column and row, 639 and 479, whether or not graphics are on.
// (Inline: the plot takes them at every point.)
inline std::int16_t GetMaxX() { return viewer::kWidth - 1; }
inline std::int16_t GetMaxY() { return viewer::kHeight - 1; }

// The drawing colour for what follows. Colour numbers are taken modulo 16
// (their low four bits): 16 is 0, -1 is 15.
void SetColor(std::int16_t colour);

void MoveTo(std::int16_t x, std::int16_t y);
// A line from the current point to (x, y), both ends included; (x, y)
// becomes the current point.
void LineTo(std::int16_t x, std::int16_t y);
// LineTo to (xs[i], ys[i]) for i = 0 .. count - 1 in turn: the same pixels,
// trace, window updates and current point as those calls, in one call.
void PolyLineTo(const std::int16_t* xs, const std::int16_t* ys, int count);
// Whether PolyLineTo draws its lines in one go, with nothing traced or
// shown between them (no trace and no window): then a caller may gather
// vertices it would have drawn one at a time and draw them later in one
// call, as no one sees the difference.
bool PolyLinesAtOnce();
// The outline of a circle of `radius` pixels around (x, y); radius 0 is a
// single pixel. The current point stays.
void Circle(std::int16_t x, std::int16_t y, std::uint16_t radius);
// Code page 866 text in the 8 x 8 font, left to right, its top-left corner at
// (x, y); only the glyphs' own pixels are drawn. The current point stays.
void OutTextXY(std::int16_t x, std::int16_t y, const rt::ShortStr& text);

// Queries of the screen's state, for tests and tools; they are not traced
// and work with graphics off too (the screen keeps its last picture until
// the next start-up).
std::int16_t GetColor();  // the drawing colour, 0..15
std::int16_t GetX();      // the current point
std::int16_t GetY();
// The colour number of a pixel; -1 outside the screen.
int PixelAt(int x, int y);
// True while graphics are on.
bool IsOn();
// What shows the picture: kWindow while the window is on the desktop,
// kTerminal while the terminal adapter has the terminal (its picture comes
// with a line saying how to end the wait for input), otherwise kMemory: the
// screen in memory, a window that was lost, graphics off.
std::int16_t ShownOn();

}  // namespace graph
