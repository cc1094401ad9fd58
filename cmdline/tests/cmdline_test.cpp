#include "cmdline/cmdline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cmdline {
namespace {

constexpr Program kProgram{.name = "prog", .help = "Usage: prog [OPTION]...\n"};
constexpr Option kOptions[] = {{"--count", "a number"}, {"--flag", ""}, {"--name", "a name"}};

Arguments ParseArgs(std::vector<const char*> args, bool operands = false) {
  args.insert(args.begin(), "prog");
  return Parse(static_cast<int>(args.size()), args.data(), kProgram, kOptions, operands);
}

// The forms a value may take, and what ends the options.
TEST(CommandLine, ValuesAndOperands) {
  const Arguments a = ParseArgs({"--count=3", "--name", "-x", "--flag"});
  EXPECT_TRUE(a.Has(0) && a.Has(1) && a.Has(2));
  EXPECT_EQ(a.Value(0), "3");
  EXPECT_EQ(a.Value(2), "-x") << "a value may begin with a dash";
  const Arguments b = ParseArgs({"--name=", "in", "--", "--flag", "-"}, true);
  EXPECT_TRUE(b.Has(2));
  EXPECT_EQ(b.Value(2), "") << "an empty value is a value";
  EXPECT_FALSE(b.Has(1)) << "after -- nothing is an option";
  EXPECT_EQ(b.Operands(), (std::vector<std::string_view>{"in", "--flag", "-"}));
  const Arguments none = ParseArgs({});
  EXPECT_FALSE(none.Has(0) || none.Has(1) || none.Has(2));
}

// Every malformed command line ends the program with one line and 64.
TEST(CommandLine, MalformedArgumentsAreRefused) {
  struct Case {
    std::vector<const char*> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--bogus"}, "prog: unknown argument '--bogus' (see prog --help)\n"},
      {{"--coun=1"}, "prog: unknown argument '--coun=1' (see prog --help)\n"},
      {{"-c"}, "prog: unknown argument '-c' (see prog --help)\n"},
      {{"file"}, "prog: unknown argument 'file' (see prog --help)\n"},
      {{"--count"}, "prog: --count needs a value (a number)\n"},
      {{"--flag", "--flag"}, "prog: --flag is given twice (each option at most once)\n"},
      {{"--flag=1"}, "prog: this option takes no value: '--flag=1' (see prog --help)\n"},
      {{"--name", "a\tb\x1b[0m\\"}, ""},  // well formed: the value is the program's to judge
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    if (c.message.empty()) {
      EXPECT_EQ(ParseArgs(c.args).Value(2), "a\tb\x1b[0m\\");
      continue;
    }
    EXPECT_EXIT(ParseArgs(c.args), testing::ExitedWithCode(kExitUsage), testing::Eq(c.message));
  }
}

TEST(CommandLine, ControlsAreShownAsEscapes) {
  char buffer[1024];
  EXPECT_EQ(ShowControls("a\tb\nc\rd\x1b[2J\x7f\x01\\é", buffer), "a\\tb\\nc\\rd\\e[2J\\x7f\\x01\\\\é");
  const std::string long_text(5000, 'x');
  const std::string_view shown = ShowControls(long_text, buffer);
  EXPECT_LT(shown.size(), sizeof buffer);
  EXPECT_TRUE(shown.ends_with("...")) << "a text too long for one line is cut, and says so";
}

}  // namespace
}  // namespace cmdline
