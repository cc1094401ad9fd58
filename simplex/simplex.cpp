#include "simplex/simplex.h"

#include <cstring>

namespace simplex {
namespace {

using Extended = long double;

constexpr Extended Ext(double value) { return static_cast<Extended>(value); }
constexpr double Store(Extended value) { return static_cast<double>(value); }

constexpr bool ValidParamCount(int n) { return n >= 1 && n <= kMaxParams; }

// The worst, the best and the second-worst vertex of one iteration.
struct Extremes {
  int worst = 1;
  int best = 1;
  double worst_value = kSearchLowest;
  double best_value = kSearchHighest;
  double second_worst_value = kSearchLowest;
};

// Worst and best in one pass, then the second-worst value over the others.
// The comparisons are strict, so the lowest index wins a tie; vertex 1
// serves when no value lies inside the search bounds.
Extremes FindExtremes(const OneBased<double, kMaxVertices>& values, int n) {
  Extremes x;
  for (int i = 1; i <= n + 1; ++i) {
    if (values[i] > x.worst_value) {
      x.worst_value = values[i];
      x.worst = i;
    }
    if (values[i] < x.best_value) {
      x.best_value = values[i];
      x.best = i;
    }
  }
  for (int i = 1; i <= n + 1; ++i) {
    if (i != x.worst && values[i] > x.second_worst_value) x.second_worst_value = values[i];
  }
  return x;
}

// Coordinates 1..n of a point; the others are 0.
ParamVector Coordinates(const ParamVector& point, int n) {
  ParamVector copy;
  for (int j = 1; j <= n; ++j) copy[j] = point[j];
  return copy;
}

// The centroid of every vertex but the worst: the sum in vertex order, each
// partial sum rounded, then divided by n.
ParamVector Centroid(const OneBased<ParamVector, kMaxVertices>& vertices, int worst, int n) {
  ParamVector c;
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n + 1; ++i) {
      if (i != worst) c[j] = Store(Ext(c[j]) + Ext(vertices[i][j]));
    }
    c[j] = Store(Ext(c[j]) / static_cast<Extended>(n));
  }
  return c;
}

// The reflection (C - P)·alpha + C. Algebraically a blend with coef = -alpha,
// but the difference is rounded to extended before the sum, so its last
// bit can differ from the blend's.
ParamVector Reflect(double alpha, const ParamVector& p, const ParamVector& c, int n) {
  ParamVector r;
  for (int j = 1; j <= n; ++j) r[j] = Store((Ext(c[j]) - Ext(p[j])) * Ext(alpha) + Ext(c[j]));
  return r;
}

// The blend coef·P + (1 - coef)·C of the expansion and the contraction.
ParamVector Blend(double coef, const ParamVector& p, const ParamVector& c, int n) {
  ParamVector b;
  for (int j = 1; j <= n; ++j) b[j] = Store(Ext(coef) * Ext(p[j]) + (1.0L - Ext(coef)) * Ext(c[j]));
  return b;
}

}  // namespace

void SimplexMinimizer::Prepare() {
  StartVector();
  Step = InitialStep;
  EvalCount = 0;
}

double SimplexMinimizer::Evaluate(ParamVector point) {
  LastValue = Objective(point);
  // A problem may write EvalCount itself; counting modulo 2^32 keeps even
  // that free of signed overflow. The minimiser's own counting never wraps
  // (see the evaluation cap in RunEnds).
  EvalCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(EvalCount) + 1U);
  return LastValue;
}

void SimplexMinimizer::BuildSimplex() {
  Prepare();
  const int n = ParamCount;
  if (ValidParamCount(n)) {
    for (int j = 1; j <= n; ++j) Vertices[1][j] = TrialPoint[j];
    for (int i = 2; i <= n + 1; ++i) {
      for (int j = 1; j <= n; ++j) {
        Vertices[i][j] = j == i - 1 ? Store(Ext(Vertices[1][j]) + Ext(Step)) : Vertices[1][j];
      }
    }
  }
  Reflection = kReflectionCoefficient;
  Contraction = kContractionCoefficient;
  Expansion = kExpansionCoefficient;
}

double SimplexMinimizer::EvaluateAt(const ParamVector& point, int n) {
  for (int j = 1; j <= n; ++j) TrialPoint[j] = point[j];
  return Evaluate(TrialPoint);
}

void SimplexMinimizer::Accept(int worst, const ParamVector& point, double value) {
  Vertices[worst] = point;
  VertexValues[worst] = value;
}

void SimplexMinimizer::Shrink(const ParamVector& best, int n) {
  for (int i = 1; i <= n + 1; ++i) {
    for (int j = 1; j <= n; ++j) {
      Vertices[i][j] = Store((Ext(Vertices[i][j]) + Ext(best[j])) / static_cast<Extended>(kShrinkDivisor));
    }
    VertexValues[i] = EvaluateAt(Vertices[i], n);
  }
}

void SimplexMinimizer::ComputeSpread(int n) {
  double a = 0.0;
  double b = 0.0;
  for (int i = 1; i <= n + 1; ++i) {
    const Extended v = Ext(VertexValues[i]);
    a = Store(Ext(a) + v);
    b = Store(v * v + Ext(b));
  }
  const Extended count = static_cast<Extended>(n + 1);
  Spread = Store(Ext(b) - Ext(a) * Ext(a) / count);
  Spread = Store(Ext(Spread) / count);
}

void SimplexMinimizer::SaveState(int n) {
  for (int i = 1; i <= n + 1; ++i) {
    saved_values_[i] = VertexValues[i];
    for (int j = 1; j <= n; ++j) saved_vertices_[i][j] = Vertices[i][j];
  }
}

bool SimplexMinimizer::StateIsSaved(int n) const {
  const auto row_bytes = static_cast<std::size_t>(n) * sizeof(double);
  for (int i = 1; i <= n + 1; ++i) {
    if (std::memcmp(&saved_values_[i], &VertexValues[i], sizeof(double)) != 0) return false;
    if (std::memcmp(&saved_vertices_[i][1], &Vertices[i][1], row_bytes) != 0) return false;
  }
  return true;
}

bool SimplexMinimizer::RunEnds(int n) {
  ComputeSpread(n);
  if (StopTestHolds(Spread)) {
    ended_by_ = RunEnd::kStopTest;
  } else if (StateIsSaved(n)) {
    ended_by_ = RunEnd::kRepeat;
  } else if (EvalCount > kMaxEvaluations - MostEvaluationsPerIteration(n)) {
    ended_by_ = RunEnd::kEvaluationCap;
  } else {
    // Brent's cycle detection: save after iterations 1, 2, 4, 8, ...
    if (iterations_ == next_save_) {
      SaveState(n);
      next_save_ *= 2;
    }
    return false;
  }
  return true;
}

void SimplexMinimizer::Iterate() {
  iterations_ = 0;
  // n is read once: whatever a problem does to ParamCount during the run,
  // the simplex keeps its size and every index stays inside the arrays.
  const int n = ParamCount;
  if (!ValidParamCount(n)) {
    BestPoint = TrialPoint;
    BestValue = 0.0;
    Spread = 0.0;
    ended_by_ = RunEnd::kBadParamCount;
    return;
  }

  for (int i = 1; i <= n + 1; ++i) VertexValues[i] = EvaluateAt(Vertices[i], n);
  SaveState(n);
  next_save_ = 1;

  ParamVector best;  // the best vertex as the last iteration found it
  int best_index = 1;
  do {
    ++iterations_;
    const Extremes x = FindExtremes(VertexValues, n);
    const ParamVector c = Centroid(Vertices, x.worst, n);
    ParamVector worst = Coordinates(Vertices[x.worst], n);
    best = Coordinates(Vertices[x.best], n);
    best_index = x.best;

    EvaluateAt(c, n);  // counted; its value decides nothing
    const ParamVector r = Reflect(Reflection, worst, c, n);
    const double fr = EvaluateAt(r, n);
    if (fr < x.best_value) {
      // Expansion: E replaces the worst vertex only if it beats the best.
      const ParamVector e = Blend(Expansion, r, c, n);
      const double fe = EvaluateAt(e, n);
      if (fe < x.best_value) {
        Accept(x.worst, e, fe);
      } else {
        Accept(x.worst, r, fr);
      }
    } else if (fr > x.second_worst_value) {
      // Contraction, from R when R is no worse than the worst vertex (only
      // the working copy changes); a shrink when K is worse still.
      if (fr <= x.worst_value) worst = r;
      const ParamVector k = Blend(Contraction, worst, c, n);
      const double fc = EvaluateAt(k, n);
      if (fc <= x.worst_value) {
        Accept(x.worst, k, fc);
      } else {
        Shrink(best, n);
      }
    } else {
      Accept(x.worst, r, fr);
    }
  } while (!RunEnds(n));

  BestPoint = best;
  BestValue = VertexValues[best_index];
}

void SimplexMinimizer::Run() {
  BuildSimplex();
  Iterate();
  Finish();
}

rt::ShortStr SimplexMinimizer::MethodName() const { return rt::Cp866("Нелдера-Мида"); }

}  // namespace simplex
