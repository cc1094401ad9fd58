#include "graphics/graph.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "graphics/tests/helpers.h"
#include "runtime/shortstr.h"
#include "testsupport/process.h"

namespace graph {
namespace {

using testing::PngPicture;
using testsupport::ReadFile;

// Sets (or, with nullopt, removes) environment entries for a test's length.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<const char*, std::optional<std::string>>> entries) {
    for (const auto& [name, value] : entries) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      if (value)
        setenv(name, value->c_str(), 1);
      else
        unsetenv(name);
    }
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// What standard error received while an object of this lives.
class CaptureStderr {
 public:
  CaptureStderr()
      : saved_(::dup(STDERR_FILENO)),
        fd_(::open((dir_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {
    ::dup2(fd_, STDERR_FILENO);
  }
  ~CaptureStderr() { Restore(); }
  std::string Text() {
    Restore();
    return ReadFile(dir_ / "stderr");
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    ::close(fd_);
    saved_ = -1;
  }
  testsupport::TempDir dir_;
  int saved_;
  int fd_;
};

class GraphTest : public ::testing::Test {
 protected:
  void TearDown() override { CloseGraph(); }
  std::string Path(const char* name) const { return dir_ / name; }

  // Starts graphics as the programs do: automatic detection.
  static std::int16_t Start() {
    std::int16_t driver = kDetect, mode = 0;
    InitGraph(driver, mode, "");
    return driver;
  }

  ScopedEnv env_{{"GRAPH_DRIVER", "memory"}, {"GRAPH_TRACE", std::nullopt}, {"GRAPH_SCREENSHOT", std::nullopt}};
  testsupport::TempDir dir_;
};

TEST_F(GraphTest, StartUpGivesTheClearedScreenWhiteAndTheOrigin) {
  ASSERT_EQ(Start(), kMemory);
  SetColor(4);
  MoveTo(5, 5);
  LineTo(600, 400);
  Circle(100, 100, 30);
  CloseGraph();
  std::int16_t driver = kDetect, mode = 77;
  InitGraph(driver, mode, "");
  EXPECT_EQ(driver, kMemory);
  EXPECT_EQ(mode, kMode640x480);
  EXPECT_TRUE(IsOn());
  EXPECT_EQ(GetMaxX(), 639);
  EXPECT_EQ(GetMaxY(), 479);
  EXPECT_EQ(GetColor(), 15);
  EXPECT_EQ(GetX(), 0);
  EXPECT_EQ(GetY(), 0);
  long lit = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) lit += PixelAt(x, y) != 0;
  EXPECT_EQ(lit, 0);
  EXPECT_EQ(PixelAt(-1, 0), -1);
  EXPECT_EQ(PixelAt(640, 0), -1);
  EXPECT_EQ(PixelAt(0, 480), -1);
}

TEST_F(GraphTest, AutomaticDetectionWithoutADisplayUsesTheScreenInMemory) {
  for (const char* setting : {"auto", ""}) {
    ScopedEnv env{{"GRAPH_DRIVER", setting},
                  {"DISPLAY", std::nullopt},
                  {"WAYLAND_DISPLAY", std::nullopt},
                  {"TERM", std::nullopt}};
    EXPECT_EQ(Start(), kMemory) << "GRAPH_DRIVER=" << setting;
    EXPECT_TRUE(IsOn());
    CloseGraph();
  }
}

TEST_F(GraphTest, FailedStartUps) {
  struct Case {
    const char* setting;
    std::int16_t driver, mode;
    std::int16_t result;
  };
  const Case kCases[] = {
      {"window", kDetect, 0, kErrorNoDisplay},            // no display to open a window on
      {"vga", kDetect, 0, kErrorInvalidDriver},           // not a setting
      {"vga\033[2J\n", kDetect, 0, kErrorInvalidDriver},  // one with control characters
      {"memory", 7, 0, kErrorInvalidDriver},              // not a driver
      {"memory", -1, 0, kErrorInvalidDriver},
      {"memory", kMemory, 3, kErrorInvalidMode},  // not a mode of the driver
      {"memory", kWindow, 1, kErrorInvalidMode},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "GRAPH_DRIVER=" << c.setting << " driver " << c.driver << " mode " << c.mode);
    ScopedEnv env{{"GRAPH_DRIVER", c.setting}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
    std::int16_t driver = c.driver, mode = c.mode;
    CaptureStderr err;
    InitGraph(driver, mode, "");
    EXPECT_EQ(driver, c.result);
    EXPECT_EQ(mode, c.mode);
    EXPECT_FALSE(IsOn());
    EXPECT_EQ(GetMaxX(), 639);  // queries stay harmless
    EXPECT_EQ(GetMaxY(), 479);
    CloseGraph();  // and so does closing
    const std::string said = err.Text();
    if (c.result == kErrorNoDisplay) {
      EXPECT_NE(said.find("no window could be opened"), std::string::npos) << said;
    }
    if (c.setting == std::string("vga")) {
      EXPECT_NE(said.find("GRAPH_DRIVER=vga is not one of"), std::string::npos) << said;
    }
    if (c.setting == std::string("vga\033[2J\n")) {  // shown, not obeyed, and on one line
      EXPECT_EQ(said.rfind("graph: GRAPH_DRIVER=vga\\e[2J\\n is not one of", 0), 0u) << said;
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
  }
}

TEST_F(GraphTest, ColoursAreTakenModulo16) {
  ASSERT_EQ(Start(), kMemory);
  const std::pair<std::int16_t, std::int16_t> kColours[] = {{0, 0},   {9, 9},   {15, 15},  {16, 0},     {17, 1},
                                                            {-1, 15}, {-16, 0}, {255, 15}, {32767, 15}, {-32768, 0}};
  std::int16_t y = 0;
  for (const auto& [set, expected] : kColours) {
    SetColor(set);
    EXPECT_EQ(GetColor(), expected) << set;
    MoveTo(0, y);
    LineTo(10, y);
    EXPECT_EQ(PixelAt(5, y), expected) << set;
    ++y;
  }
}

TEST_F(GraphTest, OnlyLineToAndMoveToMoveTheCurrentPoint) {
  ASSERT_EQ(Start(), kMemory);
  MoveTo(-700, 30000);
  EXPECT_EQ(GetX(), -700);
  EXPECT_EQ(GetY(), 30000);
  MoveTo(10, 10);
  LineTo(20, 10);
  EXPECT_EQ(GetX(), 20);
  EXPECT_EQ(GetY(), 10);
  Circle(300, 300, 5);
  OutTextXY(400, 400, "Ok");
  EXPECT_EQ(GetX(), 20);
  EXPECT_EQ(GetY(), 10);
  LineTo(20, 30);  // goes on from the end of the last line
  for (int y = 10; y <= 30; ++y) EXPECT_EQ(PixelAt(20, y), 15) << y;
  EXPECT_EQ(PixelAt(21, 11), 0);
}

TEST_F(GraphTest, TraceRecordsEveryDrawingCallExactly) {
  const std::string trace = Path("trace.txt");
  ScopedEnv env{{"GRAPH_TRACE", trace}};
  ASSERT_EQ(Start(), kMemory);
  GetMaxX();
  SetColor(14);
  MoveTo(0, GetMaxY());
  LineTo(288, 59);
  SetColor(-1);
  Circle(288, 99, 2);
  OutTextXY(10, 10, rt::Cp866(" 12.345%  за  40  итераций"));
  OutTextXY(-8, 32767, "");
  OutTextXY(0, 0, "a\nb\x01\x7F\\");
  CloseGraph();
  EXPECT_EQ(ReadFile(trace),
            "InitGraph ok 639 479\n"
            "SetColor 14\n"
            "MoveTo 0 479\n"
            "LineTo 288 59\n"
            "SetColor -1\n"
            "Circle 288 99 2\n"
            "OutTextXY 10 10  12.345%  за  40  итераций\n"
            "OutTextXY -8 32767 \n"
            "OutTextXY 0 0 a\u240Ab\u2401\u2421\\\n"
            "CloseGraph\n");
}

TEST_F(GraphTest, FailedStartUpAndCloseAreTraced) {
  const std::string trace = Path("trace.txt");
  ScopedEnv env{
      {"GRAPH_TRACE", trace}, {"GRAPH_DRIVER", "window"}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
  CaptureStderr err;
  EXPECT_EQ(Start(), kErrorNoDisplay);
  CloseGraph();
  EXPECT_EQ(ReadFile(trace), "InitGraph failed\nCloseGraph\n");
}

// Trace, screenshot and screen tell the same story.
TEST_F(GraphTest, TraceAndScreenshotAgreeWithTheScreen) {
  const std::string trace = Path("trace.txt"), png = Path("screen.png");
  // Files of an earlier run, longer than the new ones: both are replaced.
  for (const std::string& earlier : {trace, png}) std::ofstream(earlier) << std::string(1 << 20, 'x');
  {
    ScopedEnv env{{"GRAPH_TRACE", trace}, {"GRAPH_SCREENSHOT", png}};
    ASSERT_EQ(Start(), kMemory);
    testing::DrawSamplePicture();
    CloseGraph();
  }
  std::vector<std::uint8_t> screen;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) screen.push_back(static_cast<std::uint8_t>(PixelAt(x, y)));
  for (int c = 0; c < kColours; ++c)
    EXPECT_NE(std::count(screen.begin(), screen.end(), c), 0) << "the picture lacks colour " << c;

  PngPicture picture;
  std::string why;
  ASSERT_TRUE(testing::ReadPng(png, picture, why)) << why;
  EXPECT_EQ(picture.width, kWidth);
  EXPECT_EQ(picture.height, kHeight);
  EXPECT_TRUE(picture.indexed);
  EXPECT_EQ(picture.palette_size, kColours);
  EXPECT_EQ(testing::CountDifferences(picture.pixels), 0);

  ASSERT_TRUE(testing::ReplayTrace(trace, why)) << why;
  long differences = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) differences += PixelAt(x, y) != screen[static_cast<std::size_t>(y * kWidth + x)];
  EXPECT_EQ(differences, 0);
}

// A trace and a screenshot that cannot be written.
struct UnwritableCase {
  std::string trace, png;
  const char* trace_why;
  const char* png_why;
};

// What is at a path: the kind of file (and the device it stands for), or
// nothing.
std::optional<std::pair<mode_t, dev_t>> WhatIsAt(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return std::pair{st.st_mode & S_IFMT, st.st_rdev};
}

// Draws with both files asked for: each is reported once, the trace first,
// on one line that names what, where and why; the drawing is unchanged, and
// so is what was at either path: nothing is removed, replaced or created.
void ExpectReportedOnceAndLeftAsTheyWere(const UnwritableCase& c) {
  SCOPED_TRACE(c.trace.substr(0, 40) + " / " + c.png.substr(0, 40));
  const auto trace_before = WhatIsAt(c.trace), png_before = WhatIsAt(c.png);
  CaptureStderr err;
  {
    ScopedEnv env{{"GRAPH_TRACE", c.trace}, {"GRAPH_SCREENSHOT", c.png}};
    std::int16_t driver = kDetect, mode = 0;
    InitGraph(driver, mode, "");
    ASSERT_EQ(driver, kMemory);
    SetColor(2);
    for (int i = 0; i < 10000; ++i) {  // more than the trace's buffer holds
      MoveTo(0, 0);
      LineTo(static_cast<std::int16_t>(i % 640), 100);
    }
    EXPECT_EQ(PixelAt(639, 100), 2);
    CloseGraph();
  }
  std::vector<std::string> lines;
  std::istringstream said(err.Text());
  for (std::string line; std::getline(said, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u);
  const std::string trace_start = "graph: cannot write the drawing trace " + c.trace.substr(0, 200);
  const std::string png_start = "graph: cannot write the screenshot " + c.png.substr(0, 200);
  EXPECT_EQ(lines[0].substr(0, trace_start.size()), trace_start);
  EXPECT_TRUE(lines[0].ends_with(std::string(": ") + c.trace_why)) << lines[0];
  EXPECT_EQ(lines[1].substr(0, png_start.size()), png_start);
  EXPECT_TRUE(lines[1].ends_with(std::string(": ") + c.png_why)) << lines[1];
  EXPECT_EQ(WhatIsAt(c.trace), trace_before);
  EXPECT_EQ(WhatIsAt(c.png), png_before);
}

TEST_F(GraphTest, UnwritableTraceAndScreenshotAreReportedOnce) {
  const std::string link_to_full = Path("full.png");
  ASSERT_EQ(::symlink("/dev/full", link_to_full.c_str()), 0);
  const UnwritableCase kCases[] = {
      {Path("no/such/dir/trace.txt"), Path("no/such/dir/screen.png"), "No such file or directory",
       "No such file or directory"},
      {"/dev/full", dir_.Path(), "No space left on device", "Is a directory"},
      {link_to_full, link_to_full, "No space left on device", "No space left on device"},
      {"/tmp/" + std::string(5000, 'x'), "/tmp/" + std::string(5000, 'y'), "File name too long", "File name too long"},
  };
  for (const UnwritableCase& c : kCases) ExpectReportedOnceAndLeftAsTheyWere(c);
  EXPECT_FALSE(testsupport::FileExists(Path("no"))) << "no folder is made";
}

// A device node of its own, like /dev/full: the trace and the picture are
// written to it and fail, and the node stays.
TEST_F(GraphTest, AnUnwritableDeviceNodeStays) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
  const std::string node = Path("full");
  ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 7)), 0);
  ExpectReportedOnceAndLeftAsTheyWere({node, node, "No space left on device", "No space left on device"});
}

// Without its viewer the library still starts where it can: automatic
// detection takes the screen in memory, with one note where it tried a
// window (or a terminal picture) and found no viewer for it; a window asked
// for fails with the reason; a screenshot is reported like an unwritable
// file.
TEST_F(GraphTest, WithoutItsViewer) {
  const std::string png = Path("screen.png");
  const std::string missing = Path("no-viewer");
  const std::string cannot_start = "cannot start " + missing + ": No such file or directory";
  struct Case {
    const char* setting;
    std::optional<std::string> display;
    std::int16_t result;
    std::string said;  // all that standard error gets
  };
  const Case kCases[] = {
      {"auto", ":9999", kMemory,
       "graph: no viewer for a window or a terminal picture (" + cannot_start +
           "); the picture is drawn in memory only\n"},
      {"auto", std::nullopt, kMemory, ""},  // nothing tried, nothing missed
      {"window", ":9999", kErrorNoDisplay, "graph: no window could be opened: " + cannot_start + "\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.said);
    ScopedEnv env{{"GRAPH_DRIVER", c.setting},
                  {"GRAPH_VIEWER", missing},
                  {"DISPLAY", c.display},
                  {"WAYLAND_DISPLAY", std::nullopt},
                  {"TERM", std::nullopt}};
    CaptureStderr err;
    EXPECT_EQ(Start(), c.result);
    CloseGraph();
    EXPECT_EQ(err.Text(), c.said);
  }
  ScopedEnv env{{"GRAPH_VIEWER", missing}, {"GRAPH_SCREENSHOT", png}};
  CaptureStderr err;
  ASSERT_EQ(Start(), kMemory);
  CloseGraph();
  EXPECT_EQ(err.Text(), "graph: cannot write the screenshot " + png + ": cannot start " + missing +
                            ": No such file or directory\n");
  EXPECT_FALSE(testsupport::FileExists(png));
}

// A window that cannot be opened names the display it was to open on, or
// says that none is set.
TEST_F(GraphTest, AWindowThatCannotBeOpenedNamesTheDisplay) {
  struct Case {
    std::optional<std::string> display;
    std::string end;  // of the one line standard error gets
  };
  const Case kCases[] = {
      {std::nullopt, ": no display (neither DISPLAY nor WAYLAND_DISPLAY is set)\n"},
      {":9999", " (DISPLAY=:9999)\n"},  // no server there
      {":9999\033[2J", " (DISPLAY=:9999\\e[2J)\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.end);
    ScopedEnv env{{"GRAPH_DRIVER", "window"}, {"DISPLAY", c.display}, {"WAYLAND_DISPLAY", std::nullopt}};
    CaptureStderr err;
    EXPECT_EQ(Start(), kErrorNoDisplay);
    const std::string said = err.Text();
    EXPECT_EQ(said.rfind("graph: no window could be opened: ", 0), 0u) << said;
    EXPECT_TRUE(said.ends_with(c.end)) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  }
}

// A display server that takes connections and never answers them, on a TCP
// port of the loopback interface; DISPLAY names it as host:number.
class SilentDisplay {
 public:
  SilentDisplay() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    constexpr int kFirstDisplayPort = 6000;  // X displays are TCP ports from 6000 on
    const int port = ntohs(address.sin_port);
    if (port > kFirstDisplayPort) display_ = "127.0.0.1:" + std::to_string(port - kFirstDisplayPort);
  }
  ~SilentDisplay() { ::close(fd_); }
  SilentDisplay(const SilentDisplay&) = delete;
  SilentDisplay& operator=(const SilentDisplay&) = delete;
  const std::string& Display() const { return display_; }

 private:
  int fd_;
  std::string display_;
};

// A window that does not open in time is given up with one note naming the
// display, whether it was asked for or tried; the screenshot's own viewer
// does not wait for the display at all. A viewer that never answers costs
// the start-up and the screenshot the same short wait each. Every viewer
// used to get 20 s, with 2 s more to end.
TEST_F(GraphTest, AWindowThatDoesNotOpenInTimeIsGivenUp) {
  constexpr auto kLongerThanTheWaits = std::chrono::seconds(10);
  const SilentDisplay silent;
  ASSERT_FALSE(silent.Display().empty());
  const std::string png = Path("screen.png");
  const std::string note = "graph: no window could be opened: none opened on the display ";
  struct Case {
    const char* what;
    const char* setting;
    std::string display;
    const char* fake_viewer;  // GRAPH_FAKE_VIEWER, or null for the real viewer
    std::int16_t result;
    std::string said;
  };
  const Case kCases[] = {
      {"a window asked for", "window", silent.Display(), nullptr, kErrorNoDisplay,
       note + silent.Display() + " within 2 s\n"},
      {"a window tried", "auto", silent.Display(), nullptr, kMemory, note + silent.Display() + " within 2 s\n"},
      {"a viewer that never answers", "auto", ":9999", "silent", kMemory,
       note + ":9999 within 2 s\ngraph: cannot write the screenshot " + png + ": the viewer does not answer\n"},
      // Given up, it is ended with every process it started.
      {"a viewer with a child that never answers", "auto", ":9999", "silent-parent", kMemory,
       note + ":9999 within 2 s\ngraph: cannot write the screenshot " + png + ": the viewer does not answer\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ScopedEnv env{
        {"GRAPH_DRIVER", c.setting},
        {"DISPLAY", c.display},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"TERM", std::nullopt},
        {"GRAPH_SCREENSHOT", png},
        {"GRAPH_VIEWER", c.fake_viewer != nullptr ? GRAPH_FAKE_VIEWER : GRAPH_VIEWER_BINARY},
        {"GRAPH_FAKE_VIEWER", c.fake_viewer != nullptr ? std::optional<std::string>(c.fake_viewer) : std::nullopt},
        {"GRAPH_FAKE_VIEWER_CHILD", Path("child.pid")}};
    ::unlink(png.c_str());
    ::unlink(Path("child.pid").c_str());
    CaptureStderr err;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Start(), c.result);
    CloseGraph();
    EXPECT_LT(std::chrono::steady_clock::now() - start, kLongerThanTheWaits);
    EXPECT_EQ(err.Text(), c.said);
    // The screen in memory still gives its screenshot, through a viewer that answers.
    EXPECT_EQ(testsupport::FileExists(png), c.result == kMemory && c.fake_viewer == nullptr);
    if (testsupport::FileExists(Path("child.pid"))) {
      // Gone, or a zombie waiting for init to reap it.
      const std::string child = testsupport::ReadFile(Path("child.pid"));
      const std::string stat = "/proc/" + child.substr(0, child.find('\n')) + "/stat";
      std::string state;
      for (int tries = 0; tries < 100; ++tries) {
        state = testsupport::FileExists(stat) ? testsupport::ReadFile(stat) : "";
        if (state.empty() || state.find(") Z ") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      EXPECT_TRUE(state.empty() || state.find(") Z ") != std::string::npos) << "the viewer's child lives on: " << state;
    }
  }
}

// --- The failure behaviour end to end, in a process of its own ----------

// Runs the stop check with `check` in an environment of `settings` alone.
testsupport::RunResult RunStopCheck(const char* check, const std::map<std::string, std::string>& settings) {
  testsupport::RunOptions options;
  options.args = {check};
  for (const auto& [name, value] : settings) options.env.push_back(name + "=" + value);
  return testsupport::Run(GRAPH_STOP_CHECK, options);
}

constexpr const char* kBgiError = "BGI Error: Graphics not initialized (use InitGraph)\r\n";

TEST_F(GraphTest, DrawingWithoutGraphicsEndsTheProgram) {
  struct Case {
    const char* check;
    std::map<std::string, std::string> settings;
    std::string out;
    int exit_code;
  };
  const Case kCases[] = {
      {"start-and-draw", {{"GRAPH_DRIVER", "window"}}, kBgiError, 1},    // no display
      {"start-and-draw", {{"GRAPH_DRIVER", "terminal"}}, kBgiError, 1},  // standard output is a file
      {"start-and-draw", {{"GRAPH_DRIVER", "screen"}}, kBgiError, 1},    // no such setting
      {"draw-before-start", {}, kBgiError, 1},
      {"draw-after-close", {}, kBgiError, 1},
      {"start-and-draw", {}, "drawn\r\n", 0},  // auto: the screen in memory
      {"start-and-draw", {{"GRAPH_DRIVER", "memory"}}, "drawn\r\n", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.check
                                      << (c.settings.empty() ? "" : " GRAPH_DRIVER=" + c.settings.begin()->second));
    const testsupport::RunResult got = RunStopCheck(c.check, c.settings);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.exit_code, c.exit_code);
  }
}

TEST_F(GraphTest, TheMessageGoesToStandardErrorWhenStandardOutputFails) {
  testsupport::RunOptions options;
  options.args = {"draw-before-start"};
  options.stdout_kind = testsupport::Stdout::kPath;
  options.stdout_path = "/dev/full";
  const testsupport::RunResult got = testsupport::Run(GRAPH_STOP_CHECK, options);
  EXPECT_EQ(got.err, "BGI Error: Graphics not initialized (use InitGraph)\n");
  EXPECT_EQ(got.exit_code, 1);
}

TEST_F(GraphTest, TraceSurvivesAnEarlyStop) {
  const std::string trace = Path("trace.txt");
  const testsupport::RunResult got = RunStopCheck("stop-early", {{"GRAPH_TRACE", trace}});
  EXPECT_EQ(got.exit_code, 101);
  std::string expected = "InitGraph ok 639 479\nMoveTo 0 479\n";
  for (int i = 0; i < 3000; ++i) expected += "LineTo " + std::to_string(i % 640) + " " + std::to_string(i % 480) + "\n";
  EXPECT_EQ(ReadFile(trace), expected);

  const testsupport::RunResult failed =
      RunStopCheck("start-and-draw", {{"GRAPH_TRACE", trace}, {"GRAPH_DRIVER", "window"}});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(ReadFile(trace), "InitGraph failed\n");
}

}  // namespace
}  // namespace graph
