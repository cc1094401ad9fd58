// The window adapter: a 640 x 480 window on the desktop that shows the screen
// in memory. The window belongs to graph-viewer, a process of the library's
// own (graphics/viewer/protocol.h), started when a window is tried; the
// program never loads SDL2 itself.
//
// The screen is handed to the viewer at most about 30 times a second while
// drawing goes on, and while the program waits for its final line of input;
// the viewer repaints the window whenever the desktop asks for it. That wait
// also ends when Enter is pressed in the window or the window is closed.
//
// A window that does not open within ViewerProcess::kStartTimeoutMs (a
// display that takes the connection and never answers) is given up.
//
// When the viewer ends on its own (its display has gone away, the window
// was destroyed from outside), the run goes on with the screen in memory:
// one note on standard error says so, and the wait for input ends as if the
// window had been closed (at once when the loss came during the drawing).
#pragma once

#include <cstdint>

#include "graphics/fault.h"
#include "graphics/raster.h"
#include "graphics/viewer_process.h"
#include "runtime/console.h"

namespace graph {

class Window final : public rt::console::InputWaitHook {
 public:
  // Opens the window over `screen` (alive while the window is open) and
  // hooks it into the console's wait for input. On failure `why` says what
  // was missing.
  bool Open(const Raster& screen, Message& why);
  // Closes the window and unhooks it; the window is gone when this returns.
  void Close();
  // True from Open to Close, also once the window was lost.
  bool IsOpen() const { return open_; }
  // True when the last Open gave up on a display that did not answer.
  bool Stalled() const { return viewer_.Stalled(); }

  // After each drawing call: hands the screen over when the last time is
  // long enough ago.
  void Drawn() {
    dirty_ = true;
    const std::int64_t now = Now();
    if (now >= next_) Refresh(now);
  }

  // The console's wait for input: hands the screen over as needed and hears
  // the viewer; true once Enter was pressed in the window, it was closed or
  // it was lost.
  bool Service() override;

 private:
  // Nanoseconds on a coarse monotonic clock, which is cheap to read.
  static std::int64_t Now();
  void Refresh(std::int64_t now);

  const Raster* screen_ = nullptr;
  ViewerProcess viewer_;
  bool open_ = false;
  bool dirty_ = false;
  bool end_wait_ = false;
  std::int64_t next_ = 0;  // when the screen may next be handed over during drawing
};

}  // namespace graph
