// lamspec where its surroundings make trouble: a limit on the size of files.
// The run goes on wherever it can; where it cannot, it stops with the
// run-time error report, and every byte it had written stays.
#include <gtest/gtest.h>

#include <string>

#include "testsupport/process.h"

namespace {

using testsupport::ReadFile;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::TempDir;

const std::string kStartMessage = "Инициализация программы\r\n";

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

}  // namespace
