// How a program and its viewer, graph-viewer, work together. The viewer is a
// process of its own that holds everything that needs a shared library:
// the window (SDL2), the PNG encoder of the screenshot (libpng) and the
// terminal picture (libchafa). The program itself loads no shared library,
// and a viewer that fails, or loses its display, cannot take the run with it.
//
// The program starts the viewer with its descriptors:
//   kSocketFd  a SOCK_SEQPACKET socket, one Packet per message either way;
//   kSharedFd  a memory file holding one Shared, mapped by both;
// standard input and output lead nowhere, standard error is the program's.
// The first argument names what it is for: kWindowMode (the second is the
// window's title), kTerminalMode, kPngMode or kFigureMode. Its first packet tells whether
// it is ready (kReady) or why not (kFailed). When the socket closes, the
// viewer ends, its window with it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/graph.h"

namespace graph::viewer {

inline constexpr int kSocketFd = 3;
inline constexpr int kSharedFd = 4;

inline constexpr const char* kWindowMode = "window";
inline constexpr const char* kTerminalMode = "terminal";
inline constexpr const char* kPngMode = "png";
inline constexpr const char* kFigureMode = "figure";  // PDF and PNG figures, drawn with cairo

// How the terminal picture reaches the terminal: as an image in one of the
// three image protocols some terminals have, or as Unicode block symbols in
// coloured character cells.
enum class TerminalPicture : std::uint8_t { kSymbols, kKitty, kIterm2, kSixels };
// The colours symbols are drawn in.
enum class TerminalColours : std::uint8_t { k16, k256, kDirect };

struct TerminalForm {
  TerminalPicture picture = TerminalPicture::kSymbols;
  TerminalColours colours = TerminalColours::k16;
  friend constexpr bool operator==(const TerminalForm&, const TerminalForm&) = default;
};

// Text drawn with OutTextXY, kept for the terminal picture: code page 866
// text at a screen point.
struct Caption {
  std::int16_t x, y;
  std::uint8_t colour;
  std::uint8_t length;
  char text[255];
};
inline constexpr int kCaptions = 8;

// The largest reply: a terminal picture as an image of the whole screen
// comes to about 2 MB, a PNG of the screen to less than 400 KB. Pages that
// are never written take no memory.
inline constexpr std::size_t kOutputCapacity = std::size_t{16} << 20;

struct Shared {
  std::uint8_t screen[kHeight * kWidth];  // colour numbers, rows top to bottom
  Caption captions[kCaptions];
  std::int32_t caption_count;
  char output[kOutputCapacity];  // a reply's bytes: the PNG file, or what the terminal is to get
};

enum class Kind : std::uint8_t {
  // From the program.
  kRepaint,  // the window is to show the screen as it is now in Shared
  kPicture,  // the terminal picture of Shared's screen and captions, in `form` for `cells`
  kEncode,   // the PNG file of Shared's screen
  // From the viewer.
  kReady,    // started: the window is open, the library loaded
  kFailed,   // `text` says why; at start the viewer ends after it
  kEndWait,  // Enter was pressed in the window, or the window was closed
  kDone,     // a picture or PNG file of `size` bytes is in Shared's output
  // From the program, to a viewer in kFigureMode.
  kFigure,   // Shared's output holds a figure's display list in its flat form
             // (figure/display_list.h), `size` bytes: the viewer replaces them
             // with the PDF or PNG file it asks for, and answers kDone
};

// A terminal of `columns` x `rows` cells, each cell_width x cell_height
// pixels (0 when not known).
struct Cells {
  std::int32_t columns, rows, cell_width, cell_height;
};

struct Packet {
  Kind kind;
  TerminalForm form;
  Cells cells;
  std::uint64_t size;
  char text[512];  // NUL-terminated
};

}  // namespace graph::viewer
