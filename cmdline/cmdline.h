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
#include <span>
#include <string_view>
#include <vector>

namespace cmdline {

// A command line the program does not accept (EX_USAGE of sysexits.h).
inline constexpr int kExitUsage = 64;

struct Program {
  std::string_view name;  // in messages and in the --version text
  std::string_view help;  // the --help text: UTF-8, LF line ends
};

struct Option {
  std::string_view name;     // with its dashes: "--seed"
  std::string_view accepts;  // what its value may be, for messages; empty for an option without a value
  // Given, the command line may hold operands (`--merge FILE...`); without
  // such an option an operand is refused like an unknown argument.
  bool takes_operands = false;
  bool TakesValue() const { return !accepts.empty(); }
};

// What the command line said, option by option in the table's order.
class Arguments {
 public:
  static constexpr std::size_t kMaxOptions = 32;

  bool Has(std::size_t option) const { return given_[option]; }
  std::string_view Value(std::size_t option) const { return values_[option]; }
  // The arguments that are not options, in their order.
  const std::vector<std::string_view>& Operands() const { return operands_; }

 private:
  friend Arguments Parse(int, const char* const*, const Program&, std::span<const Option>, bool);
  bool given_[kMaxOptions] = {};
  std::string_view values_[kMaxOptions];
  std::vector<std::string_view> operands_;
};

// Parses the arguments against the table. `--help` or `-h` writes the help
// text, `--version` the name and version with its copyright line, to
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

// The text with control characters written as \t, \n, \r, \e or \xNN, and
// a backslash as \\ (what a message may show of outside text).
std::string_view ShowControls(std::string_view text, char (&buffer)[1024]);

}  // namespace cmdline
