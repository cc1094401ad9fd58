// Reports of the library's own troubles go to standard error; they never
// change what is drawn, the program's results or its exit code.
//
// The library keeps clear of the heap and of the C++ runtime library (so a
// program that draws into memory starts as fast as one that does not draw):
// texts are put together in fixed buffers (runtime/message.h).
#pragma once

#include <string_view>

#include "runtime/message.h"

namespace graph {

using rt::AppendShown;
using rt::FilePath;
using rt::Message;

// Writes "graph: cannot write <what> <path>: <why>" and a line end; the path
// is shown as AppendShown shows it.
void ReportFileFault(std::string_view what, std::string_view path, std::string_view why);

// Writes "graph: <message>" and a line end.
void ReportNotice(std::string_view message);

}  // namespace graph
