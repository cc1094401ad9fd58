#include "model/uncertainty.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>

#include "model/quantiles95.h"
#include "model/special.h"

namespace lamspec {

namespace {

// The design row of point k: the profile of every fitted line there, as
// the fit takes them (6-byte reals).
void RowAt(const ComponentList& fitted, Real6 x, long double* a) {
  ListProfiles at;
  fitted.ProfilesAt(x, at);
  for (int i = 1; i <= fitted.Count; ++i) {
    a[LineIndex(i, Line::kAlpha)] = at.Items[i].Alpha;
    a[LineIndex(i, Line::kBeta)] = at.Items[i].Beta;
  }
}

long double Dot(const long double* a, const long double* x, int m) {
  long double s = 0.0L;
  for (int j = 0; j < m; ++j) s += a[j] * x[j];
  return s;
}

// Passes over the points: f(k, row, y) for k = 1..Count.
template <typename F>
void ForEachPoint(const FitInputs& in, F f) {
  long double a[kMaxColumns];
  const MeasuredPointSet& points = *in.Points;
  for (int k = 1; k <= points.Count; ++k) {
    RowAt(*in.Fitted, points.X[k], a);
    f(k, a, static_cast<long double>(points.Y[k]));
  }
}

// The fitted intensity a variance is taken from under the noise model: at
// least one count, or at least a share of the largest.
long double FloorOf(NoiseModel noise, long double fitted, long double largest) {
  if (noise == NoiseModel::kCounts) return std::max(fitted, kLeastCounts);
  return std::max(fitted, kLeastShareOfLargest * largest);
}

long double LargestFitted(const FitInputs& in, const long double* x, int m) {
  long double largest = 0.0L;
  ForEachPoint(in, [&](int, const long double* a, long double) { largest = std::max(largest, Dot(a, x, m)); });
  return largest;
}

// The weight of point k in a weighted fit at amplitudes x (1 unweighted):
// 1/σ² with a σ column, else 1 over the variance model's intensity.
struct Weights {
  const FitInputs& in;
  int m;
  const long double* x;  // where the intensities are taken; nullptr: unweighted
  long double largest = 0.0L;

  long double At(int k, const long double* a) const {
    if (in.Sigma != nullptr) return 1.0L / (static_cast<long double>(in.Sigma[k]) * in.Sigma[k]);
    if (x == nullptr || in.Assumed.Noise == NoiseModel::kConstant) return 1.0L;
    return 1.0L / FloorOf(in.Assumed.Noise, Dot(a, x, m), largest);
  }
};

bool WeightedFit(const FitInputs& in) { return in.Assumed.Weighted || in.Sigma != nullptr; }

// The factor of the rows scaled by the square roots of their weights.
QrLeastSquares Factor(const FitInputs& in, int m, const Weights* weights) {
  QrLeastSquares qr(m);
  long double scaled[kMaxColumns];
  ForEachPoint(in, [&](int k, const long double* a, long double y) {
    const long double root = weights == nullptr ? 1.0L : std::sqrt(weights->At(k, a));
    for (int j = 0; j < m; ++j) scaled[j] = a[j] * root;
    qr.AddRow(scaled, y * root);
  });
  return qr;
}

double Stored(long double v) { return static_cast<double>(v); }

void ClearCorner(long double (&matrix)[kMaxColumns][kMaxColumns], int m) {
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) matrix[i][j] = 0.0L;
}

// The two-sided 95 % quantile: the normal one for known variances, else
// Student's t for `freedom` degrees; from the table where it has them.
// Otherwise each search takes hundreds of evaluations of an incomplete beta
// function, for the same few arguments in every replica of a study: each
// answer is kept, as its bits (0: not yet; no quantile is 0), in
// zero-filled storage of the program, by whichever thread asks first. Two
// threads that ask at once store the same bits.
double Quantile95(bool variances_known, int freedom) {
  const int slot = variances_known ? 0 : freedom;
  if (slot >= 0 && slot <= kTabulatedFreedoms) return kQuantiles95[slot];
  constexpr int kKept = 4096;  // up to kKept - 1 degrees
  static constinit std::atomic<std::uint64_t> kept[kKept] = {};
  if (slot < 0 || slot >= kKept) return StudentTQuantile(0.975, freedom);
  std::uint64_t bits = kept[slot].load(std::memory_order_relaxed);
  if (bits == 0) {
    bits = std::bit_cast<std::uint64_t>(StudentTQuantile(0.975, freedom));
    kept[slot].store(bits, std::memory_order_relaxed);
  }
  return std::bit_cast<double>(bits);
}

}  // namespace

bool ExactAmplitudes(const FitInputs& in, long double* x, int& rounds, bool& settled) {
  const int m = LinesOf(in.Fitted->Count);
  rounds = 0;
  settled = true;
  if (in.Points->Count < m) return false;
  // Unweighted, or with the σ column's fixed weights: one solve.
  const Weights fixed{in, m, nullptr};
  QrLeastSquares first = Factor(in, m, in.Sigma != nullptr ? &fixed : nullptr);
  if (!first.Solve(x)) return false;
  if (!in.Assumed.Weighted || in.Sigma != nullptr || in.Assumed.Noise == NoiseModel::kConstant) {
    rounds = in.Assumed.Weighted ? 1 : 0;
    return true;
  }
  // Reweighted from the fitted intensities until the amplitudes stay.
  settled = false;
  while (rounds < kMostReweightingRounds) {
    ++rounds;
    long double previous[kMaxColumns];
    std::copy(x, x + m, previous);
    const Weights weights{in, m, previous, LargestFitted(in, previous, m)};
    QrLeastSquares qr = Factor(in, m, &weights);
    if (!qr.Solve(x)) return false;
    bool stayed = true;
    for (int j = 0; j < m; ++j) stayed &= std::fabs(x[j] - previous[j]) <= kReweightingTolerance * std::fabs(x[j]);
    if (stayed) {
      settled = true;
      break;
    }
  }
  return true;
}

Uncertainty AmplitudeUncertainty(const FitInputs& in) {
  Uncertainty u;
  const int m = LinesOf(in.Fitted->Count);
  const int n = in.Points->Count;
  u.Lines = m;
  u.Points = n;
  u.Freedom = n - m;
  u.VariancesKnown = in.Sigma != nullptr || in.Assumed.Noise == NoiseModel::kCounts;
  if (n < m) {
    u.State = Uncertainty::Status::kTooFewPoints;
    return u;
  }
  QrLeastSquares plain = Factor(in, m, nullptr);
  for (int j = plain.DependentColumn(); j >= 0; j = plain.DependentColumn(j + 1))
    u.DependentLines[u.DependentCount++] = j;
  if (u.DependentCount > 0) {
    u.State = Uncertainty::Status::kSingular;
    u.SingularLine = u.DependentLines[0];
    return u;
  }
  if (n == m) {
    u.State = Uncertainty::Status::kNoDegreesOfFreedom;
    return u;
  }

  long double x[kMaxColumns] = {};
  if (!ExactAmplitudes(in, x, u.Rounds, u.Settled)) {
    u.State = Uncertainty::Status::kSingular;  // a weighted round lost the rank
    return u;
  }
  const long double dof = u.Freedom;
  const long double largest = LargestFitted(in, x, m);
  const NoiseModel noise = in.Assumed.Noise;

  // Sums over the residuals at the optimum.
  long double scale_sum = 0.0L;     // Σ r²/ŷ (proportional's floor)
  long double chi2 = 0.0L;          // Σ r²/v with σ² or counts
  long double chi2_true = 0.0L;     // Σ r²/(1.1·y/12) at the true spectrum
  long double weighted_sum = 0.0L;  // Σ w r² with the final weights
  const Weights final_weights{in, m, x, largest};
  ForEachPoint(in, [&](int k, const long double* a, long double y) {
    const long double fitted = Dot(a, x, m);
    const long double r = y - fitted;
    scale_sum += r * r / FloorOf(NoiseModel::kProportional, fitted, largest);
    const long double known = in.Sigma != nullptr ? static_cast<long double>(in.Sigma[k]) * in.Sigma[k]
                                                  : FloorOf(NoiseModel::kCounts, fitted, largest);
    chi2 += r * r / known;
    if (WeightedFit(in)) weighted_sum += final_weights.At(k, a) * r * r;
    if (in.Truth != nullptr) {
      const long double truth = in.Truth->Spectrum(in.Points->X[k]);
      chi2_true += r * r / (truth * 11.0L / 120.0L);
    }
  });
  const long double scale = scale_sum / dof;
  const long double pooled = static_cast<long double>(in.Objective) / dof;

  // The m × m matrices below are written whole before they are read (the
  // sums start from cleared corners), not cleared for kMaxColumns.
  long double inverse[kMaxColumns][kMaxColumns];
  if (!plain.InverseNormal(inverse)) {
    u.State = Uncertainty::Status::kSingular;
    return u;
  }
  long double covariance[kMaxColumns][kMaxColumns];
  if (!WeightedFit(in)) {
    // The sandwich with the chosen model's variances at the optimum.
    long double meat[kMaxColumns][kMaxColumns];
    ClearCorner(meat, m);
    ForEachPoint(in, [&](int, const long double* a, long double) {
      const long double fitted = Dot(a, x, m);
      const long double v = noise == NoiseModel::kConstant ? pooled
                            : noise == NoiseModel::kCounts ? FloorOf(noise, fitted, largest)
                                                           : scale * FloorOf(noise, fitted, largest);
      for (int i = 0; i < m; ++i)
        for (int j = 0; j <= i; ++j) meat[i][j] += v * a[i] * a[j];
    });
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < i; ++j) meat[j][i] = meat[i][j];
    SandwichCovariance(m, inverse, meat, covariance);
  } else {
    QrLeastSquares weighted = Factor(in, m, &final_weights);
    long double inverse_weighted[kMaxColumns][kMaxColumns];
    if (!weighted.InverseNormal(inverse_weighted)) {
      u.State = Uncertainty::Status::kSingular;
      return u;
    }
    const long double factor = u.VariancesKnown ? 1.0L : weighted_sum / dof;
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j) covariance[i][j] = factor * inverse_weighted[i][j];
  }

  if (in.Truth != nullptr) {
    // The estimator's spread under the simulated noise, x̂ = B·y with B as
    // the fit forms it: B = (AᵀWA)⁻¹AᵀW, W from the true intensities for a
    // reweighted fit (where it settles), 1/σ² for a σ column, I unweighted.
    const auto truth = [&](int k) -> long double { return in.Truth->Spectrum(in.Points->X[k]); };
    long double largest_truth = 0.0L;
    for (int k = 1; k <= n; ++k) largest_truth = std::max(largest_truth, truth(k));
    const auto weight = [&](int k) -> long double {
      if (in.Sigma != nullptr) return 1.0L / (static_cast<long double>(in.Sigma[k]) * in.Sigma[k]);
      if (!in.Assumed.Weighted || noise == NoiseModel::kConstant) return 1.0L;
      return 1.0L / FloorOf(noise, truth(k), largest_truth);
    };
    QrLeastSquares estimator(m);
    long double scaled[kMaxColumns];
    ForEachPoint(in, [&](int k, const long double* a, long double) {
      const long double root = std::sqrt(weight(k));
      for (int j = 0; j < m; ++j) scaled[j] = a[j] * root;
      estimator.AddRow(scaled, 0.0L);
    });
    long double inverse_truth[kMaxColumns][kMaxColumns];
    if (estimator.InverseNormal(inverse_truth)) {
      long double meat[kMaxColumns][kMaxColumns];
      ClearCorner(meat, m);
      ForEachPoint(in, [&](int k, const long double* a, long double) {
        const long double w = weight(k);
        const long double v = w * w * truth(k) * 11.0L / 120.0L;
        for (int i = 0; i < m; ++i)
          for (int j = 0; j < m; ++j) meat[i][j] += v * a[i] * a[j];
      });
      long double expected[kMaxColumns][kMaxColumns];
      SandwichCovariance(m, inverse_truth, meat, expected);
      u.ExpectedKnown = true;
      for (int j = 0; j < m; ++j) u.ExpectedStandardError[j] = Stored(std::sqrt(expected[j][j]));
    }
    u.Chi2SimulatedKnown = true;
    u.Chi2Simulated = Stored(chi2_true);
    u.Chi2SimulatedPerDof = Stored(chi2_true / dof);
  }

  for (int i = 0; i < m; ++i) {
    u.LeastSquares[i] = Stored(x[i]);
    u.StandardError[i] = Stored(std::sqrt(covariance[i][i]));
    u.StandardErrorPooled[i] = Stored(std::sqrt(pooled * inverse[i][i]));
    for (int j = 0; j < m; ++j)
      u.Correlation[i][j] = Stored(covariance[i][j] / std::sqrt(covariance[i][i] * covariance[j][j]));
  }
  u.ResidualVariance = Stored(pooled);
  u.Scale = Stored(scale);
  u.Chi2 = Stored(chi2);
  u.Chi2PerDof = Stored(chi2 / dof);
  u.Chi2Probability = ChiSquareProbability(u.Chi2, u.Freedom);
  u.Quantile95 = Quantile95(u.VariancesKnown, u.Freedom);

  // The reported amplitudes against the optimum.
  for (int j = 0; j < m; ++j) {
    const LineComponent& c = in.Fitted->Items[ComponentOfLine(j)];
    const long double distance =
        std::fabs(static_cast<long double>(AmplitudeOf(c, LineOf(j))) - x[j]) / u.StandardError[j];
    if (distance > u.FarthestDistance || std::isnan(distance)) {  // a NaN distance counts as far
      u.FarthestDistance = Stored(distance);
      u.FarthestLine = j;
    }
  }
  u.ConvergedToOptimum = u.FarthestDistance <= kConvergedWithin;  // false for a NaN
  u.State = Uncertainty::Status::kKnown;
  return u;
}

}  // namespace lamspec
