// The parts of a study: the table's rows written and read back, the order
// statistics of the quantiles against a sort, and the threads' arithmetic,
// whatever the thread that starts them was set to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "runtime/fpu.h"
#include "runtime/sha256.h"
#include "study/merge.h"
#include "study/progress.h"
#include "study/replica.h"
#include "study/replicas.h"
#include "study/statistics.h"
#include "study/table.h"
#include "testsupport/process.h"

namespace study {
namespace {

lamspec::ModelSetup FiveElements() {
  lamspec::ModelSetup setup;
  const char* symbols[] = {"Cu", "Ni", "Fe", "Zn", "Co"};
  const long double amplitudes[] = {1000.0L, 750.0L, 0.1L, 250.0L, 100000.0L};
  for (int i = 0; i < 5; ++i) setup.Elements[i] = {rt::ShortStr(symbols[i]), rt::Real6::Store(amplitudes[i])};
  setup.ElementCount = 5;
  setup.Seed = 4294967295u;
  return setup;
}

// A row reads back as the row written, and its setup line as its setup;
// every other spelling of the same numbers is refused.
TEST(StudyTable, RowsAndSetupReadBackAsWritten) {
  const auto run = std::make_unique<lamspec::Run>();
  for (const lamspec::ModelSetup& setup : {lamspec::BuiltInSetup(), FiveElements()}) {
    const std::string first_line = SetupLine(setup);
    lamspec::ModelSetup read;
    std::string why;
    ASSERT_TRUE(ReadSetupLine(std::string_view(first_line).substr(0, first_line.size() - 1), read, why)) << why;
    EXPECT_EQ(SetupLine(read), first_line);
    for (const std::uint32_t replica : {0u, 1u, 4567u}) {
      const ReplicaRow row = RunReplica(*run, setup, replica);
      std::string text;
      AppendRow(text, row);
      ASSERT_EQ(text.back(), '\n');
      text.pop_back();
      ReplicaRow back;
      ASSERT_TRUE(ReadRow(text, read, back, why)) << why << "\n" << text;
      EXPECT_TRUE(back == row) << text;
    }
  }
  EXPECT_EQ(SetupLine(FiveElements()),
            "# lamspec replicas: --elements Cu=1000,Ni=750,Fe=0.10000000000002274,Zn=250,Co=1e+05 --seed 4294967295 "
            "--solver simplex --noise proportional\n");
  lamspec::ModelSetup weighted = lamspec::BuiltInSetup();
  weighted.Assumptions = {lamspec::Solver::kExact, lamspec::NoiseModel::kCounts, true};
  EXPECT_EQ(SetupLine(weighted),
            "# lamspec replicas: --elements Cu=1000,Ni=1000 --seed 0 --solver exact --noise counts --weighted\n");
  {
    // The program writes a symbol as the table spells it, so another case
    // is no line of its.
    lamspec::ModelSetup read;
    std::string why;
    EXPECT_FALSE(ReadSetupLine(
        "# lamspec replicas: --elements Cu=1000,ni=1000 --seed 0 --solver simplex --noise proportional", read, why));
  }
  {
    lamspec::ModelSetup read;
    std::string why;
    const std::string line = SetupLine(weighted);
    ASSERT_TRUE(ReadSetupLine(std::string_view(line).substr(0, line.size() - 1), read, why)) << why;
    EXPECT_TRUE(read.Assumptions == weighted.Assumptions);
  }
  EXPECT_EQ(
      HeaderLine(lamspec::BuiltInSetup()),
      "replica,first_state,evaluations,stop,objective,relative_error_percent,converged_to_optimum,"
      "Cu_alpha_amplitude,Cu_alpha_standard_error,Cu_alpha_least_squares_amplitude,Cu_alpha_standard_error_pooled,"
      "Cu_beta_amplitude,Cu_beta_standard_error,Cu_beta_least_squares_amplitude,Cu_beta_standard_error_pooled,"
      "Ni_alpha_amplitude,Ni_alpha_standard_error,Ni_alpha_least_squares_amplitude,Ni_alpha_standard_error_pooled,"
      "Ni_beta_amplitude,Ni_beta_standard_error,Ni_beta_least_squares_amplitude,Ni_beta_standard_error_pooled\n");

  const std::string refused_setups[] = {
      "# lamspec replicas: --elements Cu=1000,Ni=1000 --seed 0",
      "# lamspec replicas: --elements Cu=1000,Ni=1000 --seed 0 --solver simplex --noise proportional ",
      "# lamspec replicas: --elements Cu=1000,Ni=1000 --seed 0 --noise proportional --solver simplex",
      "# lamspec replicas: --elements Cu=1000,Ni=1000 --seed 0 --solver simplex --noise proportional --jobs 2",
      "# lamspec replicas: --elements Cu=1000,Ni=1000 --seed 0 --solver fast --noise proportional",
      "# lamspec replicas: --elements Cu=1e3,Ni=1000 --seed 0",
      "# lamspec replicas: --elements Cu=1000,Cu=1000 --seed 0",
      "# lamspec replicas: --elements Ag=1000 --seed 0",
      "# lamspec replicas: --elements Cu=0.1 --seed 0",
      "# lamspec replicas: --elements Cu=100001 --seed 0",
      "# lamspec replicas: --elements Cu=1000 --seed 4294967296",
      "# lamspec replicas: --elements  --seed 0",
      "replica,first_state",
  };
  for (const std::string& line : refused_setups) {
    lamspec::ModelSetup read;
    std::string why;
    EXPECT_FALSE(ReadSetupLine(line, read, why)) << line;
  }
}

// A replica that takes what every replica of its setup shares from the
// first one gives the row of a replica computed alone, for setups of each
// solver, noise model, line shape, background and free parameter.
TEST(StudyReplicas, TakeWhatTheirSetupSharesAndGiveTheSameRows) {
  using lamspec::ModelSetup;
  const std::pair<const char*, void (*)(ModelSetup&)> setups[] = {
      {"built-in", [](ModelSetup&) {}},
      {"five elements", [](ModelSetup& s) { s = FiveElements(); }},
      {"exact", [](ModelSetup& s) { s.Assumptions.FitSolver = lamspec::Solver::kExact; }},
      {"exact, counts, weighted",
       [](ModelSetup& s) {
         s.Assumptions = {lamspec::Solver::kExact, lamspec::NoiseModel::kCounts, true};
       }},
      {"constant noise", [](ModelSetup& s) { s.Assumptions.Noise = lamspec::NoiseModel::kConstant; }},
      {"tied K-beta, exact",
       [](ModelSetup& s) {
         s.Lines.TiedBeta = true;
         s.Assumptions.FitSolver = lamspec::Solver::kExact;
       }},
      {"backgrounds, exact",
       [](ModelSetup& s) {
         s.Lines.TrueBackgroundTerms = 2;
         s.Lines.TrueBackground[0] = 40.0;
         s.Lines.TrueBackground[1] = -5.0;
         s.Lines.BackgroundTerms = 2;
         s.Assumptions.FitSolver = lamspec::Solver::kExact;
       }},
      {"Gaussian", [](ModelSetup& s) { s.Lines.Form.Form = lamspec::Shape::kGaussian; }},
      {"free width, exact",
       [](ModelSetup& s) {
         s.Lines.FreeWidth = true;
         s.Assumptions.FitSolver = lamspec::Solver::kExact;
       }},
  };
  const auto alone = std::make_unique<lamspec::Run>();
  const auto sharing = std::make_unique<lamspec::Run>();
  for (const auto& [name, change] : setups) {
    ModelSetup setup = lamspec::BuiltInSetup();
    change(setup);
    lamspec::ReplicaPoints shared;
    for (std::uint32_t replica = 0; replica < 40; ++replica) {
      std::string expected, got;
      AppendRow(expected, RunReplica(*alone, setup, replica));
      AppendRow(got, RunReplica(*sharing, setup, replica, &shared));
      ASSERT_EQ(got, expected) << name << ", replica " << replica;
    }
    EXPECT_TRUE(shared.Kept) << name;
    EXPECT_EQ(shared.Rows.empty(), setup.Lines.FreeWidth) << name;
  }
}

// The values of the wanted ranks, against a sort, over values with ties,
// negative numbers and zeros of both signs, held in memory and spilled to the
// scratch file.
TEST(StudyStatistics, OrderStatisticsAreThoseOfASort) {
  std::mt19937_64 random(22);
  for (const std::size_t count : {std::size_t{1}, std::size_t{7}, std::size_t{1000}, std::size_t{600000}}) {
    SCOPED_TRACE(count);
    const testsupport::TempDir dir;
    ValueStore store(dir.Path(), 2);
    std::vector<double> column[2];
    std::uniform_real_distribution<double> spread(-1e3, 1e3);
    for (std::size_t i = 0; i < count; ++i) {
      const double record[2] = {std::round(spread(random) / 100.0) * 0.5, i % 3 == 0 ? -0.0 : spread(random) * 1e-300};
      store.Append(record);
      column[0].push_back(record[0]);
      column[1].push_back(record[1]);
    }
    std::vector<int> columns;
    std::vector<std::uint64_t> ranks;
    for (int c = 0; c < 2; ++c) {
      for (const int q : {0, 5, 50, 95, 100}) {
        columns.push_back(c);
        ranks.push_back(QuantileRank(count, q));
      }
    }
    const std::vector<double> found = OrderStatistics(store, columns, ranks);
    for (std::vector<double>& values : column) std::sort(values.begin(), values.end());
    for (std::size_t t = 0; t < found.size(); ++t) {
      const double expected = column[columns[t]][ranks[t] - 1];
      EXPECT_EQ(found[t], expected) << "column " << columns[t] << ", rank " << ranks[t];
    }
    std::size_t seen = 0;
    store.ForEach([&](const double*) { ++seen; });
    EXPECT_EQ(seen, count);
  }
  EXPECT_EQ(QuantileRank(100000, 5), 5000u);
  EXPECT_EQ(QuantileRank(100001, 5), 5001u);
  EXPECT_EQ(QuantileRank(2, 50), 1u);
  EXPECT_EQ(QuantileRank(1, 5), 1u);
}

// The threads set the arithmetic units themselves: a study started from a
// thread with a 53-bit significand gives the rows of the program's own
// settings.
TEST(StudyThreads, SetTheArithmeticUnitsThemselves) {
  const lamspec::ModelSetup setup = lamspec::BuiltInSetup();
  const auto run = std::make_unique<lamspec::Run>();
  std::string expected = SetupLine(setup) + HeaderLine(setup);
  for (std::uint32_t k = 10; k < 16; ++k) AppendRow(expected, RunReplica(*run, setup, k));
  expected += TrailerLine(6, rt::Sha256Hex(expected));

  const testsupport::TempDir dir;
  StudyPlan plan;
  plan.Model = setup;
  plan.First = 10;
  plan.Count = 6;
  plan.Jobs = 3;
  plan.Folder = dir.Path();
  rt::WriteFpuControl({0x027F, 0x1F80});
  const int stopped = RunStudy(plan);
  rt::WriteFpuControl(rt::kProgramFpuControl);
  EXPECT_EQ(stopped, 0);
  EXPECT_EQ(testsupport::ReadFile(dir / "replicas.csv"), expected);
}

// Every single-bit flip of a shard and every cut of it is refused by the
// merge's checks: the trailer's count and SHA-256, the rows read back, the
// rows run again. None is accepted with a changed output.
TEST(StudyMerge, RefusesEveryFlippedBitAndEveryCut) {
  const testsupport::TempDir dir;
  StudyPlan plan;
  plan.Model.ElementCount = 1;
  plan.Model.Elements[0] = {rt::ShortStr("Fe"), rt::Real6::Store(500.0L)};
  plan.First = 4;
  plan.Count = 2;
  plan.Folder = dir.Path();
  ASSERT_EQ(RunStudy(plan), 0);
  const std::string shard = testsupport::ReadFile(dir / "replicas.csv");
  const std::string path = dir / "shard.csv";
  const std::vector<std::string_view> files = {path};
  const auto accepted = [&](const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return !CheckMerge(files, Verify::kSample).has_value();
  };
  ASSERT_TRUE(accepted(shard));
  // What a merge writes of an accepted shard: everything before its trailer.
  const auto checked = [](const std::string& bytes) { return bytes.substr(0, bytes.rfind("# rows ")); };
  int flips = 0, changed_and_accepted = 0;
  for (std::size_t at = 0; at < shard.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string flipped = shard;
      flipped[at] = static_cast<char>(flipped[at] ^ (1 << bit));
      ++flips;
      if (accepted(flipped) && checked(flipped) != checked(shard)) ++changed_and_accepted;
    }
  }
  EXPECT_EQ(flips, static_cast<int>(8 * shard.size()));
  EXPECT_EQ(changed_and_accepted, 0) << "of " << flips << " single-bit flips";
  int cuts_accepted = 0;
  for (std::size_t size = 0; size < shard.size(); ++size) cuts_accepted += accepted(shard.substr(0, size));
  EXPECT_EQ(cuts_accepted, 0) << "of " << shard.size() << " cuts";
}

// The progress line fits the terminal, a column to spare: the time left
// goes first, then the rate, then the count is cut.
TEST(StudyProgress, FitsTheTerminal) {
  struct Case {
    int columns;
    const char* line;
  };
  const Case kCases[] = {
      {0, "1234/100000 replicas  617/s  2:40 left"},
      {80, "1234/100000 replicas  617/s  2:40 left"},
      {30, "1234/100000 replicas  617/s"},
      {22, "1234/100000 replicas"},
      {12, "1234/100000"},
  };
  for (const Case& c : kCases) EXPECT_EQ(ProgressText(1234, 100000, 2.0, c.columns), c.line) << c.columns;
}

}  // namespace
}  // namespace study
