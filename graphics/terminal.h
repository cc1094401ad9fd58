// The terminal adapter: the screen in memory shown in the terminal the
// program runs in, as a graphics mode of its own. Start-up switches to the
// terminal's alternate screen and hides the cursor; CloseGraph switches back,
// so the terminal is left as it was. The terminal is put back on every way
// out: CloseGraph, the run-time error report (before the report is written,
// so it is seen on the normal screen), exit(), and SIGINT, SIGTERM, SIGHUP
// and SIGQUIT (after which the signal ends the program as it would have).
// SIGTSTP puts it back while the program is stopped and takes it again when
// the program goes on.
//
// The picture is drawn with libchafa, loaded the first time the adapter is
// tried, once the program waits for its final line of input and again when
// the terminal changes size during that wait; drawing itself costs nothing
// more than drawing into memory. One line under the picture says how to end
// the wait. Keyboard echo is off while the adapter is on.
#pragma once

#include <cstdint>
#include <string_view>

#include "graphics/fault.h"
#include "runtime/console.h"

namespace graph {

// How the picture reaches the terminal: as an image in one of the three
// image protocols some terminals have, or as Unicode block symbols in
// coloured character cells.
enum class TerminalPicture { kSymbols, kKitty, kIterm2, kSixels };
// The colours symbols are drawn in.
enum class TerminalColours { k16, k256, kDirect };

struct TerminalForm {
  TerminalPicture picture = TerminalPicture::kSymbols;
  TerminalColours colours = TerminalColours::k16;
  friend constexpr bool operator==(const TerminalForm&, const TerminalForm&) = default;
};

// The environment entries the choice of form reads; an entry that is not
// set is empty.
struct TerminalEnvironment {
  std::string_view term;             // TERM
  std::string_view colorterm;        // COLORTERM
  std::string_view term_program;     // TERM_PROGRAM
  std::string_view kitty_window_id;  // KITTY_WINDOW_ID
  std::string_view tmux;             // TMUX
  std::string_view request;          // GRAPH_TERMINAL: auto, symbols, kitty, iterm2 or sixels
};

struct TerminalChoice {
  TerminalForm form;
  bool request_known = true;  // false for a GRAPH_TERMINAL value that is none of the above
};

// The best form the terminal announces through the environment; the
// terminal itself is never asked. Images only where the terminal says it
// draws them and no multiplexer (TMUX, TERM screen* or tmux*) stands in
// between: kitty for KITTY_WINDOW_ID or TERM xterm-kitty or xterm-ghostty;
// iTerm2's protocol for TERM_PROGRAM iTerm.app or WezTerm; sixels for TERM
// foot*, mlterm* or yaft* only, since many terminals take sixels for
// garbage. Otherwise symbols: direct colour for COLORTERM truecolor or 24bit
// or a TERM ending in -direct, 256 colours for a TERM with 256color in it,
// else 16. GRAPH_TERMINAL names a picture form outright (the colours still
// follow COLORTERM and TERM); an unknown value counts as auto.
TerminalChoice ChooseTerminalForm(const TerminalEnvironment& env);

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

class Terminal final : public rt::console::InputWaitHook {
 public:
  // Takes the terminal on standard output for the screen `pixels` (640 x 480
  // colour numbers, alive while the adapter is on) and hooks into the wait
  // for input. Fails when standard output is not a terminal or libchafa
  // cannot be loaded; `why` says which.
  bool Open(const std::uint8_t* pixels, Message& why);
  // Puts the terminal back as it was and unhooks.
  void Close();
  bool IsOpen() const { return pixels_ != nullptr; }

  // Text drawn with OutTextXY. In symbols the 8 x 8 font is too small to be
  // read, so the text is shown in the terminal's own characters at its
  // place, over the picture.
  void Text(std::int16_t x, std::int16_t y, std::string_view text, std::uint8_t colour);

  // The wait for input: draws the picture when the wait begins and when the
  // terminal has changed size. Never ends the wait itself: Enter does, as a
  // line on standard input.
  bool Service() override;

  // A caption kept for the picture: code page 866 text at a screen point.
  struct Caption {
    std::int16_t x, y;
    std::uint8_t colour;
    std::uint8_t length;
    char text[255];
  };
  static constexpr int kCaptions = 8;

 private:
  void Present();

  const std::uint8_t* pixels_ = nullptr;
  TerminalForm form_;
  bool presented_ = false;
  Caption captions_[kCaptions] = {};
  int caption_count_ = 0;
};

// Draws `pixels` (640 x 480 colour numbers) and the captions in `form` into a
// terminal of `columns` x `rows` cells (cells of cell_width x cell_height
// pixels, 0 when unknown), writing to `fd`: the screen cleared, the picture
// centred at the top, the hint line under it. False when libchafa cannot be
// loaded.
bool DrawPicture(int fd, const std::uint8_t* pixels, const Terminal::Caption* captions, int caption_count,
                 const TerminalForm& form, int columns, int rows, int cell_width, int cell_height);

// The line under the picture.
inline constexpr std::string_view kTerminalHint = "Press Enter to close the picture";

}  // namespace graph
