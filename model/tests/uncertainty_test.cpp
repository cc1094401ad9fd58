#include "model/uncertainty.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "model/run.h"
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
      basis[2 * i - 2] = LineProfileDouble(static_cast<double>(points.X[k] - c.AlphaWavelength));
      basis[2 * i - 1] = LineProfileDouble(static_cast<double>(points.X[k] - c.BetaWavelength));
    }
    for (int i = 0; i < m; ++i) {
      for (int j = 0; j < m; ++j) a[i][j] += basis[i] * basis[j];
      aty[i] += basis[i] * points.Y[k];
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

TEST(Uncertainty, AgreesWithTheNormalEquationsSolvedAnotherWay) {
  for (const ModelSetup& setup : {BuiltInSetup(), FiveElements()}) {
    const auto run = FittedRun(setup);
    const Uncertainty u = AmplitudeUncertainty(run->FittedComponents, run->MeasuredPoints, run->Fit.Objective);
    ASSERT_EQ(u.State, Uncertainty::Status::kKnown);
    const Reference ref = Solve(run->FittedComponents, run->MeasuredPoints);
    ASSERT_EQ(u.Lines, ref.m);
    const int freedom = run->MeasuredPoints.Count - ref.m;
    for (int i = 0; i < ref.m; ++i) {
      SCOPED_TRACE(testing::Message() << setup.ElementCount << " elements, line " << i);
      EXPECT_NEAR(u.LeastSquares[i], static_cast<double>(ref.amplitude[i]), 1e-9 * std::fabs(u.LeastSquares[i]) + 1e-9);
      const double se = static_cast<double>(std::sqrt(run->Fit.Objective / freedom * ref.inverse[i][i]));
      EXPECT_NEAR(u.StandardError[i], se, 1e-9 * se);
      for (int j = 0; j < ref.m; ++j) {
        const double rho = static_cast<double>(ref.inverse[i][j] / std::sqrt(ref.inverse[i][i] * ref.inverse[j][j]));
        EXPECT_NEAR(u.Correlation[i][j], rho, 1e-9);
      }
    }
    // The simplex ends near the least-squares point: within a small share of
    // a standard error.
    for (int i = 1; i <= run->FittedComponents.Count; ++i) {
      const LineComponent& c = run->FittedComponents.Items[i];
      EXPECT_LT(std::fabs(c.AlphaAmplitude.Value() - u.LeastSquares[2 * i - 2]), 0.01 * u.StandardError[2 * i - 2]);
      EXPECT_LT(std::fabs(c.BetaAmplitude.Value() - u.LeastSquares[2 * i - 1]), 0.01 * u.StandardError[2 * i - 1]);
    }
  }
}

// Too few points, no degrees of freedom, and two lines at one wavelength:
// each says why there are no standard errors.
TEST(Uncertainty, SaysWhyThereAreNone) {
  auto run = testing_support::BuiltInRun();
  MeasuredPointSet& points = run->MeasuredPoints;
  for (int k = 1; k <= 5; ++k) {
    points.X[k] = Real6::Store(1.5L + 0.02L * k);
    points.Y[k] = Real6::Store(100.0L * k);
  }
  points.Count = 3;
  EXPECT_EQ(AmplitudeUncertainty(run->FittedComponents, points, 1.0).State, Uncertainty::Status::kTooFewPoints);
  points.Count = 4;
  EXPECT_EQ(AmplitudeUncertainty(run->FittedComponents, points, 1.0).State, Uncertainty::Status::kNoDegreesOfFreedom);
  points.Count = 5;
  EXPECT_EQ(AmplitudeUncertainty(run->FittedComponents, points, 1.0).State, Uncertainty::Status::kKnown);

  // Cu twice: its lines' columns are the same, whatever the points.
  ComponentList twice;
  twice.Add(run->ElementTable, "Cu", Real6::Store(10.0L));
  twice.Add(run->ElementTable, "Cu", Real6::Store(10.0L));
  points.Count = 5;
  const Uncertainty u = AmplitudeUncertainty(twice, points, 1.0);
  EXPECT_EQ(u.State, Uncertainty::Status::kSingular);
  EXPECT_EQ(u.SingularLine, 2) << "the second Cu's K-alpha line";
  // All points at one wavelength: one column's worth of information.
  for (int k = 1; k <= 5; ++k) points.X[k] = Real6::Store(1.54L);
  EXPECT_EQ(AmplitudeUncertainty(run->FittedComponents, points, 1.0).State, Uncertainty::Status::kSingular);
}

}  // namespace
}  // namespace lamspec
