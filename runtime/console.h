// The console: standard output for messages and reports, standard input for
// a program's final line. Text handed to the console is code page 866; it is
// written in the terminal's encoding, which is UTF-8 unless the locale's
// character set (LC_ALL, LC_CTYPE or LANG, such as "ru_RU.CP866") is code
// page 866 itself, in which case the bytes go out unchanged.
//
// Every operation returns the runtime's error code of a failure (101 for a
// failed write, 100 for a failed read), or none, for the caller's I/O check.
#pragma once

#include <cstddef>
#include <string_view>

#include "runtime/status.h"

namespace rt::console {

enum class Encoding { kUtf8, kCp866 };

// Binds the console: descriptors 0, 1 and 2 are made sure to be open (a
// closed one is bound to /dev/null, so no file the program creates can take
// its place; writes to a closed standard output still fail), a broken pipe
// becomes a failed write instead of a signal, and
// the output encoding is taken from the locale.
void Start();

Encoding OutputEncoding();
void SetOutputEncoding(Encoding encoding);

// A standard output in non-blocking mode that is full is waited on, like a
// blocking one (see WriteAll).
[[nodiscard]] ErrorCode Write(std::string_view text);
// Writes the text and the line end CR LF.
[[nodiscard]] ErrorCode WriteLine(std::string_view text);
// The same; `cause` receives the system's error behind a failed write, or
// none, for a message that names it.
[[nodiscard]] ErrorCode WriteLine(std::string_view text, SystemError& cause);

// A message that must not go unseen, such as the run-time error report: it
// is written like any other line on standard output, and when that fails,
// or any earlier write to standard output has failed, it is written on
// standard error as well (WriteErrorLine), where the user can still see it.
void WriteReport(std::string_view text);
// One line on standard error: the bytes unchanged and the line end LF of the
// system's own messages, in one write; at most kErrorLineCapacity bytes with
// the line end, a longer text is cut. A failure here has nowhere left to be
// told and is ignored.
inline constexpr std::size_t kErrorLineCapacity = 1024;
void WriteErrorLine(std::string_view text);

// While a graphics window is open, the wait for the final line must also end
// on the window's own events. A hook installed here is serviced several times
// a second during ReadLine; it returns true when the wait should end.
class InputWaitHook {
 public:
  virtual bool Service() = 0;

 protected:
  ~InputWaitHook() = default;
};
void SetInputWaitHook(InputWaitHook* hook);

// True when standard input is a terminal (on Windows a console), where a
// person types the line ReadLine waits for.
bool InputIsTerminal();
// Whether standard input was closed when the program started (it reads as
// empty since then: Start gives it the null device).
bool InputWasClosed();

// Reads one line from standard input and discards it, whatever its length,
// without keeping it, and not a byte past its line end: the rest of the
// input stays for whoever reads it next (a pipe or terminal is read a byte
// at a time, a regular file read ahead and its offset set back). Returns at
// once at end of input or when standard input is closed. A standard input in non-blocking mode (a pipe or terminal
// shared with a program that set it so) is waited on like a blocking one.
[[nodiscard]] ErrorCode ReadLine();

}  // namespace rt::console
