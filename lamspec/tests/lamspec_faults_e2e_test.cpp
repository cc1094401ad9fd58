// lamspec where its surroundings make trouble: a limit on the size of files,
// a standard input or output in non-blocking mode. The run goes on wherever
// it can; where it cannot, it stops with the run-time error report, and
// every byte it had written stays.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "testsupport/process.h"

namespace {

using testsupport::ReadFile;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::TempDir;

const std::string kStartMessage = "Инициализация программы\r\n";
const char* const kFiles[] = {"lamspec.dat", "lamspec.prt", "model2.dat", "model3.dat"};

std::string Golden(const std::string& name) { return ReadFile(std::string(LAMSPEC_TESTDATA) + "/" + name); }

RunResult RunLamspec(const TempDir& dir, RunOptions options) {
  options.cwd = dir.Path();
  options.env = {"GRAPH_DRIVER=memory"};
  return testsupport::Run(LAMSPEC_BINARY, options);
}

// A file that reaches the limit fails the write like a full disk. The limit
// falls inside a buffer of lamspec.dat: that buffer is written up to it.
TEST(LamspecSurroundings, AFileSizeLimitIsAFailedWrite) {
  constexpr rlim_t kLimit = 10000;
  const TempDir dir;
  RunOptions options;
  options.file_size_limit = kLimit;
  const RunResult r = RunLamspec(dir, options);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_EQ(r.out, kStartMessage + "Runtime error 101 at write to lamspec.dat.\r\n");
  EXPECT_EQ(ReadFile(dir / "lamspec.dat"), Golden("lamspec.dat").substr(0, kLimit));
  for (const char* name : {"lamspec.prt", "model2.dat", "model3.dat"}) EXPECT_EQ(ReadFile(dir / name), "") << name;
}

// A standard input with nothing typed yet and a standard output that is
// full are waited on: the run is still going when the line comes or the
// reader drains the pipe, and then ends as always.
TEST(LamspecSurroundings, NonBlockingStandardInputAndOutputAreWaitedOn) {
  struct Case {
    const char* what;
    testsupport::Stdin in;
    testsupport::Stdout out;
  };
  const Case kCases[] = {
      {"standard input empty, Enter pressed later", testsupport::Stdin::kNonBlockingPipe, testsupport::Stdout::kFile},
      {"standard output full, drained later", testsupport::Stdin::kEmpty, testsupport::Stdout::kFullNonBlockingPipe},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const TempDir dir;
    RunOptions options;
    options.stdin_kind = c.in;
    options.stdin_text = "\n";
    options.stdout_kind = c.out;
    options.delay = std::chrono::milliseconds(300);
    const RunResult r = RunLamspec(dir, options);
    EXPECT_TRUE(r.running_after_delay);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kStartMessage);
    EXPECT_EQ(r.err, "");
    for (const char* name : kFiles) EXPECT_EQ(ReadFile(dir / name), Golden(name)) << name;
  }
}

}  // namespace
