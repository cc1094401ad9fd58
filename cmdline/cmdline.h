// The command line of both programs, in GNU style: long options written
// `--name=value` or `--name value`, `--` ends the options, and `--help`
// (`-h`) and `--version` answer about the program itself. Each program
// describes its options in one table; the parser checks their form (known,
// at most once, a value where one is taken and none where not) and leaves
// the meaning of the values to the program. Everything here happens before
// the program starts anything: no runtime, no coprocessor check, no file,
// no graphics.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cmdline {

// A command line the program does not accept (EX_USAGE of sysexits.h).
inline constexpr int kExitUsage = 64;

struct Program {
  std::string_view name;  // in messages and in the --version text
  std::string_view help;  // the --help text: UTF-8, LF line ends
  // Where the help is made from tables, it is made only when asked for:
  // this, when set, instead of `help`.
  std::string (*make_help)() = nullptr;
  // Lines of the --version text between the version line and the
  // copyright, each ending in LF: what the program was built with ("Line
  // data: xraylib 4.0.0\n"). Made only when asked for; none when not set.
  std::string (*make_version_notes)() = nullptr;
};

// Why a command line, or one of its values, is not accepted: with an
// option, "OPTION 'VALUE': PROBLEM" (the value's control characters made
// visible) or "OPTION PROBLEM" without a value; without one, the problem
// alone.
struct Refusal {
  std::string option;
  std::string value;
  std::string problem;
  bool with_value = false;

  static Refusal OfValue(std::string_view option, std::string_view value, std::string_view problem) {
    return {std::string(option), std::string(value), std::string(problem), true};
  }
  static Refusal Of(std::string_view problem) { return {{}, {}, std::string(problem), false}; }
  // The message, without the program's name.
  std::string Text() const;
};

struct Option {
  std::string_view name;     // with its dashes: "--seed"
  std::string_view accepts;  // what its value may be, for messages; empty for an option without a value
  // Given, the command line may hold operands (`--merge FILE...`); without
  // such an option an operand is refused like an unknown argument.
  bool takes_operands = false;
  bool TakesValue() const { return !accepts.empty(); }
};

struct Parsed;

// What the command line said, option by option in the table's order.
class Arguments {
 public:
  static constexpr std::size_t kMaxOptions = 32;

  bool Has(std::size_t option) const { return given_[option]; }
  std::string_view Value(std::size_t option) const { return values_[option]; }
  // The arguments that are not options, in their order.
  const std::vector<std::string_view>& Operands() const { return operands_; }

 private:
  friend Parsed TryParse(int, const char* const*, std::string_view, std::span<const Option>, bool);
  bool given_[kMaxOptions] = {};
  std::string_view values_[kMaxOptions];
  std::vector<std::string_view> operands_;
};

// What a command line asks for beyond its options.
enum class Request { kRun, kHelp, kVersion };

// The arguments against the table, the program's name and help left out:
// the arguments, or why they are refused, and whether --help or --version
// was asked for (the first of them, once the whole command line is known
// to be well formed).
struct Parsed {
  Arguments args;
  std::optional<Refusal> refusal;
  Request request = Request::kRun;
};
Parsed TryParse(int argc, const char* const* argv, std::string_view program_name, std::span<const Option> options,
                bool operands = false);

// Parses the arguments against the table. `--help` or `-h` writes the help
// text, `--version` the name and version, the program's notes and the
// copyright lines, to
// standard output, and the program ends with exit code 0 (the first of them
// decides, once the whole command line is known to be well formed). An
// unknown option, an option given twice, a missing value, a value given to
// an option that takes none, and an operand where `operands` is false and
// no option given takes operands end the program with one line on standard
// error and exit code 64. A text that
// cannot be written to standard output ends the program with one line on
// standard error naming the cause and the exit code of a failed write,
// 101; a reader that went away (a closed pipe) ends it quietly.
Arguments Parse(int argc, const char* const* argv, const Program& program, std::span<const Option> options,
                bool operands = false);

// Ends the program with one line on standard error, "NAME: OPTION 'VALUE':
// PROBLEM", the value's control characters made visible, and exit code 64.
[[noreturn]] void RefuseValue(const Program& program, std::string_view option, std::string_view value,
                              std::string_view problem);
// The same without a value: "NAME: PROBLEM".
[[noreturn]] void Refuse(const Program& program, std::string_view problem);
// "NAME: " and the refusal's text on standard error, exit code 64.
[[noreturn]] void Refuse(const Program& program, const Refusal& refusal);

// The text with control characters written as \t, \n, \r, \e or \xNN, and
// a backslash as \\ (what a message may show of outside text).
std::string_view ShowControls(std::string_view text, char (&buffer)[1024]);

}  // namespace cmdline
