// The command line of both programs. Their work takes no arguments; the only
// ones they know ask about the program itself, and they are answered before
// the program starts anything: no runtime, no coprocessor check, no file, no
// graphics.
#pragma once

#include <string_view>

namespace cmdline {

// A command line the program does not accept (EX_USAGE of sysexits.h).
inline constexpr int kExitUsage = 64;

struct Program {
  std::string_view name;  // in messages and in the --version text
  std::string_view help;  // the --help text: UTF-8, LF line ends
};

// Returns when there are no arguments, and the run goes on as always.
// `--help` or `-h` writes the help text, `--version` the name and the
// version, to standard output, and the program ends with exit code 0. Any
// other argument ends it with one line on standard error that names the
// argument, and exit code 64. Of several arguments each must be known, and
// the first one decides. A text that cannot be written to standard output
// ends the program with one line on standard error naming the cause and the
// exit code of a failed write, 101.
void HandleArguments(int argc, const char* const* argv, const Program& program);

}  // namespace cmdline
