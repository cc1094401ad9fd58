#include "model/uncertainty.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/quantiles95.h"
#include "model/special.h"
#include "runtime/interruption.h"

namespace lamspec {

namespace {

// The columns of the fit's design: the amplitudes (two per component, or
// one with tied K-beta lines), the background's terms, then the free
// parameters' derivatives; the first `linear` of them are the linear model
// whose minimum is exact.
struct Layout {
  int components = 0;
  int lines = 0;
  bool tied = false;
  int amplitudes = 0;
  int background = 0;
  int linear = 0;
  int free = 0;
  int total = 0;
  long double ratio[kListCapacity + 1] = {};  // tied: the K-beta line's share of a component's amplitude
  // The design rows, row k at rows[k * total], where they are kept (for
  // many points, whose rows every pass would otherwise make again).
  const long double* rows = nullptr;
};

Layout LayoutOf(const FitInputs& in) {
  Layout l;
  l.components = in.Fitted->Count;
  l.lines = LinesOf(l.components);
  l.tied = in.TiedBeta;
  l.amplitudes = l.tied ? l.components : l.lines;
  l.background = in.FittedBackground != nullptr ? in.FittedBackground->Terms : 0;
  l.linear = l.amplitudes + l.background;
  l.free = in.FreeCount;
  l.total = l.linear + l.free;
  for (int i = 1; i <= l.components; ++i) l.ratio[i] = in.Fitted->Items[i].BetaRatio;
  return l;
}

// The design row of point k: the profile of every fitted line there, as
// the fit takes them, then the background's terms and the free parameters'
// derivatives.
void RowAt(const FitInputs& in, const Layout& l, int k, long double* a) {
  ListProfiles at;
  const Real6 x = in.Points->X(k);
  in.Fitted->ProfilesAt(x, at);
  for (int i = 1; i <= l.components; ++i) {
    if (l.tied) {
      a[i - 1] = static_cast<long double>(at.Items[i].Alpha) + l.ratio[i] * at.Items[i].Beta;
    } else {
      a[LineIndex(i, Line::kAlpha)] = at.Items[i].Alpha;
      a[LineIndex(i, Line::kBeta)] = at.Items[i].Beta;
    }
  }
  if (l.background > 0) in.FittedBackground->BasisAt(x, a + l.amplitudes);
  if (l.free > 0) in.FreeDerivatives(in.FreeContext, k, a + l.linear);
}

long double Dot(const long double* a, const long double* x, int m) {
  long double s = 0.0L;
  for (int j = 0; j < m; ++j) s += a[j] * x[j];
  return s;
}

// Passes over the points: f(k, row, y) for k = 1..Count.
template <typename F>
void ForEachPoint(const FitInputs& in, const Layout& l, F f) {
  const MeasuredPointSet& points = *in.Points;
  if (l.rows != nullptr) {
    for (int k = 1; k <= points.Count; ++k)
      f(k, l.rows + static_cast<std::size_t>(k) * static_cast<std::size_t>(l.total),
        static_cast<long double>(points.Y(k)));
    return;
  }
  long double a[kMaxColumns];
  for (int k = 1; k <= points.Count; ++k) {
    RowAt(in, l, k, a);
    f(k, a, static_cast<long double>(points.Y(k)));
  }
}

// The most values of the rows kept for the passes of one solve (256 MB);
// more points make their rows again at each pass.
constexpr std::size_t kMostKeptValues = std::size_t{16} << 20;

std::vector<long double> RowsOf(const FitInputs& in, const Layout& l) {
  std::vector<long double> rows((static_cast<std::size_t>(in.Points->Count) + 1) * static_cast<std::size_t>(l.total));
  for (int k = 1; k <= in.Points->Count; ++k)
    RowAt(in, l, k, rows.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(l.total));
  return rows;
}

// The rows of every point, the caller's where it keeps them (a fit without
// free parameters), else made once unless there are too many; the layout
// then reads them. Every pass over the points reads the same rows either
// way, and a pass costs more than the room.
std::vector<long double> KeepRows(const FitInputs& in, Layout& l) {
  if (in.Rows != nullptr && l.free == 0) {
    l.rows = in.Rows;
    return {};
  }
  const std::size_t values = (static_cast<std::size_t>(in.Points->Count) + 1) * static_cast<std::size_t>(l.total);
  if (values > kMostKeptValues) return {};
  std::vector<long double> rows = RowsOf(in, l);
  l.rows = rows.data();
  return rows;
}

// The true spectrum at point k.
long double TruthAt(const FitInputs& in, int k) {
  return in.TruthAt != nullptr ? in.TruthAt[k] : in.Truth->Spectrum(in.Points->X(k));
}

// The true spectrum at every point of a simulated run, made once where the
// inputs do not keep it (the passes read it up to four times a point);
// `in` then reads it.
std::vector<Real6> KeepTruth(FitInputs& in) {
  if (in.Truth == nullptr || in.TruthAt != nullptr) return {};
  std::vector<Real6> truth(static_cast<std::size_t>(in.Points->Count) + 1);
  for (int k = 1; k <= in.Points->Count; ++k) truth[static_cast<std::size_t>(k)] = in.Truth->Spectrum(in.Points->X(k));
  in.TruthAt = truth.data();
  return truth;
}

// The fitted intensity a variance is taken from under the noise model: at
// least one count, or at least a share of the largest.
long double FloorOf(NoiseModel noise, long double fitted, long double largest) {
  if (noise == NoiseModel::kCounts) return std::max(fitted, kLeastCounts);
  return std::max(fitted, kLeastShareOfLargest * largest);
}

long double LargestFitted(const FitInputs& in, const Layout& l, const long double* x) {
  long double largest = 0.0L;
  ForEachPoint(in, l,
               [&](int, const long double* a, long double) { largest = std::max(largest, Dot(a, x, l.linear)); });
  return largest;
}

long double SigmaSquared(const FitInputs& in, int k) {
  const long double sigma = in.Points->Sigma(k);
  return sigma * sigma;
}

// The weight of point k in a weighted fit at coefficients x (1
// unweighted): 1/σ² with a σ column, else 1 over the variance model's
// intensity.
struct Weights {
  const FitInputs* in = nullptr;
  const Layout* l = nullptr;
  const long double* x = nullptr;  // where the intensities are taken; nullptr: unweighted
  long double largest = 0.0L;

  long double At(int k, const long double* a) const {
    if (in->Points->HasSigma) return 1.0L / SigmaSquared(*in, k);
    if (x == nullptr || in->Assumed.Noise == NoiseModel::kConstant) return 1.0L;
    return 1.0L / FloorOf(in->Assumed.Noise, Dot(a, x, l->linear), largest);
  }
};

bool WeightedFit(const FitInputs& in) { return in.Assumed.Weighted || in.Points->HasSigma; }

// The factor of the first `columns` columns, the rows scaled by the square
// roots of their weights.
QrLeastSquares Factor(const FitInputs& in, const Layout& l, int columns, const Weights* weights) {
  QrLeastSquares qr(columns);
  long double scaled[kMaxColumns];
  ForEachPoint(in, l, [&](int k, const long double* a, long double y) {
    const long double root = weights == nullptr ? 1.0L : std::sqrt(weights->At(k, a));
    for (int j = 0; j < columns; ++j) scaled[j] = a[j] * root;
    qr.AddRow(scaled, y * root);
  });
  return qr;
}

void ClearCorner(long double (&matrix)[kMaxColumns][kMaxColumns], int m) {
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) matrix[i][j] = 0.0L;
}

// The unweighted factor of the first `columns` columns, from the kept
// reflections where the inputs have them.
QrLeastSquares PlainFactor(const FitInputs& in, const Layout& l, int columns) {
  if (in.Factors == nullptr || in.Factors->Plain.Columns != columns) return Factor(in, l, columns, nullptr);
  std::vector<long double> y(static_cast<std::size_t>(in.Points->Count));
  for (int k = 1; k <= in.Points->Count; ++k) y[static_cast<std::size_t>(k - 1)] = in.Points->Y(k);
  return QrLeastSquares(in.Factors->Plain, y.data());
}

// The estimator's spread under the simulated noise, x̂ = B·y with B as the
// fit forms it: B = (AᵀWA)⁻¹AᵀW, W from the true intensities for a
// reweighted fit (where it settles), 1/σ² for a σ column, I unweighted;
// false where the rows do not give it.
bool ExpectedCovariance(const FitInputs& in, const Layout& l, long double (&expected)[kMaxColumns][kMaxColumns]) {
  const int m = l.total;
  const int n = in.Points->Count;
  const NoiseModel noise = in.Assumed.Noise;
  const auto truth = [&](int k) -> long double { return TruthAt(in, k); };
  long double largest_truth = 0.0L;
  for (int k = 1; k <= n; ++k) largest_truth = std::max(largest_truth, truth(k));
  const auto weight = [&](int k) -> long double {
    if (in.Points->HasSigma) return 1.0L / SigmaSquared(in, k);
    if (!in.Assumed.Weighted || noise == NoiseModel::kConstant) return 1.0L;
    return 1.0L / FloorOf(noise, truth(k), largest_truth);
  };
  QrLeastSquares estimator(m);
  long double scaled[kMaxColumns];
  ForEachPoint(in, l, [&](int k, const long double* a, long double) {
    const long double root = std::sqrt(weight(k));
    for (int j = 0; j < m; ++j) scaled[j] = a[j] * root;
    estimator.AddRow(scaled, 0.0L);
  });
  long double inverse_truth[kMaxColumns][kMaxColumns];
  if (!estimator.InverseNormal(inverse_truth)) return false;
  long double meat[kMaxColumns][kMaxColumns];
  ClearCorner(meat, m);
  ForEachPoint(in, l, [&](int k, const long double* a, long double) {
    const long double w = weight(k);
    const long double v = w * w * truth(k) * 11.0L / 120.0L;
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j) meat[i][j] += v * a[i] * a[j];
  });
  SandwichCovariance(m, inverse_truth, meat, expected);
  return true;
}

void CopyCorner(const long double (&from)[kMaxColumns][kMaxColumns], long double (&to)[kMaxColumns][kMaxColumns],
                int m) {
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) to[i][j] = from[i][j];
}

double Stored(long double v) { return static_cast<double>(v); }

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

// The exact minimum of the linear model's objective into x[0..linear-1].
bool SolveLinear(const FitInputs& in, const Layout& l, long double* x, int& rounds, bool& settled,
                 long double* residual_squares) {
  rounds = 0;
  settled = true;
  if (in.Points->Count < l.linear) return false;
  // Unweighted, or with the σ column's fixed weights: one solve.
  const Weights fixed{&in, &l, nullptr, 0.0L};
  QrLeastSquares first = in.Points->HasSigma ? Factor(in, l, l.linear, &fixed) : PlainFactor(in, l, l.linear);
  if (!first.Solve(x)) return false;
  if (residual_squares != nullptr) *residual_squares = first.ResidualSquares();
  if (!in.Assumed.Weighted || in.Points->HasSigma || in.Assumed.Noise == NoiseModel::kConstant) {
    rounds = in.Assumed.Weighted ? 1 : 0;
    return true;
  }
  // Reweighted from the fitted intensities until the amplitudes stay.
  settled = false;
  while (rounds < kMostReweightingRounds) {
    rt::InterruptionPoint();
    ++rounds;
    long double previous[kMaxColumns];
    std::copy(x, x + l.linear, previous);
    const Weights weights{&in, &l, previous, LargestFitted(in, l, previous)};
    QrLeastSquares qr = Factor(in, l, l.linear, &weights);
    if (!qr.Solve(x)) return false;
    if (residual_squares != nullptr) *residual_squares = qr.ResidualSquares();
    bool stayed = true;
    for (int j = 0; j < l.linear; ++j)
      stayed &= std::fabs(x[j] - previous[j]) <= kReweightingTolerance * std::fabs(x[j]);
    if (stayed) {
      settled = true;
      break;
    }
  }
  return true;
}

// The amplitude of line j from the linear coefficients x.
long double LineAmplitude(const Layout& l, const long double* x, int j) {
  if (!l.tied) return x[j];
  const int i = ComponentOfLine(j);
  return LineOf(j) == Line::kAlpha ? x[i - 1] : l.ratio[i] * x[i - 1];
}

// The column of line j and its factor in the line's amplitude.
int ColumnOfLine(const Layout& l, int j, long double& factor) {
  factor = 1.0L;
  if (!l.tied) return j;
  const int i = ComponentOfLine(j);
  if (LineOf(j) == Line::kBeta) factor = l.ratio[i];
  return i - 1;
}

// The dependent column c as a line index (a background term: Lines + k;
// a free parameter: Lines + terms + f).
int NameOfColumn(const Layout& l, int c) {
  if (c < l.amplitudes) return l.tied ? LineIndex(c + 1, Line::kAlpha) : c;
  return l.lines + (c - l.amplitudes);
}

}  // namespace

bool ExactAmplitudes(const FitInputs& in, long double* lines, long double* background, int& rounds, bool& settled,
                     long double* residual_squares) {
  Layout l = LayoutOf(in);
  l.free = 0;  // the free parameters' columns are the covariance's, not the solve's
  l.total = l.linear;
  const std::vector<long double> kept = KeepRows(in, l);
  long double x[kMaxColumns] = {};
  if (!SolveLinear(in, l, x, rounds, settled, residual_squares)) return false;
  for (int j = 0; j < l.lines; ++j) lines[j] = LineAmplitude(l, x, j);
  for (int k = 0; k < l.background; ++k) background[k] = x[l.amplitudes + k];
  return true;
}

std::vector<long double> DesignRows(const FitInputs& in) {
  Layout l = LayoutOf(in);
  l.free = 0;
  l.total = l.linear;
  return RowsOf(in, l);
}

void KeepFactors(const FitInputs& given, KeptFactors& out) {
  out = KeptFactors{};
  FitInputs in = given;
  const std::vector<Real6> kept_truth = KeepTruth(in);
  Layout l = LayoutOf(in);
  const std::vector<long double> kept = KeepRows(in, l);
  QrLeastSquares plain(l.linear);
  plain.RecordInto(&out.Plain);
  ForEachPoint(in, l, [&](int, const long double* a, long double) { plain.AddRow(a, 0.0L); });
  plain.Keep();
  out.InverseKnown = plain.InverseNormal(out.Inverse);
  out.ExpectedKnown = in.Truth != nullptr && ExpectedCovariance(in, l, out.Expected);
}

Uncertainty AmplitudeUncertainty(const FitInputs& given) {
  Uncertainty u;
  FitInputs in = given;
  const std::vector<Real6> kept_truth = KeepTruth(in);
  Layout l = LayoutOf(in);
  const std::vector<long double> kept = KeepRows(in, l);
  const int m = l.total;
  const int n = in.Points->Count;
  u.Lines = l.lines;
  u.Parameters = m;
  u.Points = n;
  u.Freedom = n - m;
  u.BackgroundTerms = l.background;
  u.FreeCount = l.free;
  u.VariancesKnown = in.Points->HasSigma || in.Assumed.Noise == NoiseModel::kCounts;
  if (n < m) {
    u.State = Uncertainty::Status::kTooFewPoints;
    return u;
  }
  QrLeastSquares plain = PlainFactor(in, l, m);
  for (int c = plain.DependentColumn(); c >= 0; c = plain.DependentColumn(c + 1))
    u.DependentLines[u.DependentCount++] = NameOfColumn(l, c);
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
  if (!SolveLinear(in, l, x, u.Rounds, u.Settled, nullptr)) {
    u.State = Uncertainty::Status::kSingular;  // a weighted round lost the rank
    return u;
  }
  const long double dof = u.Freedom;
  const long double largest = LargestFitted(in, l, x);
  const NoiseModel noise = in.Assumed.Noise;

  // Sums over the residuals at the optimum.
  long double scale_sum = 0.0L;     // Σ r²/ŷ (proportional's floor)
  long double chi2 = 0.0L;          // Σ r²/v with σ² or counts
  long double chi2_true = 0.0L;     // Σ r²/(1.1·y/12) at the true spectrum
  long double weighted_sum = 0.0L;  // Σ w r² with the final weights
  const Weights final_weights{&in, &l, x, largest};
  ForEachPoint(in, l, [&](int k, const long double* a, long double y) {
    const long double fitted = Dot(a, x, l.linear);
    const long double r = y - fitted;
    scale_sum += r * r / FloorOf(NoiseModel::kProportional, fitted, largest);
    const long double known = in.Points->HasSigma ? SigmaSquared(in, k) : FloorOf(NoiseModel::kCounts, fitted, largest);
    chi2 += r * r / known;
    if (WeightedFit(in)) weighted_sum += final_weights.At(k, a) * r * r;
    if (in.Truth != nullptr) {
      const long double truth = TruthAt(in, k);
      chi2_true += r * r / (truth * 11.0L / 120.0L);
    }
  });
  const long double scale = scale_sum / dof;
  const long double pooled = static_cast<long double>(in.Objective) / dof;
  // The standard deviation of point k under the analysis, for the
  // residuals' mean.
  long double normalised_sum = 0.0L;

  // The m × m matrices below are written whole before they are read (the
  // sums start from cleared corners), not cleared for kMaxColumns.
  long double inverse[kMaxColumns][kMaxColumns];
  const bool inverse_known = in.Factors != nullptr ? in.Factors->InverseKnown : plain.InverseNormal(inverse);
  if (in.Factors != nullptr && inverse_known) CopyCorner(in.Factors->Inverse, inverse, m);
  if (!inverse_known) {
    u.State = Uncertainty::Status::kSingular;
    return u;
  }
  long double covariance[kMaxColumns][kMaxColumns];
  if (!WeightedFit(in)) {
    // The sandwich with the chosen model's variances at the optimum.
    long double meat[kMaxColumns][kMaxColumns];
    ClearCorner(meat, m);
    ForEachPoint(in, l, [&](int, const long double* a, long double y) {
      const long double fitted = Dot(a, x, l.linear);
      const long double v = noise == NoiseModel::kConstant ? pooled
                            : noise == NoiseModel::kCounts ? FloorOf(noise, fitted, largest)
                                                           : scale * FloorOf(noise, fitted, largest);
      normalised_sum += (y - fitted) / std::sqrt(v);
      for (int i = 0; i < m; ++i)
        for (int j = 0; j <= i; ++j) meat[i][j] += v * a[i] * a[j];
    });
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < i; ++j) meat[j][i] = meat[i][j];
    SandwichCovariance(m, inverse, meat, covariance);
  } else {
    QrLeastSquares weighted = Factor(in, l, m, &final_weights);
    long double inverse_weighted[kMaxColumns][kMaxColumns];
    if (!weighted.InverseNormal(inverse_weighted)) {
      u.State = Uncertainty::Status::kSingular;
      return u;
    }
    const long double factor = u.VariancesKnown ? 1.0L : weighted_sum / dof;
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j) covariance[i][j] = factor * inverse_weighted[i][j];
    ForEachPoint(in, l, [&](int k, const long double* a, long double y) {
      normalised_sum += (y - Dot(a, x, l.linear)) * std::sqrt(final_weights.At(k, a) / factor);
    });
  }
  u.MeanResidualTimesRootN = Stored(normalised_sum / std::sqrt(static_cast<long double>(n)));

  long double expected[kMaxColumns][kMaxColumns];
  if (in.Truth != nullptr) {
    if (in.Factors != nullptr) {
      u.ExpectedKnown = in.Factors->ExpectedKnown;
      if (u.ExpectedKnown) CopyCorner(in.Factors->Expected, expected, m);
    } else {
      u.ExpectedKnown = ExpectedCovariance(in, l, expected);
    }
    u.Chi2SimulatedKnown = true;
    u.Chi2Simulated = Stored(chi2_true);
    u.Chi2SimulatedPerDof = Stored(chi2_true / dof);
  }

  // From the parameters to the lines.
  for (int i = 0; i < l.lines; ++i) {
    long double fi = 1.0L, fj = 1.0L;
    const int ci = ColumnOfLine(l, i, fi);
    u.LeastSquares[i] = Stored(LineAmplitude(l, x, i));
    u.StandardError[i] = Stored(std::fabs(fi) * std::sqrt(covariance[ci][ci]));
    u.StandardErrorPooled[i] = Stored(std::fabs(fi) * std::sqrt(pooled * inverse[ci][ci]));
    if (u.ExpectedKnown) u.ExpectedStandardError[i] = Stored(std::fabs(fi) * std::sqrt(expected[ci][ci]));
    for (int j = 0; j < l.lines; ++j) {
      const int cj = ColumnOfLine(l, j, fj);
      const long double sign = (fi < 0) != (fj < 0) ? -1.0L : 1.0L;
      u.Correlation[i][j] = Stored(sign * covariance[ci][cj] / std::sqrt(covariance[ci][ci] * covariance[cj][cj]));
    }
  }
  for (int k = 0; k < l.background; ++k) {
    const int c = l.amplitudes + k;
    u.BackgroundCoefficient[k] = Stored(x[c]);
    u.BackgroundError[k] = Stored(std::sqrt(covariance[c][c]));
  }
  for (int f = 0; f < l.free; ++f) {
    const int c = l.linear + f;
    u.FreeError[f] = Stored(std::sqrt(covariance[c][c]));
    for (int g = 0; g < l.free; ++g) {
      const int d = l.linear + g;
      u.FreeCorrelation[f][g] = Stored(covariance[c][d] / std::sqrt(covariance[c][c] * covariance[d][d]));
    }
  }
  u.ResidualVariance = Stored(pooled);
  u.Scale = Stored(scale);
  u.Chi2 = Stored(chi2);
  u.Chi2PerDof = Stored(chi2 / dof);
  u.Chi2Probability = ChiSquareProbability(u.Chi2, u.Freedom);
  u.Quantile95 = Quantile95(u.VariancesKnown, u.Freedom);

  // The reported amplitudes against the optimum.
  for (int j = 0; j < l.lines; ++j) {
    const LineComponent& c = in.Fitted->Items[ComponentOfLine(j)];
    const long double distance =
        std::fabs(static_cast<long double>(AmplitudeOf(c, LineOf(j))) - u.LeastSquares[j]) / u.StandardError[j];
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
