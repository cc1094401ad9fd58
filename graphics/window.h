// The window adapter: a 640 x 480 window on the desktop, titled with the
// program's name, that shows the screen in memory. On Windows the window is
// the program's own, made with the system's GDI (window_win.cpp); elsewhere
// it belongs to graph-viewer, a process of the library's own
// (viewer/protocol.h), started when a window is tried, so that the
// program never loads SDL2 itself (window_posix.cpp).
//
// While drawing goes on the window shows the screen at most about 30 times a
// second; during the wait for the final line of input it is repainted
// whenever the desktop asks. That wait also ends when Enter is pressed in
// the window or the window is closed (at once when that came during the
// drawing); the window itself stays until CloseGraph.
//
// A window that does not open within viewer::Client::kStartTimeoutMs (a
// display that takes the connection and never answers) is given up.
//
// When the window is lost (its display has gone away, it was destroyed from
// outside), the run goes on with the screen in memory: one note on standard
// error says so, and the wait for input ends as if the window had been
// closed.
//
// There is one window at a time: what each platform keeps of it beyond the
// state below is its source file's own (window_posix.cpp, window_win.cpp);
// window.cpp has what both share.
#pragma once

#include <cstdint>

#include "graphics/fault.h"
#include "graphics/raster.h"
#include "runtime/console.h"

namespace graph {

class Window final : public rt::console::InputWaitHook {
 public:
  // Opens the window over `screen` (alive while the window is open) and
  // hooks it into the console's wait for input. On failure `why` says what
  // went wrong or was missing.
  [[nodiscard]] bool Open(const Raster& screen, Message& why);
  // Closes the window and unhooks it; the window is gone when this returns.
  void Close();
  // True from Open to Close, also once the window was lost.
  bool IsOpen() const { return open_; }
  // True while the window is on the desktop: open and not lost.
  bool Shows() const;
  // True when the last Open gave up on a display that did not answer.
  bool Stalled() const;
  // True when the last Open found no viewer to start.
  bool WithoutViewer() const;

  // After each drawing call: shows the screen when the last time is long
  // enough ago.
  void Drawn() {
    dirty_ = true;
    const std::int64_t now = Now();
    if (now >= next_) Refresh(now);
  }

  // The console's wait for input: shows the screen as needed and hears the
  // window; true once Enter was pressed in the window, it was closed or it
  // was lost.
  bool Service() override;

 private:
  // The platform's own window over screen_: opened (false with `why`), and
  // closed again, gone when this returns.
  [[nodiscard]] bool OpenOwn(Message& why);
  void CloseOwn();
  // A clock that is cheap to read, in the platform's own ticks.
  static std::int64_t Now();
  // Shows the screen when something was drawn, hears the window, and
  // reports a window that was lost.
  void Refresh(std::int64_t now);

  const Raster* screen_ = nullptr;
  bool open_ = false;
  bool dirty_ = false;
  bool end_wait_ = false;
  std::int64_t next_ = 0;  // when the screen may next be shown during drawing
};

}  // namespace graph
