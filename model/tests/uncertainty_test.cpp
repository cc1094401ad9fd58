#include "model/uncertainty.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "model/quantiles95.h"
#include "model/run.h"
#include "model/special.h"
#include "model/tests/fixtures.h"

namespace lamspec {
namespace {

// The same numbers the plain way: the normal matrix inverted by Gauss-Jordan
// elimination with partial pivoting, the amplitudes as inverse × Aᵀy.
struct Reference {
  int m = 0;
  long double amplitude[kMaxLines] = {};
  long double inverse[kMaxLines][kMaxLines] = {};
};

Reference Solve(const ComponentList& fitted, const MeasuredPointSet& points) {
  Reference r;
  const int m = r.m = 2 * fitted.Count;
  long double a[kMaxLines][2 * kMaxLines] = {};
  long double aty[kMaxLines] = {};
  for (int k = 1; k <= points.Count; ++k) {
    long double basis[kMaxLines];
    for (int i = 1; i <= fitted.Count; ++i) {
      const LineComponent& c = fitted.Items[i];
      basis[2 * i - 2] = LineProfileDouble(static_cast<double>(points.X(k) - c.AlphaWavelength));
      basis[2 * i - 1] = LineProfileDouble(static_cast<double>(points.X(k) - c.BetaWavelength));
    }
    for (int i = 0; i < m; ++i) {
      for (int j = 0; j < m; ++j) a[i][j] += basis[i] * basis[j];
      aty[i] += basis[i] * points.Y(k);
    }
  }
  for (int i = 0; i < m; ++i) a[i][m + i] = 1.0L;
  for (int p = 0; p < m; ++p) {
    int best = p;
    for (int i = p + 1; i < m; ++i) {
      if (std::fabs(a[i][p]) > std::fabs(a[best][p])) best = i;
    }
    for (int j = 0; j < 2 * m; ++j) std::swap(a[p][j], a[best][j]);
    const long double pivot = a[p][p];
    for (int j = 0; j < 2 * m; ++j) a[p][j] /= pivot;
    for (int i = 0; i < m; ++i) {
      if (i == p) continue;
      const long double f = a[i][p];
      for (int j = 0; j < 2 * m; ++j) a[i][j] -= f * a[p][j];
    }
  }
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < m; ++j) {
      r.inverse[i][j] = a[i][m + j];
      r.amplitude[i] += r.inverse[i][j] * aty[j];
    }
  }
  return r;
}

std::unique_ptr<lamspec::Run> FittedRun(const ModelSetup& setup) {
  auto run = testing_support::BuiltInRun(setup);
  SimulateAndFit(*run);
  return run;
}

ModelSetup FiveElements() {
  ModelSetup setup;
  const char* symbols[] = {"Cu", "Ni", "Fe", "Zn", "Co"};
  const long double amplitudes[] = {1000, 750, 500, 250, 125};
  for (int i = 0; i < 5; ++i) setup.Elements[i] = {symbols[i], Real6::Store(amplitudes[i])};
  setup.ElementCount = 5;
  return setup;
}

FitInputs InputsOf(const Run& run, NoiseModel noise = NoiseModel::kProportional, bool weighted = false) {
  FitInputs in;
  in.Fitted = &run.FittedComponents;
  in.Points = &run.MeasuredPoints;
  in.Truth = &run.TrueComponents;
  in.Assumed.Noise = noise;
  in.Assumed.Weighted = weighted;
  in.Objective = run.Fit.Objective;
  return in;
}

// The profiles of the fitted lines at point k, in the lines' order.
void RowOf(const Run& run, int k, long double* a) {
  const ComponentList& fitted = run.FittedComponents;
  for (int i = 1; i <= fitted.Count; ++i) {
    const LineComponent& c = fitted.Items[i];
    a[LineIndex(i, Line::kAlpha)] = LineProfileDouble(static_cast<double>(run.MeasuredPoints.X(k) - c.AlphaWavelength));
    a[LineIndex(i, Line::kBeta)] = LineProfileDouble(static_cast<double>(run.MeasuredPoints.X(k) - c.BetaWavelength));
  }
}

// B·diag(v)·Bᵀ the plain way, B = (AᵀA)⁻¹Aᵀ with the reference inverse.
long double SandwichVariance(const lamspec::Run& run, const Reference& ref, int line,
                             const std::vector<long double>& variance) {
  long double sum = 0.0L;
  for (int k = 1; k <= run.MeasuredPoints.Count; ++k) {
    long double a[kMaxLines];
    RowOf(run, k, a);
    long double b = 0.0L;  // row `line` of B at point k
    for (int j = 0; j < ref.m; ++j) b += ref.inverse[line][j] * a[j];
    sum += b * b * variance[static_cast<std::size_t>(k)];
  }
  return sum;
}

// The pooled standard errors, the least-squares amplitudes, and with the
// constant noise model the chosen standard errors and correlations, agree
// with the normal equations solved another way.
TEST(Uncertainty, AgreesWithTheNormalEquationsSolvedAnotherWay) {
  for (const ModelSetup& setup : {BuiltInSetup(), FiveElements()}) {
    const auto run = FittedRun(setup);
    const Uncertainty u = AmplitudeUncertainty(InputsOf(*run, NoiseModel::kConstant));
    ASSERT_EQ(u.State, Uncertainty::Status::kKnown);
    const Reference ref = Solve(run->FittedComponents, run->MeasuredPoints);
    ASSERT_EQ(u.Lines, ref.m);
    const int freedom = run->MeasuredPoints.Count - ref.m;
    for (int i = 0; i < ref.m; ++i) {
      SCOPED_TRACE(testing::Message() << setup.ElementCount << " elements, line " << i);
      EXPECT_NEAR(u.LeastSquares[i], static_cast<double>(ref.amplitude[i]), 1e-9 * std::fabs(u.LeastSquares[i]) + 1e-9);
      const double se = static_cast<double>(std::sqrt(run->Fit.Objective / freedom * ref.inverse[i][i]));
      EXPECT_NEAR(u.StandardErrorPooled[i], se, 1e-9 * se);
      EXPECT_NEAR(u.StandardError[i], se, 1e-9 * se) << "constant noise: the pooled error";
      for (int j = 0; j < ref.m; ++j) {
        const double rho = static_cast<double>(ref.inverse[i][j] / std::sqrt(ref.inverse[i][i] * ref.inverse[j][j]));
        EXPECT_NEAR(u.Correlation[i][j], rho, 1e-9);
      }
    }
  }
}

// The noise models' standard errors against the sandwich formed the plain
// way, and the spread the simulated noise gives; the built-in fit reaches
// the optimum, the five-element one stops short of it.
TEST(Uncertainty, NoiseModelsAndTheExpectedSpread) {
  const auto run = FittedRun(BuiltInSetup());
  const Reference ref = Solve(run->FittedComponents, run->MeasuredPoints);
  const Uncertainty counts = AmplitudeUncertainty(InputsOf(*run, NoiseModel::kCounts));
  const Uncertainty proportional = AmplitudeUncertainty(InputsOf(*run, NoiseModel::kProportional));
  ASSERT_EQ(counts.State, Uncertainty::Status::kKnown);
  // The fitted intensity at the optimum, and the simulated noise's variance
  // at the truth.
  const int n = run->MeasuredPoints.Count;
  std::vector<long double> fitted(static_cast<std::size_t>(n + 1)), simulated(static_cast<std::size_t>(n + 1));
  long double phi = 0.0L;
  for (int k = 1; k <= n; ++k) {
    long double a[kMaxLines];
    RowOf(*run, k, a);
    long double y = 0.0L;
    for (int j = 0; j < ref.m; ++j) y += a[j] * ref.amplitude[j];
    fitted[static_cast<std::size_t>(k)] = y;
    simulated[static_cast<std::size_t>(k)] =
        static_cast<long double>(run->TrueComponents.Spectrum(run->MeasuredPoints.X(k))) * 11.0L / 120.0L;
    const long double r = run->MeasuredPoints.Y(k) - y;
    phi += r * r / y;
  }
  phi /= n - ref.m;
  EXPECT_NEAR(proportional.Scale, static_cast<double>(phi), static_cast<double>(1e-12L * phi));
  for (int j = 0; j < ref.m; ++j) {
    const long double v_counts = SandwichVariance(*run, ref, j, fitted);
    EXPECT_NEAR(counts.StandardError[j], static_cast<double>(std::sqrt(v_counts)), 1e-9 * counts.StandardError[j]);
    EXPECT_NEAR(proportional.StandardError[j], static_cast<double>(std::sqrt(phi * v_counts)),
                1e-9 * proportional.StandardError[j]);
    const long double v_true = SandwichVariance(*run, ref, j, simulated);
    EXPECT_NEAR(proportional.ExpectedStandardError[j], static_cast<double>(std::sqrt(v_true)),
                1e-9 * proportional.ExpectedStandardError[j]);
  }
  EXPECT_TRUE(proportional.VariancesKnown == false && counts.VariancesKnown);
  EXPECT_TRUE(proportional.ConvergedToOptimum) << proportional.FarthestDistance;
  EXPECT_LT(proportional.FarthestDistance, 0.001);

  ModelSetup equal = FiveElements();
  for (int i = 0; i < 5; ++i) equal.Elements[i].Amplitude = Real6::Store(1000.0L);
  const auto five = FittedRun(equal);
  const Uncertainty short_of_it = AmplitudeUncertainty(InputsOf(*five));
  EXPECT_FALSE(short_of_it.ConvergedToOptimum);
  EXPECT_GT(short_of_it.FarthestDistance, 1.0);
}

// Points exactly on a model with a σ column: the weighted fit finds the
// model's amplitudes, its standard errors are (AᵀWA)⁻¹'s with W = 1/σ²,
// known, and its χ² is 0. A reweighted fit of counts meets the Poisson
// score equations Σ (y − ŷ)/ŷ · a = 0.
TEST(Uncertainty, WeightedFits) {
  auto run = FittedRun(BuiltInSetup());
  MeasuredPointSet& points = run->MeasuredPoints;
  const ComponentList& truth = run->TrueComponents;
  points.HasSigma = true;
  for (int k = 1; k <= points.Count; ++k) {
    points.Y(k) = truth.Spectrum(points.X(k));
    points.Sigma(k) = Real6::Store(1.0L + 0.1L * k);
  }
  const Uncertainty u = AmplitudeUncertainty(InputsOf(*run, NoiseModel::kProportional, true));
  ASSERT_EQ(u.State, Uncertainty::Status::kKnown);
  EXPECT_TRUE(u.VariancesKnown);
  EXPECT_NEAR(u.Chi2, 0.0, 1e-6);
  for (int i = 1; i <= truth.Count; ++i) {
    EXPECT_NEAR(u.LeastSquares[LineIndex(i, Line::kAlpha)], truth.Items[i].AlphaAmplitude.ToDouble(), 1e-3);
    EXPECT_NEAR(u.LeastSquares[LineIndex(i, Line::kBeta)], truth.Items[i].BetaAmplitude.ToDouble(), 1e-3);
  }
  // (AᵀWA)⁻¹ the plain way.
  const int m = u.Lines;
  long double normal[kMaxLines][2 * kMaxLines] = {};
  for (int k = 1; k <= points.Count; ++k) {
    long double a[kMaxLines];
    RowOf(*run, k, a);
    const long double w = 1.0L / (points.Sigma(k).Value() * points.Sigma(k).Value());
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j) normal[i][j] += w * a[i] * a[j];
  }
  for (int i = 0; i < m; ++i) normal[i][m + i] = 1.0L;
  for (int p = 0; p < m; ++p) {
    const long double pivot = normal[p][p];
    for (int j = 0; j < 2 * m; ++j) normal[p][j] /= pivot;
    for (int i = 0; i < m; ++i) {
      if (i == p) continue;
      const long double f = normal[i][p];
      for (int j = 0; j < 2 * m; ++j) normal[i][j] -= f * normal[p][j];
    }
  }
  for (int j = 0; j < m; ++j)
    EXPECT_NEAR(u.StandardError[j], static_cast<double>(std::sqrt(normal[j][m + j])), 1e-9 * u.StandardError[j]);

  // Poisson: measured intensities of the run's own, reweighted by counts.
  auto counts_run = FittedRun(BuiltInSetup());
  long double x[kMaxLines];
  long double no_background[kMaxBackgroundTerms];
  int rounds = 0;
  bool settled = false;
  ASSERT_TRUE(ExactAmplitudes(InputsOf(*counts_run, NoiseModel::kCounts, true), x, no_background, rounds, settled));
  EXPECT_TRUE(settled);
  EXPECT_GT(rounds, 1);
  for (int j = 0; j < m; ++j) {
    long double score = 0.0L, scale = 0.0L;
    for (int k = 1; k <= counts_run->MeasuredPoints.Count; ++k) {
      long double a[kMaxLines];
      RowOf(*counts_run, k, a);
      long double fitted = 0.0L;
      for (int i = 0; i < m; ++i) fitted += a[i] * x[i];
      score += (counts_run->MeasuredPoints.Y(k) - fitted) / fitted * a[j];
      scale += std::fabs(counts_run->MeasuredPoints.Y(k) / fitted * a[j]);
    }
    EXPECT_NEAR(static_cast<double>(score / scale), 0.0, 1e-12) << "line " << j;
  }
}

// Too few points, no degrees of freedom, and two lines at one wavelength:
// each says why there are no standard errors.
TEST(Uncertainty, SaysWhyThereAreNone) {
  auto run = testing_support::BuiltInRun();
  MeasuredPointSet& points = run->MeasuredPoints;
  for (int k = 1; k <= 5; ++k) {
    points.X(k) = Real6::Store(1.5L + 0.02L * k);
    points.Y(k) = Real6::Store(100.0L * k);
  }
  FitInputs in = InputsOf(*run);
  in.Objective = 1.0;
  points.Count = 3;
  EXPECT_EQ(AmplitudeUncertainty(in).State, Uncertainty::Status::kTooFewPoints);
  points.Count = 4;
  EXPECT_EQ(AmplitudeUncertainty(in).State, Uncertainty::Status::kNoDegreesOfFreedom);
  points.Count = 5;
  EXPECT_EQ(AmplitudeUncertainty(in).State, Uncertainty::Status::kKnown);

  // Cu twice: its lines' columns are the same, whatever the points.
  ComponentList twice;
  twice.Add(run->ElementTable, "Cu", Real6::Store(10.0L));
  twice.Add(run->ElementTable, "Cu", Real6::Store(10.0L));
  in.Fitted = &twice;
  const Uncertainty u = AmplitudeUncertainty(in);
  EXPECT_EQ(u.State, Uncertainty::Status::kSingular);
  EXPECT_EQ(u.SingularLine, 2) << "the second Cu's K-alpha line";
  EXPECT_EQ(u.DependentCount, 2) << "and its K-beta line";
  // All points at one wavelength: one column's worth of information.
  in.Fitted = &run->FittedComponents;
  for (int k = 1; k <= 5; ++k) points.X(k) = Real6::Store(1.54L);
  EXPECT_EQ(AmplitudeUncertainty(in).State, Uncertainty::Status::kSingular);
}

// The table of quantiles holds the searches' values, bit for bit; when the
// searches change, the message is the table to put in its place.
TEST(Uncertainty, TheTabulatedQuantilesAreTheSearches) {
  std::string table;
  bool same = true;
  for (int f = 0; f <= kTabulatedFreedoms; ++f) {
    const double searched = f == 0 ? NormalQuantile(0.975) : StudentTQuantile(0.975, f);
    same &= std::bit_cast<std::uint64_t>(searched) == std::bit_cast<std::uint64_t>(kQuantiles95[f]);
    char entry[40];
    std::snprintf(entry, sizeof entry, "%a,%s", searched, f % 4 == 3 ? "\n" : " ");
    table += entry;
  }
  EXPECT_TRUE(same) << "model/quantiles95.h, kQuantiles95:\n" << table;
}

// The 95 % quantile, kept from the first run that asks for it, is the
// plain search's for every count of points in any order, for both noise
// models in turn, and on threads at once.
TEST(Uncertainty, TheQuantileIsThePlainSearchsWhateverCameBefore) {
  const auto check = [] {
    auto run = testing_support::BuiltInRun();
    SimulateAndFit(*run);
    MeasuredPointSet& points = run->MeasuredPoints;
    for (const int count : {20, 7, 7, 20, 5, 12, 5, 20, 90, 85, 90}) {
      points.Count = static_cast<std::int16_t>(count);
      for (const NoiseModel noise : {NoiseModel::kProportional, NoiseModel::kCounts, NoiseModel::kProportional}) {
        const Uncertainty u = AmplitudeUncertainty(InputsOf(*run, noise));
        ASSERT_EQ(u.State, Uncertainty::Status::kKnown);
        const double plain = u.VariancesKnown ? NormalQuantile(0.975) : StudentTQuantile(0.975, count - 4);
        ASSERT_EQ(u.Quantile95, plain) << count << " points";
      }
    }
  };
  check();
  std::thread first(check), second(check);
  first.join();
  second.join();
}

}  // namespace
}  // namespace lamspec
