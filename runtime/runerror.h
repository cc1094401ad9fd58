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
#include <exception>
#include <string_view>

#include "runtime/status.h"
#include "runtime/textbuffer.h"

namespace rt {

// Writes the report of `code` (an error code, not 0) at `place` and ends the
// program with the code as exit code; or, in a process that hosts the model
// (ThrowRunErrors), throws the report as a RunErrorFault.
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

// The report as an exception, for a process the programs' code is a guest
// in (the Python module): the fault is told to the caller, and the process
// goes on. What() is the report's text, without its line end.
class RunErrorFault : public std::exception {
 public:
  RunErrorFault(ErrorCode code, std::string_view place) : code_(code), text_(FormatRunError(code, place)) {}
  ErrorCode Code() const { return code_; }
  const char* what() const noexcept override { return text_.CStr(); }

 private:
  ErrorCode code_;
  RunErrorText text_;
};

// From now on RunError throws a RunErrorFault instead of writing the report
// and ending the process, in every thread; the hook is not called. The
// programs never ask for this.
void ThrowRunErrors();

}  // namespace rt
