/*
 * Wraps the platform's OpenOwn and CloseOwn, keeping the console's input hook set only while open_
 * is true.
 */
#include "graphics/window.h"

namespace graph {

bool Window::Open(const Raster& screen, Message& why) {
  Close();
  // Set before OpenOwn, which may already paint from it.
  screen_ = &screen;
  end_wait_ = false;
  dirty_ = true;
  if (!OpenOwn(why)) return false;
  open_ = true;
  rt::console::SetInputWaitHook(this);
  Refresh(Now());
  return true;
}

void Window::Close() {
  if (!open_) return;
  // Unhooked first, so no wait for input reaches a closed window.
  rt::console::SetInputWaitHook(nullptr);
  CloseOwn();
  open_ = false;
}

}  // namespace graph
