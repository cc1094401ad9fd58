// The viewer's window: a 640 x 480 window on the desktop that shows the
// screen in the shared memory. SDL2 is loaded when the window is opened.
//
// The window is repainted when the program asks for it, whenever the
// desktop asks for it (it was uncovered or moved), and once a second
// anyway: a window destroyed by another client is noticed then. A display
// that goes away, or a window that is no more, ends the viewer (see
// OnDisplayLost); the program then goes on without it.
#pragma once

#include <cstdint>

#include "runtime/message.h"

struct SDL_Window;
struct SDL_Surface;

namespace viewer {

class SdlWindow {
 public:
  // Opens the window, titled `title`, over `pixels` (640 x 480 colour
  // numbers, rows of 640 bytes, alive while the window is open). On failure
  // `why` says what was missing.
  [[nodiscard]] bool Open(const std::uint8_t* pixels, const char* title, rt::Message& why);
  // Closes the window and the connection to the display.
  void Close();

  // The screen has changed.
  void Repaint() { dirty_ = true; }
  // Handles the window's events and repaints as needed; true when Enter was
  // pressed in the window or it was asked to close since the last call.
  bool Service();

  // Called, once, when the display is gone or the window has been destroyed
  // from outside: `why` says which. It must not return.
  using LostHandler = void (*)(const char* why);
  static void OnDisplayLost(LostHandler handler);

 private:
  void HandleEvents();
  void Present();

  SDL_Window* window_ = nullptr;
  SDL_Surface* source_ = nullptr;
  bool dirty_ = false;
  bool end_wait_ = false;
  std::int64_t next_check_ = 0;  // when the window is repainted anyway
};

}  // namespace viewer
