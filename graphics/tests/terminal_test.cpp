// The terminal adapter: the choice of form. (lamspec in a real terminal is
// tested with lamspec's own: lamspec/tests/lamspec_terminal_e2e_test.cpp.)
#include "graphics/terminal.h"

#include <gtest/gtest.h>

namespace graph {
namespace {

using Picture = TerminalPicture;
using Colours = TerminalColours;

// Feeds a table of made-up environments to ChooseTerminalForm and compares the picture form, the
// colours and the request_known flag with what each row expects. The real environment is not
// consulted, so the result does not depend on where the test runs. Taken together, the rows fix an
// order of precedence: a recognised request beats a multiplexer, and a multiplexer beats the signs
// of an image-drawing terminal.
TEST(TerminalForm, FollowsWhatTheEnvironmentAnnounces) {
  struct Case {
    // Each row fills this by position, so the order in the comment must match the declaration of
    // TerminalEnvironment. Reordering members there would still compile and put the strings into
    // the wrong variables.
    TerminalEnvironment env;  // term, colorterm, term_program, kitty_window_id, tmux, request
    TerminalForm form;
    // The default lets rows leave this out. Just the last row sets it false: "pictures" is not a
    // known form, and the choice falls back to kKitty as it does for "auto".
    bool request_known = true;
  };
  // Several rows isolate one sign. KITTY_WINDOW_ID 7 is enough for kKitty under a plain
  // xterm-256color, TERM "screen" marks a multiplexer with TMUX empty, and TMUX does so with TERM
  // xterm-kitty. COLORTERM "yes" does not raise k256 to kDirect, while "24bit" does.
  const Case kCases[] = {
      // Symbols, in the colours COLORTERM and TERM give.
      {{"xterm", "", "", "", "", ""}, {Picture::kSymbols, Colours::k16}},
      {{"linux", "", "", "", "", ""}, {Picture::kSymbols, Colours::k16}},
      {{"", "", "", "", "", ""}, {Picture::kSymbols, Colours::k16}},
      {{"xterm-256color", "", "", "", "", ""}, {Picture::kSymbols, Colours::k256}},
      {{"xterm-256color", "truecolor", "", "", "", ""}, {Picture::kSymbols, Colours::kDirect}},
      {{"xterm", "24bit", "", "", "", ""}, {Picture::kSymbols, Colours::kDirect}},
      {{"xterm-direct", "", "", "", "", ""}, {Picture::kSymbols, Colours::kDirect}},
      {{"xterm-256color", "yes", "", "", "", ""}, {Picture::kSymbols, Colours::k256}},
      // Images where the terminal says it draws them.
      {{"xterm-kitty", "truecolor", "", "1", "", ""}, {Picture::kKitty, Colours::kDirect}},
      {{"xterm-256color", "", "", "7", "", ""}, {Picture::kKitty, Colours::k256}},
      {{"xterm-ghostty", "truecolor", "", "", "", ""}, {Picture::kKitty, Colours::kDirect}},
      {{"xterm-256color", "truecolor", "iTerm.app", "", "", ""}, {Picture::kIterm2, Colours::kDirect}},
      {{"xterm-256color", "truecolor", "WezTerm", "", "", ""}, {Picture::kIterm2, Colours::kDirect}},
      {{"foot", "", "", "", "", ""}, {Picture::kSixels, Colours::k16}},
      {{"foot-extra", "truecolor", "", "", "", ""}, {Picture::kSixels, Colours::kDirect}},
      {{"mlterm", "", "", "", "", ""}, {Picture::kSixels, Colours::k16}},
      {{"yaft-256color", "", "", "", "", ""}, {Picture::kSixels, Colours::k256}},
      // Sixels are never guessed: xterm and others announce nothing.
      {{"xterm-256color", "truecolor", "vscode", "", "", ""}, {Picture::kSymbols, Colours::kDirect}},
      // A multiplexer in between passes no images.
      {{"tmux-256color", "truecolor", "", "1", "/tmp/tmux-0/default,1,0", ""}, {Picture::kSymbols, Colours::kDirect}},
      {{"screen-256color", "", "iTerm.app", "", "", ""}, {Picture::kSymbols, Colours::k256}},
      {{"screen", "", "", "", "", ""}, {Picture::kSymbols, Colours::k16}},
      {{"xterm-kitty", "", "", "1", "/tmp/tmux-0/default,1,0", ""}, {Picture::kSymbols, Colours::k16}},
      // GRAPH_TERMINAL names the picture form; the colours stay the terminal's.
      {{"xterm", "", "", "", "", "sixels"}, {Picture::kSixels, Colours::k16}},
      {{"tmux-256color", "", "", "", "x", "kitty"}, {Picture::kKitty, Colours::k256}},
      {{"xterm", "truecolor", "", "", "", "iterm2"}, {Picture::kIterm2, Colours::kDirect}},
      {{"xterm-kitty", "truecolor", "", "1", "", "symbols"}, {Picture::kSymbols, Colours::kDirect}},
      {{"xterm-kitty", "", "", "1", "", "auto"}, {Picture::kKitty, Colours::k16}},
      {{"xterm-kitty", "", "", "1", "", "pictures"}, {Picture::kKitty, Colours::k16}, false},
  };
  for (const Case& c : kCases) {
    // All rows share the same three expectations, so without this a failure would not tell which
    // row it came from. The trace lasts for one pass of the loop.
    SCOPED_TRACE(::testing::Message() << "TERM=" << c.env.term << " COLORTERM=" << c.env.colorterm << " TERM_PROGRAM="
                                      << c.env.term_program << " KITTY_WINDOW_ID=" << c.env.kitty_window_id
                                      << " TMUX=" << c.env.tmux << " GRAPH_TERMINAL=" << c.env.request);
    const TerminalChoice choice = ChooseTerminalForm(c.env);
    // The casts make a failure print plain enumerator numbers. EXPECT rather than ASSERT lets the
    // remaining checks and rows run after a mismatch.
    EXPECT_EQ(static_cast<int>(choice.form.picture), static_cast<int>(c.form.picture));
    EXPECT_EQ(static_cast<int>(choice.form.colours), static_cast<int>(c.form.colours));
    // The "auto" and "pictures" rows expect the same form, so this is the one check that tells
    // them apart.
    EXPECT_EQ(choice.request_known, c.request_known);
  }
}

}  // namespace
}  // namespace graph
