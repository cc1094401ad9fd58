// How a program and its viewer, graph-viewer, work together. The viewer is a
// process of its own that holds everything that needs a shared library:
// the window (SDL2), the PNG encoder of the screenshot (libpng), the
// terminal picture (libchafa, libpng) and the PDF and PNG figures (cairo).
// The program itself loads no shared library, and a viewer that fails, or
// loses its display, cannot take the run with it.
//
// The program starts the viewer (client.h) with a SOCK_SEQPACKET socket at
// kSocketFd, one Packet per message either way; standard input and output
// lead nowhere, standard error is the program's. The first argument names
// what it is for: kWindowMode (the second is the window's title),
// kTerminalMode, kPngMode or kFigureMode. The program's first packet
// (kMemory) names the memory they share: a System V shared memory segment
// holding one Shared and after it the room for the viewer's replies, sized
// for the mode (RoomFor in client.cpp). The segment is marked for removal as
// soon as the program has attached it, so it is gone when both have let go
// of it, whatever ends them; unlike a memory file it never counts against a
// limit on the size of files (ulimit -f). The viewer's first packet tells whether it is ready
// (kReady) or why not (kFailed). When the socket closes, the viewer ends,
// its window with it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "viewer/screen.h"

namespace viewer {

inline constexpr int kSocketFd = 3;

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

// The screen as it travels: two pixels a byte, the even column in the low
// four bits, rows of 320 bytes top to bottom (150 KB).
inline constexpr std::size_t kScreenBytes = std::size_t{kWidth} * kHeight / 2;

struct Shared {
  std::uint8_t screen[kScreenBytes];
  Caption captions[kCaptions];
  std::int32_t caption_count;
  // The room for a reply's bytes follows, to the end of the segment.
};

// The colour numbers of the screen, one a byte (kWidth * kHeight of them).
inline void UnpackScreen(const std::uint8_t* screen, std::uint8_t* pixels) {
  for (std::size_t i = 0; i < kScreenBytes; ++i) {
    pixels[2 * i] = screen[i] & 0x0F;
    pixels[2 * i + 1] = static_cast<std::uint8_t>(screen[i] >> 4);
  }
}

// The room for replies: none for a window; a PNG file of the screen comes
// to less than 400 KB; a terminal picture in symbols to less than 2 MB, in
// sixels to more. Pages that are never written take no memory.
inline constexpr std::size_t kPngRoom = std::size_t{1} << 20;
inline constexpr std::size_t kPictureRoom = std::size_t{16} << 20;
// A figure's display list goes in, its PDF or PNG file comes back (a few
// hundred KB; room for far more).
inline constexpr std::size_t kFigureRoom = std::size_t{16} << 20;

// The room in a segment of `segment_bytes`, and where it is.
inline std::size_t RoomIn(std::size_t segment_bytes) {
  return segment_bytes > sizeof(Shared) ? segment_bytes - sizeof(Shared) : 0;
}
inline char* RoomOf(Shared& shared) { return reinterpret_cast<char*>(&shared + 1); }

enum class Kind : std::uint8_t {
  // From the program.
  kRepaint,  // the window is to show the screen as it is now in Shared
  kPicture,  // the terminal picture of Shared's screen and captions, in `form` for `cells`
  kEncode,   // the PNG file of Shared's screen
  kMemory,   // the first packet: the shared memory is segment `memory`
  kFigure,   // to a viewer in kFigureMode: the room holds a figure's display
             // list in its flat form (display_list.h), `size` bytes; the
             // viewer replaces them with the PDF or PNG file it asks for
  // From the viewer.
  kReady,    // started: the window is open, the library loaded
  kFailed,   // `text` says why; at start the viewer ends after it
  kEndWait,  // Enter was pressed in the window, or the window was closed
  kDone,     // a picture or PNG file of `size` bytes is in the room after Shared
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
  std::int32_t memory;  // a System V shared memory identifier
  char text[512];       // NUL-terminated
};

}  // namespace viewer
