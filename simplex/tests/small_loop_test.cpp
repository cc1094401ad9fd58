// The loop for up to four parameters against the general loop: all the
// state a run leaves, bit for bit, for runs chosen to reach each case where the
// double arithmetic of the small loop gives way to the extended formula,
// and for many random runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "simplex/simplex.h"
#include "simplex/tests/same_state.h"

namespace simplex {
namespace {

using testing_support::SameState;

// A problem whose objective depends on the point alone; it may promise
// that, and let the centroid's evaluation be counted without being made.
struct PlainProblem {
  using Function = std::function<double(const ParamVector&)>;

  PlainProblem(std::vector<double> start, double step, Function function) : f(std::move(function)) {
    value.ParamCount = static_cast<int>(start.size());
    for (std::size_t j = 0; j < start.size(); ++j) value.Start[static_cast<int>(j) + 1] = start[j];
    value.InitialStep = step;
    value.Objective = [](const ParamVector& point, void* self) {
      auto& p = *static_cast<PlainProblem*>(self);
      ++p.calls;
      return p.f(point);
    };
    value.Context = this;
  }
  // The promises: the objective plain, and with `skip_centroid` every
  // evaluation one that leaves no trace.
  void Promise(bool skip_centroid) {
    value.ObjectiveIsPlain = true;
    if (skip_centroid) value.EvaluationLeavesNoTrace = [](const ParamVector&, void*) { return true; };
  }

  Problem value;
  Function f;
  int calls = 0;
  SimplexMinimizer minimizer;
};

// Runs the problem through the general loop and the small one (to the end,
// and one iteration a call), and compares everything the run leaves.
// Returns the general run's evaluation count.
std::int32_t ExpectSameRuns(const std::vector<double>& start, double step, const PlainProblem::Function& f) {
  PlainProblem general(start, step, f);
  general.minimizer.Start(general.value);
  general.minimizer.Run();
  for (const bool skip : {false, true}) {
    for (const bool by_hand : {false, true}) {
      SCOPED_TRACE(testing::Message() << (skip ? "centroid counted, not made" : "centroid evaluated")
                                      << (by_hand ? ", one iteration a call" : ", to the end"));
      PlainProblem small(start, step, f);
      small.Promise(skip);
      small.minimizer.Start(small.value);
      if (by_hand) {
        while (small.minimizer.Iterate()) {
        }
      } else {
        small.minimizer.Run();
      }
      EXPECT_TRUE(SameState(small.minimizer, general.minimizer));
      // The small loop ran (it alone skips evaluations), and skipped one per
      // iteration when allowed.
      EXPECT_EQ(general.calls - small.calls, skip ? general.minimizer.Iterations() : 0);
    }
  }
  return general.minimizer.Evaluations();
}

// A bowl around `centre`, scaled per coordinate, that stays finite and
// small for coordinates of any size.
PlainProblem::Function Bowl(std::vector<double> centre, std::vector<double> scale) {
  return [centre = std::move(centre), scale = std::move(scale)](const ParamVector& x) {
    double f = 0.0;
    for (std::size_t j = 0; j < centre.size(); ++j) {
      const double d = std::fabs(x[static_cast<int>(j) + 1] - centre[j]) / scale[j];
      f += std::log1p(std::fmin(d, 1e300));
    }
    return f;
  };
}

// Runs whose coordinates reach every case of the check that decides
// between double and extended arithmetic: exponents 9 and 10 apart, zeros
// of either sign and a coordinate that crosses zero, subnormal values,
// exponent fields 1 and 2 (where half a value is no longer normal) and
// 2045 and 2046 (where twice a value overflows).
TEST(SmallLoop, CasesAtTheEdgesOfTheDoubleArithmetic) {
  const double tiny = std::ldexp(1.0, -1022);
  const struct {
    const char* name;
    std::vector<double> start;
    double step;
    std::vector<double> centre;
    std::vector<double> scale;
  } cases[] = {
      {"exponents 9 apart", {1.0, 3.0}, 511.0, {300.0, -2.0}, {1.0, 1.0}},
      {"exponents 10 apart", {1.0, 3.0}, 1023.0, {700.0, -2.0}, {1.0, 1.0}},
      {"exponents far apart", {1e-3, 1e3, 7.0}, 1e6, {5e5, 1e-9, 3.0}, {1.0, 1e-6, 1e3}},
      {"a coordinate crossing zero", {-4.0, 4.0, -0.5, 0.25}, 8.0, {0.0, 0.0, 1e-300, -1e-300}, {1.0, 1.0, 1.0, 1.0}},
      {"zeros of either sign", {0.0, -0.0}, 1.0, {0.0, -0.0}, {1.0, 1.0}},
      {"subnormal values", {4.9e-324, 1e-310}, 3e-310, {2e-310, -1e-315}, {1e-310, 1e-310}},
      {"exponent fields 1 and 2", {tiny, 2 * tiny, 3 * tiny}, tiny, {tiny / 2, 5 * tiny, -tiny}, {tiny, tiny, tiny}},
      {"exponent fields 2045 and 2046", {4e307, 9e307}, 4e307, {1.7e308, -1e308}, {1e307, 1e307}},
      {"one parameter", {10.0}, 3.0, {-2.5}, {1.0}},
      {"three parameters: the centroid divides by 3", {1.0, 2.0, 3.0}, 0.75, {2.0, -1.0, 3.5}, {1.0, 2.0, 0.5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSameRuns(c.start, c.step, Bowl(c.centre, c.scale));
  }
}

// The safeguards end small-loop runs as they end general ones: equal values
// with a spread residue repeat; a NaN objective never passes the stop test.
TEST(SmallLoop, RunsTheStopTestNeverEnds) {
  EXPECT_GT(ExpectSameRuns({1.0, 2.0, 3.0, 4.0}, 0.5, [](const ParamVector&) { return 1234.567; }), 0);
  ExpectSameRuns({1.0, 2.0}, 0.5, [](const ParamVector& x) { return std::floor(x[1] * x[1] + x[2]); });
  ExpectSameRuns({1.0}, 1.0, [](const ParamVector& x) { return x[1] > 3 ? std::nan("") : -x[1]; });
}

// Many random runs of one to four parameters: coordinates, steps and
// centres of random sizes and signs.
TEST(SmallLoop, RandomRunsEndAsInTheGeneralLoop) {
  std::mt19937_64 random(22);
  std::uniform_int_distribution<int> params(1, 4);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-40, 40);
  const auto value = [&] { return std::ldexp(unit(random), exponent(random)); };
  for (int run = 0; run < 1500; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const int n = params(random);
    std::vector<double> start, centre, scale;
    for (int j = 0; j < n; ++j) {
      start.push_back(value());
      centre.push_back(run % 3 == 0 ? start.back() + value() : value());
      scale.push_back(std::fabs(value()) + 1e-30);
    }
    ExpectSameRuns(start, std::fabs(value()), Bowl(centre, scale));
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace simplex
