// lamspec run as a user runs it: the real binary in a temporary directory,
// with the memory screen and a drawing trace, every output compared byte for
// byte with the golden outputs in testdata/.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "lamspec/tests/e2e.h"
#include "testsupport/cmdline.h"
#include "testsupport/png.h"
#include "testsupport/process.h"

namespace {

using namespace lamspec::e2e;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::TempDir;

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

// One complete run, with the drawing trace and a screenshot, against every
// golden output.
TEST(LamspecRun, GivesTheGoldenOutputs) {
  const TempDir dir;
  const RunResult r = RunLamspec(dir, {"GRAPH_SCREENSHOT=" + (dir / "screenshot.png")});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(SameBytes("standard output", r.out, Golden("console.txt")));
  EXPECT_EQ(r.err, "");
  ExpectGoldenResultFiles(dir);
  EXPECT_TRUE(SameBytes("trace.txt", ReadFile(dir / "trace.txt"), Golden("trace.txt")));
  EXPECT_TRUE(SamePixels(dir / "screenshot.png"));
}

// The golden files themselves still hold the numbers the program has always
// produced, so that they cannot drift by a careless update.
TEST(LamspecRun, TestdataHoldsTheKnownNumbers) {
  EXPECT_EQ(Golden("console.txt"), kStartMessage);
  const std::vector<std::string> spectrum = Rows(Golden("lamspec.dat"));
  ASSERT_EQ(spectrum.size(), 1001u);
  EXPECT_EQ(spectrum[0], " 1.00000     2.14     0.86    1.45     0.50      4.9") << "grid point 0, line 1";
  EXPECT_EQ(spectrum[450], " 1.54000  1000.00     4.80   44.39    56.18   1105.4") << "grid point 450, line 451";
  EXPECT_EQ(spectrum[1000], " 2.20000     1.43     0.19    2.11     0.25      4.0") << "grid point 1000, line 1001";
  const std::vector<std::string> measured = Rows(Golden("model2.dat"));
  ASSERT_EQ(measured.size(), 20u);
  EXPECT_EQ(measured[0], " 1.46462    198.754");
  EXPECT_EQ(measured[1], " 1.47970    298.295");
  EXPECT_EQ(measured[2], " 1.49477    461.416");
  EXPECT_EQ(measured[10], " 1.58062    392.717");
  EXPECT_EQ(measured[19], " 1.73138    115.441");
  EXPECT_EQ(Rows(Golden("lamspec.prt")).size(), 1u);
  const std::vector<std::string> fitted = Rows(Golden("model3.dat"));
  ASSERT_EQ(fitted.size(), 4u);
  const char* wavelengths[] = {" 1.54000 ", " 1.38060 ", " 1.65600 ", " 1.50000 "};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(fitted[i].substr(0, 9), wavelengths[i]);
  const std::vector<std::string> trace = Rows(Golden("trace.txt"), "\n");
  ASSERT_GT(trace.size(), 1002u);
  EXPECT_EQ(trace[0], "InitGraph ok 639 479");
  EXPECT_EQ(trace[1], "MoveTo 0 479");
  EXPECT_EQ(trace[2], "LineTo 0 477") << "grid point 0, spectrum 4.95";
  EXPECT_EQ(trace[2 + 450], "LineTo 288 59") << "grid point 450, spectrum 1105.37";
  EXPECT_EQ(trace[2 + 1000], "LineTo 639 477") << "grid point 1000, spectrum 3.98";
  EXPECT_EQ(trace.back(), "CloseGraph");
}

// The built-in table as a line table of one's own (the shipped example)
// gives the built-in run, byte for byte; the same table with Cu K-alpha
// moved by 0.001 Å is the table the run takes, also without --elements.
TEST(LamspecLines, TheShippedBuiltInTableGivesTheGoldenOutputs) {
  const TempDir dir;
  const std::string table = ReadFile(std::string(LAMSPEC_EXAMPLES) + "/lines/builtin.lines");
  ASSERT_NE(table.find("alpha 1.54 1\n"), std::string::npos);
  std::ofstream(dir / "builtin.lines") << table;
  std::string moved = table;
  moved.replace(moved.find("alpha 1.54 1\n"), 13, "alpha 1.541 1\n");
  std::ofstream(dir / "moved.lines") << moved;
  RunOptions options;
  options.args = {"--lines", "builtin.lines"};
  const RunResult r = RunLamspec(dir, {}, options);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(SameBytes("standard output", r.out, Golden("console.txt")));
  EXPECT_EQ(r.err, "");
  ExpectGoldenResultFiles(dir);
  EXPECT_TRUE(SameBytes("trace.txt", ReadFile(dir / "trace.txt"), Golden("trace.txt")));
  options.args = {"--lines", "moved.lines", "--outdir", "moved", "--no-wait"};
  ASSERT_EQ(RunLamspec(dir, {}, options).exit_code, 0);
  EXPECT_EQ(ReadFile(dir / "moved/model3.dat").substr(0, 9), " 1.54100 ");
}

TEST(LamspecInput, RunningAgainReplacesTheFiles) {
  const TempDir dir;
  for (const char* name : kResultFiles) {
    std::ofstream(dir / name) << std::string(100000, 'x');
  }
  ASSERT_EQ(RunLamspec(dir).exit_code, 0);
  ExpectGoldenResultFiles(dir);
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
  for (const char* name : kResultFiles) EXPECT_FALSE(FileExists(dir / name)) << name;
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

// A standard output that cannot be written, full or closed: the report goes
// to standard error, and no result file is made.
TEST(LamspecFailures, AStandardOutputThatCannotBeWritten) {
  for (const testsupport::Stdout kind : {testsupport::Stdout::kPath, testsupport::Stdout::kClosed}) {
    SCOPED_TRACE(kind == testsupport::Stdout::kPath ? "/dev/full" : "closed");
    const TempDir dir;
    RunOptions options;
    options.stdout_kind = kind;
    options.stdout_path = "/dev/full";
    const RunResult r = RunLamspec(dir, {}, options);
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.err, "Runtime error 101 at write to standard output.\n");
    for (const char* name : kResultFiles) EXPECT_FALSE(FileExists(dir / name)) << name;
  }
}

TEST(LamspecFailures, NoGraphicsAdapter) {
  const TempDir dir;
  const RunResult r = RunLamspec(dir, {"GRAPH_DRIVER=window"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, kStartMessage + "BGI Error: Graphics not initialized (use InitGraph)\r\n");
  for (const char* name : kResultFiles) EXPECT_EQ(ReadFile(dir / name), "") << name;
  EXPECT_TRUE(FileExists(dir / "lamspec.dat"));
  EXPECT_EQ(ReadFile(dir / "trace.txt"), "InitGraph failed\n");
}

// What --elements accepts: every refusal names the option, shows the value
// and says what is accepted, and leaves the folder as it was.
TEST(LamspecArguments, BadElementsAreRefusedWithWhatIsAccepted) {
  const std::string accepted =
      " (accepted: SYM=AMP[,SYM=AMP...], one or more of Cu, Ni, Fe, Zn, Co, each at most once, 1e-18 <= AMP <= "
      "100000)\n";
  struct Case {
    std::string value;
    std::string problem;
  };
  const Case cases[] = {
      {"", "no element given"},
      {"Ag=5", "'Ag' is not an element of the table"},
      {"Cux=5", "'Cux' is not an element of the table"},
      {"Cu=5,cu=6", "cu is given twice"},
      {"Cu", "'Cu' has no amplitude"},
      {"Cu=", "Cu has an empty amplitude"},
      {"Cu=abc", "the amplitude 'abc' is not a number"},
      {"Cu=nan", "the amplitude 'nan' is not a number"},
      {"Cu=1e39", "the amplitude '1e39' is beyond the range of a 6-byte real"},
      {"Cu=100000.01", "the amplitude '100000.01' is too large"},
      {"Cu=0", "the amplitude '0' is not above 0"},
      {"Cu=-5", "the amplitude '-5' is not above 0"},
      {"Cu=1e-40", "the amplitude '1e-40' is not above 0"},
      {"Cu=5e-20", "the amplitude '5e-20' is below 1e-18, the least whose arithmetic a run carries"},
      {"Cu=5,", "'' has no amplitude"},
      {"Cu=5\x01", "the amplitude '5\\x01' is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const TempDir dir;
    RunOptions options;
    options.args = {"--elements", c.value, "--outdir", "out"};
    const RunResult r = RunLamspec(dir, {}, options);
    EXPECT_EQ(r.exit_code, 64);
    std::string value_shown;
    for (const char ch : c.value) value_shown += ch == '\x01' ? std::string("\\x01") : std::string(1, ch);
    EXPECT_EQ(r.err, "lamspec: --elements '" + value_shown + "': " + c.problem + accepted);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{}) << "nothing is created, not even the folder";
  }
  // The least amplitude taken is one a run carries through, for every
  // element of the table at once.
  const TempDir dir;
  RunOptions options;
  options.args = {"--elements", "Cu=1e-18,Ni=1e-18,Fe=1e-18,Zn=1e-18,Co=1e-18", "--no-wait"};
  EXPECT_EQ(RunLamspec(dir, {}, options).exit_code, 0);
}

// An output folder that is a file, or lies within one, is refused; a missing
// one is made, parents too, and nothing else is changed.
TEST(LamspecArguments, TheOutputFolder) {
  const TempDir dir;
  std::ofstream(dir / "file") << "kept";
  for (const std::string& folder : {std::string("file"), std::string("file/inside")}) {
    RunOptions options;
    options.args = {"--outdir", folder};
    const RunResult r = RunLamspec(dir, {}, options);
    EXPECT_EQ(r.exit_code, 64) << folder;
    EXPECT_EQ(r.err, "lamspec: --outdir '" + folder + "': not a folder (or within something that is not one)\n");
  }
  // A folder that would be made is not, when anything else is refused,
  // however late it is found.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--outdir", "made", "--seed", "x"},
        std::vector<std::string>{"--outdir", "made", "--figure", "./traced.svg"}}) {
    RunOptions options;
    options.args = args;
    EXPECT_EQ(RunLamspec(dir, {"GRAPH_TRACE=traced.svg"}, options).exit_code, 64) << args.back();
  }
  EXPECT_EQ(ReadFile(dir / "file"), "kept");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"file"});

  RunOptions options;
  options.args = {"--outdir=a/b/c/", "--no-wait"};
  const RunResult r = RunLamspec(dir, {}, options);
  EXPECT_EQ(r.exit_code, 0);
  for (const char* name : kResultFiles)
    EXPECT_TRUE(SameBytes(name, ReadFile(dir / ("a/b/c/" + std::string(name))), Golden(name)));
  EXPECT_FALSE(FileExists(dir / "a/b/c/lamspec.json")) << "only with --json";
  EXPECT_FALSE(FileExists(dir / "lamspec.dat"));
}

// A failure in the output folder is reported with the file's path.
TEST(LamspecFailures, AFolderInPlaceOfAResultFileInTheOutputFolder) {
  const TempDir dir;
  ASSERT_EQ(::mkdir((dir / "out").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir((dir / "out/model2.dat").c_str(), 0777), 0);
  RunOptions options;
  options.args = {"--outdir", "out", "--json"};
  const RunResult r = RunLamspec(dir, {}, options);
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_EQ(r.out, kStartMessage + "Runtime error 005 at creation of out/model2.dat.\r\n");
  EXPECT_FALSE(FileExists(dir / "out/lamspec.json"));
}

// Other setups, pinned as golden files (testdata/setups/README.md), and the
// built-in one given explicitly, each into an output folder with its
// summary.
TEST(LamspecSetups, GiveTheirGoldenOutputs) {
  struct Case {
    std::string golden;  // folder under testdata
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"", {"--elements", "Cu=1000,Ni=1000", "--seed", "0", "--replica", "0"}},
      {"setups/fe-alone", {"--elements=Fe=500"}},
      {"setups/five-elements", {"--elements", "Cu=1000,Ni=750,Fe=500,Zn=250,Co=125"}},
      {"setups/seed7-replica3", {"--seed", "7", "--replica=3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    const TempDir dir;
    RunOptions options;
    options.args = c.args;
    for (const char* extra : {"--outdir", "out", "--json", "--no-wait"}) options.args.push_back(extra);
    const RunResult r = RunLamspec(dir, {}, options);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kStartMessage);
    EXPECT_EQ(r.err, "");
    const std::string prefix = c.golden.empty() ? "" : c.golden + "/";
    for (const char* name : kResultFiles)
      EXPECT_TRUE(SameBytes(name, ReadFile(dir / ("out/" + std::string(name))), Golden(prefix + name)));
    EXPECT_TRUE(SameBytes("lamspec.json", ReadFile(dir / "out/lamspec.json"), Golden(prefix + "lamspec.json")));
  }
}

// Replica K of a seed is the run whose seed is the generator's state K × 10 n
// draws on, stepped here one draw at a time.
TEST(LamspecSetups, AReplicaStartsWhereTheSeedsEarlierReplicasEnd) {
  std::uint32_t state = 7;
  for (int draw = 0; draw < 3 * 10 * 2; ++draw) state = state * 134775813u + 1u;
  const TempDir dir;
  for (const auto& [folder, args] :
       {std::pair{std::string("replica"), std::vector<std::string>{"--seed", "7", "--replica", "3"}},
        std::pair{std::string("seed"), std::vector<std::string>{"--seed", std::to_string(state)}}}) {
    RunOptions options;
    options.args = args;
    for (const char* extra : {"--outdir", folder.c_str(), "--no-wait"}) options.args.push_back(extra);
    ASSERT_EQ(RunLamspec(dir, {}, options).exit_code, 0);
  }
  for (const char* name : kResultFiles)
    EXPECT_EQ(ReadFile(dir / ("replica/" + std::string(name))), ReadFile(dir / ("seed/" + std::string(name)))) << name;
  EXPECT_NE(ReadFile(dir / "seed/model2.dat"), Golden("model2.dat"));
}

// lamspec.json is JSON that jq reads, with every field of the summary.
TEST(LamspecSummary, IsJsonWithEveryField) {
  const TempDir dir;
  RunOptions options;
  options.args = {"--json", "--no-wait"};
  ASSERT_EQ(RunLamspec(dir, {}, options).exit_code, 0);
  options = {};
  options.args = {"-e",
                  "(keys_unsorted == [\"program\",\"version\",\"format_version\",\"setup\",\"fit\",\"background\","
                  "\"relative_error_percent\",\"lines\",\"correlation\",\"uncertainty\",\"warnings\",\"files\"]) and "
                  "(.fit | keys_unsorted == [\"evaluations\",\"iterations\",\"stop\",\"objective\",\"points\","
                  "\"parameters\",\"degrees_of_freedom\",\"residual_variance\",\"scale\",\"variances\",\"chi2\","
                  "\"chi2_per_dof\",\"chi2_probability\",\"chi2_variances\",\"chi2_simulated_noise\","
                  "\"chi2_simulated_noise_per_dof\",\"converged_to_optimum\",\"farthest_from_optimum\","
                  "\"interval_factor_95\",\"free\"]) and "
                  "(.lines | length == 4) and (.lines[0] | keys_unsorted == [\"symbol\",\"line\",\"wavelength_A\","
                  "\"energy_keV\",\"true_amplitude\",\"start_amplitude\",\"fitted_amplitude\",\"standard_error\","
                  "\"standard_error_pooled\",\"expected_standard_error\",\"interval_95\",\"least_squares_amplitude\","
                  "\"deviation_in_standard_errors\",\"area\",\"area_standard_error\",\"detection_limit\"]) and "
                  "(.correlation | length == 4) and .format_version == 2 and .fit.evaluations == 566 and "
                  ".fit.stop == \"threshold\" and .fit.converged_to_optimum == true and .warnings == [] and "
                  "(.fit.chi2_simulated_noise_per_dof * 100 | round) == 80 and "
                  "(.relative_error_percent * 1000 | round) == 514 and .uncertainty == null",
                  dir / "lamspec.json"};
  options.cwd = dir.Path();
  const RunResult jq = testsupport::Run("/usr/bin/jq", options);
  EXPECT_EQ(jq.exit_code, 0) << jq.err << jq.out;
  EXPECT_EQ(jq.out, "true\n");
}

// A spectrum of Cu and Ni on a constant background of 50, each point with
// its σ (√y) and normal noise of that σ: fitted without a background, the
// residuals tell of it (a line on standard error, the entries in
// lamspec.json); fitted with one, nothing is said.
TEST(LamspecWarnings, AnUnmodelledBackgroundWarnsAModelledOneDoesNot) {
  const TempDir dir;
  {
    std::ofstream points(dir / "points.dat");
    std::mt19937 random(5);
    std::normal_distribution<double> normal;
    const auto line = [](double x, double centre) { return 1.0 / (1.0 + 4.0 * (x - centre) * (x - centre) / 0.0025); };
    char row[96];
    for (int k = 0; k < 300; ++k) {
      const double x = 1.3 + 0.5 * k / 299;
      const double y = 1000 * line(x, 1.54) + 200 * line(x, 1.3806) + 600 * line(x, 1.656) + 120 * line(x, 1.5) + 50;
      std::snprintf(row, sizeof row, "%.6f %.6f %.6f\n", x, y + normal(random) * std::sqrt(y), std::sqrt(y));
      points << row;
    }
  }
  struct Case {
    std::vector<std::string> extra;
    std::string kinds;  // the warnings' kinds, as jq lists them
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {{"--solver", "exact"},
       "[\"mean_residual\",\"chi2\"]",
       {"lamspec: the residuals' mean is 16.7 standard deviations times 1/\u221An (beyond \u00b14): a background "
        "the model lacks? (--background)",
        "lamspec: the \u03c7\u00b2 of the fit has the probability 1.99e-255 (below 0.001): a width, shape or position "
        "the model has wrong? (--width, --shape, --free)"}},
      {{"--background", "0"}, "[]", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra.back());
    RunOptions options;
    options.args = {"--data", "points.dat", "--elements", "Cu,Ni", "--json", "--no-wait", "--outdir", "fit"};
    options.args.insert(options.args.end(), c.extra.begin(), c.extra.end());
    const RunResult r = RunLamspec(dir, {}, options);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string said;
    for (const std::string& text : c.said) said += text + "\n";
    EXPECT_EQ(r.err, said);
    RunOptions jq;
    jq.args = {"-c", "[.warnings[].kind]", dir / "fit/lamspec.json"};
    EXPECT_EQ(testsupport::Run("/usr/bin/jq", jq).out, c.kinds + "\n");
  }
}

// With --no-wait the run ends without reading standard input.
TEST(LamspecInput, NoWaitLeavesStandardInputUnread) {
  const TempDir dir;
  RunOptions options;
  options.args = {"--no-wait"};
  options.stdin_kind = testsupport::Stdin::kNonBlockingPipe;
  options.stdin_text = "\n";
  options.delay = std::chrono::milliseconds(3000);
  const RunResult r = RunLamspec(dir, {}, options);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_FALSE(r.running_after_delay) << "it did not wait for the line";
  ExpectGoldenResultFiles(dir);
}

// Fitting measured points of one's own: the points of the built-in run, as
// its model2.dat holds them and written in the other forms a points file may
// take, all give the golden fit (testdata/data-fit/README.md).
TEST(LamspecData, EveryFormOfTheSamePointsGivesTheGoldenFit) {
  const std::vector<std::string> rows = Rows(Golden("model2.dat"));
  const auto rewritten = [&](const std::string& separator, const std::string& end) {
    std::string text;
    for (const std::string& row : rows) {
      std::istringstream fields(row);
      std::string x, y;
      fields >> x >> y;
      text += x + separator + y + end;
    }
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"model2.dat as written", Golden("model2.dat")},
      {"tabs and LF", rewritten("\t", "\n")},
      {"commas", rewritten(",", "\r\n")},
      {"semicolons with blanks", rewritten(" ; ", "\n")},
      {"a spreadsheet's CSV with a byte-order mark and comments",
       "\xEF\xBB\xBF# wavelength;intensity\n\n" + rewritten(";", "  # a point\r\n") + "# end\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    std::ofstream(dir / "points.txt", std::ios::binary) << c.text;
    RunOptions options;
    options.args = {"--data", "points.txt", "--elements", "Cu,Ni", "--outdir", "fit", "--json"};
    const RunResult r = RunLamspec(dir, {}, options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(SameBytes("model3.dat", ReadFile(dir / "fit/model3.dat"), Golden("data-fit/model3.dat")));
    std::string summary = ReadFile(dir / "fit/lamspec.json");
    const std::string named = "\"data\": \"points.txt\"";
    if (const std::size_t at = summary.find(named); at != std::string::npos)
      summary.replace(at, named.size(), "\"data\": \"model2.dat\"");
    EXPECT_TRUE(SameBytes("lamspec.json", summary, Golden("data-fit/lamspec.json")));
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "fit"))
      written.push_back(entry.path().filename().string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"lamspec.json", "model3.dat"}));
  }
}

// In a folder that holds an earlier run, the fit of its model2.dat replaces
// only model3.dat: the other results stay byte for byte.
TEST(LamspecData, AnEarlierRunsPointsAreFittedAndItsFilesKept) {
  const TempDir dir;
  ASSERT_EQ(RunLamspec(dir).exit_code, 0);
  RunOptions options;
  options.args = {"--data", "model2.dat", "--elements", "Cu,Ni"};
  const RunResult r = RunLamspec(dir, {}, options);
  EXPECT_EQ(r.exit_code, 0);
  for (const char* name : {"lamspec.dat", "lamspec.prt", "model2.dat"})
    EXPECT_TRUE(SameBytes(name, ReadFile(dir / name), Golden(name)));
  EXPECT_TRUE(SameBytes("model3.dat", ReadFile(dir / "model3.dat"), Golden("data-fit/model3.dat")));
}

// Standard input holds the points: the final wait is skipped.
TEST(LamspecData, PointsFromAPipe) {
  const TempDir dir;
  RunOptions options;
  options.args = {"--data", "-", "--elements", "Cu,Ni"};
  options.stdin_kind = testsupport::Stdin::kText;
  options.stdin_text = Golden("model2.dat");
  const RunResult r = RunLamspec(dir, {}, options);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(SameBytes("model3.dat", ReadFile(dir / "model3.dat"), Golden("data-fit/model3.dat")));
}

// Points whose fitted spectrum lies beyond the six-byte range: the fit's
// first evaluation stops the run with the run-time error report; the files
// the run had created stay empty, and the drawing stops where it was.
TEST(LamspecData, ASpectrumBeyondTheSixByteRangeStopsTheFit) {
  const struct {
    const char* points;
    const char* elements;
  } cases[] = {
      {"1.5406 1.7e38\n1.45 1.7e38\n1.38 1.7e38\n", "Cu"},
      {"1.5406 1.7e38\n1.6579 1.7e38\n1.45 1.7e38\n1.38 1.7e38\n1.5 1.7e38\n", "Cu,Ni"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.points);
    const TempDir dir;
    std::ofstream(dir / "points.txt") << c.points;
    RunOptions options;
    options.args = {"--data", "points.txt", "--elements", c.elements, "--json", "--no-wait"};
    const RunResult r = RunLamspec(dir, {}, options);
    EXPECT_EQ(r.exit_code, 205);
    EXPECT_EQ(r.out, kStartMessage + "Runtime error 205 at store of a 6-byte real.\r\n");
    EXPECT_EQ(r.err, "");
    std::vector<std::string> entries = dir.Entries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"lamspec.json", "model3.dat", "points.txt", "trace.txt"}));
    EXPECT_EQ(ReadFile(dir / "model3.dat"), "");
    EXPECT_EQ(ReadFile(dir / "lamspec.json"), "");
    EXPECT_EQ(ReadFile(dir / "trace.txt"), "InitGraph ok 639 479\nMoveTo 0 479\n");
  }
}

// A file that cannot be read or holds no good points is refused with one
// line naming it, before anything is shown or created; fewer points than
// amplitudes are fitted, and the summary says why there are no errors.
TEST(LamspecData, BadFilesAreRefusedBeforeAnythingIsCreated) {
  struct Case {
    std::string content;  // empty: no file at all
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  };
  const Case cases[] = {
      {"", {"--data", "missing.txt", "--elements", "Cu"}, 66, "lamspec: missing.txt: "},
      {"1.5 100\n", {"--data", ".", "--elements", "Cu"}, 66, "lamspec: .: "},
      {"1.5 100\nabc\n", {"--data", "points.txt", "--elements", "Cu"}, 65, "lamspec: points.txt:2: "},
      {"# nothing\n", {"--data", "points.txt", "--elements", "Cu"}, 65, "lamspec: points.txt: "},
      {"1.5 100\n",
       {"--data", "points.txt"},
       64,
       "lamspec: --data needs --elements SYM[,SYM...] naming the elements to fit, e.g. --elements Cu,Ni\n"},
      {"1.5 100\n",
       {"--data", "points.txt", "--elements", "Cu=5"},
       64,
       "lamspec: --elements 'Cu=5': 'Cu=5' has an amplitude: the fit of measured points takes the symbols alone "
       "(accepted with --data: SYM[,SYM...], one or more of Cu, Ni, Fe, Zn, Co, each at most once)\n"},
      {"1.5 100\n",
       {"--data", "points.txt", "--elements", "Cu", "--seed", "3"},
       64,
       "lamspec: --seed draws simulated noise and has no meaning with --data\n"},
      {"",
       {"--data", "./model3.dat", "--elements", "Cu"},
       64,
       "lamspec: --data './model3.dat': the fit writes its results to model3.dat: fit a copy, or give the results "
       "another --outdir\n"},
      {"1.54 1000\n1.38 200\n1.65 30\n",
       {"--data", "points.txt", "--elements", "Cu,Ni"},
       65,
       "lamspec: points.txt: 3 measured points for 4 fitted amplitudes: a fit needs at least 5 (one degree of "
       "freedom)\n"},
      {"1.54 1000\n1.54 990\n1.54 1010\n1.54 1003\n",
       {"--data", "points.txt", "--elements", "Cu", "--solver", "exact"},
       65,
       "lamspec: points.txt: the points cannot tell apart the amplitudes of Cu K-beta from the lines before: the "
       "exact solver needs them apart (the simplex gives amplitudes, without standard errors)\n"},
      {"1.54 1000\n1.38 200\n1.65 30\n",
       {"--data", "points.txt", "--elements", "Cu", "--weighted", "--solver", "simplex"},
       64,
       "lamspec: --weighted fits by the exact solver and goes without --solver simplex\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const TempDir dir;
    if (!c.content.empty()) std::ofstream(dir / "points.txt") << c.content;
    const std::vector<std::string> before = dir.Entries();
    RunOptions options;
    options.args = c.args;
    const RunResult r = RunLamspec(dir, {}, options);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(dir.Entries(), before) << "nothing created, not even the trace";
  }

  // Lines the points cannot tell apart: the simplex fits them, and the
  // summary and one line on standard error name them.
  const TempDir dir;
  std::ofstream(dir / "points.txt") << "1.54 1000\n1.54 990\n1.54 1010\n1.54 1003\n";
  RunOptions options;
  options.args = {"--data", "points.txt", "--elements", "Cu", "--json"};
  const RunResult r = RunLamspec(dir, {}, options);
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err,
            "lamspec: at the measured points the amplitudes of Cu K-beta cannot be told apart from the lines before: "
            "no standard errors\n");
  const std::string summary = ReadFile(dir / "lamspec.json");
  EXPECT_NE(summary.find("\"uncertainty\": \"at the measured points the amplitudes cannot be told apart: Cu K-beta is "
                         "a combination of the lines before\""),
            std::string::npos)
      << summary;
  EXPECT_NE(summary.find("\"standard_error\": null"), std::string::npos);
}

// The labelled figure of a complete run: the same bytes on every run (the
// SVG pinned, so that the Windows build is held to it too), in any of the
// three formats, beside unchanged result files.
TEST(LamspecFigure, IsWrittenAtTheEndOfTheRun) {
  const TempDir dir;
  for (const char* name : {"run.svg", "again.svg", "run.PDF", "again.pdf", "run.png"}) {
    RunOptions options;
    options.args = {"--figure", name, "--no-wait"};
    const RunResult r = RunLamspec(dir, {}, options);
    EXPECT_EQ(r.exit_code, 0) << name;
    EXPECT_EQ(r.err, "") << name;
  }
  ExpectGoldenResultFiles(dir);
  EXPECT_TRUE(SameBytes("run.svg", ReadFile(dir / "run.svg"), Golden("figure.svg")));
  EXPECT_EQ(ReadFile(dir / "again.svg"), ReadFile(dir / "run.svg"));
  EXPECT_EQ(ReadFile(dir / "again.pdf"), ReadFile(dir / "run.PDF"));
  EXPECT_EQ(ReadFile(dir / "run.PDF").substr(0, 5), "%PDF-");
  testsupport::Picture png;
  std::string why;
  ASSERT_TRUE(testsupport::ReadPng(dir / "run.png", png, why)) << why;
  EXPECT_GT(png.width, 1000);
}

// Where a text of the SVG lies down the page: the y of its first element
// holding exactly `text` (-1 when there is none).
double TextY(const std::string& svg, const std::string& text) {
  const std::size_t at = svg.find(">" + text + "</text>");
  if (at == std::string::npos) return -1;
  const std::size_t y = svg.rfind(" y=\"", at);
  return std::stod(svg.substr(y + 4));
}

// The polylines in the SVG's groups of `style` (its attributes as written).
std::size_t PolylinesOfStyle(const std::string& svg, const std::string& style) {
  std::size_t count = 0;
  for (std::size_t at = svg.find("<g " + style + ">"); at != std::string::npos;
       at = svg.find("<g " + style + ">", at + 1)) {
    const std::size_t end = svg.find("</g>", at);
    for (std::size_t p = svg.find("<polyline", at); p < end; p = svg.find("<polyline", p + 1)) ++count;
  }
  return count;
}

// The figure of a fit of one's own points: each fitted component's lines,
// the fitted background, the points' error bars from their σ column and the
// residuals over it; on an energy axis, energy along the bottom and
// wavelength along the top; at a journal column's width, the size chosen.
TEST(LamspecFigure, OfOnesOwnPointsShowsTheirErrorsAndBackground) {
  constexpr double kHc = 12.398419843320026;
  constexpr int kPoints = 41;
  const auto lorentzian = [](double d, double fwhm) { return 1 / (1 + 4 * d * d / (fwhm * fwhm)); };
  std::ostringstream angstrom, energy;
  angstrom << "wavelength intensity sigma\n";
  for (int k = 0; k < kPoints; ++k) {
    const double x = 1.34 + 0.005 * k, e = kHc / x;
    const double y = 50 + 1000 * lorentzian(x - 1.54, 0.05) + 200 * lorentzian(x - 1.3806, 0.05);
    const double ye = 50 + 1000 * lorentzian(e - kHc / 1.54, 0.15) + 200 * lorentzian(e - kHc / 1.3806, 0.15);
    const double sign = k % 2 == 0 ? 1 : -1;  // a residual of half a σ, alternating
    angstrom << x << ' ' << y + sign * 0.5 * std::sqrt(y) << ' ' << std::sqrt(y) << '\n';
    energy << e << ' ' << ye + sign * 0.5 * std::sqrt(ye) << '\n';
  }
  const TempDir dir;
  std::ofstream(dir / "scan.txt") << angstrom.str();
  std::ofstream(dir / "energies.txt") << energy.str();
  struct Case {
    std::vector<std::string> args;
    bool energy_axis;
  };
  const Case kCases[] = {
      {{"--data", "scan.txt", "--background", "0", "--figure", "fig.svg"}, false},
      {{"--data", "energies.txt", "--axis", "keV", "--background", "0", "--noise", "counts", "--figure", "fig.svg",
        "--figure-size", "85x120"},
       true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args[1]);
    RunOptions options;
    options.args = c.args;
    for (const char* more : {"--elements", "Cu", "--outdir", "out", "--no-wait"}) options.args.emplace_back(more);
    const RunResult r = RunLamspec(dir, {}, options);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string svg = ReadFile(dir / "fig.svg");  // named from the current folder
    for (const char* t : {">Cu K\u03b1</text>", ">Cu K\u03b2</text>", ">Measured points \u00b1 \u03c3</text>",
                          ">Fit</text>", ">Fitted background</text>", ">Normalised"})
      EXPECT_NE(svg.find(t), std::string::npos) << t;
    // An error bar at every point, and one in the legend.
    EXPECT_EQ(PolylinesOfStyle(svg, "fill=\"none\" stroke=\"#555555\" stroke-width=\"0.75\" stroke-linejoin=\"round\""),
              std::size_t{kPoints + 1});
    const double energy_y = TextY(svg, "Photon energy E (keV)"),
                 wavelength_y = TextY(svg, "Wavelength \u03bb (\u00c5)");
    ASSERT_GT(energy_y, 0);
    ASSERT_GT(wavelength_y, 0);
    EXPECT_EQ(energy_y > wavelength_y, c.energy_axis) << "the points' axis is along the bottom";
    EXPECT_EQ(svg.find(" width=\"85mm\" height=\"120mm\" ") != std::string::npos, c.energy_axis);
  }
}

// A figure that cannot be written is one note and exit status 73; the run
// and its files stay as they are. A name the figure cannot take is refused
// before the run.
TEST(LamspecFigure, FaultsLeaveTheRunAsItIs) {
  struct Case {
    std::string name;
    std::vector<std::string> env;
    int exit_code;
    std::string err;  // its beginning
  };
  const Case cases[] = {
      {"missing/fig.svg", {}, 73, "lamspec: cannot write the figure missing/fig.svg: no such file or directory\n"},
      {"full.svg", {}, 73, "lamspec: cannot write the figure full.svg: no space left on device\n"},
      {"fig.pdf", {"LD_LIBRARY_PATH=nocairo"}, 73, "lamspec: cannot write the figure fig.pdf: "},
      {"fig.png",
       {"GRAPH_VIEWER=/nonexistent/graph-viewer"},
       73,
       "lamspec: cannot write the figure fig.png: cannot start /nonexistent/graph-viewer: No such file or directory\n"},
      {"fig.gif",
       {},
       64,
       "lamspec: --figure 'fig.gif': the format comes from the name: it ends in .svg, .pdf or .png\n"},
      {"", {}, 64, "lamspec: --figure '': the format comes from the name"},
      // A link to a result file of an earlier run, and the trace's file by
      // another spelling: both would be overwritten.
      {"linked.svg", {}, 64, "lamspec: --figure 'linked.svg': it names the result file lamspec.dat"},
      {"./traced.svg",
       {"GRAPH_TRACE=traced.svg"},
       64,
       "lamspec: --figure './traced.svg': it names the file of GRAPH_TRACE (accepted: a file of its own)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    ASSERT_EQ(::symlink("/dev/full", (dir / "full.svg").c_str()), 0);
    std::ofstream(dir / "lamspec.dat") << "an earlier run's";
    ASSERT_EQ(::symlink("lamspec.dat", (dir / "linked.svg").c_str()), 0);
    ASSERT_EQ(::mkdir((dir / "nocairo").c_str(), 0777), 0);
    std::ofstream(dir / "nocairo/libcairo.so.2") << "not a library";
    RunOptions options;
    options.args = {"--figure", c.name, "--no-wait"};
    std::vector<std::string> env = c.env;
    for (std::string& e : env) {
      if (e.rfind("LD_LIBRARY_PATH=", 0) == 0) e = "LD_LIBRARY_PATH=" + (dir / "nocairo");
    }
    const RunResult r = RunLamspec(dir, env, options);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    if (c.exit_code == 73) {
      ExpectGoldenResultFiles(dir);
    } else {
      EXPECT_EQ(ReadFile(dir / "lamspec.dat"), "an earlier run's");
      EXPECT_FALSE(FileExists(dir / "model2.dat"));
    }
    EXPECT_FALSE(FileExists(dir / "fig.pdf"));
  }
}

using testsupport::Answer;
using testsupport::IsAnswer;
constexpr Answer kNothing = Answer::kNothing;
constexpr Answer kHelp = Answer::kHelp;
constexpr Answer kVersion = Answer::kVersion;

// The command line is answered or refused before anything else happens: the
// coprocessor check would stop the run (87=N) and graphics would start a
// drawing trace, yet the directory stays empty. The forms of a command line
// are cmdline's (cmdline/tests/cmdline_test.cpp); here are lamspec's own
// answers, options and values.
TEST(LamspecArguments, AreAnsweredOrRefusedBeforeAnythingElse) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    Answer out;
    std::string err;
  };
  const Case cases[] = {
      {{"--help"}, 0, kHelp, ""},
      {{"-h"}, 0, kHelp, ""},
      {{"--version"}, 0, kVersion, ""},
      {{"--bogus"}, 64, kNothing, "lamspec: unknown argument '--bogus' (see lamspec --help)\n"},
      {{"--elements"},
       64,
       kNothing,
       "lamspec: --elements needs a value (SYM=AMP[,SYM=AMP...]: one or more of Cu, Ni, Fe, Zn, Co, each at most once, "
       "1e-18 <= AMP <= 100000; with --data SYM[,SYM...])\n"},
      {{"--seed=12x"},
       64,
       kNothing,
       "lamspec: --seed '12x': not a whole number (accepted: a whole number from 0 to 4294967295)\n"},
      {{"--seed", "-1"},
       64,
       kNothing,
       "lamspec: --seed '-1': out of range (accepted: a whole number from 0 to 4294967295)\n"},
      {{"--seed", "4294967296"},
       64,
       kNothing,
       "lamspec: --seed '4294967296': out of range (accepted: a whole number from 0 to 4294967295)\n"},
      {{"--replica", ""},
       64,
       kNothing,
       "lamspec: --replica '': not a whole number (accepted: a whole number from 0 to 214748363 with 2 elements)\n"},
      {{"--replica", "214748364"},
       64,
       kNothing,
       "lamspec: --replica '214748364': beyond the noise generator's period (accepted: 0 to 214748363 with 2 "
       "elements: its 2^32 draws hold that many replicas of 20 draws)\n"},
      {{"--outdir", ""},
       64,
       kNothing,
       "lamspec: --outdir '': an empty folder name (accepted: a folder, created if missing)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    const TempDir dir;
    RunOptions options;
    options.args = c.args;
    const RunResult r = RunLamspec(dir, {"87=N"}, options);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_TRUE(IsAnswer(r.out, c.out, "lamspec")) << r.out;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{}) << "nothing is created";
    // The help, all of it, within 80 columns (UTF-8 lead bytes counted).
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      const auto columns = std::count_if(line.begin(), line.end(), [](char ch) { return (ch & 0xC0) != 0x80; });
      EXPECT_LE(columns, 80) << line;
    }
  }
}

}  // namespace
