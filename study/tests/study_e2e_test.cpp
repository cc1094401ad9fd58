// lamspec --replicas and --merge as a user runs them: the real binary in a
// temporary directory, every file compared byte for byte, with single runs
// (lamspec --replica K --json), with the golden files, with other numbers of
// threads and with shards merged.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lamspec/tests/e2e.h"
#include "runtime/sha256.h"
#include "testsupport/process.h"

namespace {

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::TempDir;

// Each entry of `env` is one NAME=value string. Relative paths among the arguments are taken from
// `dir`, where the tests then look for the files.
RunResult Lamspec(const TempDir& dir, std::vector<std::string> args, std::vector<std::string> env = {}) {
  RunOptions options;
  options.args = std::move(args);
  return lamspec::e2e::RunLamspec(dir, std::move(env), options);
}

// A study into `folder`, which must succeed and say no more than where its
// files went and what its error bars are worth.
void Study(const TempDir& dir, const std::string& folder, std::vector<std::string> args) {
  args.insert(args.end(), {"--outdir", folder});
  const RunResult r = Lamspec(dir, args);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(r.out, "");
  const std::string wrote = "lamspec: wrote " + folder + "/replicas.csv and " + folder + "/replicas.json: ";
  ASSERT_EQ(r.err.substr(0, wrote.size()), wrote) << "no progress line where standard error is no terminal";
  ASSERT_NE(r.err.find("\nlamspec: standard errors (proportional): the worst line, "), std::string::npos) << r.err;
  ASSERT_EQ(r.err.back(), '\n');
}

std::string Golden(const std::string& name) { return lamspec::e2e::TestFile(STUDY_TESTDATA, name); }

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + 1)
    parts.push_back(text.substr(from, at - from));
  // What follows the last separator is always a part, even when empty, so a text that ends in LF
  // has one part more than it has lines.
  parts.push_back(text.substr(from));
  return parts;
}

// Every value of "key" in a lamspec.json, in order, as written.
std::vector<std::string> JsonValues(const std::string& json, const std::string& key) {
  std::vector<std::string> values;
  // A plain text search, not a parser: it relies on exactly one blank after the colon and on
  // values without a comma, a closing brace or a line end. Values stay text, so that comparing
  // them with the table compares digits and not rounded numbers.
  const std::string quoted = "\"" + key + "\": ";
  for (std::size_t at = json.find(quoted); at != std::string::npos; at = json.find(quoted, at + 1)) {
    const std::size_t from = at + quoted.size();
    std::string value = json.substr(from, json.find_first_of(",\n}", from) - from);
    // Strings lose their quotes, because the table holds the same word, such as the stop rule,
    // without them.
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    values.push_back(value);
  }
  return values;
}

// The names in a folder, sorted.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // The directory iterator promises no order, and the callers compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// The files of two folders are the same.
void ExpectSameFiles(const TempDir& dir, const std::string& a, const std::string& b) {
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files in full; the message
  // names the pair instead.
  for (const char* name : {"/replicas.csv", "/replicas.json"})
    EXPECT_TRUE(ReadFile(dir / (a + name)) == ReadFile(dir / (b + name))) << a << name << " differs from " << b << name;
}

// Each row holds what lamspec --replica K --json says of that replica: the
// evaluations, the stop rule, the objective, the relative error, every
// fitted amplitude and standard error; and the generator state once the
// replicas before K have taken their draws.
TEST(StudyRows, AreThoseOfSingleRuns) {
  struct Case {
    std::vector<std::string> setup;
    int elements;
    std::uint32_t seed;
  };
  const Case cases[] = {
      {{}, 2, 0},
      {{"--elements", "Cu=1000,Ni=750,Fe=500,Zn=250,Co=125", "--seed", "7"}, 5, 7},
  };
  for (const Case& c : cases) {
    const TempDir dir;
    std::vector<std::string> args = c.setup;
    args.insert(args.end(), {"--first", "40", "--replicas", "60"});
    Study(dir, "study", args);
    const std::vector<std::string> rows = Split(ReadFile(dir / "study/replicas.csv"), '\n');
    ASSERT_EQ(rows.size(), 2u + 60u + 1u + 1u);  // the setup line, the header, the rows, the trailer, ""
    for (const int k : {40, 41, 77, 99}) {
      SCOPED_TRACE(k);
      std::vector<std::string> single = c.setup;
      single.insert(single.end(), {"--replica", std::to_string(k), "--json", "--no-wait", "--outdir", "single"});
      ASSERT_EQ(Lamspec(dir, single).exit_code, 0);
      const std::string json = ReadFile(dir / "single/lamspec.json");
      std::uint32_t state = c.seed;
      for (int draw = 0; draw < k * 10 * c.elements; ++draw) state = state * 134775813u + 1u;
      std::vector<std::string> expected = {std::to_string(k), std::to_string(state)};
      for (const char* key : {"evaluations", "stop", "objective", "relative_error_percent"})
        expected.push_back(JsonValues(json, key).at(0));
      expected.push_back(JsonValues(json, "converged_to_optimum").at(0));
      const std::vector<std::string> amplitudes = JsonValues(json, "fitted_amplitude");
      const std::vector<std::string> errors = JsonValues(json, "standard_error");
      const std::vector<std::string> optimum = JsonValues(json, "least_squares_amplitude");
      const std::vector<std::string> pooled = JsonValues(json, "standard_error_pooled");
      ASSERT_EQ(amplitudes.size(), static_cast<std::size_t>(2 * c.elements));
      for (std::size_t j = 0; j < amplitudes.size(); ++j)
        expected.insert(expected.end(), {amplitudes[j], errors.at(j), optimum.at(j), pooled.at(j)});
      EXPECT_EQ(Split(rows[static_cast<std::size_t>(2 + k - 40)], ','), expected);
    }
  }
}

// The golden files, and the same files whatever the number of threads: one,
// eight, as many as there are CPUs, and more than there are replicas.
TEST(StudyFiles, AreGoldenWhateverTheThreads) {
  const TempDir dir;
  const std::vector<std::string> setup = {
      "--elements", "Cu=1000,Ni=750,Fe=500", "--seed", "7", "--first", "3", "--replicas", "5"};
  for (const std::string jobs : {"1", "4", "8"}) {
    std::vector<std::string> args = setup;
    args.insert(args.end(), {"--jobs", jobs});
    Study(dir, "jobs" + jobs, args);
    // Comparing with a stored file also notices a change that alters the output in the same way
    // for every number of threads, which comparing the runs with each other would miss.
    EXPECT_TRUE(ReadFile(dir / ("jobs" + jobs + "/replicas.csv")) == Golden("replicas.csv")) << jobs;
    EXPECT_TRUE(ReadFile(dir / ("jobs" + jobs + "/replicas.json")) == Golden("replicas.json")) << jobs;
  }
  // A longer study has no golden file, so the run on one thread is the reference. The third run
  // leaves out --jobs and lets the program choose its own number.
  Study(dir, "one", {"--replicas", "700", "--jobs", "1"});
  Study(dir, "eight", {"--replicas", "700", "--jobs", "8"});
  Study(dir, "all", {"--replicas", "700"});
  ExpectSameFiles(dir, "one", "eight");
  ExpectSameFiles(dir, "one", "all");
}

// Shards of a study, given in any order, merge into the files of the one
// study over their whole range; so do the merged files themselves with
// another shard.
TEST(StudyMerge, ShardsMergeIntoTheWholeStudy) {
  const TempDir dir;
  Study(dir, "whole", {"--seed", "9", "--first", "100", "--replicas", "250"});
  Study(dir, "a", {"--seed", "9", "--first", "100", "--replicas", "70"});
  Study(dir, "b", {"--seed", "9", "--first", "170", "--replicas", "1", "--jobs", "3"});
  Study(dir, "c", {"--seed", "9", "--first", "171", "--replicas", "179"});
  const RunResult r =
      Lamspec(dir, {"--merge", "c/replicas.csv", "a/replicas.csv", "b/replicas.csv", "--outdir", "merged"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.substr(0, 59), "lamspec: wrote merged/replicas.csv and merged/replicas.json") << r.err;
  ExpectSameFiles(dir, "whole", "merged");
  ASSERT_EQ(Lamspec(dir, {"--merge", "a/replicas.csv", "b/replicas.csv", "--outdir", "ab"}).exit_code, 0);
  ASSERT_EQ(Lamspec(dir, {"--merge", "--outdir=again", "c/replicas.csv", "ab/replicas.csv"}).exit_code, 0);
  ExpectSameFiles(dir, "whole", "again");
}

// Every merge that cannot give the files of one study is refused with one
// line naming the file and line, exit status 65 (66 for a file that cannot
// be read), and nothing written: not even the output folder is made. Rows
// forged with a trailer made anew are found by running them again: the
// first and last of every file and some at random, or with --verify all
// every one.
TEST(StudyMerge, RefusesWhatIsNotOneStudy) {
  const TempDir dir;
  Study(dir, "a", {"--first", "0", "--replicas", "20"});
  Study(dir, "b", {"--first", "20", "--replicas", "10"});
  Study(dir, "seed", {"--seed", "1", "--first", "20", "--replicas", "10"});
  const std::string a = ReadFile(dir / "a/replicas.csv");
  const std::vector<std::string> lines = Split(a, '\n');
  const auto write = [&](const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; };
  const auto without_line = [&](std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) text += i == n ? "" : lines[i] + "\n";
    return text;
  };
  std::string garbled = a;
  garbled.replace(garbled.find(",566,"), 5, ",0566,");
  std::string other_state = a;
  other_state.replace(other_state.find("\n1,1408429452,") + 1, 2, "2,");
  write("cut.csv", a.substr(0, a.size() - 10));
  write("empty.csv", "");
  write("header.csv", lines[0] + "\n" + lines[1] + "\n");
  write("garbled.csv", garbled);
  write("state.csv", other_state);
  write("crlf.csv", lines[0] + "\r\n");
  write("skipped.csv", without_line(5));
  write("columns.csv", lines[0] + "\n" + lines[1] + "\n" + lines[2] + ",1\n");
  write("notes.txt", "replica,evaluations\n1,566\n");
  // Rows forged with a trailer made anew, so that only running the replica
  // again tells; rows cut at a row's end, with the trailer or without.
  const auto lines_to = [&](std::size_t end) {
    std::string text;
    for (std::size_t i = 0; i < end; ++i) text += lines[i] + "\n";
    return text;
  };
  const std::size_t trailer = lines.size() - 2;  // the last line; after it ""
  const auto forged = [&](std::size_t line, std::size_t field, const std::string& value) {
    std::vector<std::string> changed = lines;
    std::vector<std::string> fields = Split(changed[line], ',');
    fields[field] = value;
    changed[line] = fields[0];
    for (std::size_t f = 1; f < fields.size(); ++f) changed[line] += "," + fields[f];
    std::string text;
    for (std::size_t i = 0; i < trailer; ++i) text += changed[i] + "\n";
    return text + "# rows 20 sha256 " + rt::Sha256Hex(text) + "\n";
  };
  write("forged_last.csv", forged(trailer - 1, 2, "1"));
  write("forged_first.csv", forged(2, 7, "1000"));
  write("forged_middle.csv", forged(11, 4, "1"));
  write("cut_rows.csv", lines_to(12));
  write("cut_kept.csv", lines_to(12) + lines[trailer] + "\n");
  std::string changed = a;
  const std::size_t last_row = a.rfind("\n", a.rfind("\n# rows") - 1) + 1;
  const std::size_t digit = a.find_first_of("123456789", a.find(",true,", last_row) + 6);
  changed[digit] = changed[digit] == '9' ? '8' : static_cast<char>(changed[digit] + 1);
  write("changed.csv", changed);
  write("after.csv", a + "# more\n");
  struct Case {
    std::vector<std::string> files;
    std::string message;
    int exit_code = 65;
    std::vector<std::string> options = {};
  };
  const std::string seed_line =
      "# lamspec replicas: --elements Cu=1000,Ni=1000 --seed 0 --solver simplex --noise proportional";
  const Case cases[] = {
      {{}, "--merge: no replicas.csv files given"},
      {{"a/replicas.csv", "seed/replicas.csv"},
       "seed/replicas.csv:1: another setup than a/replicas.csv (" + seed_line + ")"},
      {{"a/replicas.csv", "a/replicas.csv"},
       "a/replicas.csv:3: replica 0 is in a/replicas.csv too (it holds replicas 0 to 19)"},
      {{"b/replicas.csv", "garbled.csv", "a/replicas.csv"}, "garbled.csv:3: a garbled row (not a row lamspec writes)"},
      {{"a/replicas.csv", "skipped.csv"},
       "skipped.csv:6: replica 4 follows replica 2 (the rows of a file are consecutive replicas)"},
      {{"b/replicas.csv", "cut.csv"}, "cut.csv:23: the file ends within this line (a cut file)"},
      {{"empty.csv"}, "empty.csv:1: an empty file, not a replicas.csv of lamspec"},
      {{"header.csv"}, "header.csv:3: no rows: the file holds no replica"},
      {{"crlf.csv"},
       "crlf.csv:1: not a replicas.csv of lamspec: the first line is not \"# lamspec replicas: --elements ... --seed "
       "N ...\""},
      {{"notes.txt"},
       "notes.txt:1: not a replicas.csv of lamspec: the first line is not \"# lamspec replicas: --elements ... --seed "
       "N ...\""},
      {{"state.csv"}, "state.csv:4: the generator state 1408429452 is not that of replica 2 of seed 0"},
      {{"columns.csv"}, "columns.csv:3: a row of 24 fields where this setup's rows have 23"},
      {{"b/replicas.csv", "missing.csv"}, "missing.csv: cannot be read: no such file or directory", 66},
      {{"a", "b/replicas.csv"}, "a:1: cannot be read: is a directory", 66},
      {{"forged_last.csv"},
       "forged_last.csv:22: replica 19 computed again gives another evaluations (a forged or changed row)"},
      {{"forged_first.csv", "b/replicas.csv"},
       "forged_first.csv:3: replica 0 computed again gives another Cu_alpha_amplitude (a forged or changed row)"},
      {{"forged_middle.csv"},
       "forged_middle.csv:12: replica 9 computed again gives another objective (a forged or changed row)",
       65,
       {"--verify", "all"}},
      {{"cut_rows.csv"}, "cut_rows.csv:13: the file ends without its trailer line (a cut file)"},
      {{"cut_kept.csv"}, "cut_kept.csv:13: the trailer counts 20 rows where the file holds 10 (a cut or changed file)"},
      {{"changed.csv"},
       "changed.csv:23: the lines before the trailer are not those its SHA-256 names (a changed file)"},
      {{"after.csv"}, "after.csv:24: something after the trailer line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = {"--merge"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    args.insert(args.end(), {"--outdir", "out/merged"});
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult r = Lamspec(dir, args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, "lamspec: " + c.message + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(FileExists(dir / "out")) << "nothing is written";
  }
  // A gap between two shards: replicas 20 to 24 are in no file.
  Study(dir, "late", {"--first", "25", "--replicas", "5"});
  const RunResult r = Lamspec(dir, {"--merge", "late/replicas.csv", "a/replicas.csv", "--outdir", "out"});
  EXPECT_EQ(r.exit_code, 65);
  EXPECT_EQ(r.err,
            "lamspec: late/replicas.csv:3: replicas 20 to 24 are in no file (a/replicas.csv ends with replica 19)\n");
  EXPECT_FALSE(FileExists(dir / "out"));
}

// What a study takes, and what it refuses before anything starts (exit
// status 64, nothing made): the coprocessor check would stop it (87=N), yet
// the directory stays empty.
TEST(StudyArguments, AreRefusedBeforeAnythingElse) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
    std::vector<std::string> env = {};
  };
  const Case cases[] = {
      {{"--replicas", "0"}, "lamspec: --replicas '0': out of range (accepted: a whole number from 1 to 1000000000)\n"},
      {{"--replicas", "1000000001"},
       "lamspec: --replicas '1000000001': out of range (accepted: a whole number from 1 to 1000000000)\n"},
      {{"--replicas=1e3"},
       "lamspec: --replicas '1e3': not a whole number (accepted: a whole number from 1 to 1000000000)\n"},
      {{"--replicas"}, "lamspec: --replicas needs a value (a whole number from 1 to 1000000000)\n"},
      {{"--replicas", "5", "--first", "-1"},
       "lamspec: --first '-1': out of range (accepted: a whole number from 0 to 214748363 with 2 elements)\n"},
      {{"--replicas", "5", "--first", "214748364"},
       "lamspec: --first '214748364': beyond the noise generator's period (accepted: 0 to 214748363 with 2 elements: "
       "its 2^32 draws hold that many replicas of 20 draws)\n"},
      {{"--replicas", "5", "--first", "214748360"},
       "lamspec: --replicas '5': replicas 214748360 to 214748364 go beyond the noise generator's period (accepted "
       "with --first 214748360: 1 to 4; with 2 elements its 2^32 draws hold replicas 0 to 214748363 of 20 draws)\n"},
      {{"--elements", "Fe=5", "--replicas", "1000", "--first", "429496000"},
       "lamspec: --replicas '1000': replicas 429496000 to 429496999 go beyond the noise generator's period "
       "(accepted with --first 429496000: 1 to 729; with 1 element its 2^32 draws hold replicas 0 to 429496728 of 10 "
       "draws)\n"},
      {{"--elements", "Fe=5", "--replicas", "1", "--first", "429496729"},
       "lamspec: --first '429496729': beyond the noise generator's period (accepted: 0 to 429496728 with 1 element: "
       "its 2^32 draws hold that many replicas of 10 draws)\n"},
      {{"--replicas", "5", "--jobs", "0"},
       "lamspec: --jobs '0': out of range (accepted: a whole number from 1 to 1024)\n"},
      {{"--replicas", "5", "--jobs", "1025"},
       "lamspec: --jobs '1025': out of range (accepted: a whole number from 1 to 1024)\n"},
      {{"--first", "5"}, "lamspec: --first is for a study: give --replicas too\n"},
      {{"--jobs", "5"}, "lamspec: --jobs is for a study: give --replicas too\n"},
      {{"--replicas", "5", "--replica", "2"},
       "lamspec: --replica and --replicas exclude each other (a study runs replicas --first K to K + N - 1)\n"},
      {{"--replicas", "5", "--json"},
       "lamspec: --json is one run's lamspec.json; a study (--replicas) writes replicas.json\n"},
      {{"--merge", "a.csv", "--seed", "1"},
       "lamspec: --merge takes replicas.csv files, --outdir and --verify only, not --seed (the setup comes from the "
       "files)\n"},
      {{"--merge", "a.csv", "--replicas", "1"},
       "lamspec: --merge takes replicas.csv files, --outdir and --verify only, not --replicas (the setup comes from "
       "the "
       "files)\n"},
      {{"a.csv"}, "lamspec: unknown argument 'a.csv' (see lamspec --help)\n"},
      {{"--replicas", "5", "a.csv"}, "lamspec: unknown argument 'a.csv' (see lamspec --help)\n"},
      {{"--replicas", "5"},
       "lamspec: SLURM_CPUS_PER_TASK '4x': not a whole number of CPUs from 1 up (or give --jobs)\n",
       {"SLURM_CPUS_PER_TASK=4x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    const TempDir dir;
    std::vector<std::string> env = c.env;
    if (c.env.empty()) env.push_back("87=N");
    const RunResult r = Lamspec(dir, c.args, env);
    EXPECT_EQ(r.exit_code, 64);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{}) << "nothing is made";
  }
}

// Stopped by a signal, a study ends as the signal ends it and leaves the
// files of the study before it as they were, and nothing else.
TEST(StudyFiles, AStoppedStudyLeavesThePreviousFiles) {
  const TempDir dir;
  Study(dir, "out", {"--replicas", "10"});
  const std::string csv = ReadFile(dir / "out/replicas.csv");
  const std::string json = ReadFile(dir / "out/replicas.json");
  RunOptions options;
  // This run starts timeout and not the helper above, so the working directory has to be set here
  // for --outdir to mean the same folder.
  options.cwd = dir.Path();
  // timeout sends SIGTERM after one second, and --preserve-status makes it pass on the study's own
  // status instead of its usual 124. The count has to keep the study busy for longer than that
  // second and still fit the period: 200000000 is below the 214748364 replicas that two elements
  // allow.
  options.args = {"--preserve-status", "-s", "TERM", "1", LAMSPEC_BINARY, "--replicas", "200000000", "--outdir", "out"};
  const RunResult r = testsupport::Run("/usr/bin/timeout", options);
  EXPECT_EQ(r.exit_code, 128 + 15) << "ended by SIGTERM";
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile(dir / "out/replicas.csv"), csv);
  EXPECT_EQ(ReadFile(dir / "out/replicas.json"), json);
  // Comparing the whole listing also catches scratch or temporary files left in the output folder.
  EXPECT_EQ(Entries(dir / "out"), (std::vector<std::string>{"replicas.csv", "replicas.json"}));
}

// A result file that cannot be put in place is the run-time error report,
// and the temporary files are gone.
TEST(StudyFiles, AFolderInPlaceOfTheTable) {
  const TempDir dir;
  ASSERT_EQ(::mkdir((dir / "out").c_str(), 0777), 0);
  // A file cannot be renamed onto a folder, so the study runs to its end and fails only when the
  // finished table is put in place.
  ASSERT_EQ(::mkdir((dir / "out/replicas.csv").c_str(), 0777), 0);
  const RunResult r = Lamspec(dir, {"--replicas", "3", "--outdir", "out"});
  EXPECT_EQ(r.exit_code, 5);
  // The report goes to standard output, unlike the refusals above, and its number is the exit
  // status.
  EXPECT_TRUE(r.out.starts_with("Runtime error 005 at rename of out/replicas.csv.")) << r.out;
  // The folder is the one made above. replicas.json is absent as well: when the table cannot be
  // placed, the summary is not left there alone.
  EXPECT_EQ(Entries(dir / "out"), std::vector<std::string>{"replicas.csv"});
}

}  // namespace

// A shell script run in the test's folder, "$0" the program: its exit
// status and what it wrote.
RunResult Script(const TempDir& dir, const std::string& script) {
  RunOptions options;
  options.cwd = dir.Path();
  options.env = {"GRAPH_DRIVER=memory", "PATH=/usr/bin:/bin"};
  options.args = {"-c", script, LAMSPEC_BINARY};
  return testsupport::Run("/bin/sh", options);
}

// Waits in a script until a study has made its temporary files in `folder`.
std::string UntilStarted(const std::string& folder) {
  return "until ls " + folder + " 2>/dev/null | grep -q tmp; do sleep 0.01; done; ";
}

// The signals a study or a merge takes: one that was ignored when it
// started stays ignored (nohup, the shell's rule that a background job
// ignores SIGINT), so the work goes on to its end; any other ends it as
// that signal does, with nothing left, even while a merge waits for a
// pipe's writer.
TEST(StudySignals, IgnoredAtStartStayIgnored) {
  struct Case {
    const char* what;
    std::string script;
    int exit_code;
    std::vector<std::string> left;  // what the folder "out" holds afterwards
  };
  const std::vector<std::string> kPair = {"replicas.csv", "replicas.json"};
  const Case kCases[] = {
      {"a study under nohup gets SIGHUP",
       "trap '' HUP; \"$0\" --replicas 3000 --jobs 1 --outdir out & p=$!; " + UntilStarted("out") +
           "kill -HUP $p; wait $p",
       0, kPair},
      {"a background study gets SIGINT",
       "\"$0\" --replicas 3000 --jobs 1 --outdir out & p=$!; " + UntilStarted("out") + "kill -INT $p; wait $p", 0,
       kPair},
      {"a study gets SIGTERM",
       "\"$0\" --replicas 300000 --jobs 1 --outdir out & p=$!; " + UntilStarted("out") + "kill -TERM $p; wait $p",
       128 + 15,
       {}},
      {"a merge under nohup waiting for a pipe gets SIGHUP, then the pipe's rows",
       "\"$0\" --replicas 5 --outdir a 2>/dev/null && mkfifo pipe && trap '' HUP && "
       "{ \"$0\" --merge pipe --outdir out & p=$!; sleep 0.2; kill -HUP $p; cat a/replicas.csv > pipe; wait $p; }",
       0, kPair},
      {"a merge waiting for a pipe's writer gets SIGTERM",
       "mkfifo pipe && { \"$0\" --merge pipe --outdir out & p=$!; sleep 0.2; kill -TERM $p; wait $p; }",
       128 + 15,
       {}},
      {"a merge waiting within a pipe gets SIGHUP",
       "\"$0\" --replicas 5 --outdir a 2>/dev/null && mkfifo pipe && "
       "{ (head -c 300 a/replicas.csv; sleep 3) > pipe & \"$0\" --merge pipe --outdir out & p=$!; sleep 0.2; "
       "kill -HUP $p; wait $p; }",
       128 + 1,
       {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const TempDir dir;
    const RunResult r = Script(dir, c.script);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(FileExists(dir / "out") ? Entries(dir / "out") : std::vector<std::string>{}, c.left);
  }
}

// A study where the system gives fewer threads than asked, or none, or too
// little memory to begin: with some threads it goes on with them, saying so
// once, and its files are those of one thread; with none it says why in one
// line, exit status 71, and leaves no file behind.
TEST(StudyLimits, FewerThreadsThanAskedOrNone) {
  struct Case {
    const char* what;
    const char* limit;  // the shell's ulimit arguments
    bool as_nobody;     // run as an ordinary user, to whom a limit on processes applies
    const char* jobs;
    int exit_code;
    std::string said;  // the start of the first line on standard error
  };
  const Case kCases[] = {
      {"too little memory to begin", "-v 12000", false, "1", 71,
       "lamspec: not enough memory for the study; nothing was written\n"},
      {"a limit of eight processes", "-u 8", true, "16", 0, "lamspec: "},
      {"a limit of one process", "-u 1", true, "4", 71,
       "lamspec: the study cannot start (no thread could start: Resource temporarily unavailable); nothing was "
       "written\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
#ifdef __SANITIZE_ADDRESS__
    if (std::string(c.limit).starts_with("-v")) continue;  // AddressSanitizer reserves terabytes of addresses
#endif
    if (c.as_nobody && (::geteuid() != 0 || !FileExists("/usr/bin/setpriv"))) continue;
    const TempDir dir;
    ::chmod(dir.Path().c_str(), 0777);
    Study(dir, "one", {"--replicas", "300", "--jobs", "1"});
    std::string script =
        std::string("ulimit ") + c.limit + "; exec \"$0\" --replicas 300 --jobs " + c.jobs + " --outdir out";
    RunOptions options;
    options.cwd = dir.Path();
    // The leak check of a sanitizer build needs a thread of its own.
    options.env = {"PATH=/usr/bin:/bin", "ASAN_OPTIONS=detect_leaks=0"};
    options.args = {"-c", script, LAMSPEC_BINARY};
    const std::string shell = "/bin/bash";  // ulimit -u is bash's
    if (c.as_nobody) {
      // The ordinary user runs a copy of the (static) program in the test's
      // folder: the build tree may lie where only its owner can enter.
      const std::string copy = dir / "lamspec";
      std::filesystem::copy_file(LAMSPEC_BINARY, copy);
      std::filesystem::permissions(copy, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                             std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                             std::filesystem::perms::others_exec);
      options.args = {"--reuid=65534", "--regid=65534", "--clear-groups", shell, "-c", script, copy};
    }
    const RunResult r = testsupport::Run(c.as_nobody ? "/usr/bin/setpriv" : shell, options);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.err.substr(0, c.said.size()), c.said);
    if (c.exit_code == 0) {
      EXPECT_NE(r.err.find(" threads could start (Resource temporarily unavailable); the study goes on with them\n"),
                std::string::npos)
          << r.err;
      ExpectSameFiles(dir, "one", "out");
    } else {
      EXPECT_EQ(FileExists(dir / "out") ? Entries(dir / "out") : std::vector<std::string>{},
                std::vector<std::string>{});
    }
  }
}

// The study's end under strace (the program is static: no preloaded library
// reaches its calls): a run traced once tells which call of the main thread
// does each step, then the same run again has a fault or a SIGKILL injected
// at that call. A fault is the run-time error report, exit status 101, the
// previous files as they were and no temporary file left; a kill leaves,
// after each step, what the steps say (output.h): never a new table beside
// the old summary.
class StudyEnd : public testing::Test {
 protected:
  struct Call {
    std::string name;  // of the system call
    std::string
        file;  // the file it takes; ending in '.', the start of its name ("out/replicas.json." for the temporary one)
    int nth = 1;  // the nth such call on that file
  };

  // The number of the main thread's call of this name (strace's when=N),
  // from a trace of the whole run.
  static int CallNumber(const std::string& trace, const Call& call) {
    std::string main_pid;
    std::vector<std::pair<std::string, std::string>> open;  // descriptor, file
    int count = 0, seen = 0;
    for (const std::string& line : Split(trace, '\n')) {
      const std::size_t blank = line.find(' ');
      if (blank == std::string::npos) continue;
      const std::string pid = line.substr(0, blank);
      std::string text = line.substr(line.find_first_not_of(' ', blank));
      if (main_pid.empty()) main_pid = pid;  // the program strace started, its first line
      if (pid != main_pid) continue;
      const std::size_t quote = text.find('"');
      const std::string path =
          quote == std::string::npos ? "" : text.substr(quote + 1, text.find('"', quote + 1) - quote - 1);
      const std::size_t result = text.rfind("= ");
      if (text.starts_with("openat(") && result != std::string::npos) open.emplace_back(text.substr(result + 2), path);
      if (!text.starts_with(call.name + "(")) continue;
      ++count;
      std::string file = path;
      if (call.name == "write" || call.name == "fsync" || call.name == "close") {  // a call on a descriptor
        const std::string fd = text.substr(call.name.size() + 1, text.find_first_of(",)") - call.name.size() - 1);
        for (const auto& [descriptor, name] : open) {
          if (descriptor == fd) file = name;
        }
      }
      const bool same = call.file.ends_with(".") ? file.starts_with(call.file) : file == call.file;
      if (same && ++seen == call.nth) return count;
    }
    return 0;
  }

  void SetUp() override {
    if (!FileExists("/usr/bin/strace")) GTEST_SKIP() << "needs strace";
    Study(dir_, "out", {"--replicas", "3"});
    csv_ = ReadFile(dir_ / "out/replicas.csv");
    json_ = ReadFile(dir_ / "out/replicas.json");
    const RunResult traced = Strace({"-o", dir_ / "trace.txt"});
    ASSERT_EQ(traced.exit_code, 0) << traced.err;
    trace_ = ReadFile(dir_ / "trace.txt");
    new_csv_ = ReadFile(dir_ / "out/replicas.csv");
    new_json_ = ReadFile(dir_ / "out/replicas.json");
    Restore();
  }

  RunResult Strace(std::vector<std::string> strace) {
    RunOptions options;
    options.cwd = dir_.Path();
    // The leak check of a sanitizer build cannot run under ptrace.
    options.env = {"GRAPH_DRIVER=memory", "ASAN_OPTIONS=detect_leaks=0"};
    strace.insert(strace.begin(), {"-f", "-qq", "-e", "trace=openat,write,fsync,close,unlink,rename"});
    strace.insert(strace.end(), {LAMSPEC_BINARY, "--replicas", "4", "--outdir", "out"});
    options.args = strace;
    return testsupport::Run("/usr/bin/strace", options);
  }

  // The previous study's files, and nothing else, in out/.
  void Restore() {
    std::filesystem::remove_all(dir_ / "out");
    std::filesystem::create_directory(dir_ / "out");
    std::ofstream(dir_ / "out/replicas.csv", std::ios::binary) << csv_;
    std::ofstream(dir_ / "out/replicas.json", std::ios::binary) << json_;
  }

  TempDir dir_;
  std::string csv_, json_, new_csv_, new_json_, trace_;
};

TEST_F(StudyEnd, AFaultLeavesThePreviousFiles) {
  struct Case {
    Call call;
    const char* error;
    std::string report;
  };
  const Case kCases[] = {
      {{"write", "out/replicas.json."}, "ENOSPC", "Runtime error 101 at write to out/replicas.json."},
      {{"close", "out/replicas.json."}, "EIO", "Runtime error 101 at close of out/replicas.json."},
      {{"fsync", "out/replicas.csv."}, "EIO", "Runtime error 101 at write to out/replicas.csv."},
      {{"rename", "out/replicas.csv."}, "EACCES", "Runtime error 005 at rename of out/replicas.csv."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.call.name + " " + c.call.file + " " + c.error);
    const int when = CallNumber(trace_, c.call);
    ASSERT_GT(when, 0);
    const RunResult r = Strace(
        {"-o", "/dev/null", "-e", "inject=" + c.call.name + ":error=" + c.error + ":when=" + std::to_string(when)});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_TRUE(r.out.starts_with(c.report)) << r.out;
    if (c.call.name != "rename") {
      EXPECT_EQ(ReadFile(dir_ / "out/replicas.csv"), csv_);
      EXPECT_EQ(ReadFile(dir_ / "out/replicas.json"), json_);
      EXPECT_EQ(Entries(dir_ / "out"), (std::vector<std::string>{"replicas.csv", "replicas.json"}));
    } else {  // the old summary is gone, the old table stays: an unfinished study
      EXPECT_EQ(ReadFile(dir_ / "out/replicas.csv"), csv_);
      EXPECT_EQ(Entries(dir_ / "out"), (std::vector<std::string>{"replicas.csv"}));
    }
    Restore();
  }
}

TEST_F(StudyEnd, AKillAtEachStepLeavesNoMismatchedPair) {
  struct Case {
    Call call;
    bool old_table, old_summary, new_table, new_summary;
    int temporary;  // files left under temporary names
  };
  const Case kCases[] = {
      {{"fsync", "out/replicas.csv."}, true, true, false, false, 2},     // the files written, not yet synced
      {{"fsync", "out/replicas.json."}, true, true, false, false, 2},    // the table synced and closed
      {{"unlink", "out/replicas.json"}, true, true, false, false, 2},    // both closed
      {{"rename", "out/replicas.csv."}, true, false, false, false, 2},   // the old summary removed
      {{"rename", "out/replicas.json."}, false, false, true, false, 1},  // the new table in place
      {{"fsync", "out/", 2}, false, false, true, true, 0},               // both in place
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.call.name + " " + c.call.file);
    const int when = CallNumber(trace_, c.call);
    ASSERT_GT(when, 0);
    const RunResult r =
        Strace({"-o", "/dev/null", "-e", "inject=" + c.call.name + ":signal=SIGKILL:when=" + std::to_string(when)});
    EXPECT_TRUE(r.signal == SIGKILL || r.exit_code == 128 + SIGKILL) << "strace ends as its tracee did";
    const std::vector<std::string> left = Entries(dir_ / "out");
    const auto has = [&](const char* name) { return std::count(left.begin(), left.end(), name) == 1; };
    EXPECT_EQ(has("replicas.csv") && ReadFile(dir_ / "out/replicas.csv") == csv_, c.old_table);
    EXPECT_EQ(has("replicas.json") && ReadFile(dir_ / "out/replicas.json") == json_, c.old_summary);
    EXPECT_EQ(has("replicas.csv") && ReadFile(dir_ / "out/replicas.csv") == new_csv_, c.new_table);
    EXPECT_EQ(has("replicas.json") && ReadFile(dir_ / "out/replicas.json") == new_json_, c.new_summary);
    EXPECT_EQ(std::count_if(left.begin(), left.end(), [](const std::string& n) { return n.ends_with(".tmp"); }),
              c.temporary);
    Restore();
  }
}

// A merge reads each file once, to its end: a pipe that a writer fed and
// closed, a process substitution, and the file itself as the output.
TEST(StudyMerge, ReadsEachFileOnce) {
  struct Case {
    const char* what;
    std::string script;  // merges a/replicas.csv into out/
  };
  const Case kCases[] = {
      {"a pipe", "mkfifo pipe && { cat a/replicas.csv > pipe & \"$0\" --merge pipe --outdir out; }"},
      {"a process substitution", "exec /bin/bash -c '\"$0\" --merge <(cat a/replicas.csv) --outdir out' \"$0\""},
      {"its own output", "cp -r a out && \"$0\" --merge out/replicas.csv --outdir out"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const TempDir dir;
    Study(dir, "a", {"--replicas", "7"});
    const RunResult r = Script(dir, c.script);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ExpectSameFiles(dir, "a", "out");
  }
}

// A temporary name cannot be taken over in advance: a link planted where
// the name of the process would have put the file leads nowhere the study
// writes.
TEST(StudyFiles, APlantedLinkIsNotFollowed) {
  const TempDir dir;
  std::ofstream(dir / "victim") << "someone else's file";
  const RunResult r = Script(dir,
                             "mkdir out && ln -s ../victim out/replicas.csv.$$.tmp && "
                             "ln -s ../victim out/replicas.json.$$.tmp && exec \"$0\" --replicas 3 --outdir out");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "victim"), "someone else's file");
  EXPECT_EQ(Entries(dir / "out").size(), 4u);
  EXPECT_TRUE(ReadFile(dir / "out/replicas.csv").starts_with("# lamspec replicas: "));
}
