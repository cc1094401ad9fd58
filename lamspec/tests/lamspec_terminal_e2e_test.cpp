// lamspec in a real terminal: a pane of a tmux server of the test's own,
// driven with send-keys and read back with capture-pane. The picture in the
// terminal, the terminal given back on every way out, and the line that says
// what the final wait is for where no picture in the terminal says it (a
// window on an X server of the test's own, a redirected standard output,
// TERM=dumb, a copy of the program away from its viewer).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "lamspec/tests/e2e.h"
#include "testsupport/process.h"
#include "testsupport/xvfb.h"
#include "viewer/chafa_picture.h"

namespace {

using viewer::kTerminalHint;
using namespace lamspec::e2e;
using testsupport::ReadFile;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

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
      : tmux_("env -u TMUX " + std::string(TMUX_PROGRAM) + " -L " +
              Quote("lamspec-" + std::to_string(getpid()) + "-" + name) + " -f /dev/null") {
    const std::string shell =
        "exec env -u DISPLAY -u WAYLAND_DISPLAY -u GRAPH_DRIVER -u GRAPH_TERMINAL -u ENV TERM=tmux-256color "
        "COLORTERM=truecolor PS1='$ ' " +
        env + " sh";
    Tmux("new-session -d -x 80 -y 24 -s t -c " + Quote(dir) + " " + Quote(shell));
  }
  // Whatever the test's outcome: the programs the pane ran (the shell, a
  // lamspec waiting on its terminal, its viewer) are killed, then the
  // server.
  ~TmuxPane() {
    const std::string shell = Show("#{pane_pid}");
    if (!shell.empty() && shell.find_first_not_of("0123456789") == std::string::npos) {
      std::vector<pid_t> tree = {static_cast<pid_t>(std::stol(shell))};
      for (std::size_t i = 0; i < tree.size(); ++i) {
        const std::string id = std::to_string(tree[i]);
        std::istringstream children(testsupport::ReadFile("/proc/" + id + "/task/" + id + "/children"));
        for (pid_t child; children >> child;) tree.push_back(child);
      }
      for (const pid_t pid : tree) kill(pid, SIGKILL);
    }
    Tmux("kill-server");
  }
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  std::string Tmux(const std::string& args) const { return OutputOf(tmux_ + " " + args + " 2>&1"); }
  void Type(const std::string& text) const { Tmux("send-keys -t t -l " + Quote(text)); }
  void Press(const std::string& key) const { Tmux("send-keys -t t " + key); }
  std::string Screen() const { return Tmux("capture-pane -p -t t"); }
  // The screen with each line that the pane's width wrapped joined again.
  std::string JoinedScreen() const { return Tmux("capture-pane -p -J -t t"); }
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

// The start message as the terminal shows it, without its line end.
const std::string kStartLine = kStartMessage.substr(0, kStartMessage.size() - 2);

// The child of `parent` whose command name is `name`, waited for a bounded
// time; -1 when there is none.
pid_t ChildNamed(pid_t parent, const std::string& name) {
  const std::string task = "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children";
  for (int i = 0; i < 200; ++i) {  // 10 s
    std::istringstream children(testsupport::ReadFile(task));
    for (pid_t child; children >> child;) {
      std::string comm = testsupport::ReadFile("/proc/" + std::to_string(child) + "/comm");
      if (!comm.empty() && comm.back() == '\n') comm.pop_back();
      if (comm == name) return child;
    }
    usleep(50'000);
  }
  return -1;
}

// The lines of a screen up to the last one that shows anything.
std::vector<std::string> ShownLines(const std::string& screen) {
  std::vector<std::string> lines = Lines(screen);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// The shell waits for a command: its prompt is the last line written (the
// capture drops the blank after it).
bool AtPrompt(const std::string& screen) {
  const std::vector<std::string> lines = ShownLines(screen);
  return !lines.empty() && lines.back() == "$";
}

class TerminalInTmux : public ::testing::Test {
 protected:
  // The environment entries of the pane's shell beyond those of every pane.
  virtual std::string Env() const { return "GRAPH_TRACE=trace.txt GRAPH_SCREENSHOT=screenshot.png"; }

  void SetUp() override {
    ASSERT_EQ(symlink(LAMSPEC_BINARY, (dir_ / "lamspec").c_str()), 0);
    pane_.emplace(dir_.Path(), ::testing::UnitTest::GetInstance()->current_test_info()->name(), Env());
    ASSERT_TRUE(pane_->WaitUntil(AtPrompt)) << pane_->Screen();
  }

  // Runs lamspec; "exit=" and its exit code follow it (written so that the
  // command line itself does not show "exit=").
  void StartLamspec() const {
    pane_->Type("./lamspec; echo \"ex\"\"it=$?\"");
    pane_->Press("Enter");
  }

  // Ends the wait with Enter; what the terminal shows once the run has
  // ended with exit code 0.
  std::string EndTheWait() const {
    pane_->Press("Enter");
    EXPECT_TRUE(pane_->WaitFor("exit=0")) << pane_->Screen();
    return pane_->Screen();
  }

  // The terminal as the shell had it: the normal screen, the cursor, echo.
  void ExpectGivenBack() const {
    EXPECT_FALSE(pane_->Alternate());
    EXPECT_TRUE(pane_->CursorShown());
    pane_->Type("echo back-$((6*7))");
    pane_->Press("Enter");
    ASSERT_TRUE(pane_->WaitFor("\nback-42")) << pane_->Screen();
    EXPECT_TRUE(Has(pane_->Screen(), "$ echo back-$((6*7))\n")) << "echoed as typed";
  }

  // The result files and the trace of a complete run, and its screenshot
  // when it took one.
  void ExpectTheRunsFiles(bool screenshot = true) const {
    ExpectGoldenResultFiles(dir_);
    EXPECT_TRUE(SameBytes("trace.txt", ReadFile(dir_ / "trace.txt"), Golden("trace.txt")));
    if (screenshot) {
      EXPECT_TRUE(SamePixels(dir_ / "screenshot.png"));
    }
  }

  // The running lamspec, a child of the pane's shell, and its viewer, a
  // child of lamspec: found by name, within a bounded time.
  pid_t Lamspec() const { return ChildNamed(std::stoi(pane_->Show("#{pane_pid}")), "lamspec"); }
  pid_t ViewerOf(pid_t lamspec) const { return ChildNamed(lamspec, "graph-viewer"); }

  const testsupport::TempDir dir_;
  std::optional<TmuxPane> pane_;
};

TEST_F(TerminalInTmux, ShowsThePictureInSymbolsAndGivesTheTerminalBackOnEnter) {
  StartLamspec();
  ASSERT_TRUE(pane_->WaitForHint(23, 9)) << pane_->Screen();  // under a picture of 61 x 23 cells, centred
  EXPECT_TRUE(pane_->Alternate());
  EXPECT_FALSE(pane_->CursorShown());
  const std::string screen = pane_->Screen();
  EXPECT_TRUE(Has(screen, "0.514%  за 566  итераций")) << screen;  // the caption, readable
  int blocks = 0;
  for (std::size_t at = screen.find("\xE2\x96"); at != std::string::npos; at = screen.find("\xE2\x96", at + 1))
    ++blocks;
  EXPECT_GT(blocks, 100) << screen;
  // The spectrum (white), the line curves (yellow), the measured points
  // (light blue) and the fitted lines (light red), each in its own colour.
  const std::string coloured = pane_->ColouredScreen();
  for (const char* rgb : {";2;255;255;255m", ";2;255;255;85m", ";2;85;85;255m", ";2;255;85;85m"})
    EXPECT_TRUE(Has(coloured, rgb)) << rgb;

  pane_->Type("unseen");  // no echo while the picture is up
  usleep(300'000);
  EXPECT_FALSE(Has(pane_->Screen(), "unseen"));
  const std::string after = EndTheWait();
  EXPECT_TRUE(Has(after, "\n" + kStartLine + "\nexit=0\n$")) << after;
  EXPECT_FALSE(Has(after, "unseen")) << after;
  ExpectGivenBack();

  ExpectTheRunsFiles();
}

TEST_F(TerminalInTmux, ShowsTheRunTimeErrorReportOnTheNormalScreen) {
  ASSERT_EQ(mkdir((dir_ / "lamspec.dat").c_str(), 0755), 0);
  StartLamspec();
  ASSERT_TRUE(pane_->WaitFor("exit=")) << pane_->Screen();
  const std::string screen = pane_->Screen();
  EXPECT_TRUE(Has(screen, "\n" + kStartLine + "\nRuntime error 005 at creation of lamspec.dat.\nexit=5\n")) << screen;
  ExpectGivenBack();
}

TEST_F(TerminalInTmux, GivesTheTerminalBackOnCtrlC) {
  StartLamspec();
  ASSERT_TRUE(pane_->WaitForHint(23, 9)) << pane_->Screen();
  pane_->Press("C-c");
  ASSERT_TRUE(pane_->WaitUntil(AtPrompt)) << pane_->Screen();
  pane_->Type("echo \"sta\"\"tus=$?\"");
  pane_->Press("Enter");
  ASSERT_TRUE(pane_->WaitFor("\nstatus=130")) << pane_->Screen();  // ended by SIGINT itself
  EXPECT_TRUE(Has(pane_->Screen(), kStartLine));
  ExpectGivenBack();
}

TEST_F(TerminalInTmux, DrawsThePictureAgainWhenTheTerminalIsResized) {
  StartLamspec();
  ASSERT_TRUE(pane_->WaitForHint(23, 9)) << pane_->Screen();
  pane_->Tmux("resize-window -t t -x 100 -y 30");
  EXPECT_TRUE(pane_->WaitForHint(29, 11)) << pane_->Screen();  // 77 x 29 cells
  pane_->Tmux("resize-window -t t -x 60 -y 20");
  EXPECT_TRUE(pane_->WaitForHint(19, 4)) << pane_->Screen();  // 51 x 19 cells
  EXPECT_TRUE(Has(pane_->Screen(), "0.514%"));
  EndTheWait();
  ExpectGivenBack();
}
// A limit on the size of files that the result files keep to leaves the
// picture: the memory shared with the viewer is no file.
TEST_F(TerminalInTmux, AFileSizeLimitLeavesThePicture) {
  pane_->Type("ulimit -f 16000; ./lamspec; echo \"ex\"\"it=$?\"");
  pane_->Press("Enter");
  ASSERT_TRUE(pane_->WaitForHint(23, 9)) << pane_->Screen();
  EndTheWait();
  ExpectGivenBack();
  ExpectTheRunsFiles();
}

// The viewer killed while the run is held up (lamspec.dat is a pipe of one
// page that the test reads only afterwards): the picture still comes, from
// a viewer started again.
TEST_F(TerminalInTmux, AViewerKilledBeforeTheWaitIsStartedAgain) {
  ASSERT_EQ(mkfifo((dir_ / "lamspec.dat").c_str(), 0644), 0);
  const int spectrum = open((dir_ / "lamspec.dat").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(spectrum, 0);
  fcntl(spectrum, F_SETPIPE_SZ, 4096);
  fcntl(spectrum, F_SETFL, 0);
  StartLamspec();
  // The first rows in the pipe: start-up is over, the viewer is ready.
  pollfd rows{spectrum, POLLIN, 0};
  ASSERT_EQ(poll(&rows, 1, 30'000), 1) << pane_->Screen();
  const pid_t lamspec = Lamspec();
  ASSERT_GT(lamspec, 0);
  const pid_t viewer = ViewerOf(lamspec);
  ASSERT_GT(viewer, 0);
  ASSERT_EQ(kill(viewer, SIGKILL), 0);
  std::string spectrum_file;
  char buf[4096];
  for (ssize_t n; (n = read(spectrum, buf, sizeof buf)) > 0;) spectrum_file.append(buf, static_cast<std::size_t>(n));
  close(spectrum);
  EXPECT_TRUE(SameBytes("lamspec.dat", spectrum_file, Golden("lamspec.dat")));
  ASSERT_TRUE(pane_->WaitForHint(23, 9)) << pane_->Screen();
  EXPECT_TRUE(Has(pane_->Screen(), "0.514%"));
  EndTheWait();
  EXPECT_FALSE(Has(pane_->Screen(), "graph:")) << pane_->Screen();
  ExpectGivenBack();
}

// A viewer that says it is ready and then ends, again when started again:
// no picture can be had. The terminal is given back at once with one note,
// never left blank, and the wait goes on until Enter.
class TerminalWithAViewerThatEnds : public TerminalInTmux {
 protected:
  std::string Env() const override {
    return "GRAPH_TRACE=trace.txt GRAPH_VIEWER=" GRAPH_FAKE_VIEWER " GRAPH_FAKE_VIEWER=ready-then-exit";
  }
};

TEST_F(TerminalWithAViewerThatEnds, GivesTheTerminalBackWithANoteAndWaits) {
  StartLamspec();
  const std::string note = "graph: the terminal cannot show the picture (";
  ASSERT_TRUE(pane_->WaitFor(note)) << pane_->Screen();
  EXPECT_FALSE(pane_->Alternate());
  EXPECT_TRUE(pane_->CursorShown());
  usleep(300'000);
  const std::string screen = pane_->Screen();
  EXPECT_TRUE(Has(screen, "\n" + kStartLine + "\n" + note)) << screen;
  EXPECT_FALSE(Has(screen, "exit=")) << "the run still waits for its line: " << screen;
  std::size_t notes = 0;
  for (std::size_t at = screen.find("graph:"); at != std::string::npos; at = screen.find("graph:", at + 1)) ++notes;
  EXPECT_EQ(notes, 1u) << screen;
  EndTheWait();
  ExpectGivenBack();
  ExpectTheRunsFiles(false);
}

// A kitty picture that cannot be made (here the viewer finds no libpng it
// can load) is drawn in symbols; the note says so once the terminal is
// given back.
class TerminalWithoutLibpng : public TerminalInTmux {
 protected:
  std::string Env() const override {
    std::ofstream(dir_ / "libpng16.so.16") << "not a library";
    return "GRAPH_TERMINAL=kitty LD_LIBRARY_PATH=" + Quote(dir_.Path());
  }
};

TEST_F(TerminalWithoutLibpng, DrawsKittysPictureInSymbols) {
  StartLamspec();
  ASSERT_TRUE(pane_->WaitForHint(23, 9)) << pane_->Screen();
  const std::string screen = pane_->Screen();
  EXPECT_TRUE(Has(screen, "0.514%")) << screen;
  EXPECT_TRUE(Has(screen, "\xE2\x96")) << "block symbols: " << screen;
  EXPECT_FALSE(Has(screen, "graph:")) << "no note over the picture: " << screen;
  const std::string after = EndTheWait();
  EXPECT_TRUE(Has(after, "\n" + kStartLine + "\ngraph: the terminal picture cannot be made as kitty graphics ("))
      << after;
  EXPECT_TRUE(Has(after, "); it is drawn in symbols\nexit=0\n")) << after;
  ExpectGivenBack();
}

// Every signal whose default ends the program gives the terminal back
// first, and then ends the program as it would have: the shell sees the
// signal's status.
TEST_F(TerminalInTmux, GivesTheTerminalBackOnEverySignalThatEndsTheProgram) {
  for (const int signal : {SIGUSR1, SIGALRM, SIGXCPU, SIGTERM, SIGRTMIN + 3, SIGSEGV}) {
    SCOPED_TRACE(strsignal(signal));
    pane_->Tmux("clear-history -t t");
    pane_->Type("clear");
    pane_->Press("Enter");
    StartLamspec();
    ASSERT_TRUE(pane_->WaitForHint(23, 9)) << pane_->Screen();
    const pid_t lamspec = Lamspec();
    ASSERT_GT(lamspec, 0);
    ASSERT_EQ(kill(lamspec, signal), 0);
    ASSERT_TRUE(pane_->WaitFor("exit=")) << pane_->Screen();
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer's own handler takes a SIGSEGV over, after the terminal is back.
    const bool ends_with_the_signal = signal != SIGSEGV;
#else
    const bool ends_with_the_signal = true;
#endif
    if (ends_with_the_signal) {
      EXPECT_TRUE(Has(pane_->Screen(), "exit=" + std::to_string(128 + signal) + "\n")) << pane_->Screen();
    }
    ExpectGivenBack();
  }
}

// Where no picture in the terminal says how the final wait ends, one line on
// standard error does, and Enter in the terminal ends the run as always:
// under a window (on an X server of the test's own), with standard output
// redirected to a file, with TERM=dumb, and for a copy of the program that
// finds no viewer beside it, after one note that says so.
class FinalWaitInTmux : public TerminalInTmux {
 protected:
  std::string Env() const override { return ""; }
};

TEST_F(FinalWaitInTmux, IsSaidOnStandardErrorWhereNoPictureInTheTerminalSaysIt) {
  const testsupport::Xvfb server(XVFB_PROGRAM);
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  std::filesystem::copy_file(LAMSPEC_BINARY, dir_ / "copy");
  const std::string window_hint = "lamspec: press Enter to close the picture (here, or in its window)";
  const std::string memory_hint = "lamspec: press Enter to end the run (no window or terminal shows the picture)";
  struct Case {
    std::string command;
    std::vector<std::string> lines;  // what the terminal shows while the run waits
  };
  const Case kCases[] = {
      {"DISPLAY=" + server.Display() + " ./lamspec", {kStartLine, window_hint}},
      {"./lamspec >out.txt", {memory_hint}},
      {"TERM=dumb ./lamspec", {kStartLine, memory_hint}},
      {"./copy",
       {kStartLine,
        "graph: no viewer for a window or a terminal picture (cannot start " + dir_.Path() +
            "/../libexec/lamspec/graph-viewer: No such file or directory); the picture is drawn in memory only",
        memory_hint}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.command);
    pane_->Type("clear");
    pane_->Press("Enter");
    pane_->Tmux("clear-history -t t");
    ASSERT_TRUE(pane_->WaitUntil([](const std::string& screen) { return ShownLines(screen).size() == 1; }))
        << pane_->Screen();
    pane_->Type(c.command + "; echo \"ex\"\"it=$?\"");
    pane_->Press("Enter");
    ASSERT_TRUE(pane_->WaitFor(c.lines.back().substr(0, 40))) << pane_->Screen();
    usleep(300'000);  // and nothing more comes while the run waits
    const std::vector<std::string> shown = ShownLines(pane_->JoinedScreen());
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(std::vector<std::string>(shown.begin() + 1, shown.end()), c.lines);
    EndTheWait();
  }
  EXPECT_EQ(ReadFile(dir_ / "out.txt"), kStartMessage);
}

}  // namespace
