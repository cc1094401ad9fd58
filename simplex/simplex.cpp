#include "simplex/simplex.h"

#include <cstring>

namespace simplex {
namespace {

using Extended = long double;

constexpr Extended Ext(double value) { return static_cast<Extended>(value); }
constexpr double Store(Extended value) { return static_cast<double>(value); }

constexpr bool ValidParamCount(int n) { return n >= 1 && n <= kMaxParams; }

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
  // (see the evaluation cap in Iterate).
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

void SimplexMinimizer::LoadTrialPoint(const ParamVector& point, int n) {
  for (int j = 1; j <= n; ++j) TrialPoint[j] = point[j];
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

  // Step 0: the values of the initial simplex.
  for (int i = 1; i <= n + 1; ++i) {
    LoadTrialPoint(Vertices[i], n);
    VertexValues[i] = Evaluate(TrialPoint);
  }
  SaveState(n);
  std::int64_t next_save = 1;

  ParamVector c;   // centroid of all vertices but the worst
  ParamVector ph;  // worst vertex (working copy)
  ParamVector pl;  // best vertex
  ParamVector r;   // reflected point
  ParamVector e;   // expanded point
  ParamVector k;   // contracted point
  int ih = 1;
  int il = 1;

  for (;;) {
    ++iterations_;

    // 1. Worst and best; strict comparisons, so the lowest index wins a tie.
    // Vertex 1 serves when no value lies inside the search bounds.
    double fmax = kSearchLowest;
    double fmin = kSearchHighest;
    ih = 1;
    il = 1;
    for (int i = 1; i <= n + 1; ++i) {
      if (VertexValues[i] > fmax) {
        fmax = VertexValues[i];
        ih = i;
      }
      if (VertexValues[i] < fmin) {
        fmin = VertexValues[i];
        il = i;
      }
    }

    // 2. Second-worst value.
    double fmax2 = kSearchLowest;
    for (int i = 1; i <= n + 1; ++i) {
      if (i != ih && VertexValues[i] > fmax2) fmax2 = VertexValues[i];
    }

    // 3. Centroid of the others, each partial sum rounded; copies of the
    // worst and the best vertex.
    for (int j = 1; j <= n; ++j) {
      c[j] = 0.0;
      for (int i = 1; i <= n + 1; ++i) {
        if (i != ih) c[j] = Store(Ext(c[j]) + Ext(Vertices[i][j]));
      }
      c[j] = Store(Ext(c[j]) / static_cast<Extended>(n));
      ph[j] = Vertices[ih][j];
      pl[j] = Vertices[il][j];
    }

    // 4. The centroid is evaluated and counted; its value decides nothing.
    LoadTrialPoint(c, n);
    Evaluate(TrialPoint);

    // 5. Reflection.
    for (int j = 1; j <= n; ++j) {
      r[j] = Store((Ext(c[j]) - Ext(ph[j])) * Ext(Reflection) + Ext(c[j]));
    }
    LoadTrialPoint(r, n);
    const double fr = Evaluate(TrialPoint);

    if (fr < fmin) {
      // 6. Expansion; E replaces the worst vertex only if it beats the best.
      for (int j = 1; j <= n; ++j) {
        e[j] = Store(Ext(Expansion) * Ext(r[j]) + (1.0L - Ext(Expansion)) * Ext(c[j]));
      }
      LoadTrialPoint(e, n);
      const double fe = Evaluate(TrialPoint);
      if (fe < fmin) {
        Vertices[ih] = e;
        VertexValues[ih] = fe;
      } else {
        Vertices[ih] = r;
        VertexValues[ih] = fr;
      }
    } else if (fr > fmax2) {
      // 7. Contraction, from R when R is no worse than the worst vertex.
      if (fr <= fmax) ph = r;
      for (int j = 1; j <= n; ++j) {
        k[j] = Store(Ext(Contraction) * Ext(ph[j]) + (1.0L - Ext(Contraction)) * Ext(c[j]));
      }
      LoadTrialPoint(k, n);
      const double fc = Evaluate(TrialPoint);
      if (fc <= fmax) {
        Vertices[ih] = k;
        VertexValues[ih] = fc;
      } else {
        // Shrink towards the best vertex; every vertex is evaluated again,
        // the best one included.
        for (int i = 1; i <= n + 1; ++i) {
          for (int j = 1; j <= n; ++j) {
            Vertices[i][j] = Store((Ext(Vertices[i][j]) + Ext(pl[j])) / static_cast<Extended>(kShrinkDivisor));
          }
          LoadTrialPoint(Vertices[i], n);
          VertexValues[i] = Evaluate(TrialPoint);
        }
      }
    } else {
      // 8. fmin <= fr <= fmax2: R replaces the worst vertex.
      Vertices[ih] = r;
      VertexValues[ih] = fr;
    }

    // 9. The stop test, then the two safeguards.
    ComputeSpread(n);
    if (StopTestHolds(Spread)) {
      ended_by_ = RunEnd::kStopTest;
      break;
    }
    if (StateIsSaved(n)) {
      ended_by_ = RunEnd::kRepeat;
      break;
    }
    if (EvalCount > kMaxEvaluations - MostEvaluationsPerIteration(n)) {
      ended_by_ = RunEnd::kEvaluationCap;
      break;
    }
    if (iterations_ == next_save) {
      SaveState(n);
      next_save *= 2;
    }
  }

  BestPoint = pl;
  BestValue = VertexValues[il];
}

void SimplexMinimizer::Run() {
  BuildSimplex();
  Iterate();
  Finish();
}

rt::ShortStr SimplexMinimizer::MethodName() const { return rt::Cp866("Нелдера-Мида"); }

}  // namespace simplex
