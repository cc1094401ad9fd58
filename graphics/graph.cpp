#include "graphics/graph.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "graphics/fault.h"
#include "graphics/raster.h"
#include "graphics/screenshot.h"
#include "graphics/terminal.h"
#include "graphics/trace.h"
#include "graphics/window.h"
#include "runtime/console.h"
#include "runtime/environment.h"
#include "runtime/writeall.h"

namespace graph {
namespace {

constexpr std::uint8_t kStartColour = 15;
constexpr int kExitNotInitialised = 1;

enum class Choice { kAuto, kWindow, kTerminal, kMemory, kInvalid };

// All of the library's state. The screen is zero-filled program-wide
// storage: nothing is allocated for it. What every drawing call reads and
// writes lies together in one small record, so that a run on the screen in
// memory touches none of the adapters' objects.
Raster g_screen;
Window g_window;
Terminal g_terminal;
Trace g_trace;
FilePath g_screenshot_path;
// The paths reserved against the trace and the screenshot, one after
// another, each ended by a zero: a run's few paths of a usual length lie in
// one page, where a room of a whole path each would touch a page for each.
struct ReservedPaths {
  static constexpr std::size_t kMostLength = FilePath{}.Room();  // a FilePath's
  char text[kMostReservedFiles * (kMostLength + 1)];
  std::size_t start[kMostReservedFiles];
  std::size_t used;
  int count;

  void Clear() { used = 0, count = 0; }
  // False, with nothing kept, for a path longer than a FilePath holds or
  // beyond the most that are kept.
  bool Add(std::string_view path) {
    if (count >= kMostReservedFiles || path.size() > kMostLength) return false;
    start[count++] = used;
    used += path.copy(text + used, path.size());
    text[used++] = '\0';
    return true;
  }
  const char* At(int i) const { return text + start[i]; }
};
constinit ReservedPaths g_reserved{};
struct State {
  bool on = false;
  bool screen_clear = true;        // zero-filled at program start: no need to clear it
  std::int16_t adapter = kMemory;  // kWindow or kTerminal while that one is open
  std::uint8_t colour = kStartColour;
  std::int16_t x = 0, y = 0;
  bool tracing = false;     // the trace is open
  bool screenshot = false;  // the screenshot's path is set
};
constinit State g_state;

Choice ChoiceOf(const char* value) {
  if (value == nullptr || std::strcmp(value, "auto") == 0) return Choice::kAuto;
  if (std::strcmp(value, "window") == 0) return Choice::kWindow;
  if (std::strcmp(value, "terminal") == 0) return Choice::kTerminal;
  if (std::strcmp(value, "memory") == 0) return Choice::kMemory;
  return Choice::kInvalid;
}

Choice DriverSetting() {
  const char* value = rt::EnvSetting("GRAPH_DRIVER");
  if (const Choice choice = ChoiceOf(value); choice != Choice::kInvalid) return choice;
  Message notice("GRAPH_DRIVER=");
  AppendShown(notice, value);
  notice.Append(" is not one of auto, window, terminal, memory; graphics are not started");
  ReportNotice(notice.View());
  return Choice::kInvalid;
}

void CloseTrace() {
  if (!g_state.tracing) return;
  g_trace.Close();
  g_state.tracing = false;
}

// The trace lives from start-up until CloseGraph. On an early stop through
// exit() an exit handler closes it, so it keeps every line.
void StartTrace(const char* path) {
  if (g_state.tracing || path == nullptr) return;  // a second start-up goes on in the same trace
  g_trace.Open(path);
  g_state.tracing = g_trace.IsOpen();
  static bool closed_at_exit = false;
  if (g_state.tracing && !closed_at_exit) closed_at_exit = std::atexit(CloseTrace) == 0;
}

bool IsReserved(const char* path) {
  for (int i = 0; i < g_reserved.count; ++i) {
    if (rt::SameFile(path, g_reserved.At(i))) return true;
  }
  return false;
}

// GRAPH_TRACE and GRAPH_SCREENSHOT as they may be used: null for a setting
// that is not set, or that names a file of the run or the other setting's file,
// which is noted once.
void OutputSettings(const char*& trace, const char*& screenshot) {
  trace = rt::EnvSetting("GRAPH_TRACE");
  screenshot = rt::EnvSetting("GRAPH_SCREENSHOT");
  if (trace != nullptr && screenshot != nullptr && rt::SameFile(trace, screenshot)) {
    Message note("GRAPH_TRACE and GRAPH_SCREENSHOT name the same file, ");
    AppendShown(note, trace);
    note.Append("; neither is written");
    ReportNotice(note.View());
    trace = screenshot = nullptr;
  }
  for (const char** setting : {&trace, &screenshot}) {
    if (*setting == nullptr || !IsReserved(*setting)) continue;
    Message note(setting == &trace ? "GRAPH_TRACE=" : "GRAPH_SCREENSHOT=");
    AppendShown(note, *setting);
    note.Append(setting == &trace ? " names a file the program reads or writes; no trace is written"
                                  : " names a file the program reads or writes; no screenshot is written");
    ReportNotice(note.View());
    *setting = nullptr;
  }
}

// Back to text mode without a trace line or a picture.
void StopAdapter() {
  if (g_state.adapter == kWindow) g_window.Close();
  if (g_state.adapter == kTerminal) g_terminal.Close();
  g_state.adapter = kMemory;
  g_state.on = false;
}

[[noreturn]] void NotInitialised() {
  rt::console::WriteReport("BGI Error: Graphics not initialized (use InitGraph)");
  std::exit(kExitNotInitialised);
}

inline void RequireOn() {
  if (!g_state.on) [[unlikely]]
    NotInitialised();
}

inline void Drawn() {
  if (g_state.adapter == kWindow) g_window.Drawn();
}

// Automatic detection takes the terminal when the user sits at one: both
// standard input and standard output are terminals and TERM names one that
// can do more than print lines.
bool AtATerminal() {
  const char* term = rt::EnvSetting("TERM");
  return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && term != nullptr && std::strcmp(term, "dumb") != 0;
}

// "graph: <what>: <why>".
void ReportWhy(std::string_view what, const Message& why) {
  Message note(what);
  note.Append(": ").Append(why.View());
  ReportNotice(note.View());
}

// Automatic detection that falls back to the screen in memory because it
// found no viewer: where a window or a terminal picture was tried, the user
// expected a picture, so one note says why there is none.
std::int16_t InMemoryWithoutViewer(const Message& why) {
  Message note("no viewer for a window or a terminal picture (");
  note.Append(why.View()).Append("); the picture is drawn in memory only");
  ReportNotice(note.View());
  return kMemory;
}

// Opens the adapter chosen; returns the driver number or an error number.
std::int16_t OpenAdapter(Choice choice) {
  if (choice == Choice::kMemory) return kMemory;
  Message no_window;  // why no window opened, when one was tried
  if (choice != Choice::kTerminal) {
    if (g_window.Open(g_screen, no_window)) return kWindow;
    // A display that did not answer is noted even when a window was not
    // asked for: it cost the start-up its wait.
    if (choice == Choice::kWindow || g_window.Stalled()) ReportWhy("no window could be opened", no_window);
    if (choice == Choice::kWindow) return kErrorNoDisplay;
    if (!AtATerminal()) return g_window.WithoutViewer() ? InMemoryWithoutViewer(no_window) : kMemory;
  }
  Message no_terminal;
  if (g_terminal.Open(g_screen, no_terminal)) return kTerminal;
  if (choice == Choice::kAuto) {
    if (g_window.WithoutViewer()) return InMemoryWithoutViewer(no_window);
    if (g_terminal.WithoutViewer()) return InMemoryWithoutViewer(no_terminal);
    return kMemory;
  }
  ReportWhy("the terminal cannot show the picture", no_terminal);
  return kErrorNoDisplay;
}

}  // namespace

bool DriverSettingIsKnown() { return ChoiceOf(rt::EnvSetting("GRAPH_DRIVER")) != Choice::kInvalid; }

void ReserveFiles(std::span<const std::string_view> paths) {
  g_reserved.Clear();
  for (const std::string_view path : paths) g_reserved.Add(path);
}

void InitGraph(std::int16_t& driver, std::int16_t& mode, std::string_view /*path*/) {
  if (g_state.on) StopAdapter();
  const char* trace = nullptr;
  const char* screenshot = nullptr;
  OutputSettings(trace, screenshot);
  StartTrace(trace);
  g_state.screenshot = false;
  if (screenshot != nullptr) {
    g_state.screenshot = g_screenshot_path.Assign(screenshot);
    if (!g_state.screenshot) ReportFileFault("the screenshot", screenshot, std::strerror(ENAMETOOLONG));
  }

  std::int16_t result = kErrorInvalidDriver;
  Choice choice = Choice::kInvalid;
  if (driver == kDetect) {
    choice = DriverSetting();
  } else if (driver == kWindow || driver == kTerminal || driver == kMemory) {
    choice = driver == kWindow ? Choice::kWindow : driver == kTerminal ? Choice::kTerminal : Choice::kMemory;
    if (mode != kMode640x480) {
      choice = Choice::kInvalid;
      result = kErrorInvalidMode;
    }
  }
  if (choice != Choice::kInvalid) {
    if (!g_state.screen_clear) g_screen.Clear();
    g_state.screen_clear = false;  // drawing follows
    g_state.colour = kStartColour;
    g_state.x = g_state.y = 0;
    result = OpenAdapter(choice);
  }
  driver = result;
  if (result < 0) {
    if (g_state.tracing) g_trace.Call("InitGraph failed");
    return;
  }
  mode = kMode640x480;
  g_state.adapter = result;
  g_state.on = true;
  if (g_state.tracing) g_trace.Call("InitGraph ok", GetMaxX(), GetMaxY());
}

void CloseGraph() {
  if (g_state.on) {
    StopAdapter();
    Message why;
    if (g_state.screenshot && !WriteScreenshot(g_screen, g_screenshot_path.CStr(), why))
      ReportFileFault("the screenshot", g_screenshot_path.View(), why.View());
  }
  if (g_state.tracing) {
    g_trace.Call("CloseGraph");
    CloseTrace();
  }
}

void SetColor(std::int16_t colour) {
  RequireOn();
  if (g_state.tracing) g_trace.Call("SetColor", colour);
  g_state.colour = static_cast<std::uint8_t>(colour & (kColours - 1));  // modulo 16
}

void MoveTo(std::int16_t x, std::int16_t y) {
  RequireOn();
  if (g_state.tracing) g_trace.Call("MoveTo", x, y);
  g_state.x = x;
  g_state.y = y;
}

void LineTo(std::int16_t x, std::int16_t y) {
  RequireOn();
  if (g_state.tracing) g_trace.Call("LineTo", x, y);
  g_screen.Line(g_state.x, g_state.y, x, y, g_state.colour);
  g_state.x = x;
  g_state.y = y;
  Drawn();
}

bool PolyLinesAtOnce() { return !g_state.tracing && g_state.adapter != kWindow; }

void PolyLineTo(const std::int16_t* xs, const std::int16_t* ys, int count) {
  RequireOn();
  if (count <= 0) return;
  if (!PolyLinesAtOnce()) {
    // Each call traced, and the window shown as often, as one at a time.
    for (int i = 0; i < count; ++i) LineTo(xs[i], ys[i]);
    return;
  }
  g_screen.PolyLine(g_state.x, g_state.y, xs, ys, count, g_state.colour);
  g_state.x = xs[count - 1];
  g_state.y = ys[count - 1];
}

void Circle(std::int16_t x, std::int16_t y, std::uint16_t radius) {
  RequireOn();
  if (g_state.tracing) g_trace.Call("Circle", x, y, radius);
  g_screen.Circle(x, y, radius, g_state.colour);
  Drawn();
}

void OutTextXY(std::int16_t x, std::int16_t y, const rt::ShortStr& text) {
  RequireOn();
  if (g_state.tracing) g_trace.CallWithText("OutTextXY", x, y, text.View());
  g_screen.Text(x, y, text.View(), g_state.colour);
  if (g_state.adapter == kTerminal) g_terminal.Text(x, y, text.View(), g_state.colour);
  Drawn();
}

std::int16_t GetColor() { return g_state.colour; }
std::int16_t GetX() { return g_state.x; }
std::int16_t GetY() { return g_state.y; }
int PixelAt(int x, int y) { return Raster::Inside(x, y) ? g_screen.At(x, y) : -1; }
bool IsOn() { return g_state.on; }

std::int16_t ShownOn() {
  if (!g_state.on) return kMemory;
  if (g_state.adapter == kWindow && g_window.Shows()) return kWindow;
  if (g_state.adapter == kTerminal) return kTerminal;
  return kMemory;
}

}  // namespace graph
