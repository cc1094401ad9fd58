// The window adapter on Windows: a 640 x 480 window on the desktop that
// shows the screen in memory, made with the system's own GDI. The window
// belongs to the program's thread; it is served from the drawing calls and
// from the console's wait for input, which pump its messages.
//
// While drawing goes on the window is repainted at most about 30 times a
// second; during the wait for the final line of input it is repainted
// whenever the desktop asks. That wait also ends when Enter is pressed in
// the window or the window is closed (at once when that came during the
// drawing); the window itself stays until CloseGraph.
//
// When the window is destroyed by anything but Close, the run goes on with
// the screen in memory: one note on standard error says so, and the wait
// for input ends as if the window had been closed.
#pragma once

#include <cstdint>

#include "graphics/fault.h"
#include "graphics/raster.h"
#include "runtime/console.h"

namespace graph {

class Window final : public rt::console::InputWaitHook {
 public:
  // Opens the window over `screen` (alive while the window is open), titled
  // with the program's name, and hooks it into the console's wait for
  // input. On failure `why` says what went wrong.
  bool Open(const Raster& screen, Message& why);
  // Closes the window and unhooks it; the window is gone when this returns.
  void Close();
  // True from Open to Close, also once the window was lost.
  bool IsOpen() const { return open_; }
  // Never true: the window is the program's own, with no viewer to wait for.
  bool Stalled() const { return false; }

  // After each drawing call: repaints and serves the window when the last
  // time is long enough ago.
  void Drawn() {
    dirty_ = true;
    const std::int64_t now = Now();
    if (now >= next_) Refresh(now);
  }

  // The console's wait for input. The console reads a pipe at once and a
  // console as soon as it has any event, so the window waits here, serving
  // its messages, until standard input holds something to read (a pipe has
  // bytes or is closed, a console has Enter among its keys; any other kind
  // at once). True once Enter was pressed in the window, it was closed or
  // it was lost.
  bool Service() override;

 private:
  friend class WindowMessages;  // the window procedure

  // The performance counter, in its own ticks.
  static std::int64_t Now();
  // Repaints when something was drawn, handles the messages that wait, and
  // reports a window that was lost.
  void Refresh(std::int64_t now);
  void Paint(void* window);

  const Raster* screen_ = nullptr;
  void* window_ = nullptr;  // the window's handle; null once it is gone
  bool open_ = false;
  bool closing_ = false;
  bool lost_ = false;
  bool dirty_ = false;
  bool end_wait_ = false;
  std::int64_t next_ = 0;      // when the window may next be repainted during drawing
  std::int64_t interval_ = 0;  // between two such repaints, in counter ticks
};

}  // namespace graph
