// Finding a window on an X display by its title, for the tests that look at
// the library's window from outside.
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace graph::testing {

// The first window under `under` (itself included) titled `name`, or 0.
inline ::Window FindByName(::Display* display, ::Window under, const char* name) {
  char* found = nullptr;
  if (XFetchName(display, under, &found) != 0 && found != nullptr) {
    const bool same = std::string(found) == name;
    XFree(found);
    if (same) return under;
  }
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  ::Window result = 0;
  if (XQueryTree(display, under, &root, &parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count && result == 0; ++i) result = FindByName(display, children[i], name);
    if (children != nullptr) XFree(children);
  }
  return result;
}

}  // namespace graph::testing
