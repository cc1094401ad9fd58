// lamspec where its surroundings make trouble: a limit on the size of files,
// a standard input or output in non-blocking mode, input that goes on after
// the final line, graphics settings that name the result files, a copy
// with more privileges than its caller. The run goes on wherever it can;
// where it cannot, it stops with the run-time error report, and every byte
// it had written stays.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
  const std::string kNoTrace = " names a file the program reads or writes; no trace is written\n";
  const std::string kNoScreenshot = " names a file the program reads or writes; no screenshot is written\n";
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

namespace {

RunResult Lamspec(const TempDir& dir, std::vector<std::string> args, std::vector<std::string> env = {},
                  testsupport::Stdin in = testsupport::Stdin::kEmpty) {
  RunOptions options;
  options.args = std::move(args);
  options.stdin_kind = in;
  return RunLamspec(dir, std::move(env), options);
}

// Points for a fit of Cu: around its two lines.
const char kPoints[] = "1.54 100\n1.38 20\n1.6 30\n1.45 40\n1.5 50\n1.56 60\n";

// The files the run reads and writes are told apart by what they are,
// through links and in folders yet to be made: an output that would take
// the place of the measured points or of a result file is refused with
// exit status 64 before anything is made (the graphics' own files keep
// their rule: a note, the file not written, the run goes on).
TEST(LamspecReservations, NoOutputTakesThePlaceOfAFileOfTheRun) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int exit_code;
    std::string err;
  };
  const std::vector<std::string> fit = {"--data", "pts.dat", "--elements", "Cu", "--no-wait"};
  const auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), fit.begin(), fit.end());
    return more;
  };
  const Case kCases[] = {
      {"the figure a link to the points",
       with({"--figure", "link.svg"}),
       {},
       64,
       "lamspec: --figure 'link.svg': it names the file of measured points pts.dat (accepted: a file of its own)\n"},
      {"the figure a hard link to the points",
       with({"--figure", "hard.svg"}),
       {},
       64,
       "lamspec: --figure 'hard.svg': it names the file of measured points pts.dat (accepted: a file of its own)\n"},
      {"the figure the points by their own name",
       {"--data", "pts.svg", "--elements", "Cu", "--figure", "./pts.svg"},
       {},
       64,
       "lamspec: --figure './pts.svg': it names the file of measured points pts.svg (accepted: a file of its own)\n"},
      {"the figure a link to a result file in a folder yet to be made",
       {"--outdir", "out/new", "--figure", "ahead.svg", "--no-wait"},
       {},
       64,
       "lamspec: --figure 'ahead.svg': it names the result file out/new/lamspec.dat (accepted: a file of its own)\n"},
      {"the results on a line table of one's own",
       {"--lines", "lamspec.dat", "--elements", "Cu=1000", "--no-wait"},
       {},
       64,
       "lamspec: --lines 'lamspec.dat': the run writes its results to lamspec.dat: give the results another "
       "--outdir\n"},
      {"the figure on a line table of one's own",
       with({"--lines", "cu.svg", "--figure", "cu.svg"}),
       {},
       64,
       "lamspec: --figure 'cu.svg': it names the line table cu.svg (accepted: a file of its own)\n"},
      {"the screenshot on the points",
       fit,
       {"GRAPH_SCREENSHOT=pts.dat"},
       0,
       "graph: GRAPH_SCREENSHOT=pts.dat names a file the program reads or writes; no screenshot is written\n"},
      {"the trace on the points by a link",
       fit,
       {"GRAPH_TRACE=link.svg"},
       0,
       "graph: GRAPH_TRACE=link.svg names a file the program reads or writes; no trace is written\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const TempDir dir;
    std::ofstream(dir / "pts.dat") << kPoints;
    std::ofstream(dir / "pts.svg") << kPoints;
    for (const char* table : {"lamspec.dat", "cu.svg"})
      std::ofstream(dir / table) << "unit A\nelement Cu\nalpha 1.54 1\nbeta 1.3806 1\nbeta_ratio 0.2\n";
    ASSERT_EQ(::symlink("pts.dat", (dir / "link.svg").c_str()), 0);
    ASSERT_EQ(::link((dir / "pts.dat").c_str(), (dir / "hard.svg").c_str()), 0);
    ASSERT_EQ(::symlink("out/new/lamspec.dat", (dir / "ahead.svg").c_str()), 0);
    const std::vector<std::string> before = dir.Entries();
    const RunResult r = Lamspec(dir, c.args, c.env);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(ReadFile(dir / "pts.dat"), kPoints);
    EXPECT_EQ(ReadFile(dir / "pts.svg"), kPoints);
    if (c.exit_code != 0) {
      EXPECT_EQ(dir.Entries(), before) << "nothing is made";
    }
  }
}

// Every setting and input that can be checked is checked before anything
// is made: a bad SLURM_CPUS_PER_TASK, a points file that cannot be read or
// holds bad data, and, for a run that draws, a GRAPH_DRIVER the graphics do
// not know, which would otherwise leave the result files empty. The
// results of an earlier run stay as they were.
TEST(LamspecSettings, AreCheckedBeforeAnythingIsMade) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int exit_code;
    std::string err;
    testsupport::Stdin in = testsupport::Stdin::kEmpty;
  };
  const Case kCases[] = {
      {"a bad SLURM_CPUS_PER_TASK",
       {"--replicas", "10", "--outdir", "a/b/c"},
       {"SLURM_CPUS_PER_TASK=abc"},
       64,
       "lamspec: SLURM_CPUS_PER_TASK 'abc': not a whole number of CPUs from 1 up (or give --jobs)\n"},
      {"a points file that is not there",
       {"--data", "missing.txt", "--elements", "Cu", "--outdir", "a/b/c"},
       {},
       66,
       "lamspec: missing.txt: cannot open: no such file or directory\n"},
      {"a points file of bad data",
       {"--data", "bad.txt", "--elements", "Cu", "--outdir", "a/b/c"},
       {},
       65,
       "lamspec: bad.txt:1: expected a wavelength and an intensity (and its standard deviation), found \"x\"\n"},
      {"points from a standard input that is closed",
       {"--data", "-", "--elements", "Cu", "--outdir", "a/b/c"},
       {},
       66,
       "lamspec: standard input: cannot read: not open for reading\n",
       testsupport::Stdin::kClosed},
      {"an unknown GRAPH_DRIVER",
       {},
       {"GRAPH_DRIVER=none"},
       64,
       "lamspec: GRAPH_DRIVER 'none': not a way to show the picture (accepted: auto, window, terminal or memory)\n"},
      {"an unknown GRAPH_DRIVER with control characters",
       {"--outdir", "a/b/c"},
       {"GRAPH_DRIVER=vga\x1b[2J"},
       64,
       "lamspec: GRAPH_DRIVER 'vga\\e[2J': not a way to show the picture (accepted: auto, window, terminal or "
       "memory)\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const TempDir dir;
    for (const char* name : kResultFiles) std::ofstream(dir / name) << "an earlier run";
    std::ofstream(dir / "bad.txt") << "x\n";
    const std::vector<std::string> before = dir.Entries();
    const RunResult r = Lamspec(dir, c.args, c.env, c.in);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir.Entries(), before) << "nothing is made";
    for (const char* name : kResultFiles) EXPECT_EQ(ReadFile(dir / name), "an earlier run") << name;
  }
  // A study or a merge draws nothing: GRAPH_DRIVER is none of its business.
  const TempDir dir;
  const RunResult r = Lamspec(dir, {"--replicas", "3", "--outdir", "s"}, {"GRAPH_DRIVER=none"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

}  // namespace

namespace {

// Points of one's own far beyond the picture's fixed scale, in intensity or
// in wavelength: the picture clips what it cannot show and the fit's
// results are written, where the scale's integer conversion used to end
// the run with error 207 and leave model3.dat and lamspec.json empty.
TEST(LamspecData, PointsBeyondThePictureAreClippedAndFitted) {
  struct Case {
    const char* what;
    const char* points;
    const char* first_row;  // of model3.dat
  };
  const Case kCases[] = {
      {"an intensity of 1e10", "1.54 1e10\n1.38 100\n1.6 200\n1.45 300\n", " 1.54000 10000000002.000\r\n"},
      {"a wavelength of 1e8", "1.54 100\n1e8 100\n1.6 200\n1.45 300\n", " 1.54000     57.776\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const TempDir dir;
    std::ofstream(dir / "b.txt") << c.points;
    std::ofstream(dir / "model3.dat") << "an earlier run";
    const RunResult r = Lamspec(dir, {"--data", "b.txt", "--elements", "Cu", "--json", "--no-wait"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out, kStartMessage);
    const std::string fitted = ReadFile(dir / "model3.dat");
    EXPECT_EQ(fitted.substr(0, std::string(c.first_row).size()), c.first_row);
    EXPECT_EQ(std::count(fitted.begin(), fitted.end(), '\n'), 2);
    EXPECT_NE(ReadFile(dir / "lamspec.json").find("\"fitted_amplitude\""), std::string::npos);
    EXPECT_NE(ReadFile(dir / "trace.txt").find("CloseGraph"), std::string::npos);
  }
}

}  // namespace

namespace {

// Element symbols are written as the table spells them, whatever the case
// they were typed in: in the summary, the figure's legend, a study's setup
// line and header.
TEST(LamspecElements, AreWrittenAsTheTableSpellsThem) {
  const TempDir dir;
  const RunResult run = Lamspec(dir, {"--elements", "zn=500,CO=700", "--json", "--figure", "f.svg", "--no-wait"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string json = ReadFile(dir / "lamspec.json");
  EXPECT_NE(json.find("\"symbol\": \"Zn\""), std::string::npos);
  EXPECT_NE(json.find("\"symbol\": \"Co\""), std::string::npos);
  EXPECT_EQ(json.find("\"zn\""), std::string::npos);
  EXPECT_EQ(json.find("\"CO\""), std::string::npos);
  const std::string svg = ReadFile(dir / "f.svg");
  EXPECT_NE(svg.find("Zn K"), std::string::npos);
  EXPECT_EQ(svg.find("zn K"), std::string::npos);
  const RunResult study = Lamspec(dir, {"--elements", "zn=500", "--replicas", "2", "--outdir", "s"});
  ASSERT_EQ(study.exit_code, 0) << study.err;
  const std::string csv = ReadFile(dir / "s/replicas.csv");
  EXPECT_TRUE(csv.starts_with("# lamspec replicas: --elements Zn=500 --seed 0")) << csv.substr(0, 80);
  EXPECT_NE(
      csv.find("\nreplica,first_state,evaluations,stop,objective,relative_error_percent,converged_to_optimum,Zn_"),
      std::string::npos);
}

}  // namespace
