// lamspec run as a user runs it: the real binary in a temporary directory,
// with the memory screen and a drawing trace, its files compared byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "testsupport/process.h"

namespace {

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::TempDir;

const char* const kFiles[] = {"lamspec.dat", "lamspec.prt", "model2.dat", "model3.dat"};
const std::string kStartMessage = "Инициализация программы\r\n";

std::vector<std::string> Rows(const std::string& text, const char* end = "\r\n") {
  std::vector<std::string> rows;
  const std::string sep = end;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t next = text.find(sep, pos);
    if (next == std::string::npos) {
      rows.push_back(text.substr(pos) + "<no line end>");
      break;
    }
    rows.push_back(text.substr(pos, next - pos));
    pos = next + sep.size();
  }
  return rows;
}

RunResult RunLamspec(const TempDir& dir, std::vector<std::string> env = {}, RunOptions options = {}) {
  options.cwd = dir.Path();
  env.push_back("GRAPH_TRACE=" + (dir / "trace.txt"));
  bool driver_set = false;
  for (const std::string& e : env) driver_set |= e.rfind("GRAPH_DRIVER=", 0) == 0;
  if (!driver_set) env.push_back("GRAPH_DRIVER=memory");
  options.env = env;
  return testsupport::Run(LAMSPEC_BINARY, options);
}

class LamspecRun : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    result_ = new RunResult(RunLamspec(*dir_));
  }
  static void TearDownTestSuite() {
    delete result_;
    delete dir_;
  }
  static std::string File(const char* name) { return ReadFile(*dir_ / name); }
  static TempDir* dir_;
  static RunResult* result_;
};
TempDir* LamspecRun::dir_ = nullptr;
RunResult* LamspecRun::result_ = nullptr;

TEST_F(LamspecRun, CompletesWithTheStartMessage) {
  EXPECT_EQ(result_->exit_code, 0);
  EXPECT_EQ(result_->out, kStartMessage);
  EXPECT_EQ(result_->err, "");
}

TEST_F(LamspecRun, SpectrumFile) {
  const std::vector<std::string> rows = Rows(File("lamspec.dat"));
  ASSERT_EQ(rows.size(), 1001u);
  for (const std::string& row : rows) ASSERT_EQ(row.size(), 52u) << row;
  EXPECT_EQ(rows[0], " 1.00000     2.14     0.86    1.45     0.50      4.9");
  EXPECT_EQ(rows[450], " 1.54000  1000.00     4.80   44.39    56.18   1105.4");
  EXPECT_EQ(rows[1000], " 2.20000     1.43     0.19    2.11     0.25      4.0");
}

TEST_F(LamspecRun, MeasuredPointsFile) {
  const std::vector<std::string> rows = Rows(File("model2.dat"));
  ASSERT_EQ(rows.size(), 20u);
  for (const std::string& row : rows) ASSERT_EQ(row.size(), 19u) << row;
  EXPECT_EQ(rows[0], " 1.46462    198.754");
  EXPECT_EQ(rows[1], " 1.47970    298.295");
  EXPECT_EQ(rows[2], " 1.49477    461.416");
  EXPECT_EQ(rows[10], " 1.58062    392.717");
  EXPECT_EQ(rows[19], " 1.73138    115.441");
}

TEST_F(LamspecRun, ReportAndFittedFiles) {
  const std::vector<std::string> report = Rows(File("lamspec.prt"));
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].size(), 6u) << report[0];
  const std::vector<std::string> fitted = Rows(File("model3.dat"));
  ASSERT_EQ(fitted.size(), 4u);
  const char* wavelengths[] = {" 1.54000", " 1.38060", " 1.65600", " 1.50000"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(fitted[i].size(), 19u) << fitted[i];
    EXPECT_EQ(fitted[i].substr(0, 9), std::string(wavelengths[i]) + " ");
  }
}

// The fit's outcome as this build computes it: 566 evaluations, the last
// evaluated amplitudes and their relative error. Any change to the order or
// precision of the arithmetic shows here first.
TEST_F(LamspecRun, FitOutcome) {
  EXPECT_EQ(File("lamspec.prt"), "   0.5\r\n");
  EXPECT_EQ(File("model3.dat"),
            " 1.54000    997.303\r\n"
            " 1.38060    197.937\r\n"
            " 1.65600    993.247\r\n"
            " 1.50000    199.224\r\n");
  EXPECT_NE(File("trace.txt").find("\nOutTextXY 10 10    0.514%  за 566  итераций\n"), std::string::npos);
}

TEST_F(LamspecRun, DrawingTrace) {
  const std::vector<std::string> t = Rows(File("trace.txt"), "\n");
  ASSERT_GT(t.size(), 460u);
  EXPECT_EQ(t[0], "InitGraph ok 639 479");
  EXPECT_EQ(t[1], "MoveTo 0 479");
  EXPECT_EQ(t[2], "LineTo 0 477") << "grid point 0, spectrum 4.95";
  EXPECT_EQ(t[2 + 450], "LineTo 288 59") << "grid point 450, spectrum 1105.37";
  EXPECT_EQ(t[2 + 1000], "LineTo 639 477") << "grid point 1000, spectrum 3.98";
  // Then the two curves of each true component in yellow, each a vertical
  // start at column 0 and 1001 vertices.
  std::size_t i = 3 + 1000;
  for (int curve = 0; curve < 4; ++curve) {
    if (curve % 2 == 0) {
      EXPECT_EQ(t[i++], "SetColor 14");
    }
    EXPECT_EQ(t[i++], "MoveTo 0 479");
    EXPECT_EQ(t[i].rfind("LineTo 0 ", 0), 0u) << t[i];
    i += 1001;
  }
  // Twenty measured points, each a light blue marker.
  for (int k = 0; k < 20; ++k) {
    EXPECT_EQ(t[i++], "SetColor 9");
    EXPECT_EQ(t[i++].rfind("Circle ", 0), 0u);
  }
  EXPECT_EQ(t[i].rfind("OutTextXY 10 10 ", 0), 0u) << t[i];
  const std::string caption = t[i++].substr(16);
  // strr(RelativeError, 8, 3) + "%  за " + strr(IterationCount, 3, 0) + "  итераций"
  EXPECT_EQ(caption.substr(8, std::string("%  за ").size()), "%  за ") << caption;
  const std::string tail = "  итераций";
  ASSERT_GT(caption.size(), tail.size());
  EXPECT_EQ(caption.substr(caption.size() - tail.size()), tail) << caption;
  // The fitted lines in light red, K-alpha then K-beta of Cu and of Ni.
  const char* columns[] = {"288", "203", "349", "266"};
  for (const char* column : columns) {
    EXPECT_EQ(t[i++], "SetColor 12");
    EXPECT_EQ(t[i++].rfind(std::string("Circle ") + column + " ", 0), 0u) << t[i - 1];
  }
  EXPECT_EQ(t[i++], "CloseGraph");
  EXPECT_EQ(i, t.size());
}

TEST_F(LamspecRun, TwoRunsGiveIdenticalFiles) {
  const TempDir again;
  ASSERT_EQ(RunLamspec(again).exit_code, 0);
  for (const char* name : kFiles) EXPECT_EQ(ReadFile(again / name), File(name)) << name;
}

TEST(LamspecInput, RunningAgainReplacesTheFiles) {
  const TempDir dir;
  for (const char* name : kFiles) {
    std::ofstream(dir / name) << std::string(100000, 'x');
  }
  ASSERT_EQ(RunLamspec(dir).exit_code, 0);
  EXPECT_EQ(ReadFile(dir / "lamspec.prt").size(), 8u);
  EXPECT_EQ(ReadFile(dir / "model3.dat").size(), 4u * 21);
}

TEST(LamspecInput, EndsOnALineOrAtEndOfInputOrWithStandardInputClosed) {
  for (const testsupport::Stdin kind :
       {testsupport::Stdin::kText, testsupport::Stdin::kEmpty, testsupport::Stdin::kClosed}) {
    const TempDir dir;
    RunOptions options;
    options.stdin_kind = kind;
    options.stdin_text = "\n";
    const RunResult r = RunLamspec(dir, {}, options);
    EXPECT_EQ(r.exit_code, 0) << static_cast<int>(kind);
    EXPECT_EQ(r.out, kStartMessage);
  }
}

TEST(LamspecFailures, NoCoprocessor) {
  const TempDir dir;
  const RunResult r = RunLamspec(dir, {"87=N"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "No 80387 detected, system halted.");
  for (const char* name : kFiles) EXPECT_FALSE(FileExists(dir / name)) << name;
  EXPECT_FALSE(FileExists(dir / "trace.txt")) << "graphics never started";
}

TEST(LamspecFailures, CoprocessorEntryYes) {
  const TempDir dir;
  EXPECT_EQ(RunLamspec(dir, {"87=Y"}).exit_code, 0);
}

TEST(LamspecFailures, ADirectoryInPlaceOfTheSpectrumFile) {
  const TempDir dir;
  ASSERT_EQ(::mkdir((dir / "lamspec.dat").c_str(), 0777), 0);
  const RunResult r = RunLamspec(dir);
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_EQ(r.out, kStartMessage + "Runtime error 005 at creation of lamspec.dat.\r\n");
  for (const char* name : {"lamspec.prt", "model2.dat", "model3.dat"}) {
    EXPECT_FALSE(FileExists(dir / name)) << name << " comes after the failed creation";
  }
}

TEST(LamspecFailures, AFullDiskUnderTheSpectrumFile) {
  const TempDir dir;
  ASSERT_EQ(::symlink("/dev/full", (dir / "lamspec.dat").c_str()), 0);
  const RunResult r = RunLamspec(dir);
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_EQ(r.out, kStartMessage + "Runtime error 101 at write to lamspec.dat.\r\n");
  for (const char* name : {"lamspec.prt", "model2.dat", "model3.dat"}) {
    EXPECT_EQ(ReadFile(dir / name), "") << name;
  }
}

TEST(LamspecFailures, AFullStandardOutput) {
  const TempDir dir;
  RunOptions options;
  options.stdout_kind = testsupport::Stdout::kPath;
  options.stdout_path = "/dev/full";
  const RunResult r = RunLamspec(dir, {}, options);
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_EQ(r.err, "Runtime error 101 at write to standard output.\n");
  for (const char* name : kFiles) EXPECT_FALSE(FileExists(dir / name)) << name;
}

TEST(LamspecFailures, AClosedStandardOutput) {
  const TempDir dir;
  RunOptions options;
  options.stdout_kind = testsupport::Stdout::kClosed;
  const RunResult r = RunLamspec(dir, {}, options);
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_EQ(r.err, "Runtime error 101 at write to standard output.\n");
  EXPECT_FALSE(FileExists(dir / "lamspec.dat"));
}

TEST(LamspecFailures, NoGraphicsAdapter) {
  const TempDir dir;
  const RunResult r = RunLamspec(dir, {"GRAPH_DRIVER=window"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, kStartMessage + "BGI Error: Graphics not initialized (use InitGraph)\r\n");
  for (const char* name : kFiles) EXPECT_EQ(ReadFile(dir / name), "") << name;
  EXPECT_TRUE(FileExists(dir / "lamspec.dat"));
  EXPECT_EQ(ReadFile(dir / "trace.txt"), "InitGraph failed\n");
}

}  // namespace
