// The terminal adapter: the screen in memory shown in the terminal the
// program runs in, as a graphics mode of its own. Start-up switches to the
// terminal's alternate screen and hides the cursor; CloseGraph switches back,
// so the terminal is left as it was. The terminal is put back on every way
// out: CloseGraph, the run-time error report (before the report is written,
// so it is seen on the normal screen), exit(), and every signal whose
// default action ends the program (after which the signal ends the program
// as it would have, or goes to the program's own handler). SIGTSTP puts it
// back while the program is stopped and takes it again when the program
// goes on.
//
// The picture is drawn once the program waits for its final line of input
// and again when the terminal changes size during that wait; drawing itself
// costs nothing more than drawing into memory. graph-viewer, started with
// the adapter, makes the picture and hands its bytes back; the program
// writes them to the terminal (viewer/chafa_picture.h). One line under
// the picture says how to end the wait. Keyboard echo is off while the
// adapter is on.
//
// A viewer found gone when a picture is due is started again, once. An
// image that cannot be made or sent is drawn in symbols instead. When no
// picture can be had at all, the terminal is given back at once, one note
// says why, and the wait for input goes on. Notes that come while the
// terminal shows the picture are written once it has been given back.
//
// On Windows there is no terminal picture yet: Open fails and says so
// (terminal_win.cpp). There is one terminal: what the adapter keeps of it
// beyond the state below is terminal_posix.cpp's own.
#pragma once

#include <cstdint>
#include <string_view>

#include "graphics/fault.h"
#include "graphics/raster.h"
#include "runtime/console.h"
#include "viewer/protocol.h"

namespace graph {

using TerminalPicture = viewer::TerminalPicture;
using TerminalColours = viewer::TerminalColours;
using TerminalForm = viewer::TerminalForm;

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

class Terminal final : public rt::console::InputWaitHook {
 public:
  // Takes the terminal on standard output for `screen` (alive while the
  // adapter is on) and hooks into the wait for input. Fails when standard
  // output is not a terminal or libchafa cannot be loaded by the viewer;
  // `why` says which.
  [[nodiscard]] bool Open(const Raster& screen, Message& why);
  // True when the last Open found no viewer to start.
  bool WithoutViewer() const { return without_viewer_; }
  // Puts the terminal back as it was, unhooks, and writes the notes kept.
  void Close();
  bool IsOpen() const { return screen_ != nullptr; }

  // Text drawn with OutTextXY. In symbols the 8 x 8 font is too small to be
  // read, so the text is shown in the terminal's own characters at its
  // place, over the picture.
  void Text(std::int16_t x, std::int16_t y, std::string_view text, std::uint8_t colour);

  // The wait for input: draws the picture when the wait begins and when the
  // terminal has changed size. Never ends the wait itself: Enter does, as a
  // line on standard input.
  bool Service() override;

 private:
  void Present();
  // No picture can be had: the terminal goes back, and the notes are written.
  void GiveUp(std::string_view why);
  void WriteNote();

  const Raster* screen_ = nullptr;
  TerminalForm form_;
  bool presented_ = false;
  bool given_up_ = false;
  bool without_viewer_ = false;
  int restarts_left_ = 0;  // how often a viewer found gone is started again
  Message note_;           // written once the terminal has been given back
  viewer::Caption captions_[viewer::kCaptions] = {};
  int caption_count_ = 0;
};

}  // namespace graph
