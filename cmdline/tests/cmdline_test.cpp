#include "cmdline/cmdline.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace cmdline {
namespace {

constexpr Program kProgram{.name = "prog", .help = "Usage: prog [OPTION]...\n"};
// A program that tells what it was built with in its --version text.
constexpr Program kProgramWithNotes{.name = "prog", .help = "Usage: prog [OPTION]...\n", .make_version_notes = [] {
                                      return std::string("Data: a library 1.2.3\n");
                                    }};
constexpr Option kOptions[] = {{"--count", "a number"}, {"--flag", ""}, {"--name", "a name"}};

Arguments ParseArgs(std::vector<const char*> args, bool operands = false, const Program& program = kProgram) {
  args.insert(args.begin(), "prog");
  return Parse(static_cast<int>(args.size()), args.data(), program, kOptions, operands);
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
      {{""}, "prog: unknown argument '' (see prog --help)\n"},
      {{"--help=all"}, "prog: unknown argument '--help=all' (see prog --help)\n"},
      {{"--help", "extra"}, "prog: unknown argument 'extra' (see prog --help)\n"},  // not answered
      {{"two\nlines\t\x1b[2J"}, "prog: unknown argument 'two\\nlines\\t\\e[2J' (see prog --help)\n"},
      {{"--count"}, "prog: --count needs a value (a number)\n"},
      {{"--help", "--count"}, "prog: --count needs a value (a number)\n"},  // --help waits for the whole line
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

// Where the answers to --help and --version go: standard output as a file,
// a full device, or a pipe whose reader has gone.
enum class Out { kFile, kFull, kNoReader };

// Parses `args` in a child process with standard output as `out`, which
// must end it with `exit_code` and `err` on standard error; returns what
// reached the file.
std::string Answer(std::vector<const char*> args, Out out, int exit_code, const std::string& err,
                   const Program& program = kProgram) {
  // A file of each test's own: ctest runs the tests side by side.
  const std::string path =
      testing::TempDir() + "/cmdline_answer_" + testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
  std::remove(path.c_str());
  const auto redirect = [&] {
    int fd = -1;
    if (out == Out::kNoReader) {
      int ends[2];
      if (::pipe(ends) != 0) std::abort();
      ::close(ends[0]);
      fd = ends[1];
    } else {
      fd = ::open(out == Out::kFull ? "/dev/full" : path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    ::dup2(fd, STDOUT_FILENO);
  };
  EXPECT_EXIT((redirect(), ParseArgs(args, false, program)), testing::ExitedWithCode(exit_code), testing::Eq(err));
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// --help and -h write the program's help, --version its name, version and
// copyright lines; the first of them decides. A failed write is told with
// its cause and the code of a failed write; a reader that went away ends
// the program quietly (prog --help | true).
TEST(CommandLine, AnswersHelpAndVersion) {
  const std::string version = "prog " SUITE_VERSION "\nCopyright (c) the lamspec authors.\n";
  EXPECT_EQ(Answer({"--help"}, Out::kFile, 0, ""), kProgram.help);
  EXPECT_EQ(Answer({"--flag", "-h"}, Out::kFile, 0, ""), kProgram.help);
  EXPECT_EQ(Answer({"--version"}, Out::kFile, 0, "").substr(0, version.size()), version);
  EXPECT_EQ(Answer({"--version", "--help"}, Out::kFile, 0, "").substr(0, version.size()), version);
  EXPECT_EQ(Answer({"--help", "--version"}, Out::kFile, 0, ""), kProgram.help);
  Answer({"--help"}, Out::kFull, 101, "prog: cannot write to standard output: no space left on device\n");
  Answer({"--version"}, Out::kNoReader, 0, "");
}

// A program's notes stand between the version line and the copyright, the
// version line staying the first.
TEST(CommandLine, VersionWithNotes) {
  const std::string version = "prog " SUITE_VERSION "\nData: a library 1.2.3\nCopyright (c) the lamspec authors.\n";
  EXPECT_EQ(Answer({"--version"}, Out::kFile, 0, "", kProgramWithNotes).substr(0, version.size()), version);
  EXPECT_EQ(Answer({"--help"}, Out::kFile, 0, "", kProgramWithNotes), kProgramWithNotes.help);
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
