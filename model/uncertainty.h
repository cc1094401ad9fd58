// The exact optimum of a fit, the standard errors and correlations of its
// amplitudes under a chosen noise model, and the χ² of its residuals.
//
// The amplitudes enter the model linearly: with A the matrix of line
// profiles at the measured points (A[k][j], the profile of line j at point
// k) and y the measured intensities, the least-squares amplitudes are
// x̂ = (AᵀA)⁻¹Aᵀy, found by a QR factorisation of A (least_squares.h), or of
// W^½A with weights W = diag(1/v) for a weighted fit, reweighted from the
// fitted intensities until the amplitudes stay (iteratively reweighted least
// squares).
//
// The noise models, v_k the variance of point k:
// - proportional: v = φ·ŷ, ŷ the fitted intensity (at least 10⁻³ of the
//   largest), φ estimated from the residuals, φ̂ = Σ r²/ŷ over the degrees of
//   freedom: right for counts (φ ≈ 1) and for the simulated noise, uniform
//   on ±½√(1.1·y), whose variance is 1.1·y/12;
// - counts: v = ŷ (at least 1), Poisson counts, known;
// - constant: one variance s² for every point, the fit's objective over the
//   degrees of freedom (the pooled estimate);
// - a σ column of the points file: v = σ², known.
// The covariance of an unweighted fit is the sandwich B·diag(v)·Bᵀ with
// B = (AᵀA)⁻¹Aᵀ, which holds whatever the weights the fit did not use; of a
// weighted fit (AᵀWA)⁻¹, times φ̂ where the variances are not known.
//
// Everything is found at the optimum, whatever amplitudes the fit reports:
// the statistics describe the points and the model, and how far the fit's
// amplitudes lie from the optimum is reported apart, in standard errors.
#pragma once

#include <vector>

#include "model/least_squares.h"
#include "model/line_model.h"
#include "model/lines.h"
#include "model/measure.h"
#include "model/model.h"

namespace lamspec {

enum class NoiseModel { kProportional, kCounts, kConstant };
enum class Solver { kSimplex, kExact };

// What the analysis of a fit assumes: how the amplitudes are found, and the
// variances of the points.
struct Analysis {
  Solver FitSolver = Solver::kSimplex;
  NoiseModel Noise = NoiseModel::kProportional;
  bool Weighted = false;
  friend constexpr bool operator==(const Analysis&, const Analysis&) = default;
};

// The names the options and summaries give them.
constexpr const char* SolverName(Solver s) { return s == Solver::kExact ? "exact" : "simplex"; }
constexpr const char* NoiseName(NoiseModel n) {
  return n == NoiseModel::kCounts ? "counts" : n == NoiseModel::kConstant ? "constant" : "proportional";
}

// The least fitted intensity a variance is taken from: for counts, one
// count; proportional to the intensity, this share of the largest.
inline constexpr long double kLeastCounts = 1.0L;
inline constexpr long double kLeastShareOfLargest = 1e-3L;
// Reweighting ends when no amplitude changes by more than this share of
// itself, or after this many rounds.
inline constexpr long double kReweightingTolerance = 1e-12L;
inline constexpr int kMostReweightingRounds = 100;
// A fit's amplitude farther from the optimum than this share of its
// standard error has stopped short of it.
inline constexpr double kConvergedWithin = 0.1;

struct KeptFactors;

// The points and the model as the uncertainty sees them.
struct FitInputs {
  const ComponentList* Fitted = nullptr;  // the lines, and the amplitudes the fit reports
  // The points; their σ column, where they have one, gives the variances.
  const MeasuredPointSet* Points = nullptr;
  // The true spectrum of a simulated run, nullptr for points of one's own.
  const ComponentList* Truth = nullptr;
  Analysis Assumed;
  // The fit's sum of squared residuals at the amplitudes it reports.
  double Objective = 0.0;
  // One amplitude per component, its K-beta line's at the component's
  // BetaRatio times its K-alpha line's.
  bool TiedBeta = false;
  // A background fitted with the lines: its terms and range (its
  // coefficients are the fit's to find).
  const Background* FittedBackground = nullptr;
  // Non-linear parameters fitted beside the linear ones (a width, a
  // shift): how many, and the derivatives of the fitted spectrum with
  // respect to each at point k, at their optimum (the extra columns of the
  // Jacobian, for the covariance).
  int FreeCount = 0;
  void (*FreeDerivatives)(const void* context, int k, long double* d) = nullptr;
  const void* FreeContext = nullptr;
  // What the caller keeps for many fits at the same points (nullptr: made
  // here): the design rows without free parameters, row k at
  // Rows[k * columns] for k = 1..Count (DesignRows), and the true spectrum
  // at point k, TruthAt[k].
  const long double* Rows = nullptr;
  const Real6* TruthAt = nullptr;
  // What is found from those rows and the true spectrum alone (KeepFactors).
  const KeptFactors* Factors = nullptr;
};

inline constexpr int kMaxFree = 4;
inline constexpr int kMaxParameters = kMaxColumns;

struct Uncertainty {
  // Why there are no standard errors, correlations and least-squares
  // amplitudes; kKnown when there are.
  enum class Status { kKnown, kTooFewPoints, kNoDegreesOfFreedom, kSingular };
  Status State = Status::kTooFewPoints;
  int Lines = 0;       // the lines, in their order (lines.h)
  int Parameters = 0;  // the amplitudes fitted (one per component with tied K-beta lines),
                       // the background's coefficients and the free parameters
  int Points = 0;      // measured points
  int Freedom = 0;
  // The lines that are, at the points, combinations of those before them,
  // in order (the first when kSingular); a background term that is counts
  // as line Lines + k.
  int SingularLine = -1;
  int DependentLines[kMaxParameters] = {};
  int DependentCount = 0;
  // The variances are known (counts, a σ column), not estimated from the
  // residuals.
  bool VariancesKnown = false;
  // Reweighting rounds of a weighted fit, and whether it settled.
  int Rounds = 0;
  bool Settled = true;

  // Per line.
  double LeastSquares[kMaxLines] = {};
  // The chosen noise model's standard errors, and the pooled ones (one
  // variance, the objective over the degrees of freedom, with (AᵀA)⁻¹).
  double StandardError[kMaxLines] = {};
  double StandardErrorPooled[kMaxLines] = {};
  // A simulated run's: the spread of the estimator under the simulated
  // noise, B·V·Bᵀ at the true spectrum with V = diag(1.1·y/12).
  bool ExpectedKnown = false;
  double ExpectedStandardError[kMaxLines] = {};
  // Of the chosen model's covariance, between the lines.
  double Correlation[kMaxLines][kMaxLines] = {};
  // The background's coefficients at the optimum and their standard errors.
  int BackgroundTerms = 0;
  double BackgroundCoefficient[kMaxBackgroundTerms] = {};
  double BackgroundError[kMaxBackgroundTerms] = {};
  // The free parameters' standard errors and correlations (their values
  // are the fit's).
  int FreeCount = 0;
  double FreeError[kMaxFree] = {};
  double FreeCorrelation[kMaxFree][kMaxFree] = {};
  // The residuals over their standard deviations (σ, else the noise
  // model's): their mean times √n, which an unmodelled background moves far
  // from 0.
  double MeanResidualTimesRootN = 0.0;

  double ResidualVariance = 0.0;  // the objective over the degrees of freedom
  double Scale = 0.0;             // φ̂ = Σ r²/ŷ over the degrees of freedom, at the optimum
  // Σ r²/v at the optimum with variances that are not estimated from the
  // same residuals (a σ column, or else counts), its value per degree of
  // freedom and the probability of one at least as large.
  double Chi2 = 0.0;
  double Chi2PerDof = 0.0;
  double Chi2Probability = 0.0;
  // With the simulated noise's true variances.
  bool Chi2SimulatedKnown = false;
  double Chi2Simulated = 0.0;
  double Chi2SimulatedPerDof = 0.0;
  // The factor of a 95 % interval: Student's t with the degrees of freedom
  // where the variances are estimated, the normal quantile where known.
  double Quantile95 = 0.0;

  // How far the reported amplitudes lie from the optimum, in standard
  // errors: the farthest line and its distance.
  bool ConvergedToOptimum = true;
  int FarthestLine = -1;
  double FarthestDistance = 0.0;
};

// The exact optimum of the fit's objective (weighted where the analysis
// says so): every line's amplitude into lines[0..Lines-1] and the
// background's coefficients into background[]; false when there is none
// (fewer points than parameters, or parameters that cannot be told apart).
// `rounds` counts the reweighting rounds, `settled` whether the amplitudes
// stayed. `residual_squares`, when given, takes the objective Σ w·r² at the
// optimum (w = 1 unweighted).
[[nodiscard]] bool ExactAmplitudes(const FitInputs& in, long double* lines, long double* background, int& rounds,
                                   bool& settled, long double* residual_squares = nullptr);

// Everything above for the fit.
Uncertainty AmplitudeUncertainty(const FitInputs& in);

// The design rows of the points as FitInputs::Rows holds them (row 0
// unused), for a fit without free parameters.
std::vector<long double> DesignRows(const FitInputs& in);

// What the uncertainty finds from the points' rows and a simulated run's
// true spectrum alone, whatever the measured values: the unweighted factor
// of the rows (its reflections, for each fit's own values), (AᵀA)⁻¹, and
// the estimator's spread under the simulated noise. Kept by a caller with
// many fits at the same points, passed as FitInputs::Factors; each fit then
// gives the same bits as without them.
struct KeptFactors {
  QrReflections Plain;
  bool InverseKnown = false;
  long double Inverse[kMaxColumns][kMaxColumns] = {};
  bool ExpectedKnown = false;
  long double Expected[kMaxColumns][kMaxColumns] = {};
};
// For inputs with their rows kept (FitInputs::Rows) and no free parameters.
void KeepFactors(const FitInputs& in, KeptFactors& out);

}  // namespace lamspec
