// Short texts put together in fixed buffers, for code that keeps clear of
// the heap and of the C++ runtime library: a note or the reason something
// failed (Message), a file path kept for later use (FilePath), and text from
// outside shown safely in a note (AppendShown).
#pragma once

#include <climits>
#include <string_view>

#include "runtime/shown.h"
#include "runtime/textbuffer.h"

namespace rt {

// A short text in a fixed buffer, a kilobyte, far more than a note takes;
// what does not fit is cut off.
using Message = TextBuffer<1024>;

// A file path kept for later use; a path longer than the system takes is
// refused (Assign returns false).
using FilePath = TextBuffer<PATH_MAX - 1>;

// Appends text from outside (a setting, a path) as every message shows it:
// control characters and the backslash as escapes (runtime/shown.h).
inline void AppendShown(Message& message, std::string_view text) {
  for (const char ch : text) {
    char shown[kLongestShownByte];
    message.Append(std::string_view(shown, ShowByte(ch, shown)));
  }
}

}  // namespace rt
