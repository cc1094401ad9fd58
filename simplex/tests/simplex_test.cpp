#include "simplex/simplex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace simplex {
namespace {

// The simplex state as an objective call sees it.
struct Snapshot {
  OneBased<double, kMaxVertices> values;
  OneBased<ParamVector, kMaxVertices> vertices;
  double spread = 0.0;
};

// A test problem: n parameters, a start point, a step and an objective that
// may look at (and write) the minimiser's fields. Every point handed to the
// objective is recorded; with `snapshots` on, so is the state at each call.
class Problem : public SimplexMinimizer {
 public:
  // The objective gets the problem and its own copy of the point.
  using Function = std::function<double(Problem&, ParamVector&)>;

  Problem(int n, std::vector<double> start, double step, Function f)
      : n_(n), start_(std::move(start)), step_(step), f_(std::move(f)) {}
  Problem(int n, double start, double step, Function f)
      : Problem(n, std::vector<double>(static_cast<std::size_t>(std::max(n, 0)), start), step,
                std::move(f)) {}

  void StartVector() override {
    ++start_calls;
    ParamCount = static_cast<std::int16_t>(n_);
    for (int j = 1; j <= std::min(n_, kMaxParams); ++j) {
      TrialPoint[j] = start_[static_cast<std::size_t>(j - 1)];
    }
    InitialStep = step_;
  }
  void Finish() override {
    ++finish_calls;
    evals_at_finish = EvalCount;
  }
  double Objective(ParamVector point) override {
    calls.push_back(point);
    if (snapshots) states.push_back({VertexValues, Vertices, Spread});
    return f_(*this, point);
  }

  // The 1-based number of the objective call in progress.
  std::size_t CallNumber() const { return calls.size(); }

  bool snapshots = false;
  std::vector<ParamVector> calls;
  std::vector<Snapshot> states;
  int start_calls = 0;
  int finish_calls = 0;
  std::int32_t evals_at_finish = -1;

 private:
  int n_;
  std::vector<double> start_;
  double step_;
  Function f_;
};

double Square(double x) { return x * x; }

// Replays `values` for the first evaluations, then returns `tail`.
Problem::Function Script(std::vector<double> values, double tail) {
  return [values = std::move(values), tail](Problem& p, const ParamVector&) {
    const std::size_t k = p.CallNumber();
    return k <= values.size() ? values[k - 1] : tail;
  };
}

Problem::Function Constant(double value) {
  return [value](Problem&, const ParamVector&) { return value; };
}

TEST(SimplexMinimizer, WorkedExampleParabolaInOneParameter) {
  Problem p(1, 0.0, 1.0, [](Problem&, const ParamVector& x) { return Square(x[1] - 3.0); });
  p.Run();

  // Initial simplex {0, 1}; iteration 1 expands to 3; iteration 2 contracts
  // from R = 5 to 4; iteration 3 contracts from R = 2 to 2.5.
  const double first_points[] = {0, 1, 1, 2, 3, 3, 5, 4, 3, 2, 2.5};
  ASSERT_GE(p.calls.size(), std::size(first_points));
  for (std::size_t i = 0; i < std::size(first_points); ++i) {
    EXPECT_EQ(p.calls[i][1], first_points[i]) << "evaluation " << i + 1;
  }
  EXPECT_EQ(p.EvalCount, 32);
  EXPECT_EQ(p.calls.size(), 32u);
  EXPECT_EQ(p.Iterations(), 10);
  EXPECT_EQ(p.EndedBy(), RunEnd::kStopTest);
  EXPECT_EQ(p.BestPoint[1], 3.0);
  EXPECT_EQ(p.BestValue, 0.0);
  EXPECT_EQ(p.Spread, std::ldexp(1.0, -34));
  EXPECT_EQ(p.VertexValues[1], 0.0);
  EXPECT_EQ(p.VertexValues[2], std::ldexp(1.0, -16));
  EXPECT_EQ(p.LastValue, p.VertexValues[2]) << "the last evaluation was the accepted contraction";
  EXPECT_EQ(p.finish_calls, 1);
  EXPECT_EQ(p.evals_at_finish, 32);
}

TEST(SimplexMinimizer, ConstantObjectiveEndsAfterOneReflection) {
  // 7.25 leaves no rounding residue in the spread: all values equal, vertex
  // 1 is worst and best, R is accepted, Spread is 0.
  for (const int n : {1, 2, 4, 20}) {
    std::vector<double> start;
    for (int j = 1; j <= n; ++j) start.push_back(1.0 + j / 8.0);
    Problem p(n, start, 0.5, Constant(7.25));
    p.Run();
    EXPECT_EQ(p.EvalCount, n + 3) << "n = " << n;
    EXPECT_EQ(p.Iterations(), 1) << "n = " << n;
    EXPECT_EQ(p.EndedBy(), RunEnd::kStopTest) << "n = " << n;
    EXPECT_EQ(p.Spread, 0.0) << "n = " << n;
    EXPECT_EQ(p.BestValue, 7.25) << "n = " << n;
    // BestPoint is the copy of vertex 1 taken before R replaced it.
    for (int j = 1; j <= kMaxParams; ++j) {
      EXPECT_EQ(p.BestPoint[j], j <= n ? start[static_cast<std::size_t>(j - 1)] : 0.0)
          << "n = " << n << ", j = " << j;
    }
    EXPECT_NE(p.Vertices[1][1], start[0]) << "vertex 1 became the reflected point";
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
  std::vector<double> initial;     // values of vertices 1..3
  std::vector<double> iteration;   // values returned in iteration 1
  std::vector<Point2> points;      // points evaluated in iteration 1
  Point2 vertices_after[3];
  double values_after[3];
};

const BranchCase kBranchCases[] = {
    {"fr below fmin, fe below fmin: E replaces the worst",
     {1, 2, 3}, {-100, 0.5, 0.25}, {{0.5, 0}, {1, -1}, {1.5, -2}},
     {{0, 0}, {1, 0}, {1.5, -2}}, {1, 2, 0.25}},
    {"fe below fmin but above fr: E still replaces the worst",
     {1, 2, 3}, {-100, 0.5, 0.75}, {{0.5, 0}, {1, -1}, {1.5, -2}},
     {{0, 0}, {1, 0}, {1.5, -2}}, {1, 2, 0.75}},
    {"fe equal to fmin keeps R",
     {1, 2, 3}, {-100, 0.5, 1}, {{0.5, 0}, {1, -1}, {1.5, -2}},
     {{0, 0}, {1, 0}, {1, -1}}, {1, 2, 0.5}},
    {"fr equal to fmin does not expand and accepts R",
     {1, 2, 3}, {-100, 1}, {{0.5, 0}, {1, -1}},
     {{0, 0}, {1, 0}, {1, -1}}, {1, 2, 1}},
    {"fr between fmin and fmax2 accepts R",
     {1, 2, 3}, {-100, 1.5}, {{0.5, 0}, {1, -1}},
     {{0, 0}, {1, 0}, {1, -1}}, {1, 2, 1.5}},
    {"fr equal to fmax2 accepts R",
     {1, 2, 3}, {-100, 2}, {{0.5, 0}, {1, -1}},
     {{0, 0}, {1, 0}, {1, -1}}, {1, 2, 2}},
    {"fr between fmax2 and fmax contracts from R",
     {1, 2, 3}, {-100, 2.5, 2.75}, {{0.5, 0}, {1, -1}, {0.75, -0.5}},
     {{0, 0}, {1, 0}, {0.75, -0.5}}, {1, 2, 2.75}},
    {"fr equal to fmax contracts from R",
     {1, 2, 3}, {-100, 3, 2.5}, {{0.5, 0}, {1, -1}, {0.75, -0.5}},
     {{0, 0}, {1, 0}, {0.75, -0.5}}, {1, 2, 2.5}},
    {"fr above fmax contracts from the worst vertex",
     {1, 2, 3}, {-100, 4, 2.5}, {{0.5, 0}, {1, -1}, {0.25, 0.5}},
     {{0, 0}, {1, 0}, {0.25, 0.5}}, {1, 2, 2.5}},
    {"fc equal to fmax accepts K",
     {1, 2, 3}, {-100, 2.5, 3}, {{0.5, 0}, {1, -1}, {0.75, -0.5}},
     {{0, 0}, {1, 0}, {0.75, -0.5}}, {1, 2, 3}},
    // The worst vertex shrinks from where it is, not from R: Ph := R touched
    // only the working copy.
    {"fc above fmax after contracting from R shrinks, the best vertex re-evaluated",
     {1, 2, 3}, {-100, 2.5, 3.5, 1.25, 2.25, 3.25},
     {{0.5, 0}, {1, -1}, {0.75, -0.5}, {0, 0}, {0.5, 0}, {0, 0.5}},
     {{0, 0}, {0.5, 0}, {0, 0.5}}, {1.25, 2.25, 3.25}},
    {"fc above fmax after contracting from the worst shrinks",
     {1, 2, 3}, {-100, 4, 3.5, 0.5, 2.25, 3.25},
     {{0.5, 0}, {1, -1}, {0.25, 0.5}, {0, 0}, {0.5, 0}, {0, 0.5}},
     {{0, 0}, {0.5, 0}, {0, 0.5}}, {0.5, 2.25, 3.25}},
    // Ties in finding the worst and the best vertex.
    {"equal largest values: the lowest index is the worst",
     {3, 1, 3}, {-100, 2}, {{0.5, 0.5}, {1, 1}},
     {{1, 1}, {1, 0}, {0, 1}}, {2, 1, 3}},
    {"the second-worst equals the worst: fr equal to both accepts R",
     {3, 1, 3}, {-100, 3}, {{0.5, 0.5}, {1, 1}},
     {{1, 1}, {1, 0}, {0, 1}}, {3, 1, 3}},
    {"equal smallest values: the lowest index is the best (shrink towards V1)",
     {1, 3, 1}, {-100, 4, 5, 1.5, 2.5, 3.5},
     {{0, 0.5}, {-1, 1}, {0.5, 0.25}, {0, 0}, {0.5, 0}, {0, 0.5}},
     {{0, 0}, {0.5, 0}, {0, 0.5}}, {1.5, 2.5, 3.5}},
    {"all values equal: vertex 1 is worst and best, the centroid is of 2..n+1",
     {2, 2, 2}, {-100, 2}, {{0.5, 0.5}, {1, 1}},
     {{1, 1}, {1, 0}, {0, 1}}, {2, 2, 2}},
};

TEST(SimplexMinimizer, EachBranchAndTieOfOneIteration) {
  for (const BranchCase& c : kBranchCases) {
    SCOPED_TRACE(c.name);
    std::vector<double> script = c.initial;
    script.insert(script.end(), c.iteration.begin(), c.iteration.end());
    // After the script every value is 1e6: iteration 2 then finds R and K
    // above the worst vertex, shrinks, and ends with three equal values.
    Problem p(2, 0.0, 1.0, Script(script, 1e6));
    p.snapshots = true;
    p.Run();

    const std::size_t first = 3;  // evaluations of the initial simplex
    const std::size_t evals = c.points.size();
    ASSERT_EQ(evals, c.iteration.size());
    ASSERT_GE(p.calls.size(), first + evals);
    for (std::size_t i = 0; i < evals; ++i) {
      EXPECT_EQ(p.calls[first + i][1], c.points[i].x) << "evaluation " << i + 1 << " of iteration 1";
      EXPECT_EQ(p.calls[first + i][2], c.points[i].y) << "evaluation " << i + 1 << " of iteration 1";
    }

    // The state after iteration 1: seen by the first call of iteration 2,
    // or the final state when iteration 1 ended the run.
    const bool ended = p.calls.size() == first + evals;
    Snapshot after{p.VertexValues, p.Vertices, p.Spread};
    if (!ended) after = p.states[first + evals];
    for (int i = 1; i <= 3; ++i) {
      const std::size_t row = static_cast<std::size_t>(i - 1);
      EXPECT_EQ(after.vertices[i][1], c.vertices_after[row].x) << "vertex " << i;
      EXPECT_EQ(after.vertices[i][2], c.vertices_after[row].y) << "vertex " << i;
      EXPECT_EQ(after.values[i], c.values_after[row]) << "vertex " << i;
    }
    // Iteration 2, if any, is a shrink: 3 + (n + 1) evaluations.
    EXPECT_EQ(p.EvalCount, static_cast<std::int32_t>(first + evals + (ended ? 0 : 6)));
    EXPECT_EQ(p.EndedBy(), RunEnd::kStopTest);
  }
}

TEST(SimplexMinimizer, StopTestComparesTheExtendedThreshold) {
  const double nearest = 1e-10;  // the double nearest to 1e-10, above 1e-10L
  const double below = std::nextafter(nearest, 0.0);
  const struct {
    double spread;
    bool ends;
  } cases[] = {
      {nearest, false}, {below, true},  {0.0, true},  {-0.0, true},
      {-1e-30, true},   {-1.0, true},   {1.0, false}, {std::numeric_limits<double>::quiet_NaN(), false},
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
      {"Spread equal to the double nearest 1e-10 continues",
       {0, 0, 0, 1}, 0.5, 0x1.8374055ef62dcp-16, 1e-10, false},
      {"the next smaller double ends the run",
       {0, 0, 0, 1}, 0.5, 0x1.8374055ef62dbp-16, std::nextafter(1e-10, 0.0), true},
      {"zero ends the run", {0, 0, 0, 1}, 0.5, 0.0, 0.0, true},
      {"a negative rounding residue ends the run",
       {0.7, 0.7, 0.7, 1}, 0.85, 0.7, std::numeric_limits<double>::quiet_NaN(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> script = c.initial;
    script.insert(script.end(), {-100, c.fr, c.fc});
    Problem p(3, 0.0, 1.0, Script(script, 1e6));
    p.snapshots = true;
    p.Run();
    const double spread_after_1 = c.ends ? p.Spread : p.states.at(7).spread;
    if (std::isnan(c.spread)) {
      EXPECT_LT(spread_after_1, 0.0);
    } else {
      EXPECT_EQ(spread_after_1, c.spread);
    }
    EXPECT_EQ(p.Iterations(), c.ends ? 1 : 2);
    EXPECT_EQ(p.EvalCount, c.ends ? 7 : 14);
    EXPECT_EQ(p.EndedBy(), RunEnd::kStopTest);
  }
}

TEST(SimplexMinimizer, FormulasRunInExtendedPrecision) {
  // 1 + (2^-53 + 2^-105): rounded to extended, 1 + 2^-53, a tie that goes
  // to the even double 1; rounded directly it would be 1 + 2^-52.
  Problem start(1, 1.0, 0x1.0000000000001p-53, Constant(0.0));
  start.BuildSimplex();
  EXPECT_EQ(start.Vertices[2][1], 1.0);

  // Vertex 2 = 1 + (2^53 + 2) rounds to 2^53 + 4. With vertex 2 the worst,
  // R = (1 - (2^53 + 4)) + 1 is exactly -(2^53 + 2) in extended; with the
  // difference rounded to double first it would be -(2^53 + 4).
  Problem reflect(1, 1.0, 0x1p53 + 2, Script({1, 2, 0, 1.5}, 1e6));
  reflect.Run();
  ASSERT_GE(reflect.calls.size(), 4u);
  EXPECT_EQ(reflect.calls[1][1], 0x1p53 + 4);
  EXPECT_EQ(reflect.calls[3][1], -(0x1p53 + 2));

  // The spread of five equal values 1234.567 leaves a residue of about
  // 1.68e-10 in extended arithmetic (about -1.86e-10 in double arithmetic).
  Problem five(4, 0.0, 1.0, Constant(1234.567));
  five.Run();
  EXPECT_NEAR(five.Spread, 1.6835e-10, 0.0005e-10);
}

TEST(SimplexMinimizer, BuildSimplexAloneEvaluatesNothing) {
  Problem p(3, {1, 2, 3}, 0.5, Constant(1.0));
  p.EvalCount = 99;
  p.BuildSimplex();
  EXPECT_EQ(p.EvalCount, 0);
  EXPECT_TRUE(p.calls.empty());
  EXPECT_EQ(p.start_calls, 1);
  EXPECT_EQ(p.Step, 0.5);
  const double expected[4][3] = {{1, 2, 3}, {1.5, 2, 3}, {1, 2.5, 3}, {1, 2, 3.5}};
  for (int i = 1; i <= 4; ++i) {
    for (int j = 1; j <= 3; ++j) {
      EXPECT_EQ(p.Vertices[i][j], expected[i - 1][j - 1]) << i << "," << j;
    }
  }
  EXPECT_EQ(p.Reflection, 1.0);
  EXPECT_EQ(p.Contraction, 0.5);
  EXPECT_EQ(p.Expansion, 2.0);
  EXPECT_EQ(p.finish_calls, 0);
}

TEST(SimplexMinimizer, MethodNameIsTwelveCodePage866Bytes) {
  Problem p(1, 0.0, 1.0, Constant(0.0));
  const rt::ShortStr name = p.MethodName();
  EXPECT_EQ(name.Length(), 12);
  EXPECT_EQ(name.View(), std::string_view("\x8D\xA5\xAB\xA4\xA5\xE0\xA0-\x8C\xA8\xA4\xA0"));
}

TEST(SimplexMinimizer, RunAgainStartsOver) {
  Problem p(1, 0.0, 1.0, [](Problem&, const ParamVector& x) { return Square(x[1] - 3.0); });
  p.Run();
  const std::vector<ParamVector> first_calls = p.calls;
  p.calls.clear();
  p.Run();
  EXPECT_EQ(p.start_calls, 2);
  EXPECT_EQ(p.finish_calls, 2);
  EXPECT_EQ(p.EvalCount, 32);
  ASSERT_EQ(p.calls.size(), first_calls.size());
  for (std::size_t i = 0; i < first_calls.size(); ++i) EXPECT_EQ(p.calls[i][1], first_calls[i][1]) << i;
  EXPECT_EQ(p.BestPoint[1], 3.0);

  // The repeat check starts afresh too.
  Problem constant(4, 0.0, 1.0, Constant(1234.567));
  constant.Run();
  constant.Run();
  EXPECT_EQ(constant.EvalCount, 13);
  EXPECT_EQ(constant.EndedBy(), RunEnd::kRepeat);
}

TEST(SimplexMinimizer, ObjectiveReceivesACopy) {
  bool trial_point_untouched = true;
  Problem p(1, 0.0, 1.0, [&](Problem& self, ParamVector& x) {
    const double value = Square(x[1] - 3.0);
    x[1] = 1e9;
    trial_point_untouched = trial_point_untouched && self.TrialPoint[1] != 1e9;
    return value;
  });
  p.Run();
  EXPECT_TRUE(trial_point_untouched);
  EXPECT_EQ(p.EvalCount, 32);
  EXPECT_EQ(p.BestPoint[1], 3.0);
}

TEST(SimplexMinimizer, RepeatCheckEndsEqualValuesWithAResidue) {
  // Five equal values leave Spread at about 1.68e-10. Every iteration
  // reflects vertex 1 through the centroid (0.25, ...) of the others:
  // 0 -> 0.5 -> 0 -> ... The state after iteration 2 equals the state after
  // step 0; it is saved after iteration 2 and met again after iteration 4.
  // 5 + 4 x 2 evaluations.
  Problem p(4, 0.0, 1.0, Constant(1234.567));
  p.Run();
  EXPECT_EQ(p.EndedBy(), RunEnd::kRepeat);
  EXPECT_EQ(p.Iterations(), 4);
  EXPECT_EQ(p.EvalCount, 13);
  EXPECT_FALSE(SimplexMinimizer::StopTestHolds(p.Spread));
  EXPECT_EQ(p.BestValue, 1234.567);
  for (int j = 1; j <= 4; ++j) {
    EXPECT_EQ(p.BestPoint[j], 0.5) << "vertex 1 as iteration 4 found it";
    EXPECT_EQ(p.Vertices[1][j], 0.0);
  }
  EXPECT_EQ(p.finish_calls, 1);
  EXPECT_EQ(p.evals_at_finish, 13);
}

TEST(SimplexMinimizer, RunsTheStopTestNeverEndsEndByRepeat) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    int n;
    Problem::Function f;
  } cases[] = {
      {"equal values 1234.567, n = 20", 20, Constant(1234.567)},
      {"a simplex shrunk below the objective's resolution (single precision)", 4,
       [](Problem&, const ParamVector& x) {
         double sum = 1234.567;
         for (int j = 1; j <= 4; ++j) sum += Square(x[j] - 3.0);
         return static_cast<double>(static_cast<float>(sum));
       }},
      {"a simplex inside a flat region around the minimum", 4,
       [](Problem&, const ParamVector& x) {
         double sum = 1234.567;
         for (int j = 1; j <= 4; ++j) sum += std::max(0.0, Square(x[j] - 3.0) - 0.01);
         return sum;
       }},
      {"an objective without a minimum", 2,
       [](Problem&, const ParamVector& x) { return -x[1] - x[2]; }},
      {"values above the search bounds", 4, Constant(1e30)},
      {"values below the search bounds", 4, Constant(-1e30)},
      {"infinite values", 4, Constant(inf)},
      {"NaN values", 4, Constant(std::numeric_limits<double>::quiet_NaN())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Problem p(c.n, 0.0, 1.0, c.f);
    p.Run();
    EXPECT_EQ(p.EndedBy(), RunEnd::kRepeat);
    EXPECT_LT(p.EvalCount, 1000);
    EXPECT_EQ(p.finish_calls, 1);
  }
}

TEST(SimplexMinimizer, EvaluationCapKeepsTheCounterInRange) {
  // Values that grow with every call never settle and never repeat: each
  // iteration finds R and K above the worst vertex and shrinks, n + 4
  // evaluations. The first call moves EvalCount so that after iteration 3
  // it stands exactly at the cap's limit (offset 0: one more iteration
  // fits, reaching INT32_MAX) or one above it (offset 1: the run ends).
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  for (const int n : {1, 20}) {
    for (const int offset : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "n = " << n << ", offset = " << offset);
      const std::int32_t start = kMax - 4 * (n + 4) - (n + 1) + offset;
      Problem p(n, 0.0, 1.0, [start](Problem& self, const ParamVector&) {
        if (self.CallNumber() == 1) self.EvalCount = start;
        return static_cast<double>(self.CallNumber());
      });
      p.Run();
      EXPECT_EQ(p.EndedBy(), RunEnd::kEvaluationCap);
      EXPECT_EQ(p.Iterations(), offset == 0 ? 4 : 3);
      EXPECT_EQ(p.EvalCount, offset == 0 ? kMax : kMax - (n + 4) + offset);
      EXPECT_EQ(p.calls.size(), static_cast<std::size_t>(n + 1 + p.Iterations() * (n + 4)));
      // The result is stored as after the stop test: vertex 1, the lowest
      // value, is the best, and it does not move in a shrink.
      EXPECT_EQ(p.BestValue, p.VertexValues[1]);
      EXPECT_EQ(p.BestPoint[1], p.Vertices[1][1]);
      EXPECT_EQ(p.finish_calls, 1);
      EXPECT_EQ(p.evals_at_finish, p.EvalCount);
    }
  }
}

TEST(SimplexMinimizer, ParamCountOutsideTheRangeEvaluatesNothing) {
  for (const int n : {0, -1, kMaxParams + 1, 32767}) {
    SCOPED_TRACE(n);
    Problem p(n, 2.0, 1.0, Constant(1.0));
    p.Run();
    EXPECT_EQ(p.EndedBy(), RunEnd::kBadParamCount);
    EXPECT_TRUE(p.calls.empty());
    EXPECT_EQ(p.EvalCount, 0);
    EXPECT_EQ(p.finish_calls, 1);
    EXPECT_EQ(p.BestPoint[1], n > 0 ? 2.0 : 0.0) << "BestPoint is the start point";
  }

  // A problem that changes ParamCount during the run does not change the
  // size of the simplex.
  Problem p(1, 0.0, 1.0, [](Problem& self, const ParamVector& x) {
    self.ParamCount = 30000;
    return Square(x[1] - 3.0);
  });
  p.Run();
  EXPECT_EQ(p.EvalCount, 32);
  EXPECT_EQ(p.BestPoint[1], 3.0);
}

}  // namespace
}  // namespace simplex
