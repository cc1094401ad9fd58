#include "simplex/simplex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "simplex/tests/same_state.h"

namespace simplex {
namespace {

using testing_support::SameState;

// A test problem: n parameters, a start point, a step and an objective
// that may look at the minimiser running it. Every point handed to the
// objective is recorded.
struct TestProblem {
  // The objective gets the problem and the point.
  using Function = std::function<double(TestProblem&, const ParamVector&)>;

  TestProblem(int n, std::vector<double> start, double step, Function f)
      : n_(n), start_(std::move(start)), step_(step), f_(std::move(f)) {}
  TestProblem(int n, double start, double step, Function f)
      : TestProblem(n, std::vector<double>(static_cast<std::size_t>(std::max(n, 0)), start), step, std::move(f)) {}

  // The problem as the minimiser takes it.
  Problem Value() {
    Problem p;
    p.ParamCount = n_;
    for (int j = 1; j <= std::min(n_, kMaxParams); ++j) p.Start[j] = start_[static_cast<std::size_t>(j - 1)];
    p.InitialStep = step_;
    p.Objective = &Call;
    p.Context = this;
    return p;
  }
  void Start() { minimizer.Start(Value()); }
  // Start and run to the end.
  void Run() {
    Start();
    minimizer.Run();
  }

  // The 1-based number of the objective call in progress.
  std::size_t CallNumber() const { return calls.size(); }

  SimplexMinimizer minimizer;
  std::vector<ParamVector> calls;

 private:
  static double Call(const ParamVector& point, void* context) {
    auto& self = *static_cast<TestProblem*>(context);
    self.calls.push_back(point);
    return self.f_(self, point);
  }

  int n_;
  std::vector<double> start_;
  double step_;
  Function f_;
};

double Square(double x) { return x * x; }

// Replays `values` for the first evaluations, then returns `tail`.
TestProblem::Function Script(std::vector<double> values, double tail) {
  return [values = std::move(values), tail](TestProblem& p, const ParamVector&) {
    const std::size_t k = p.CallNumber();
    return k <= values.size() ? values[k - 1] : tail;
  };
}

TestProblem::Function Constant(double value) {
  return [value](TestProblem&, const ParamVector&) { return value; };
}

TEST(SimplexMinimizer, WorkedExampleParabolaInOneParameter) {
  TestProblem p(1, 0.0, 1.0, [](TestProblem&, const ParamVector& x) { return Square(x[1] - 3.0); });
  p.Run();
  const SimplexMinimizer& m = p.minimizer;

  // Initial simplex {0, 1}; iteration 1 expands to 3; iteration 2 contracts
  // from R = 5 to 4; iteration 3 contracts from R = 2 to 2.5.
  const double first_points[] = {0, 1, 1, 2, 3, 3, 5, 4, 3, 2, 2.5};
  ASSERT_GE(p.calls.size(), std::size(first_points));
  for (std::size_t i = 0; i < std::size(first_points); ++i) {
    EXPECT_EQ(p.calls[i][1], first_points[i]) << "evaluation " << i + 1;
  }
  EXPECT_EQ(m.Evaluations(), 32);
  EXPECT_EQ(p.calls.size(), 32u);
  EXPECT_EQ(m.Iterations(), 10);
  EXPECT_EQ(m.EndedBy(), RunEnd::kStopTest);
  EXPECT_TRUE(m.Ended());
  EXPECT_EQ(m.BestPoint()[1], 3.0);
  EXPECT_EQ(m.BestValue(), 0.0);
  EXPECT_EQ(m.Spread(), std::ldexp(1.0, -34));
  EXPECT_EQ(m.VertexValue(1), 0.0);
  EXPECT_EQ(m.VertexValue(2), std::ldexp(1.0, -16));
  EXPECT_EQ(m.LastValue(), m.VertexValue(2)) << "the last evaluation was the accepted contraction";
  EXPECT_EQ(m.LastPoint()[1], p.calls.back()[1]);
  EXPECT_EQ(m.LastPoint()[1], m.Vertex(2)[1]);
}

TEST(SimplexMinimizer, ConstantObjectiveEndsAfterOneReflection) {
  // 7.25 leaves no rounding residue in the spread: all values equal, vertex
  // 1 is worst and best, R is accepted, the spread is 0.
  for (const int n : {1, 2, 4, 20}) {
    SCOPED_TRACE(testing::Message() << "n = " << n);
    std::vector<double> start;
    for (int j = 1; j <= n; ++j) start.push_back(1.0 + j / 8.0);
    TestProblem p(n, start, 0.5, Constant(7.25));
    p.Run();
    const SimplexMinimizer& m = p.minimizer;
    EXPECT_EQ(m.Evaluations(), n + 3);
    EXPECT_EQ(m.Iterations(), 1);
    EXPECT_EQ(m.EndedBy(), RunEnd::kStopTest);
    EXPECT_EQ(m.Spread(), 0.0);
    EXPECT_EQ(m.BestValue(), 7.25);
    // The best point is the copy of vertex 1 taken before R replaced it.
    for (int j = 1; j <= kMaxParams; ++j) {
      EXPECT_EQ(m.BestPoint()[j], j <= n ? start[static_cast<std::size_t>(j - 1)] : 0.0) << "j = " << j;
    }
    EXPECT_NE(m.Vertex(1)[1], start[0]) << "vertex 1 became the reflected point";
  }
}

// One iteration with n = 2 from vertices V1 = (0,0), V2 = (1,0), V3 = (0,1).
// With values {1, 2, 3}: worst 3, best 1, C = (0.5, 0), R = (1, -1),
// E = (1.5, -2), K from R = (0.75, -0.5), K from the worst = (0.25, 0.5);
// a shrink moves V2 to (0.5, 0) and V3 to (0, 0.5). The centroid's value is
// -100 throughout: it is below everything and decides nothing.
struct Point2 {
  double x, y;
};
struct BranchCase {
  const char* name;
  std::vector<double> initial;    // values of vertices 1..3
  std::vector<double> iteration;  // values returned in iteration 1
  std::vector<Point2> points;     // points evaluated in iteration 1
  Point2 vertices_after[3];
  double values_after[3];
};

const BranchCase kBranchCases[] = {
    {"fr below fmin, fe below fmin: E replaces the worst",
     {1, 2, 3},
     {-100, 0.5, 0.25},
     {{0.5, 0}, {1, -1}, {1.5, -2}},
     {{0, 0}, {1, 0}, {1.5, -2}},
     {1, 2, 0.25}},
    {"fe below fmin but above fr: E still replaces the worst",
     {1, 2, 3},
     {-100, 0.5, 0.75},
     {{0.5, 0}, {1, -1}, {1.5, -2}},
     {{0, 0}, {1, 0}, {1.5, -2}},
     {1, 2, 0.75}},
    {"fe equal to fmin keeps R",
     {1, 2, 3},
     {-100, 0.5, 1},
     {{0.5, 0}, {1, -1}, {1.5, -2}},
     {{0, 0}, {1, 0}, {1, -1}},
     {1, 2, 0.5}},
    {"fr equal to fmin does not expand and accepts R",
     {1, 2, 3},
     {-100, 1},
     {{0.5, 0}, {1, -1}},
     {{0, 0}, {1, 0}, {1, -1}},
     {1, 2, 1}},
    {"fr between fmin and fmax2 accepts R",
     {1, 2, 3},
     {-100, 1.5},
     {{0.5, 0}, {1, -1}},
     {{0, 0}, {1, 0}, {1, -1}},
     {1, 2, 1.5}},
    {"fr equal to fmax2 accepts R", {1, 2, 3}, {-100, 2}, {{0.5, 0}, {1, -1}}, {{0, 0}, {1, 0}, {1, -1}}, {1, 2, 2}},
    {"fr between fmax2 and fmax contracts from R",
     {1, 2, 3},
     {-100, 2.5, 2.75},
     {{0.5, 0}, {1, -1}, {0.75, -0.5}},
     {{0, 0}, {1, 0}, {0.75, -0.5}},
     {1, 2, 2.75}},
    {"fr equal to fmax contracts from R",
     {1, 2, 3},
     {-100, 3, 2.5},
     {{0.5, 0}, {1, -1}, {0.75, -0.5}},
     {{0, 0}, {1, 0}, {0.75, -0.5}},
     {1, 2, 2.5}},
    {"fr above fmax contracts from the worst vertex",
     {1, 2, 3},
     {-100, 4, 2.5},
     {{0.5, 0}, {1, -1}, {0.25, 0.5}},
     {{0, 0}, {1, 0}, {0.25, 0.5}},
     {1, 2, 2.5}},
    {"fc equal to fmax accepts K",
     {1, 2, 3},
     {-100, 2.5, 3},
     {{0.5, 0}, {1, -1}, {0.75, -0.5}},
     {{0, 0}, {1, 0}, {0.75, -0.5}},
     {1, 2, 3}},
    // The worst vertex shrinks from where it is, not from R: Ph := R touched
    // only the working copy.
    {"fc above fmax after contracting from R shrinks, the best vertex re-evaluated",
     {1, 2, 3},
     {-100, 2.5, 3.5, 1.25, 2.25, 3.25},
     {{0.5, 0}, {1, -1}, {0.75, -0.5}, {0, 0}, {0.5, 0}, {0, 0.5}},
     {{0, 0}, {0.5, 0}, {0, 0.5}},
     {1.25, 2.25, 3.25}},
    {"fc above fmax after contracting from the worst shrinks",
     {1, 2, 3},
     {-100, 4, 3.5, 0.5, 2.25, 3.25},
     {{0.5, 0}, {1, -1}, {0.25, 0.5}, {0, 0}, {0.5, 0}, {0, 0.5}},
     {{0, 0}, {0.5, 0}, {0, 0.5}},
     {0.5, 2.25, 3.25}},
    // Ties in finding the worst and the best vertex.
    {"equal largest values: the lowest index is the worst",
     {3, 1, 3},
     {-100, 2},
     {{0.5, 0.5}, {1, 1}},
     {{1, 1}, {1, 0}, {0, 1}},
     {2, 1, 3}},
    {"the second-worst equals the worst: fr equal to both accepts R",
     {3, 1, 3},
     {-100, 3},
     {{0.5, 0.5}, {1, 1}},
     {{1, 1}, {1, 0}, {0, 1}},
     {3, 1, 3}},
    {"equal smallest values: the lowest index is the best (shrink towards V1)",
     {1, 3, 1},
     {-100, 4, 5, 1.5, 2.5, 3.5},
     {{0, 0.5}, {-1, 1}, {0.5, 0.25}, {0, 0}, {0.5, 0}, {0, 0.5}},
     {{0, 0}, {0.5, 0}, {0, 0.5}},
     {1.5, 2.5, 3.5}},
    {"all values equal: vertex 1 is worst and best, the centroid is of 2..n+1",
     {2, 2, 2},
     {-100, 2},
     {{0.5, 0.5}, {1, 1}},
     {{1, 1}, {1, 0}, {0, 1}},
     {2, 2, 2}},
};

TEST(SimplexMinimizer, EachBranchAndTieOfOneIteration) {
  for (const BranchCase& c : kBranchCases) {
    SCOPED_TRACE(c.name);
    std::vector<double> script = c.initial;
    script.insert(script.end(), c.iteration.begin(), c.iteration.end());
    // After the script every value is 1e6: iteration 2 then finds R and K
    // above the worst vertex, shrinks, and ends with three equal values.
    TestProblem p(2, 0.0, 1.0, Script(script, 1e6));
    p.Start();
    SimplexMinimizer& m = p.minimizer;
    const bool goes_on = m.Iterate();

    // The first iteration evaluates the initial simplex, then its points.
    const std::size_t first = 3;
    const std::size_t evals = c.points.size();
    ASSERT_EQ(evals, c.iteration.size());
    ASSERT_EQ(p.calls.size(), first + evals);
    EXPECT_EQ(m.Evaluations(), static_cast<std::int32_t>(first + evals));
    for (std::size_t i = 0; i < evals; ++i) {
      EXPECT_EQ(p.calls[first + i][1], c.points[i].x) << "evaluation " << i + 1 << " of iteration 1";
      EXPECT_EQ(p.calls[first + i][2], c.points[i].y) << "evaluation " << i + 1 << " of iteration 1";
    }
    for (int i = 1; i <= 3; ++i) {
      const std::size_t row = static_cast<std::size_t>(i - 1);
      EXPECT_EQ(m.Vertex(i)[1], c.vertices_after[row].x) << "vertex " << i;
      EXPECT_EQ(m.Vertex(i)[2], c.vertices_after[row].y) << "vertex " << i;
      EXPECT_EQ(m.VertexValue(i), c.values_after[row]) << "vertex " << i;
    }

    // Iteration 2, if any, is a shrink: 3 + (n + 1) evaluations.
    EXPECT_EQ(m.Run(), RunEnd::kStopTest);
    EXPECT_EQ(m.Iterations(), goes_on ? 2 : 1);
    EXPECT_EQ(m.Evaluations(), static_cast<std::int32_t>(first + evals + (goes_on ? 6 : 0)));
  }
}

TEST(SimplexMinimizer, StopTestComparesTheExtendedThreshold) {
  const double nearest = 1e-10;  // the double nearest to 1e-10, above 1e-10L
  const double below = std::nextafter(nearest, 0.0);
  const struct {
    double spread;
    bool ends;
  } cases[] = {
      {nearest, false}, {below, true}, {0.0, true},  {-0.0, true},
      {-1e-30, true},   {-1.0, true},  {1.0, false}, {std::numeric_limits<double>::quiet_NaN(), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SimplexMinimizer::StopTestHolds(c.spread), c.ends) << c.spread;
  }
}

TEST(SimplexMinimizer, StopTestEdgeInARun) {
  // n = 3, values {0, 0, 0, 1}: iteration 1 contracts from R and gives
  // vertex 4 the value v, so the spread after it is that of {0, 0, 0, v}.
  // When the run goes on, iteration 2 shrinks to four equal values.
  const struct {
    const char* name;
    std::vector<double> initial;
    double fr, fc;
    double spread;  // expected after iteration 1; NaN: any negative value
    bool ends;
  } cases[] = {
      {"the spread equal to the double nearest 1e-10 continues",
       {0, 0, 0, 1},
       0.5,
       0x1.8374055ef62dcp-16,
       1e-10,
       false},
      {"the next smaller double ends the run",
       {0, 0, 0, 1},
       0.5,
       0x1.8374055ef62dbp-16,
       std::nextafter(1e-10, 0.0),
       true},
      {"zero ends the run", {0, 0, 0, 1}, 0.5, 0.0, 0.0, true},
      {"a negative rounding residue ends the run",
       {0.7, 0.7, 0.7, 1},
       0.85,
       0.7,
       std::numeric_limits<double>::quiet_NaN(),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> script = c.initial;
    script.insert(script.end(), {-100, c.fr, c.fc});
    TestProblem p(3, 0.0, 1.0, Script(script, 1e6));
    p.Start();
    SimplexMinimizer& m = p.minimizer;
    EXPECT_EQ(m.Iterate(), !c.ends);
    if (std::isnan(c.spread)) {
      EXPECT_LT(m.Spread(), 0.0);
    } else {
      EXPECT_EQ(m.Spread(), c.spread);
    }
    m.Run();
    EXPECT_EQ(m.Iterations(), c.ends ? 1 : 2);
    EXPECT_EQ(m.Evaluations(), c.ends ? 7 : 14);
    EXPECT_EQ(m.EndedBy(), RunEnd::kStopTest);
  }
}

TEST(SimplexMinimizer, FormulasRunInExtendedPrecision) {
  // 1 + (2^-53 + 2^-105): rounded to extended, 1 + 2^-53, a tie that goes
  // to the even double 1; rounded directly it would be 1 + 2^-52.
  TestProblem start(1, 1.0, 0x1.0000000000001p-53, Constant(0.0));
  start.Start();
  EXPECT_EQ(start.minimizer.Vertex(2)[1], 1.0);

  // Vertex 2 = 1 + (2^53 + 2) rounds to 2^53 + 4. With vertex 2 the worst,
  // R = (1 - (2^53 + 4)) + 1 is exactly -(2^53 + 2) in extended; with the
  // difference rounded to double first it would be -(2^53 + 4).
  TestProblem reflect(1, 1.0, 0x1p53 + 2, Script({1, 2, 0, 1.5}, 1e6));
  reflect.Run();
  ASSERT_GE(reflect.calls.size(), 4u);
  EXPECT_EQ(reflect.calls[1][1], 0x1p53 + 4);
  EXPECT_EQ(reflect.calls[3][1], -(0x1p53 + 2));

  // The spread of five equal values 1234.567 leaves a residue of about
  // 1.68e-10 in extended arithmetic (about -1.86e-10 in double arithmetic).
  TestProblem five(4, 0.0, 1.0, Constant(1234.567));
  five.Run();
  EXPECT_NEAR(five.minimizer.Spread(), 1.6835e-10, 0.0005e-10);
}

TEST(SimplexMinimizer, StartAloneEvaluatesNothing) {
  TestProblem p(3, {1, 2, 3}, 0.5, Constant(1.0));
  p.Run();  // so that the state Start replaces is another's
  ASSERT_GT(p.minimizer.Evaluations(), 0);
  p.calls.clear();
  p.Start();
  const SimplexMinimizer& m = p.minimizer;
  EXPECT_EQ(m.Evaluations(), 0);
  EXPECT_EQ(m.Iterations(), 0);
  EXPECT_FALSE(m.Ended());
  EXPECT_EQ(m.EndedBy(), RunEnd::kNotRun);
  EXPECT_TRUE(p.calls.empty());
  EXPECT_EQ(m.ParamCount(), 3);
  const double expected[4][3] = {{1, 2, 3}, {1.5, 2, 3}, {1, 2.5, 3}, {1, 2, 3.5}};
  for (int i = 1; i <= 4; ++i) {
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(m.Vertex(i)[j], expected[i - 1][j - 1]) << i << "," << j;
    for (int j = 4; j <= kMaxParams; ++j) EXPECT_EQ(m.Vertex(i)[j], 0.0) << i << "," << j;
  }
  for (int j = 1; j <= 3; ++j) {
    EXPECT_EQ(m.LastPoint()[j], j) << "the start point";
    EXPECT_EQ(m.BestPoint()[j], j) << "the start point";
  }

  // Not started, a minimiser does nothing.
  SimplexMinimizer idle;
  EXPECT_FALSE(idle.Iterate());
  EXPECT_EQ(idle.Run(), RunEnd::kNotRun);
  EXPECT_EQ(idle.Evaluations(), 0);
  EXPECT_EQ(idle.Iterations(), 0);
}

TEST(SimplexMinimizer, StartingAgainStartsOver) {
  TestProblem p(1, 0.0, 1.0, [](TestProblem&, const ParamVector& x) { return Square(x[1] - 3.0); });
  p.Run();
  const std::vector<ParamVector> first_calls = p.calls;
  const SimplexMinimizer first = p.minimizer;
  p.calls.clear();
  p.Run();
  EXPECT_TRUE(SameState(p.minimizer, first));
  ASSERT_EQ(p.calls.size(), first_calls.size());
  for (std::size_t i = 0; i < first_calls.size(); ++i) EXPECT_EQ(p.calls[i][1], first_calls[i][1]) << i;

  // The repeat check starts afresh too.
  TestProblem constant(4, 0.0, 1.0, Constant(1234.567));
  constant.Run();
  constant.Run();
  EXPECT_EQ(constant.minimizer.Evaluations(), 13);
  EXPECT_EQ(constant.minimizer.EndedBy(), RunEnd::kRepeat);
}

// The objective is handed the minimiser's last point, in the general loop
// and in the one for up to four parameters alike.
TEST(SimplexMinimizer, WhileTheObjectiveRunsTheLastPointIsThePointEvaluated) {
  for (const bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "the objective plain" : "no promise");
    bool last_point_evaluated = true;
    TestProblem p(2, 0.0, 1.0, [&](TestProblem& self, const ParamVector& x) {
      last_point_evaluated = last_point_evaluated && &x == &self.minimizer.LastPoint();
      return Square(x[1] - 3.0) + Square(x[2] + 1.0);
    });
    Problem value = p.Value();
    value.ObjectiveIsPlain = plain;
    p.minimizer.Start(value);
    p.minimizer.Run();
    EXPECT_TRUE(last_point_evaluated);
    EXPECT_EQ(p.minimizer.EndedBy(), RunEnd::kStopTest);
    EXPECT_EQ(p.minimizer.LastPoint()[1], p.calls.back()[1]);
    EXPECT_EQ(p.minimizer.LastPoint()[2], p.calls.back()[2]);
  }
}

TEST(SimplexMinimizer, RepeatCheckEndsEqualValuesWithAResidue) {
  // Five equal values leave the spread at about 1.68e-10. Every iteration
  // reflects vertex 1 through the centroid (0.25, ...) of the others:
  // 0 -> 0.5 -> 0 -> ... The state after iteration 2 equals the state after
  // the initial evaluation; it is saved after iteration 2 and met again
  // after iteration 4. 5 + 4 x 2 evaluations.
  TestProblem p(4, 0.0, 1.0, Constant(1234.567));
  p.Run();
  const SimplexMinimizer& m = p.minimizer;
  EXPECT_EQ(m.EndedBy(), RunEnd::kRepeat);
  EXPECT_EQ(m.Iterations(), 4);
  EXPECT_EQ(m.Evaluations(), 13);
  EXPECT_FALSE(SimplexMinimizer::StopTestHolds(m.Spread()));
  EXPECT_EQ(m.BestValue(), 1234.567);
  for (int j = 1; j <= 4; ++j) {
    EXPECT_EQ(m.BestPoint()[j], 0.5) << "vertex 1 as iteration 4 found it";
    EXPECT_EQ(m.Vertex(1)[j], 0.0);
  }
}

TEST(SimplexMinimizer, RunsTheStopTestNeverEndsEndByRepeat) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    int n;
    TestProblem::Function f;
  } cases[] = {
      {"equal values 1234.567, n = 20", 20, Constant(1234.567)},
      {"a simplex shrunk below the objective's resolution (single precision)", 4,
       [](TestProblem&, const ParamVector& x) {
         double sum = 1234.567;
         for (int j = 1; j <= 4; ++j) sum += Square(x[j] - 3.0);
         return static_cast<double>(static_cast<float>(sum));
       }},
      {"a simplex inside a flat region around the minimum", 4,
       [](TestProblem&, const ParamVector& x) {
         double sum = 1234.567;
         for (int j = 1; j <= 4; ++j) sum += std::max(0.0, Square(x[j] - 3.0) - 0.01);
         return sum;
       }},
      {"an objective without a minimum", 2, [](TestProblem&, const ParamVector& x) { return -x[1] - x[2]; }},
      {"values above the search bounds", 4, Constant(1e30)},
      {"values below the search bounds", 4, Constant(-1e30)},
      {"infinite values", 4, Constant(inf)},
      {"NaN values", 4, Constant(std::numeric_limits<double>::quiet_NaN())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestProblem p(c.n, 0.0, 1.0, c.f);
    p.Run();
    EXPECT_EQ(p.minimizer.EndedBy(), RunEnd::kRepeat);
    EXPECT_LT(p.minimizer.Evaluations(), 1000);
  }
}

TEST(SimplexMinimizer, EvaluationCapEndsTheRunBeforeTheCountCouldPassIt) {
  // Values that grow with every call never settle and never repeat: each
  // iteration finds R and K above the worst vertex and shrinks, n + 4
  // evaluations. The cap lies so that after iteration 3 the count stands
  // exactly at its limit (offset 0: one more iteration fits and reaches the
  // cap) or one above it (offset 1: the run ends).
  for (const int n : {1, 20}) {
    for (const int offset : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "n = " << n << ", offset = " << offset);
      const std::int32_t cap = (n + 1) + 4 * (n + 4) - offset;
      TestProblem p(n, 0.0, 1.0,
                    [](TestProblem& self, const ParamVector&) { return static_cast<double>(self.CallNumber()); });
      Problem value = p.Value();
      value.MaxEvaluations = cap;
      p.minimizer.Start(value);
      const SimplexMinimizer& m = p.minimizer;
      EXPECT_EQ(p.minimizer.Run(), RunEnd::kEvaluationCap);
      EXPECT_EQ(m.Iterations(), offset == 0 ? 4 : 3);
      EXPECT_EQ(m.Evaluations(), offset == 0 ? cap : cap - (n + 4) + offset);
      EXPECT_EQ(p.calls.size(), static_cast<std::size_t>(n + 1 + m.Iterations() * (n + 4)));
      // The result is stored as after the stop test: vertex 1, the lowest
      // value, is the best, and it does not move in a shrink.
      EXPECT_EQ(m.BestValue(), m.VertexValue(1));
      EXPECT_EQ(m.BestPoint()[1], m.Vertex(1)[1]);
    }
  }

  // The default cap is the counter's largest value; a cap below the
  // initial simplex and one iteration ends the run after that iteration.
  EXPECT_EQ(Problem{}.MaxEvaluations, std::numeric_limits<std::int32_t>::max());
  for (const std::int32_t cap : {0, -1, std::numeric_limits<std::int32_t>::min()}) {
    SCOPED_TRACE(cap);
    TestProblem p(3, 0.0, 1.0,
                  [](TestProblem& self, const ParamVector&) { return static_cast<double>(self.CallNumber()); });
    Problem value = p.Value();
    value.MaxEvaluations = cap;
    p.minimizer.Start(value);
    EXPECT_EQ(p.minimizer.Run(), RunEnd::kEvaluationCap);
    EXPECT_EQ(p.minimizer.Iterations(), 1);
    EXPECT_EQ(p.minimizer.Evaluations(), 4 + 7);
  }
}

TEST(SimplexMinimizer, ParamCountOutsideTheRangeEvaluatesNothing) {
  for (const int n : {0, -1, kMaxParams + 1, 32767}) {
    SCOPED_TRACE(n);
    TestProblem p(n, 2.0, 1.0, Constant(1.0));
    p.Start();
    SimplexMinimizer& m = p.minimizer;
    EXPECT_TRUE(m.Ended());
    EXPECT_EQ(m.EndedBy(), RunEnd::kBadParamCount);
    EXPECT_FALSE(m.Iterate());
    EXPECT_EQ(m.Run(), RunEnd::kBadParamCount);
    EXPECT_TRUE(p.calls.empty());
    EXPECT_EQ(m.Evaluations(), 0);
    EXPECT_EQ(m.Iterations(), 0);
    EXPECT_EQ(m.BestPoint()[1], n > 0 ? 2.0 : 0.0) << "the best point is the start point";
    EXPECT_EQ(m.BestValue(), 0.0);
    EXPECT_EQ(m.Spread(), 0.0);
  }

  // The minimiser keeps its own copy of the problem: a change to the value
  // after Start does not reach the run.
  TestProblem p(1, 0.0, 1.0, [](TestProblem&, const ParamVector& x) { return Square(x[1] - 3.0); });
  Problem value = p.Value();
  p.minimizer.Start(value);
  value.ParamCount = 30000;
  value.Objective = nullptr;
  p.minimizer.Run();
  EXPECT_EQ(p.minimizer.Evaluations(), 32);
  EXPECT_EQ(p.minimizer.BestPoint()[1], 3.0);
}

// --- The minimiser driven as a caller drives it, on ordinary problems ---

// A quadratic bowl sum of w_j (x_j - c_j)^2 with c_j = j / 4 and w_j = j,
// and Rosenbrock's valley sum of 100 (x_{j+1} - x_j^2)^2 + (1 - x_j)^2,
// whose minimum is 0 at (1, ..., 1). The context holds n.
double Bowl(const ParamVector& x, void* context) {
  const int n = *static_cast<const int*>(context);
  double sum = 0.0;
  for (int j = 1; j <= n; ++j) sum += j * Square(x[j] - j / 4.0);
  return sum;
}
double Rosenbrock(const ParamVector& x, void* context) {
  const int n = *static_cast<const int*>(context);
  double sum = 0.0;
  for (int j = 1; j < n; ++j) sum += 100.0 * Square(x[j + 1] - x[j] * x[j]) + Square(1.0 - x[j]);
  return sum;
}

struct OrdinaryCase {
  const char* name;
  ObjectiveFunction f;
  int n;
  double start;
  double step;
};

const OrdinaryCase kOrdinaryCases[] = {
    {"a bowl in 1 parameter", &Bowl, 1, 3.3, 0.7},
    {"a bowl in 2 parameters", &Bowl, 2, 3.3, 0.7},
    {"a bowl in 4 parameters", &Bowl, 4, -2.1, 0.7},
    {"a bowl in 7 parameters", &Bowl, 7, 1.3, 0.7},
    {"Rosenbrock in 2 parameters", &Rosenbrock, 2, -1.2, 0.7},
    {"Rosenbrock in 3 parameters", &Rosenbrock, 3, -1.2, 0.7},
    {"Rosenbrock in 5 parameters", &Rosenbrock, 5, -1.2, 0.7},
};

double DistanceToMinimum(const OrdinaryCase& c, const ParamVector& x) {
  double d = 0.0;
  for (int j = 1; j <= c.n; ++j) d = std::max(d, std::fabs(x[j] - (c.f == &Bowl ? j / 4.0 : 1.0)));
  return d;
}

// A caller that iterates by hand, one call at a time, sees every iteration
// cost what the method says and ends where Run ends, bit for bit; so does
// one that iterates a while and then runs to the end.
TEST(SimplexMinimizerDriven, IteratingByHandEndsWhereRunEnds) {
  for (const OrdinaryCase& c : kOrdinaryCases) {
    for (const bool plain : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (plain ? ", the objective plain" : ", no promise"));
      int n = c.n;
      Problem problem;
      problem.ParamCount = n;
      for (int j = 1; j <= n; ++j) problem.Start[j] = c.start;
      problem.InitialStep = c.step;
      problem.Objective = c.f;
      problem.Context = &n;
      problem.ObjectiveIsPlain = plain;

      SimplexMinimizer run;
      run.Start(problem);
      EXPECT_EQ(run.Run(), RunEnd::kStopTest);
      // The stop test holds once the values differ by about 1e-5.
      EXPECT_LT(DistanceToMinimum(c, run.BestPoint()), 0.01);
      EXPECT_LT(run.BestValue(), 1e-4);

      SimplexMinimizer by_hand;
      by_hand.Start(problem);
      std::int64_t iterations = 0;
      std::int32_t evaluations = 0;
      bool goes_on = true;
      while (goes_on) {
        goes_on = by_hand.Iterate();
        ++iterations;
        const std::int32_t cost = by_hand.Evaluations() - evaluations - (iterations == 1 ? n + 1 : 0);
        EXPECT_TRUE(cost == 2 || cost == 3 || cost == n + 4) << "iteration " << iterations << ": " << cost;
        EXPECT_EQ(by_hand.Iterations(), iterations);
        EXPECT_EQ(by_hand.Ended(), !goes_on);
        EXPECT_EQ(by_hand.LastValue(), c.f(by_hand.LastPoint(), &n));
        EXPECT_EQ(by_hand.BestValue(), c.f(by_hand.BestPoint(), &n));
        evaluations = by_hand.Evaluations();
        if (HasFailure()) break;
      }
      EXPECT_TRUE(SameState(by_hand, run));
      // Once ended, Iterate does nothing.
      EXPECT_FALSE(by_hand.Iterate());
      EXPECT_TRUE(SameState(by_hand, run));

      SimplexMinimizer mixed;
      mixed.Start(problem);
      for (int i = 0; i < 5; ++i) mixed.Iterate();
      EXPECT_EQ(mixed.Run(), RunEnd::kStopTest);
      EXPECT_TRUE(SameState(mixed, run));
    }
  }
}

}  // namespace
}  // namespace simplex
