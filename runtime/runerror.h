// The run-time error report: the one way a program of this suite stops on a
// fault it cannot go past. It writes
//   "Runtime error " + the code in three digits + " at " + place + "."
// and a line end on standard output, and ends the process with the code as
// exit status. Nothing is cleaned up: open result files are not flushed or
// closed, and graphics stay as they are (only a terminal taken for a picture
// is given back first, through the hook below).
//
// The place says what failed, as "<operation> <object>", for example
// "creation of lamspec.dat", "write to standard output" or
// "store of a 6-byte real".
#pragma once

#include <cstddef>
#include <string_view>

#include "runtime/status.h"
#include "runtime/textbuffer.h"

namespace rt {

// Writes the report of `code` (an error code, not 0) at `place` and ends the
// program with the code as exit code.
[[noreturn]] void RunError(ErrorCode code, std::string_view place);

// A function RunError calls before it writes the report: graphics that took
// the terminal give it back, so the report is seen on the normal screen.
void SetRunErrorHook(void (*hook)());

// The text of the report without its line end, for tests and for callers
// that need it elsewhere. A place too long for it is cut.
// The fixed part takes 22 characters, which leaves room for a place of up
// to 297.
inline constexpr std::size_t kRunErrorTextCapacity = 319;
using RunErrorText = TextBuffer<kRunErrorTextCapacity>;
RunErrorText FormatRunError(ErrorCode code, std::string_view place);

}  // namespace rt
