// lamspec.exe --replicas and --merge on Windows (under Wine): the same
// replicas.csv and replicas.json, byte for byte, as on Linux (the golden
// files), on several threads and merged from shards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lamspec/tests/e2e.h"
#include "testsupport/process.h"

namespace {

using testsupport::ReadFile;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::TempDir;

std::string Golden(const std::string& name) { return lamspec::e2e::TestFile(STUDY_TESTDATA, name); }

// The tests give one directory to several runs, so a folder that one run writes can be the input
// of a later merge.
RunResult Lamspec(const TempDir& dir, std::vector<std::string> args) {
  RunOptions options;
  options.args = std::move(args);
  return lamspec::e2e::RunLamspec(dir, {}, options);
}

// The whole run covers replicas 3 to 7, while late covers 5 to 7 and early covers 3 and 4. The
// merge of the two shards must therefore give the same bytes as the single run.
TEST(StudyOnWindows, WritesTheLinuxFiles) {
  const TempDir dir;
  const std::vector<std::string> setup = {"--elements", "Cu=1000,Ni=750,Fe=500", "--seed", "7"};
  const auto study = [&](std::vector<std::string> range, const std::string& folder) {
    std::vector<std::string> args = setup;
    args.insert(args.end(), range.begin(), range.end());
    args.insert(args.end(), {"--outdir", folder});
    const RunResult r = Lamspec(dir, args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // It says where its files went, and no more than that and its headline.
    EXPECT_TRUE(r.err.starts_with("lamspec: wrote " + folder + "/replicas.csv and " + folder + "/replicas.json: "))
        << r.err;
  };
  study({"--first", "3", "--replicas", "5", "--jobs", "3"}, "whole");
  study({"--first", "5", "--replicas", "3"}, "late");
  study({"--first", "3", "--replicas", "2", "--jobs", "1"}, "early");
  // The later shard is named first, so the merge has to put the rows in replica order itself. One
  // path has a backslash and the other a slash, so both separators must work.
  const RunResult r = Lamspec(dir, {"--merge", "late\\replicas.csv", "early/replicas.csv", "--outdir", "merged"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  for (const std::string folder : {"whole", "merged"}) {
    for (const char* name : {"replicas.csv", "replicas.json"})
      EXPECT_TRUE(ReadFile(dir / (folder + "\\" + name)) == Golden(name)) << folder << "\\" << name << " differs";
    // The four are the folders whole, late, early and merged.
    EXPECT_EQ(dir.Entries().size(), 4u) << "no temporary file is left";
  }
}

TEST(StudyOnWindows, RefusesAMergeOfAnotherSetup) {
  const TempDir dir;
  ASSERT_EQ(Lamspec(dir, {"--replicas", "2", "--outdir", "a"}).exit_code, 0);
  // The seed is set here and left at its default for a, which makes this another setup.
  ASSERT_EQ(Lamspec(dir, {"--replicas", "2", "--first", "2", "--seed", "1", "--outdir", "b"}).exit_code, 0);
  const RunResult r = Lamspec(dir, {"--merge", "a\\replicas.csv", "b\\replicas.csv", "--outdir", "merged"});
  EXPECT_EQ(r.exit_code, 65);
  // rfind from position 0 can match only at the start, so this tests a prefix and leaves the rest
  // of the message free.
  EXPECT_EQ(r.err.rfind("lamspec: b\\replicas.csv:1: another setup than a\\replicas.csv", 0), 0u) << r.err;
  // Only a and b are there: a refused merge does not even create its output folder.
  EXPECT_EQ(dir.Entries().size(), 2u) << "nothing is written";
}

}  // namespace
