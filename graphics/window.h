// The window adapter: a 640 x 480 window on the desktop that shows the screen
// in memory. SDL2 is loaded the first time a window is tried (never at
// program start, so a run that draws into memory pays nothing for it) and
// stays loaded for the rest of the run.
//
// The window is repainted at most about 30 times a second while drawing goes
// on, whenever the desktop asks for it (it was uncovered or moved), and while
// the program waits for its final line of input. That wait also ends when
// Enter is pressed in the window or the window is closed.
#pragma once

#include <cstdint>

#include "graphics/fault.h"

#include "runtime/console.h"

struct SDL_Window;
struct SDL_Surface;

namespace graph {

class Window final : public rt::console::InputWaitHook {
 public:
  // Opens the window over `pixels` (640 x 480 colour numbers, rows of 640
  // bytes, alive while the window is open) and hooks it into the console's
  // wait for input. On failure `why` says what was missing.
  bool Open(std::uint8_t* pixels, Message& why);
  // Closes the window and unhooks it; the window is gone when this returns.
  void Close();
  bool IsOpen() const { return window_ != nullptr; }

  // After each drawing call: repaints when the last repaint is old enough.
  void Drawn() {
    dirty_ = true;
    const std::int64_t now = Now();
    if (now >= next_) Refresh(now);
  }

  // The console's wait for input: handles the window's events, repaints as
  // needed; true once Enter was pressed in the window or it was closed.
  bool Service() override;

 private:
  // Nanoseconds on a coarse monotonic clock, which is cheap to read.
  static std::int64_t Now();
  void Refresh(std::int64_t now);
  void HandleEvents();
  void Present();

  SDL_Window* window_ = nullptr;
  SDL_Surface* source_ = nullptr;
  bool dirty_ = false;
  bool end_wait_ = false;
  std::int64_t next_ = 0;  // when the next repaint during drawing may be
};

}  // namespace graph
