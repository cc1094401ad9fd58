// lamspec.exe run as a user runs it on Windows: in a folder of its own, on
// the memory screen with a drawing trace, every output compared byte for
// byte with the same golden files as on Linux, the screenshot pixel for
// pixel; and the failures that can happen there.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "lamspec/tests/e2e.h"
#include "testsupport/cmdline.h"
#include "testsupport/process.h"

namespace {

using namespace lamspec::e2e;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::TempDir;

const std::string kNotInitialised = "BGI Error: Graphics not initialized (use InitGraph)\r\n";

// A complete run, with standard output in a file or a pipe and with the
// memory screen asked for or detected: the golden outputs, the console text
// in UTF-8 with CR LF and nothing more.
TEST(LamspecOnWindows, GivesTheGoldenOutputs) {
  struct Case {
    const char* driver;
    testsupport::Stdout output;
  };
  const Case cases[] = {
      {"GRAPH_DRIVER=memory", testsupport::Stdout::kFile},
      {"GRAPH_DRIVER=memory", testsupport::Stdout::kPipe},
      {"GRAPH_DRIVER=auto", testsupport::Stdout::kFile},
      {"GRAPH_DRIVER=", testsupport::Stdout::kPipe},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.driver << " case " << (&c - cases));
    const TempDir dir;
    RunOptions options;
    options.stdout_kind = c.output;
    const RunResult r = RunLamspec(dir, {c.driver}, options);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, Golden("console.txt"));
    EXPECT_EQ(r.err, "");
    ExpectGoldenResultFiles(dir);
    EXPECT_TRUE(ReadFile(dir / "trace.txt") == Golden("trace.txt")) << "trace.txt differs";
  }
}

// Other setups into an output folder made by the run, with their summaries:
// the same bytes as on Linux, lamspec.json included.
TEST(LamspecOnWindows, SetupsAndSummariesAreTheLinuxOnes) {
  struct Case {
    std::string golden;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"", {}},
      {"setups\\five-elements", {"--elements", "Cu=1000,Ni=750,Fe=500,Zn=250,Co=125"}},
      {"setups\\seed7-replica3", {"--seed", "7", "--replica=3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    const TempDir dir;
    RunOptions options;
    options.args = c.args;
    for (const char* extra : {"--outdir", "out\\run", "--json", "--no-wait"}) options.args.push_back(extra);
    const RunResult r = RunLamspec(dir, {"GRAPH_DRIVER=memory"}, options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string prefix = c.golden.empty() ? "" : c.golden + "\\";
    for (const char* name : {"lamspec.dat", "lamspec.prt", "model2.dat", "model3.dat", "lamspec.json"})
      EXPECT_TRUE(ReadFile(dir / ("out\\run\\" + std::string(name))) == Golden(prefix + name)) << name << " differs";
  }
}

// The fit of the built-in run's own points gives the Linux fit.
TEST(LamspecOnWindows, TheFitOfMeasuredPointsIsTheLinuxOne) {
  const TempDir dir;
  {
    const std::string points = Golden("model2.dat");
    FILE* f = std::fopen((dir / "model2.dat").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(points.data(), 1, points.size(), f);
    std::fclose(f);
  }
  RunOptions options;
  options.args = {"--data", "model2.dat", "--elements", "Cu,Ni", "--json", "--no-wait"};
  const RunResult r = RunLamspec(dir, {"GRAPH_DRIVER=memory"}, options);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(ReadFile(dir / "model3.dat") == Golden("data-fit\\model3.dat")) << "model3.dat differs";
  EXPECT_TRUE(ReadFile(dir / "lamspec.json") == Golden("data-fit\\lamspec.json")) << "lamspec.json differs";
  EXPECT_FALSE(FileExists(dir / "lamspec.dat"));
}

// The figure: the SVG of Linux byte for byte; PDF and PNG are refused before
// the run, as this build draws neither.
TEST(LamspecOnWindows, TheFigureIsTheLinuxSvg) {
  const TempDir dir;
  RunOptions options;
  options.args = {"--figure", "fig.svg", "--no-wait"};
  EXPECT_EQ(RunLamspec(dir, {"GRAPH_DRIVER=memory"}, options).exit_code, 0);
  EXPECT_TRUE(ReadFile(dir / "fig.svg") == Golden("figure.svg")) << "fig.svg differs";
  for (const char* name : {"fig.pdf", "fig.png"}) {
    const TempDir empty;
    options.args = {"--figure", name};
    const RunResult r = RunLamspec(empty, {"GRAPH_DRIVER=memory"}, options);
    EXPECT_EQ(r.exit_code, 64) << name;
    EXPECT_EQ(r.err.rfind(std::string("lamspec: --figure '") + name + "': ", 0), 0u) << r.err;
    EXPECT_EQ(empty.Entries(), std::vector<std::string>{}) << name;
  }
}

TEST(LamspecOnWindows, EndsOnALineOrAtEndOfInputOrWithStandardInputClosed) {
  for (const testsupport::Stdin kind :
       {testsupport::Stdin::kText, testsupport::Stdin::kEmpty, testsupport::Stdin::kClosed}) {
    const TempDir dir;
    RunOptions options;
    options.stdin_kind = kind;
    options.stdin_text = "some line\r\n";
    const RunResult r = RunLamspec(dir, {"GRAPH_DRIVER=memory"}, options);
    EXPECT_EQ(r.exit_code, 0) << static_cast<int>(kind);
    EXPECT_EQ(r.out, kStartMessage);
  }
}

// The coprocessor entry as a user sets it at the command prompt. (Wine does
// not pass environment entries whose names begin with a digit from its own
// environment; set by cmd, the entry reaches the program.)
TEST(LamspecOnWindows, NoCoprocessor) {
  const TempDir dir;
  RunOptions options;
  options.args = {"/c", "set 87=N&& " + Native(LAMSPEC_BINARY)};
  options.cwd = dir.Path();
  options.env = {"GRAPH_DRIVER=memory", "GRAPH_TRACE=" + (dir / "trace.txt")};
  const RunResult r = testsupport::Run("cmd.exe", options);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "No 80387 detected, system halted.");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{}) << "no file, no trace";

  options.args = {"/c", "set 87=Y&& " + Native(LAMSPEC_BINARY)};
  EXPECT_EQ(testsupport::Run("cmd.exe", options).exit_code, 0);
}

TEST(LamspecOnWindows, AFolderInPlaceOfTheSpectrumFile) {
  const TempDir dir;
  ASSERT_TRUE(CreateDirectoryA((dir / "lamspec.dat").c_str(), nullptr));
  const RunResult r = RunLamspec(dir, {"GRAPH_DRIVER=memory"});
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_EQ(r.out, kStartMessage + "Runtime error 005 at creation of lamspec.dat.\r\n");
  for (const char* name : {"lamspec.prt", "model2.dat", "model3.dat"}) {
    EXPECT_FALSE(FileExists(dir / name)) << name << " comes after the failed creation";
  }
}

TEST(LamspecOnWindows, AClosedStandardOutput) {
  const TempDir dir;
  RunOptions options;
  options.stdout_kind = testsupport::Stdout::kClosed;
  const RunResult r = RunLamspec(dir, {"GRAPH_DRIVER=memory"}, options);
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_EQ(r.err, "Runtime error 101 at write to standard output.\n");
  EXPECT_FALSE(FileExists(dir / "lamspec.dat"));
}

// The screenshot, encoded by the Windows Imaging Component, shows the golden
// picture in the 16 palette colours; the run is the same as without it.
TEST(LamspecOnWindows, WritesTheScreenshot) {
  const TempDir dir;
  const std::string picture = dir / "spectrum.png";
  const RunResult r = RunLamspec(dir, {"GRAPH_DRIVER=memory", "GRAPH_SCREENSHOT=" + picture});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, Golden("console.txt"));
  EXPECT_EQ(r.err, "");
  ExpectGoldenResultFiles(dir);
  EXPECT_TRUE(SamePixels(picture));
}

// Under Wine without a display no window can be opened, and the terminal
// picture is not there on Windows: asked for, either is a failed start-up
// with the reason on standard error.
TEST(LamspecOnWindows, AWindowOrTheTerminalThatCannotBeHad) {
  for (const auto& [driver, note] :
       {std::pair{"GRAPH_DRIVER=window", "graph: no window could be opened: the system did not create it"},
        std::pair{"GRAPH_DRIVER=terminal",
                  "graph: the terminal cannot show the picture: not available on Windows yet"}}) {
    const TempDir dir;
    const RunResult r = RunLamspec(dir, {driver});
    EXPECT_EQ(r.exit_code, 1) << driver;
    EXPECT_EQ(r.out, kStartMessage + kNotInitialised) << driver;
    EXPECT_EQ(r.err.rfind(note, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    for (const char* name : kResultFiles) EXPECT_EQ(ReadFile(dir / name), "") << name;
    EXPECT_EQ(ReadFile(dir / "trace.txt"), "InitGraph failed\n");
  }
}

// A screenshot that cannot be written is reported; the run goes on.
TEST(LamspecOnWindows, AScreenshotThatCannotBeWritten) {
  const TempDir dir;
  const std::string picture = dir / "no such folder" + "\\spectrum.png";
  const RunResult r = RunLamspec(dir, {"GRAPH_DRIVER=memory", "GRAPH_SCREENSHOT=" + picture});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "graph: cannot write the screenshot " + picture + ": No such file or directory\n");
  ExpectGoldenResultFiles(dir);
}

TEST(LamspecOnWindows, AnswersHelpAndVersion) {
  for (const auto& [arg, answer] :
       {std::pair{"--help", testsupport::Answer::kHelp}, std::pair{"--version", testsupport::Answer::kVersion}}) {
    const TempDir dir;
    RunOptions options;
    options.args = {arg};
    const RunResult r = RunLamspec(dir, {"GRAPH_DRIVER=memory"}, options);
    EXPECT_EQ(r.exit_code, 0) << arg;
    EXPECT_TRUE(testsupport::IsAnswer(r.out, answer, "lamspec")) << r.out;
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{});
  }
}

}  // namespace
