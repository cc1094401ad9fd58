// strshow.exe run as a user runs it on Windows: the golden report, byte for
// byte, and the ways it stops.
#include <gtest/gtest.h>

#include <string>

#include "testsupport/cmdline.h"
#include "testsupport/process.h"
#include "testsupport/windows_paths.h"

namespace {

using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::Stdout;
using testsupport::TempDir;

std::string Program() { return testsupport::WindowsPath(STRSHOW_PROGRAM); }
std::string ExpectedReport() {
  return testsupport::ReadFile(testsupport::WindowsPath(STRSHOW_TESTDATA) + "\\report.txt");
}

// The caller owns the folder, since it has to outlive the run for a test to look afterwards at
// what the program left in it.
RunResult RunStrshow(const TempDir& dir, Stdout output, std::vector<std::string> args = {}) {
  RunOptions options;
  options.args = std::move(args);
  options.cwd = dir.Path();
  options.stdout_kind = output;
  return testsupport::Run(Program(), options);
}

TEST(StrshowOnWindows, IsTheTwentyTwoLinesWithCrLf) {
  for (const Stdout output : {Stdout::kFile, Stdout::kPipe}) {
    // A new folder for each kind of output, so a file left by the first run cannot be taken for
    // one of the second.
    const TempDir dir;
    const RunResult r = RunStrshow(dir, output);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, ExpectedReport());
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(dir.Entries().empty());
  }
}

TEST(StrshowOnWindows, WithoutCoprocessorSaysSoAndEndsWith255) {
  const TempDir dir;
  RunOptions options;
  // cmd.exe sets the variable for itself and the program it starts, so the test's own environment
  // stays as it was. The && follows N directly because cmd.exe would take a space before it into
  // the value.
  options.args = {"/c", "set 87=N&& " + Program()};
  options.cwd = dir.Path();
  const RunResult r = testsupport::Run("cmd.exe", options);
  // With /c, cmd.exe ends with the code of the last command it ran, so this is strshow's own code.
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.out, "Numeric co-processor required\r\n");
}

TEST(StrshowOnWindows, AClosedStandardOutputIsAFailedWrite) {
  const TempDir dir;
  const RunResult r = RunStrshow(dir, Stdout::kClosed);
  EXPECT_EQ(r.exit_code, 101);
  // The message is expected with a bare LF, where the report's lines end in CR LF.
  EXPECT_EQ(r.err, "strshow: cannot write the report to standard output: bad file descriptor\n");
}

TEST(StrshowOnWindows, AnswersVersion) {
  const TempDir dir;
  const RunResult r = RunStrshow(dir, Stdout::kPipe, {"--version"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(testsupport::IsAnswer(r.out, testsupport::Answer::kVersion, "strshow")) << r.out;
}

}  // namespace
