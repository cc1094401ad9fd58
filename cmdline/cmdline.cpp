#include "cmdline/cmdline.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "runtime/runerror.h"
#include "runtime/writeall.h"

namespace cmdline {
namespace {

enum class Request { kHelp, kVersion, kUnknown };

Request Classify(std::string_view argument) {
  if (argument == "--help" || argument == "-h") return Request::kHelp;
  if (argument == "--version") return Request::kVersion;
  return Request::kUnknown;
}

// Standard error is the last place to tell; its own failure changes nothing.
void Tell(std::string_view text) { rt::WriteAll(STDERR_FILENO, text); }

// The argument as the user typed it, except that control characters, which
// could break the message's one line, are shown as '?'.
void TellShown(std::string_view argument) {
  char buf[256];
  std::size_t used = 0;
  for (const char ch : argument) {
    const auto c = static_cast<unsigned char>(ch);
    buf[used++] = c < 0x20 || c == 0x7f ? '?' : ch;
    if (used == sizeof buf) {
      Tell({buf, used});
      used = 0;
    }
  }
  Tell({buf, used});
}

[[noreturn]] void Refuse(const Program& program, std::string_view argument) {
  Tell(program.name);
  Tell(": unknown argument '");
  TellShown(argument);
  Tell("' (see ");
  Tell(program.name);
  Tell(" --help)\n");
  std::exit(kExitUsage);
}

// Writes the parts to standard output and ends the program. A reader that
// has gone away is a failed write like any other, not a signal.
[[noreturn]] void Answer(const Program& program, std::string_view first, std::string_view second = {},
                         std::string_view third = {}) {
#ifdef SIGPIPE  // Windows has no such signal: a write to a pipe without a reader fails
  std::signal(SIGPIPE, SIG_IGN);
#endif
  for (const std::string_view part : {first, second, third}) {
    if (const int error = rt::WriteAll(STDOUT_FILENO, part); error != 0) {
      Tell(program.name);
      Tell(": cannot write to standard output: ");
      Tell(std::strerror(error));
      Tell("\n");
      std::exit(rt::kErrorDiskWrite);
    }
  }
  std::exit(0);
}

}  // namespace

void HandleArguments(int argc, const char* const* argv, const Program& program) {
  if (argc < 2) return;
  for (int i = 1; i < argc; ++i) {
    if (Classify(argv[i]) == Request::kUnknown) Refuse(program, argv[i]);
  }
  if (Classify(argv[1]) == Request::kHelp) Answer(program, program.help);
  Answer(program, program.name, " " SUITE_VERSION, "\n");
}

}  // namespace cmdline
