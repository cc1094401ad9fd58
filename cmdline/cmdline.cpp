/*
 * Reads argv against a table of options in two layers. TryParse only collects: it writes nothing
 * and hands back either the arguments, with any request for help or version, or a refusal. Parse
 * acts on that result, and everything but a plain run ends the process there, through Refuse or
 * Answer. The collected values and operands are views into argv, so argv has to outlive the
 * Arguments.
 */
#include "cmdline/cmdline.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "runtime/reason.h"
#include "runtime/runerror.h"
#include "runtime/shown.h"
#include "runtime/writeall.h"

namespace cmdline {
namespace {

constexpr char kCopyright[] =
    "Copyright (c) the lamspec authors.\n"
    "MIT License: this is free software; you may change and share it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// Standard error is the last place to tell; its own failure changes nothing.
void Tell(std::string_view text) { static_cast<void>(rt::WriteAll(STDERR_FILENO, text)); }

Refusal ArgumentRefusal(std::string_view program_name, std::string_view problem, std::string_view argument) {
  char shown[1024];
  return Refusal::Of(std::string(problem) + " '" + std::string(ShowControls(argument, shown)) + "' (see " +
                     std::string(program_name) + " --help)");
}

// Writes the parts to standard output and ends the program. A reader that
// has gone away ends the program quietly, as other command-line tools do
// (`lamspec --help | head -1`); any other failure is told.
[[noreturn]] void Answer(const Program& program, std::initializer_list<std::string_view> parts) {
#ifdef SIGPIPE  // Windows has no such signal: a write to a pipe without a reader fails
  // With the default action a write to a closed pipe would kill the process by signal, before the
  // EPIPE test below could turn it into exit code 0.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  for (const std::string_view part : parts) {
    if (const rt::SystemError error = rt::WriteAll(STDOUT_FILENO, part)) {
      if (error.number == EPIPE) std::exit(0);
      Tell(program.name);
      Tell(": cannot write to standard output: ");
      Tell(rt::ReasonOf(error.number));
      Tell("\n");
      std::exit(rt::kErrorDiskWrite.value);
    }
  }
  std::exit(0);
}

}  // namespace

std::string Refusal::Text() const {
  if (option.empty()) return problem;
  // The flag decides, not value.empty(), so an empty value still shows as ''.
  if (!with_value) return option + " " + problem;
  char shown[1024];
  return option + " '" + std::string(ShowControls(value, shown)) + "': " + problem;
}

std::string_view ShowControls(std::string_view text, char (&buffer)[1024]) {
  // The room, 1016, is tested before each byte. The last byte let through may start at 1015, and a
  // four-character \xNN brings the text to 1019, which leaves space for the dots. Of 5000 plain
  // letters 1016 are kept and "..." makes 1019; exactly 1016 letters pass uncut.
  constexpr std::size_t kRoom = sizeof buffer - 8;  // the longest escape and "..."
  std::size_t used = 0;
  for (const char ch : text) {
    if (used >= kRoom) {
      for (const char c : std::string_view("...")) buffer[used++] = c;
      break;
    }
    char shown[rt::kLongestShownByte];
    const std::size_t n = rt::ShowByte(ch, shown);
    for (std::size_t i = 0; i < n; ++i) buffer[used++] = shown[i];
  }
  return {buffer, used};
}

void Refuse(const Program& program, const Refusal& refusal) {
  Tell(program.name);
  Tell(": ");
  Tell(refusal.Text());
  Tell("\n");
  std::exit(kExitUsage);
}

void RefuseValue(const Program& program, std::string_view option, std::string_view value, std::string_view problem) {
  Refuse(program, Refusal::OfValue(option, value, problem));
}

void Refuse(const Program& program, std::string_view problem) { Refuse(program, Refusal::Of(problem)); }

Parsed TryParse(int argc, const char* const* argv, std::string_view program_name, std::span<const Option> options,
                bool operands) {
  // given_ and values_ are fixed arrays of kMaxOptions, indexed by table position; a longer table
  // would run past them.
  if (options.size() > Arguments::kMaxOptions) std::abort();  // a program's table, not the user's input
  Parsed parsed;
  Arguments& args = parsed.args;
  const auto refuse = [&](Refusal refusal) {
    parsed.refusal = std::move(refusal);
    parsed.request = Request::kRun;
    return parsed;
  };
  // Kept apart from parsed until the whole line is read, so `--help --bogus` is refused and not
  // answered.
  Request request = Request::kRun;
  bool options_end = false;
  // Whether an operand may stand here depends on options that may come
  // after it, so it is judged once the whole command line is read.
  bool operands_possible = operands;
  for (const Option& option : options) operands_possible |= option.takes_operands;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // The size test makes "" and a lone "-" operands; after `--` everything is one, a second `--`
    // too.
    if (options_end || argument.size() < 2 || argument[0] != '-') {
      if (!operands_possible) return refuse(ArgumentRefusal(program_name, "unknown argument", argument));
      args.operands_.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_end = true;
      continue;
    }
    if (argument == "--help" || argument == "-h" || argument == "--version") {
      if (request == Request::kRun) request = argument == "--version" ? Request::kVersion : Request::kHelp;
      continue;
    }
    // Only the first '=' splits: `--name=a=b` has the value a=b. Without one, the name is the
    // whole argument.
    const std::size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    std::size_t index = 0;
    while (index < options.size() && (options[index].name != name || !name.starts_with("--"))) ++index;
    // The search matches only names that start with "--", so a short form such as `-c` ends up
    // here even if the table held it.
    if (index == options.size()) return refuse(ArgumentRefusal(program_name, "unknown argument", argument));
    const Option& option = options[index];
    if (args.given_[index]) {
      return refuse(Refusal::Of(std::string(option.name) + " is given twice (each option at most once)"));
    }
    args.given_[index] = true;
    if (!option.TakesValue()) {
      if (equals != std::string_view::npos)
        return refuse(ArgumentRefusal(program_name, "this option takes no value:", argument));
      continue;
    }
    if (equals != std::string_view::npos) {
      args.values_[index] = argument.substr(equals + 1);
    } else if (i + 1 < argc) {
      // The next argument is the value whatever it looks like, `-x`, `--` or `--help` included;
      // advancing i keeps the loop from reading it again.
      args.values_[index] = argv[++i];
    } else {
      return refuse(Refusal::Of(std::string(option.name) + " needs a value (" + std::string(option.accepts) + ")"));
    }
  }
  // Operands were let through above if some option in the table could take them; now such an
  // option must actually have been given. With `--merge` as that option, `FILE --merge` passes,
  // while `FILE` alone is refused by its name.
  if (!operands && !args.operands_.empty()) {
    bool taken = false;
    for (std::size_t index = 0; index < options.size(); ++index)
      taken |= args.given_[index] && options[index].takes_operands;
    if (!taken) return refuse(ArgumentRefusal(program_name, "unknown argument", args.operands_.front()));
  }
  parsed.request = request;
  return parsed;
}

Arguments Parse(int argc, const char* const* argv, const Program& program, std::span<const Option> options,
                bool operands) {
  Parsed parsed = TryParse(argc, argv, program.name, options, operands);
  if (parsed.refusal) Refuse(program, *parsed.refusal);
  if (parsed.request == Request::kHelp) {
    if (program.make_help != nullptr) {
      // Answer takes views, so the made text needs a local that lives until it is written.
      const std::string help = program.make_help();
      Answer(program, {help});
    }
    Answer(program, {program.help});
  }
  if (parsed.request == Request::kVersion) {
    const std::string notes = program.make_version_notes != nullptr ? program.make_version_notes() : std::string();
    Answer(program, {program.name, " " SUITE_VERSION "\n", notes, kCopyright});
  }
  return std::move(parsed.args);
}

}  // namespace cmdline
