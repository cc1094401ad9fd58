// lamspec where its surroundings make trouble: a limit on the size of files,
// a standard input or output in non-blocking mode, input that goes on after
// the final line, graphics settings that name the result files, a copy
// with more privileges than its caller. The run goes on wherever it can;
// where it cannot, it stops with the run-time error report, and every byte
// it had written stays.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lamspec/tests/e2e.h"
#include "testsupport/process.h"

namespace {

using namespace lamspec::e2e;
using testsupport::ReadFile;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::TempDir;

// A file that reaches the limit fails the write like a full disk. The limit
// falls inside a buffer of lamspec.dat: that buffer is written up to it.
TEST(LamspecSurroundings, AFileSizeLimitIsAFailedWrite) {
  constexpr rlim_t kLimit = 10000;
  const TempDir dir;
  RunOptions options;
  options.file_size_limit = kLimit;
  const RunResult r = RunLamspec(dir, {}, options);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_EQ(r.out, kStartMessage + "Runtime error 101 at write to lamspec.dat.\r\n");
  EXPECT_EQ(ReadFile(dir / "lamspec.dat"), Golden("lamspec.dat").substr(0, kLimit));
  for (const char* name : {"lamspec.prt", "model2.dat", "model3.dat"}) EXPECT_EQ(ReadFile(dir / name), "") << name;
}

// The limit applies to files, not to the memory the screenshot's encoder
// shares with the program: a screenshot that itself fits is written.
TEST(LamspecSurroundings, AFileSizeLimitLeavesTheScreenshot) {
  const TempDir dir;
  RunOptions options;
  options.file_size_limit = 80 * 1024;  // ulimit -f 80: more than any file of the run
  const RunResult r = RunLamspec(dir, {"GRAPH_SCREENSHOT=screenshot.png"}, options);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  ExpectGoldenResultFiles(dir);
  EXPECT_TRUE(ReadFile(dir / "screenshot.png") == Golden("screenshot.png"));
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
    const RunResult r = RunLamspec(dir, {}, options);
    EXPECT_TRUE(r.running_after_delay);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kStartMessage);
    EXPECT_EQ(r.err, "");
    for (const char* name : kResultFiles) EXPECT_EQ(ReadFile(dir / name), Golden(name)) << name;
  }
}

// The final wait takes its line and nothing after it: the next reader of
// standard input gets the rest, from a pipe as from a file.
TEST(LamspecSurroundings, TheFinalWaitLeavesWhatFollowsItsLine) {
  struct Case {
    const char* what;
    const char* script;  // $0 is lamspec
    bool from_file;
  };
  const Case kCases[] = {
      {"a pipe", "printf '\\nsecond\\n' | { \"$0\"; cat; }", false},
      {"a file", "\"$0\"; cat", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const TempDir dir;
    RunOptions options;
    options.cwd = dir.Path();
    options.env = {"GRAPH_DRIVER=memory"};
    options.args = {"-c", c.script, LAMSPEC_BINARY};
    if (c.from_file) {
      options.stdin_kind = testsupport::Stdin::kText;
      options.stdin_text = "\nsecond\nthird";
    }
    const RunResult r = testsupport::Run("/bin/sh", options);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kStartMessage + (c.from_file ? "second\nthird" : "second\n"));
    ExpectGoldenResultFiles(dir);
  }
}

// A trace or screenshot that would land on a result file, by its name or by
// another, or both on one file, is not written: one note names it, the run
// writes its files as always, exit code 0.
TEST(LamspecSurroundings, GraphicsOutputNeverOverwritesAResultFile) {
  struct Case {
    const char* what;
    std::vector<std::string> env;
    std::string note;               // the one line on standard error
    const char* written = nullptr;  // the setting's file that is written after all
  };
  const std::string kNoTrace = " names a result file of the program; no trace is written\n";
  const std::string kNoScreenshot = " names a result file of the program; no screenshot is written\n";
  const Case kCases[] = {
      {"the trace on lamspec.dat", {"GRAPH_TRACE=lamspec.dat"}, "graph: GRAPH_TRACE=lamspec.dat" + kNoTrace},
      {"the screenshot on model3.dat",
       {"GRAPH_SCREENSHOT=model3.dat"},
       "graph: GRAPH_SCREENSHOT=model3.dat" + kNoScreenshot},
      {"the trace on model2.dat by another path",
       {"GRAPH_TRACE=sub/../model2.dat", "GRAPH_SCREENSHOT=shot.png"},
       "graph: GRAPH_TRACE=sub/../model2.dat" + kNoTrace,
       "shot.png"},
      {"the screenshot on lamspec.prt through a link",
       {"GRAPH_SCREENSHOT=link.png", "GRAPH_TRACE=trace.txt"},
       "graph: GRAPH_SCREENSHOT=link.png" + kNoScreenshot,
       "trace.txt"},
      {"the screenshot on lamspec.dat of an earlier run, by a hard link",
       {"GRAPH_SCREENSHOT=hard.png"},
       "graph: GRAPH_SCREENSHOT=hard.png" + kNoScreenshot},
      {"both on one file",
       {"GRAPH_TRACE=same.out", "GRAPH_SCREENSHOT=./same.out"},
       "graph: GRAPH_TRACE and GRAPH_SCREENSHOT name the same file, same.out; neither is written\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const TempDir dir;
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("lamspec.prt", (dir / "link.png").c_str()), 0);  // leads to a result file yet to be made
    std::ofstream(dir / "lamspec.dat") << "an earlier run";
    ASSERT_EQ(::link((dir / "lamspec.dat").c_str(), (dir / "hard.png").c_str()), 0);
    const RunResult r = RunLamspec(dir, c.env);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kStartMessage);
    EXPECT_EQ(r.err, c.note);
    ExpectGoldenResultFiles(dir);
    EXPECT_FALSE(testsupport::FileExists(dir / "same.out"));
    if (c.written != nullptr) {
      EXPECT_NE(ReadFile(dir / c.written), "") << c.written;
    }
  }
}

// A set-user-ID copy run by another user does not start a viewer its
// caller names: it starts the one installed beside it.
TEST(LamspecSurroundings, APrivilegedCopyStartsNoViewerItsCallerNames) {
  if (::geteuid() != 0 || !testsupport::FileExists("/usr/bin/setpriv"))
    GTEST_SKIP() << "running a set-user-ID copy as another user needs root and setpriv";
  const TempDir dir;
  namespace fs = std::filesystem;
  fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "libexec/lamspec");
  fs::create_directories(dir / "work");
  fs::copy_file(LAMSPEC_BINARY, dir / "bin/lamspec");
  // The viewer where the program looks for it, from the folder it is in.
  fs::copy_file(fs::path(LAMSPEC_BINARY).parent_path() / "../libexec/lamspec/graph-viewer",
                dir / "libexec/lamspec/graph-viewer");
  ASSERT_EQ(::chmod((dir / "bin/lamspec").c_str(), 04755), 0);
  std::ofstream(dir / "named-viewer") << "#!/bin/sh\ntouch '" << dir.Path() << "/it-ran'\n";
  ASSERT_EQ(::chmod((dir / "named-viewer").c_str(), 0755), 0);
  RunOptions options;
  options.cwd = dir / "work";
  options.env = {"GRAPH_DRIVER=memory", "GRAPH_SCREENSHOT=screenshot.png", "GRAPH_VIEWER=" + dir / "named-viewer"};
  options.args = {"--reuid=65534", "--regid=65534", "--clear-groups", dir / "bin/lamspec"};
  const RunResult r = testsupport::Run("/usr/bin/setpriv", options);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(testsupport::FileExists(dir / "it-ran"));
  EXPECT_TRUE(ReadFile(dir / "work/screenshot.png") == Golden("screenshot.png"));
}

}  // namespace
