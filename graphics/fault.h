// Reports of the library's own troubles go to standard error; they never
// change what is drawn, the program's results or its exit code.
//
// The library keeps clear of the heap and of the C++ runtime library (so a
// program that draws into memory starts as fast as one that does not draw):
// texts are put together in fixed buffers.
#pragma once

#include <climits>
#include <string_view>

#include "runtime/textbuffer.h"

namespace graph {

// A short text in a fixed buffer, a kilobyte, far more than a note takes;
// what does not fit is cut off.
using Message = rt::TextBuffer<1024>;

// A file path kept for later use; a path longer than the system takes is
// refused (Assign returns false).
using FilePath = rt::TextBuffer<PATH_MAX - 1>;

// Appends text from outside (a setting, a path) as it is, except that
// control characters, which could break the note's one line or reach the
// terminal as commands, are shown as '?'.
inline void AppendShown(Message& message, std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    message.Append(c < 0x20 || c == 0x7F ? '?' : ch);
  }
}

// Writes "graph: cannot write <what> <path>: <why>" and a line end; the path
// is shown as AppendShown shows it.
void ReportFileFault(std::string_view what, std::string_view path, std::string_view why);

// Writes "graph: <message>" and a line end.
void ReportNotice(std::string_view message);

}  // namespace graph
