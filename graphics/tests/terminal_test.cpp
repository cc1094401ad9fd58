// The terminal adapter: the choice of form, the picture's size, the
// shrinking that keeps thin lines, the picture in each form, and (where tmux
// is found) lamspec in a real terminal, driven with send-keys and read back
// with capture-pane.
#include "graphics/terminal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/graph.h"
#include "graphics/tests/helpers.h"
#include "testsupport/process.h"

namespace graph {
namespace {

using Picture = TerminalPicture;
using Colours = TerminalColours;

TEST(TerminalForm, FollowsWhatTheEnvironmentAnnounces) {
  struct Case {
    TerminalEnvironment env;  // term, colorterm, term_program, kitty_window_id, tmux, request
    TerminalForm form;
    bool request_known = true;
  };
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
    SCOPED_TRACE(::testing::Message() << "TERM=" << c.env.term << " COLORTERM=" << c.env.colorterm
                                      << " TERM_PROGRAM=" << c.env.term_program << " KITTY_WINDOW_ID="
                                      << c.env.kitty_window_id << " TMUX=" << c.env.tmux
                                      << " GRAPH_TERMINAL=" << c.env.request);
    const TerminalChoice choice = ChooseTerminalForm(c.env);
    EXPECT_EQ(static_cast<int>(choice.form.picture), static_cast<int>(c.form.picture));
    EXPECT_EQ(static_cast<int>(choice.form.colours), static_cast<int>(c.form.colours));
    EXPECT_EQ(choice.request_known, c.request_known);
  }
}

TEST(TerminalForm, PictureFitsAboveTheHintWithTheScreensAspect) {
  struct Case {
    int columns, rows, cell_width, cell_height;
    CellArea area;
  };
  const Case kCases[] = {
      {80, 24, 0, 0, {61, 23}},      // cells twice as high as wide: the height limits
      {80, 24, 10, 20, {61, 23}},    // the same, told in pixels
      {80, 24, 9, 18, {61, 23}},
      {80, 24, 8, 8, {31, 23}},      // square cells
      {80, 60, 0, 0, {80, 30}},      // a tall terminal: the width limits
      {200, 50, 0, 0, {131, 49}},
      {100, 30, 0, 0, {77, 29}},
      {80, 24, 10, 0, {61, 23}},     // half a size is no size
      {1, 1, 0, 0, {1, 1}},          // never less than a cell
      {0, 0, 0, 0, {1, 1}},
      {2, 50, 0, 0, {2, 1}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(FitPicture(c.columns, c.rows, c.cell_width, c.cell_height), c.area)
        << c.columns << " x " << c.rows << " cells of " << c.cell_width << " x " << c.cell_height;
  }
}

// A screen of colour numbers, drawn by hand.
struct Screen {
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(kWidth * kHeight, 0);
  void Set(int x, int y, std::uint8_t colour) { pixels[static_cast<std::size_t>(y * kWidth + x)] = colour; }
};

// The dot of `dots` across `size` pixels that pixel `at` falls in.
int DotOf(int at, int dots, int size) { return ((at + 1) * dots + size - 1) / size - 1; }

TEST(TerminalPicture, ShrinkingKeepsEveryOnePixelLine) {
  constexpr int kDotsX = 122, kDotsY = 46;  // an 80 x 24 terminal's picture in dots
  for (int at : {0, 1, 7, 200, 479}) {
    Screen screen;
    for (int x = 0; x < kWidth; ++x) screen.Set(x, at, 14);  // a row
    for (int y = 0; y < kHeight; ++y) screen.Set(at, y, 15);  // a column
    std::vector<std::uint8_t> dots(kDotsX * kDotsY);
    ShrinkScreen(screen.pixels.data(), kDotsX, kDotsY, dots.data());
    const int row = DotOf(at, kDotsY, kHeight), column = DotOf(at, kDotsX, kWidth);
    for (int x = 0; x < kDotsX; ++x) {
      if (x == column) continue;
      EXPECT_EQ(dots[static_cast<std::size_t>(row * kDotsX + x)], 14) << "row " << at << " dot " << x;
    }
    for (int y = 0; y < kDotsY; ++y) {
      if (y == row) continue;
      EXPECT_EQ(dots[static_cast<std::size_t>(y * kDotsX + column)], 15) << "column " << at << " dot " << y;
    }
    int black = 0;
    for (const std::uint8_t d : dots) black += d == 0;
    EXPECT_EQ(black, (kDotsX - 1) * (kDotsY - 1)) << "at " << at;  // nothing else lights up
  }
}

TEST(TerminalPicture, TheRarestColourOfADotsPixelsWins) {
  Screen screen;
  for (int x = 0; x < kWidth; ++x) screen.Set(x, 200, 15);  // a white line, 640 pixels
  for (int y = 0; y < kHeight; ++y) screen.Set(320, y, 14);  // across it a yellow one, 480
  std::uint8_t dots[4 * 3];
  ShrinkScreen(screen.pixels.data(), 4, 3, dots);
  const std::uint8_t kCrossing[4 * 3] = {
      0,  0,  14, 0,
      15, 15, 14, 15,  // where both meet, the yellow: the rarer
      0,  0,  14, 0,
  };
  for (int i = 0; i < 12; ++i) EXPECT_EQ(dots[i], kCrossing[i]) << "dot " << i;
  screen.Set(330, 200, 9);  // one marker pixel there
  ShrinkScreen(screen.pixels.data(), 4, 3, dots);
  EXPECT_EQ(dots[6], 9);
  EXPECT_EQ(dots[5], 15);
}

// The picture drawn into a file, as the terminal would receive it.
std::string Drawn(const TerminalForm& form, int columns, int rows, int cell_width = 0, int cell_height = 0) {
  static const std::vector<std::uint8_t> screen = [] {
    std::int16_t driver = kMemory, mode = kMode640x480;
    InitGraph(driver, mode, "");
    testing::DrawSamplePicture();
    CloseGraph();
    std::vector<std::uint8_t> pixels(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) pixels[static_cast<std::size_t>(y * kWidth + x)] = static_cast<std::uint8_t>(PixelAt(x, y));
    return pixels;
  }();
  Terminal::Caption caption{10, 10, 14, 0, {}};
  const std::string text = "12.345%";
  caption.length = static_cast<std::uint8_t>(text.size());
  std::copy(text.begin(), text.end(), caption.text);
  char path[] = "/tmp/terminal_picture.XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_TRUE(DrawPicture(fd, screen.data(), &caption, 1, form, columns, rows, cell_width, cell_height));
  close(fd);
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  unlink(path);
  return bytes.str();
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(TerminalPicture, EachFormSpeaksItsOwnProtocol) {
  struct Case {
    TerminalForm form;
    const char* introducer;  // what starts the picture
    const char* colour;      // how its colours are written
  };
  const Case kCases[] = {
      {{Picture::kSymbols, Colours::kDirect}, "\033[", "\033[38;2;"},
      {{Picture::kSymbols, Colours::k256}, "\033[", "\033[38;5;"},
      {{Picture::kSymbols, Colours::k16}, "\033[", "\033[9"},
      {{Picture::kKitty, Colours::k16}, "\033_Ga=T", ""},
      {{Picture::kIterm2, Colours::k16}, "\033]1337;File=", ""},
      {{Picture::kSixels, Colours::k16}, "\033P", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.form.picture) * 10 + static_cast<int>(c.form.colours));
    const std::string out = Drawn(c.form, 80, 24, 10, 20);
    EXPECT_EQ(out.rfind("\033[0m\033[H\033[2J", 0), 0u) << "the screen is cleared first";
    EXPECT_TRUE(Has(out, c.introducer));
    EXPECT_TRUE(Has(out, c.colour));
    // The hint on the last row, under the picture of 61 x 23 cells centred.
    EXPECT_TRUE(Has(out, "\033[24;10H" + std::string(kTerminalHint))) << out.substr(out.size() - 80);
    const bool symbols = c.form.picture == Picture::kSymbols;
    // Symbols are written row by row, each from the picture's first column.
    EXPECT_EQ(Has(out, "\033[23;10H"), symbols);
    // In symbols the caption is text of the terminal's own.
    EXPECT_EQ(Has(out, "12.345%"), symbols);
    EXPECT_EQ(Has(out, "\xE2\x96\x80") || Has(out, "\xE2\x96\x84"), symbols) << "half blocks";
  }
}

TEST(TerminalPicture, IsCentredAndKeepsToTheTerminal) {
  const TerminalForm form{Picture::kSymbols, Colours::kDirect};
  // 100 x 30 cells: a picture of 77 x 29, from column 12, hint on row 30.
  const std::string out = Drawn(form, 100, 30);
  EXPECT_TRUE(Has(out, "\033[29;12H"));
  EXPECT_FALSE(Has(out, "\033[30;12H\033["));
  EXPECT_TRUE(Has(out, "\033[30;12H" + std::string(kTerminalHint)));
  // A terminal narrower than the hint gets as much of it as fits.
  // A picture of 20 x 8 cells; the hint right under it.
  const std::string narrow = Drawn(form, 20, 10);
  EXPECT_TRUE(Has(narrow, "\033[9;1H" + std::string(kTerminalHint.substr(0, 20))));
  EXPECT_FALSE(Has(narrow, std::string(kTerminalHint.substr(0, 21))));
}

#ifdef GRAPH_TMUX
// --- lamspec in a real terminal ----------------------------------------------

std::string Quote(const std::string& s) {
  std::string quoted = "'";
  for (const char ch : s) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return quoted + "'";
}

// What a shell command writes to its standard output.
std::string OutputOf(const std::string& command) {
  std::string out;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    pclose(pipe);
  }
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One pane of 80 x 24 cells on a tmux server of its own, running a shell in
// `dir` with no display, a terminal of true colour and the environment
// entries `env`; the server is gone at the end.
class TmuxPane {
 public:
  TmuxPane(const std::string& dir, const std::string& name, const std::string& env)
      : tmux_("env -u TMUX " + std::string(GRAPH_TMUX) + " -L " + Quote("graph-" + std::to_string(getpid()) + "-" + name) +
              " -f /dev/null") {
    const std::string shell =
        "exec env -u DISPLAY -u WAYLAND_DISPLAY -u GRAPH_DRIVER -u GRAPH_TERMINAL -u ENV TERM=tmux-256color "
        "COLORTERM=truecolor PS1='$ ' " + env + " sh";
    Tmux("new-session -d -x 80 -y 24 -s t -c " + Quote(dir) + " " + Quote(shell));
  }
  ~TmuxPane() { Tmux("kill-server"); }
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  std::string Tmux(const std::string& args) const { return OutputOf(tmux_ + " " + args + " 2>&1"); }
  void Type(const std::string& text) const { Tmux("send-keys -t t -l " + Quote(text)); }
  void Press(const std::string& key) const { Tmux("send-keys -t t " + key); }
  std::string Screen() const { return Tmux("capture-pane -p -t t"); }
  std::string ColouredScreen() const { return Tmux("capture-pane -p -e -t t"); }
  std::string Show(const std::string& format) const {
    std::string value = Tmux("display -p -t t " + Quote(format));
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }
  bool Alternate() const { return Show("#{alternate_on}") == "1"; }
  bool CursorShown() const { return Show("#{cursor_flag}") == "1"; }

  // Waits, a bounded time, until `ready` holds for the screen.
  template <typename Ready>
  bool WaitUntil(Ready ready) const {
    for (int i = 0; i < 600; ++i) {  // 30 s
      if (ready(Screen())) return true;
      usleep(50'000);
    }
    return false;
  }
  bool WaitFor(const std::string& text) const {
    return WaitUntil([&text](const std::string& screen) { return Has(screen, text); });
  }
  // True when the hint stands on `line` (from 0) from `column` (from 0).
  bool WaitForHint(std::size_t line, std::size_t column) const {
    return WaitUntil([&](const std::string& screen) {
      const std::vector<std::string> lines = Lines(screen);
      return lines.size() > line && lines[line].find(kTerminalHint) == column;
    });
  }

 private:
  std::string tmux_;
};

const std::string kStartMessage = "Инициализация программы";

// The shell waits for a command: its prompt is the last line written (the
// capture drops the blank after it).
bool AtPrompt(const std::string& screen) {
  std::vector<std::string> lines = Lines(screen);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return !lines.empty() && lines.back() == "$";
}

class TerminalInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(symlink(LAMSPEC_BINARY, (dir_ / "lamspec").c_str()), 0);
    ASSERT_TRUE(pane_.WaitUntil(AtPrompt)) << pane_.Screen();
  }

  // Runs lamspec; "exit=" and its exit code follow it (written so that the
  // command line itself does not show "exit=").
  void StartLamspec() const {
    pane_.Type("./lamspec; echo \"ex\"\"it=$?\"");
    pane_.Press("Enter");
  }

  // The terminal as the shell had it: the normal screen, the cursor, echo.
  void ExpectGivenBack() const {
    EXPECT_FALSE(pane_.Alternate());
    EXPECT_TRUE(pane_.CursorShown());
    pane_.Type("echo back-$((6*7))");
    pane_.Press("Enter");
    ASSERT_TRUE(pane_.WaitFor("\nback-42")) << pane_.Screen();
    EXPECT_TRUE(Has(pane_.Screen(), "$ echo back-$((6*7))\n")) << "echoed as typed";
  }

  std::string Golden(const std::string& name) const {
    return testsupport::ReadFile(std::string(LAMSPEC_TESTDATA) + "/" + name);
  }

  const testsupport::TempDir dir_;
  const TmuxPane pane_{dir_.Path(), ::testing::UnitTest::GetInstance()->current_test_info()->name(),
                       "GRAPH_TRACE=trace.txt GRAPH_SCREENSHOT=screenshot.png"};
};

TEST_F(TerminalInTmux, ShowsThePictureInSymbolsAndGivesTheTerminalBackOnEnter) {
  StartLamspec();
  ASSERT_TRUE(pane_.WaitForHint(23, 9)) << pane_.Screen();  // under a picture of 61 x 23 cells, centred
  EXPECT_TRUE(pane_.Alternate());
  EXPECT_FALSE(pane_.CursorShown());
  const std::string screen = pane_.Screen();
  EXPECT_TRUE(Has(screen, "0.514%  за 566  итераций")) << screen;  // the caption, readable
  int blocks = 0;
  for (std::size_t at = screen.find("\xE2\x96"); at != std::string::npos; at = screen.find("\xE2\x96", at + 1)) ++blocks;
  EXPECT_GT(blocks, 100) << screen;
  // The spectrum (white), the line curves (yellow), the measured points
  // (light blue) and the fitted lines (light red), each in its own colour.
  const std::string coloured = pane_.ColouredScreen();
  for (const char* rgb : {";2;255;255;255m", ";2;255;255;85m", ";2;85;85;255m", ";2;255;85;85m"})
    EXPECT_TRUE(Has(coloured, rgb)) << rgb;

  pane_.Type("unseen");  // no echo while the picture is up
  usleep(300'000);
  EXPECT_FALSE(Has(pane_.Screen(), "unseen"));
  pane_.Press("Enter");
  ASSERT_TRUE(pane_.WaitFor("exit=0")) << pane_.Screen();
  const std::string after = pane_.Screen();
  EXPECT_TRUE(Has(after, "\n" + kStartMessage + "\nexit=0\n$")) << after;
  EXPECT_FALSE(Has(after, "unseen")) << after;
  ExpectGivenBack();

  for (const char* name : {"lamspec.dat", "lamspec.prt", "model2.dat", "model3.dat", "trace.txt"})
    EXPECT_TRUE(testsupport::ReadFile(dir_ / name) == Golden(name)) << name << " differs from the golden file";
  testsupport::Picture run, golden;
  std::string why;
  ASSERT_TRUE(testsupport::ReadPng(dir_ / "screenshot.png", run, why)) << why;
  ASSERT_TRUE(testsupport::ReadPng(std::string(LAMSPEC_TESTDATA) + "/screenshot.png", golden, why)) << why;
  EXPECT_TRUE(run.rgb == golden.rgb) << "the screenshot differs from the golden one";
}

TEST_F(TerminalInTmux, ShowsTheRunTimeErrorReportOnTheNormalScreen) {
  ASSERT_EQ(mkdir((dir_ / "lamspec.dat").c_str(), 0755), 0);
  StartLamspec();
  ASSERT_TRUE(pane_.WaitFor("exit=")) << pane_.Screen();
  const std::string screen = pane_.Screen();
  EXPECT_TRUE(Has(screen, "\n" + kStartMessage + "\nRuntime error 005 at creation of lamspec.dat.\nexit=5\n"))
      << screen;
  ExpectGivenBack();
}

TEST_F(TerminalInTmux, GivesTheTerminalBackOnCtrlC) {
  StartLamspec();
  ASSERT_TRUE(pane_.WaitForHint(23, 9)) << pane_.Screen();
  pane_.Press("C-c");
  ASSERT_TRUE(pane_.WaitUntil(AtPrompt)) << pane_.Screen();
  pane_.Type("echo \"sta\"\"tus=$?\"");
  pane_.Press("Enter");
  ASSERT_TRUE(pane_.WaitFor("\nstatus=130")) << pane_.Screen();  // ended by SIGINT itself
  EXPECT_TRUE(Has(pane_.Screen(), kStartMessage));
  ExpectGivenBack();
}

TEST_F(TerminalInTmux, DrawsThePictureAgainWhenTheTerminalIsResized) {
  StartLamspec();
  ASSERT_TRUE(pane_.WaitForHint(23, 9)) << pane_.Screen();
  pane_.Tmux("resize-window -t t -x 100 -y 30");
  EXPECT_TRUE(pane_.WaitForHint(29, 11)) << pane_.Screen();  // 77 x 29 cells
  pane_.Tmux("resize-window -t t -x 60 -y 20");
  EXPECT_TRUE(pane_.WaitForHint(19, 4)) << pane_.Screen();  // 51 x 19 cells
  EXPECT_TRUE(Has(pane_.Screen(), "0.514%"));
  pane_.Press("Enter");
  ASSERT_TRUE(pane_.WaitFor("exit=0")) << pane_.Screen();
  ExpectGivenBack();
}
#endif  // GRAPH_TMUX

}  // namespace
}  // namespace graph
