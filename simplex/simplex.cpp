#include "simplex/simplex.h"

#include <bit>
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

// --- Double arithmetic where the extended step is exact ---
//
// A formula evaluated in extended precision and rounded to double gives
// what the same formula gives in double arithmetic whenever each of its
// extended steps is exact: then both round the exact result once. For two
// normal doubles whose binary exponents lie at most 9 apart, a + b, 2a - b
// and a/2 + b/2 are multiples of the smaller one's last place below
// 2^(9 + 55) of them, so they fit the 64-bit significand; an exponent field
// from 2 to 2045 keeps a/2 normal and 2a finite. The loop for up to four
// parameters checks this and takes the extended formula where it fails.

constexpr int ExponentField(double x) { return static_cast<int>((std::bit_cast<std::uint64_t>(x) >> 52) & 0x7FF); }

constexpr bool ExactInDouble(double a, double b) {
  constexpr unsigned kLowestField = 2;
  constexpr unsigned kFieldSpan = 2045 - kLowestField;
  constexpr int kMostApart = 9;
  const int ea = ExponentField(a);
  const int eb = ExponentField(b);
  return static_cast<unsigned>(ea) - kLowestField <= kFieldSpan &&
         static_cast<unsigned>(eb) - kLowestField <= kFieldSpan && ea - eb <= kMostApart && eb - ea <= kMostApart;
}

// A running sum's next partial sum, rounded to double.
double AddRounded(double sum, double x) { return ExactInDouble(sum, x) ? sum + x : Store(Ext(sum) + Ext(x)); }

// The reflection with coefficient 1: (C - P) + C.
double Reflected(double p, double c) { return ExactInDouble(c, p) ? 2.0 * c - p : Store((Ext(c) - Ext(p)) + Ext(c)); }

// The expansion with coefficient 2: 2R - C.
double Expanded(double r, double c) {
  return ExactInDouble(r, c) ? 2.0 * r - c : Store(2.0L * Ext(r) + (1.0L - 2.0L) * Ext(c));
}

// Halfway between two points: the contraction with coefficient 1/2 and a
// vertex of the shrink, whose formulas round alike.
double Halfway(double p, double c) {
  return ExactInDouble(p, c) ? 0.5 * p + 0.5 * c : Store(0.5L * Ext(p) + (1.0L - 0.5L) * Ext(c));
}
double ShrunkTowards(double p, double best) {
  return ExactInDouble(p, best) ? 0.5 * p + 0.5 * best
                                : Store((Ext(p) + Ext(best)) / static_cast<Extended>(kShrinkDivisor));
}

// Every coordinate positive, between 2^-1000 and 2^1000, and in each column
// the largest at most 2^7 times the smallest: then in the centroid's sums
// (of at most four such values) each partial sum and the next value lie
// within 2^9 of each other, and so do the centroid and the worst vertex, so
// that the sums and the reflection need no check of their own.
template <int N>
bool ColumnsClose(const double (&v)[N + 1][N]) {
  bool close = true;
  for (int j = 0; j < N; ++j) {
    double low = v[0][j];
    double high = v[0][j];
    for (int i = 1; i <= N; ++i) {
      low = v[i][j] < low ? v[i][j] : low;
      high = v[i][j] > high ? v[i][j] : high;
    }
    close &= low >= 0x1p-1000 && high <= 0x1p1000 && high <= 0x1p7 * low;
  }
  return close;
}

// The centroid's coordinate from its sum: dividing by 1, 2 or 4 is exact in
// both precisions.
template <int N>
double CentroidCoordinate(double sum) {
  if constexpr (N == 3) {
    return Store(Ext(sum) / static_cast<Extended>(N));
  } else {
    return sum / N;
  }
}

// One more iteration could cost MostEvaluationsPerIteration(n): the run ends
// when that could take the count past the cap (reckoned in 64 bits, for any
// cap a problem gives).
bool CapReached(std::int32_t evaluations, std::int32_t cap, int n) {
  return std::int64_t{evaluations} > std::int64_t{cap} - MostEvaluationsPerIteration(n);
}

}  // namespace

void SimplexMinimizer::Start(const Problem& problem) {
  n_ = problem.ParamCount;
  objective_ = problem.Objective;
  context_ = problem.Context;
  small_loop_ = problem.ObjectiveIsPlain && n_ >= 1 && n_ <= 4;
  leaves_no_trace_ = problem.EvaluationLeavesNoTrace;
  max_evaluations_ = problem.MaxEvaluations;
  ended_by_ = RunEnd::kNotRun;
  evaluations_ = 0;
  iterations_ = 0;
  next_save_ = 1;
  last_value_ = 0.0;
  best_value_ = 0.0;
  spread_ = 0.0;
  if (!ValidParamCount(n_)) {
    trial_ = problem.Start;
    best_point_ = problem.Start;
    ended_by_ = RunEnd::kBadParamCount;
    return;
  }
  const ParamVector start = Coordinates(problem.Start, n_);
  trial_ = start;
  best_point_ = start;
  vertices_[1] = start;
  for (int i = 2; i <= n_ + 1; ++i) {
    vertices_[i] = start;
    vertices_[i][i - 1] = Store(Ext(start[i - 1]) + Ext(problem.InitialStep));
  }
}

double SimplexMinimizer::Evaluate() {
  last_value_ = objective_(trial_, context_);
  ++evaluations_;  // never past the cap, at most kMaxEvaluations (see RunEnds)
  return last_value_;
}

double SimplexMinimizer::EvaluateAt(const ParamVector& point) {
  for (int j = 1; j <= n_; ++j) trial_[j] = point[j];
  return Evaluate();
}

void SimplexMinimizer::Accept(int worst, const ParamVector& point, double value) {
  vertices_[worst] = point;
  values_[worst] = value;
}

void SimplexMinimizer::Shrink(const ParamVector& best) {
  for (int i = 1; i <= n_ + 1; ++i) {
    for (int j = 1; j <= n_; ++j) {
      vertices_[i][j] = Store((Ext(vertices_[i][j]) + Ext(best[j])) / static_cast<Extended>(kShrinkDivisor));
    }
    values_[i] = EvaluateAt(vertices_[i]);
  }
}

void SimplexMinimizer::ComputeSpread() {
  double a = 0.0;
  double b = 0.0;
  for (int i = 1; i <= n_ + 1; ++i) {
    const Extended v = Ext(values_[i]);
    a = Store(Ext(a) + v);
    b = Store(v * v + Ext(b));
  }
  const Extended count = static_cast<Extended>(n_ + 1);
  spread_ = Store(Ext(b) - Ext(a) * Ext(a) / count);
  spread_ = Store(Ext(spread_) / count);
}

void SimplexMinimizer::SaveState() {
  for (int i = 1; i <= n_ + 1; ++i) {
    saved_values_[i] = values_[i];
    for (int j = 1; j <= n_; ++j) saved_vertices_[i][j] = vertices_[i][j];
  }
}

bool SimplexMinimizer::StateIsSaved() const {
  const auto row_bytes = static_cast<std::size_t>(n_) * sizeof(double);
  for (int i = 1; i <= n_ + 1; ++i) {
    if (std::memcmp(&saved_values_[i], &values_[i], sizeof(double)) != 0) return false;
    if (std::memcmp(&saved_vertices_[i][1], &vertices_[i][1], row_bytes) != 0) return false;
  }
  return true;
}

bool SimplexMinimizer::RunEnds() {
  ComputeSpread();
  if (StopTestHolds(spread_)) {
    ended_by_ = RunEnd::kStopTest;
  } else if (StateIsSaved()) {
    ended_by_ = RunEnd::kRepeat;
  } else if (CapReached(evaluations_, max_evaluations_, n_)) {
    ended_by_ = RunEnd::kEvaluationCap;
  } else {
    // Brent's cycle detection: save after iterations 1, 2, 4, 8, ...
    if (iterations_ == next_save_) {
      SaveState();
      next_save_ *= 2;
    }
    return false;
  }
  return true;
}

// The same iterations as the general loop below, for a problem whose
// objective does not look at the minimiser: the simplex lives in local
// arrays (vertex i, coordinate j at v[i - 1][j - 1]) from the call's start
// to its end, the moves are formed in double arithmetic where that is
// exact, and the state is stored when the call returns.
template <int N>
void SimplexMinimizer::IterateSmall(bool to_the_end) {
  constexpr int kVertices = N + 1;
  double v[kVertices][N];
  double f[kVertices];
  double saved_v[kVertices][N];
  double saved_f[kVertices];
  std::int32_t evaluations = evaluations_;
  double last = last_value_;

  for (int i = 0; i < kVertices; ++i)
    for (int j = 0; j < N; ++j) v[i][j] = vertices_[i + 1][j + 1];
  const auto evaluate = [&](const double* point) {
    for (int j = 0; j < N; ++j) trial_[j + 1] = point[j];
    ++evaluations;
    last = objective_(trial_, context_);
    return last;
  };
  const auto accept = [&](int worst, const double* point, double value) {
    for (int j = 0; j < N; ++j) v[worst][j] = point[j];
    f[worst] = value;
  };

  if (iterations_ == 0) {
    for (int i = 0; i < kVertices; ++i) f[i] = evaluate(v[i]);
    std::memcpy(saved_v, v, sizeof v);
    std::memcpy(saved_f, f, sizeof f);
    next_save_ = 1;
  } else {
    for (int i = 0; i < kVertices; ++i) {
      f[i] = values_[i + 1];
      saved_f[i] = saved_values_[i + 1];
      for (int j = 0; j < N; ++j) saved_v[i][j] = saved_vertices_[i + 1][j + 1];
    }
  }

  double best[N];
  int best_index = 0;
  double spread = spread_;
  while (true) {
    ++iterations_;
    // Worst, best and second-worst, as FindExtremes finds them.
    int worst = 0;
    double fmax = kSearchLowest;
    double fmin = kSearchHighest;
    for (int i = 0; i < kVertices; ++i) {
      if (f[i] > fmax) {
        fmax = f[i];
        worst = i;
      }
      if (f[i] < fmin) {
        fmin = f[i];
        best_index = i;
      }
    }
    double fmax2 = kSearchLowest;
    for (int i = 0; i < kVertices; ++i) {
      if (i != worst && f[i] > fmax2) fmax2 = f[i];
    }

    // The centroid: 0 + the first vertex is that vertex (a -0 becomes +0 in
    // both precisions), then the others in order.
    double c[N];
    double ph[N];
    const int first = worst == 0 ? 1 : 0;
    const bool close = ColumnsClose<N>(v);
    for (int j = 0; j < N; ++j) {
      double sum = v[first][j] + 0.0;
      if (close) {
        for (int i = first + 1; i < kVertices; ++i) {
          if (i != worst) sum += v[i][j];
        }
      } else {
        for (int i = first + 1; i < kVertices; ++i) {
          if (i != worst) sum = AddRounded(sum, v[i][j]);
        }
      }
      c[j] = CentroidCoordinate<N>(sum);
      ph[j] = v[worst][j];
      best[j] = v[best_index][j];
    }

    // The centroid's evaluation is counted; its value decides nothing.
    for (int j = 0; j < N; ++j) trial_[j + 1] = c[j];
    if (leaves_no_trace_ != nullptr && leaves_no_trace_(trial_, context_)) {
      ++evaluations;
    } else {
      evaluate(c);
    }

    double r[N];
    if (close) {
      for (int j = 0; j < N; ++j) r[j] = 2.0 * c[j] - ph[j];
    } else {
      for (int j = 0; j < N; ++j) r[j] = Reflected(ph[j], c[j]);
    }
    const double fr = evaluate(r);
    if (fr < fmin) {
      double e[N];
      for (int j = 0; j < N; ++j) e[j] = Expanded(r[j], c[j]);
      const double fe = evaluate(e);
      if (fe < fmin) {
        accept(worst, e, fe);
      } else {
        accept(worst, r, fr);
      }
    } else if (fr > fmax2) {
      if (fr <= fmax) std::memcpy(ph, r, sizeof ph);
      double k[N];
      for (int j = 0; j < N; ++j) k[j] = Halfway(ph[j], c[j]);
      const double fc = evaluate(k);
      if (fc <= fmax) {
        accept(worst, k, fc);
      } else {
        for (int i = 0; i < kVertices; ++i) {
          for (int j = 0; j < N; ++j) v[i][j] = ShrunkTowards(v[i][j], best[j]);
          f[i] = evaluate(v[i]);
        }
      }
    } else {
      accept(worst, r, fr);
    }

    // Spread, stop test, repeat check and cap, as RunEnds makes them.
    double a = 0.0;
    double b = 0.0;
    for (int i = 0; i < kVertices; ++i) {
      const Extended x = Ext(f[i]);
      a = Store(Ext(a) + x);
      b = Store(x * x + Ext(b));
    }
    constexpr Extended kCount = kVertices;
    spread = Store(Ext(b) - Ext(a) * Ext(a) / kCount);
    spread = Store(Ext(spread) / kCount);
    if (StopTestHolds(spread)) {
      ended_by_ = RunEnd::kStopTest;
      break;
    }
    if (std::memcmp(saved_f, f, sizeof f) == 0 && std::memcmp(saved_v, v, sizeof v) == 0) {
      ended_by_ = RunEnd::kRepeat;
      break;
    }
    if (CapReached(evaluations, max_evaluations_, N)) {
      ended_by_ = RunEnd::kEvaluationCap;
      break;
    }
    if (iterations_ == next_save_) {
      std::memcpy(saved_v, v, sizeof v);
      std::memcpy(saved_f, f, sizeof f);
      next_save_ *= 2;
    }
    if (!to_the_end) break;
  }

  for (int i = 0; i < kVertices; ++i) {
    for (int j = 0; j < N; ++j) {
      vertices_[i + 1][j + 1] = v[i][j];
      saved_vertices_[i + 1][j + 1] = saved_v[i][j];
    }
    values_[i + 1] = f[i];
    saved_values_[i + 1] = saved_f[i];
  }
  evaluations_ = evaluations;
  last_value_ = last;
  spread_ = spread;
  best_point_ = ParamVector{};
  for (int j = 0; j < N; ++j) best_point_[j + 1] = best[j];
  best_value_ = f[best_index];
}

void SimplexMinimizer::IterateGeneral(bool to_the_end) {
  const int n = n_;
  if (iterations_ == 0) {
    for (int i = 1; i <= n + 1; ++i) values_[i] = EvaluateAt(vertices_[i]);
    SaveState();
    next_save_ = 1;
  }

  ParamVector best;  // the best vertex as the last iteration found it
  int best_index = 1;
  do {
    ++iterations_;
    const Extremes x = FindExtremes(values_, n);
    const ParamVector c = Centroid(vertices_, x.worst, n);
    ParamVector worst = Coordinates(vertices_[x.worst], n);
    best = Coordinates(vertices_[x.best], n);
    best_index = x.best;

    EvaluateAt(c);  // counted; its value decides nothing
    const ParamVector r = Reflect(kReflectionCoefficient, worst, c, n);
    const double fr = EvaluateAt(r);
    if (fr < x.best_value) {
      // Expansion: E replaces the worst vertex only if it beats the best.
      const ParamVector e = Blend(kExpansionCoefficient, r, c, n);
      const double fe = EvaluateAt(e);
      if (fe < x.best_value) {
        Accept(x.worst, e, fe);
      } else {
        Accept(x.worst, r, fr);
      }
    } else if (fr > x.second_worst_value) {
      // Contraction, from R when R is no worse than the worst vertex (only
      // the working copy changes); a shrink when K is worse still.
      if (fr <= x.worst_value) worst = r;
      const ParamVector k = Blend(kContractionCoefficient, worst, c, n);
      const double fc = EvaluateAt(k);
      if (fc <= x.worst_value) {
        Accept(x.worst, k, fc);
      } else {
        Shrink(best);
      }
    } else {
      Accept(x.worst, r, fr);
    }
  } while (!RunEnds() && to_the_end);

  best_point_ = best;
  best_value_ = values_[best_index];
}

void SimplexMinimizer::Advance(bool to_the_end) {
  if (!small_loop_) {
    IterateGeneral(to_the_end);
    return;
  }
  switch (n_) {
    case 1:
      IterateSmall<1>(to_the_end);
      return;
    case 2:
      IterateSmall<2>(to_the_end);
      return;
    case 3:
      IterateSmall<3>(to_the_end);
      return;
    default:
      IterateSmall<4>(to_the_end);
      return;
  }
}

bool SimplexMinimizer::Iterate() {
  if (Ended() || !ValidParamCount(n_)) return false;
  Advance(false);
  return !Ended();
}

RunEnd SimplexMinimizer::Run() {
  if (!Ended() && ValidParamCount(n_)) Advance(true);
  return ended_by_;
}

}  // namespace simplex
