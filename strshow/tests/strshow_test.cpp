// Runs the built strshow as a user would and looks at the bytes it writes and
// the code it ends with. Every run gets an environment made here, standard
// input from an empty file and an empty working directory of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/cmdline.h"
#include "testsupport/process.h"

namespace {

using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::Stdout;
using testsupport::TempDir;

const char* const kReportLines[] = {
    "Test unit   <<< TEK_STR >>> ver.1.3",
    "s =aaBBccDDEEFF",
    "s1=aa**ccDDFF",
    "s2=AA**CCDDFF",
    "s3=",
    "",
    "empty(s1)=FALSE",
    "empty(s2)=FALSE",
    "empty(s3)=TRUE",
    "",
    "valw('-2')=65534",
    "vali('-2')=-2",
    "valr('-2')=-2.00000000000000E+0000",
    "valw('2')=2",
    "vali('2')=2",
    "valr('2')= 2.00000000000000E+0000",
    "",
    "s3=padl('123',10,' ')",
    "s3=       123",
    "s3=alltrim(s3)",
    "s3=123",
    "Split string : 'qwert: asdf'='qwert' + 'asdf'",
};

// The golden report: what every run must print, byte for byte.
std::string ExpectedReport() { return testsupport::ReadFile(STRSHOW_TESTDATA "/report.txt"); }

TEST(StrshowReport, GoldenFileIsTheKnownReport) {
  std::string report;
  for (const char* line : kReportLines) report += std::string(line) + "\r\n";
  EXPECT_EQ(ExpectedReport(), report);
}

struct Outcome {
  RunResult run;
  std::vector<std::string> files_left;  // in the working directory
};

Outcome RunStrshow(const std::vector<std::string>& env, Stdout output, const std::vector<std::string>& args = {}) {
  const TempDir work;
  RunOptions options;
  options.args = args;
  options.cwd = work.Path();
  options.env = env;
  options.stdout_kind = output;
  options.stdout_path = "/dev/full";
  Outcome outcome{testsupport::Run(STRSHOW_PROGRAM, options), {}};
  outcome.files_left = work.Entries();
  return outcome;
}

TEST(StrshowReport, IsTheTwentyTwoLinesWithCrLf) {
  struct Case {
    std::vector<std::string> env;
    Stdout output;
  };
  const Case cases[] = {
      {{}, Stdout::kPipe},
      {{}, Stdout::kFile},
      {{"87=Y"}, Stdout::kPipe},
      {{"87=Y", "LANG=C.UTF-8"}, Stdout::kFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << (&c - cases));
    const Outcome o = RunStrshow(c.env, c.output);
    EXPECT_EQ(o.run.signal, 0);
    EXPECT_EQ(o.run.exit_code, 0);
    EXPECT_EQ(o.run.out, ExpectedReport());
    EXPECT_EQ(o.run.err, "");
    EXPECT_TRUE(o.files_left.empty()) << "the program writes no files";
  }
}

TEST(StrshowWithoutCoprocessor, SaysSoAndEndsWith255) {
  // Any value of the entry named 87 other than Y means no coprocessor.
  for (const char* entry : {"87=N", "87=", "87=y", "87=YES"}) {
    SCOPED_TRACE(entry);
    const Outcome o = RunStrshow({entry}, Stdout::kPipe);
    EXPECT_EQ(o.run.signal, 0);
    EXPECT_EQ(o.run.exit_code, 255);
    EXPECT_EQ(o.run.out, "Numeric co-processor required\r\n");
    EXPECT_EQ(o.run.err, "");
    EXPECT_TRUE(o.files_left.empty());
  }
}

TEST(StrshowOnFailedWrite, NamesTheCauseAndEndsWith101) {
  struct Case {
    Stdout output;
    const char* cause;
  };
  const Case cases[] = {
      {Stdout::kPath, "no space left on device"},  // /dev/full
      {Stdout::kBrokenPipe, "broken pipe"},
      {Stdout::kClosed, "bad file descriptor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    const Outcome o = RunStrshow({}, c.output);
    EXPECT_EQ(o.run.signal, 0);
    EXPECT_EQ(o.run.exit_code, 101);
    EXPECT_EQ(o.run.err, std::string("strshow: cannot write the report to standard output: ") + c.cause + "\n");
  }
}

// A file-size limit (ulimit -f) on the file the report goes to is a failed
// write like a full disk: the report up to the limit, then the cause.
TEST(StrshowOnFailedWrite, AFileSizeLimitStopsTheReportAtTheLimit) {
  const TempDir work;
  RunOptions options;
  options.cwd = work.Path();
  options.file_size_limit = 100;
  const RunResult r = testsupport::Run(STRSHOW_PROGRAM, options);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_EQ(r.out, ExpectedReport().substr(0, 100));
  EXPECT_EQ(r.err, "strshow: cannot write the report to standard output: file too large\n");
}

using testsupport::Answer;
using testsupport::IsAnswer;
constexpr Answer kNothing = Answer::kNothing;
constexpr Answer kHelp = Answer::kHelp;
constexpr Answer kVersion = Answer::kVersion;

// The command line is answered or refused before the runtime starts: without
// a coprocessor (87=N) the runtime would stop the program with 255. The
// forms of a command line are cmdline's (cmdline/tests/cmdline_test.cpp);
// here are strshow's own answers.
TEST(StrshowArguments, AreAnsweredOrRefusedBeforeTheRuntimeStarts) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    Answer out;
    std::string err;
  };
  const Case cases[] = {
      {{"--help"}, 0, kHelp, ""},
      {{"--version"}, 0, kVersion, ""},
      {{"-v"}, 64, kNothing, "strshow: unknown argument '-v' (see strshow --help)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << (&c - cases));
    const Outcome o = RunStrshow({"87=N"}, Stdout::kPipe, c.args);
    EXPECT_EQ(o.run.signal, 0);
    EXPECT_EQ(o.run.exit_code, c.exit_code);
    EXPECT_TRUE(IsAnswer(o.run.out, c.out, "strshow")) << o.run.out;
    EXPECT_EQ(o.run.err, c.err);
    EXPECT_TRUE(o.files_left.empty());
  }
}

}  // namespace
