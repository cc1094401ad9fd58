/*
 * Checks the amplitude fit from its start simplex to its end, on a fresh model of two components
 * with an alpha and a beta line each. The model, the measured points and the iteration count are
 * globals, so SetUp renews the model for each test and Measure is called only where points are
 * needed. Some tests drive a local SpectrumFit step by step; others call FitAmplitudes and read
 * the result back from FittedComponents. Expected values are worked out independently, mostly to
 * the last bit.
 */
#include "lamspec/fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "graphics/graph.h"
#include "lamspec/measure.h"
#include "lamspec/model.h"
#include "lamspec/resultfiles.h"
#include "lamspec/tests/fixtures.h"
#include "testsupport/process.h"

namespace lamspec {
namespace {

using rt::Real6;

class FitTest : public testing_support::DrawingTest {
 protected:
  void SetUp() override {
    testing_support::StartFreshModel();
    // Has to follow StartFreshModel: the estimate is taken from the true components set up there.
    FittedComponents.EstimateFrom(TrueComponents);
    IterationCount = 40;
  }

  // The twenty points of a run, written to a scratch file.
  void Measure() {
    // The folder lives only as long as this call, so the file is closed before the end; the tests
    // go on with the points held in MeasuredPoints. A failed ASSERT here leaves this helper, not
    // the test that called it.
    const testsupport::TempDir dir;
    const std::string path = dir / "model2.dat";
    ASSERT_EQ(MeasuredFile.Create(path.c_str()), 0);
    for (int i = 1; i <= FittedComponents.Count; ++i) {
      MeasureAroundLine(FittedComponents.Items[i].GetAlphaWavelength());
    }
    ASSERT_EQ(MeasuredFile.Close(), 0);
  }

  // Same order as the fit's parameters, but counted from 0: parameter j is element j - 1 here.
  static std::array<long double, 4> Amplitudes() {
    return {FittedComponents.Items[1].AlphaAmplitude, FittedComponents.Items[1].BetaAmplitude,
            FittedComponents.Items[2].AlphaAmplitude, FittedComponents.Items[2].BetaAmplitude};
  }
};

TEST_F(FitTest, StartVectorPairsTheAmplitudesInListOrder) {
  SpectrumFit fit;
  fit.Init();
  fit.BuildSimplex();
  ASSERT_EQ(fit.ParamCount, 4);
  EXPECT_EQ(fit.InitialStep, 8.0);
  EXPECT_EQ(fit.EvalCount, 0);
  const auto start = Amplitudes();
  for (int j = 1; j <= 4; ++j) {
    EXPECT_EQ(fit.Vertices[1][j], static_cast<double>(start[j - 1]));
    // Vertex 1 is the start itself, and vertex j + 1 is moved by the initial step along axis j: a
    // start of 1000 becomes 1008 there.
    EXPECT_EQ(fit.Vertices[j + 1][j], static_cast<double>(start[j - 1] + 8.0L)) << "axis " << j;
  }
}

// With no points the objective gives no preference, so the end depends on the simplex's own moves
// alone. A change to its steps or its stop test shows up here as another count or rise.
TEST_F(FitTest, WithoutMeasuredPointsEveryAmplitudeRisesByFour) {
  const auto start = Amplitudes();
  FitAmplitudes();
  EXPECT_EQ(IterationCount, 7);
  const auto end = Amplitudes();
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(end[j], Real6::Store(static_cast<double>(start[j]) + 4.0).Value()) << j;
  }
  // A component's Amplitude and its alpha amplitude must agree to the byte after a fit.
  EXPECT_EQ(FittedComponents.Items[2].Amplitude.ToBytes(), FittedComponents.Items[2].AlphaAmplitude.ToBytes());
}

TEST_F(FitTest, TheObjectiveWritesThePointIntoTheModelAsIs) {
  SpectrumFit fit;
  simplex::ParamVector p;
  p[1] = -5.0;
  p[2] = 0.1;
  p[3] = 7.0;
  p[4] = 2.0;
  EXPECT_EQ(fit.Objective(p), 0.0) << "no measured points";
  EXPECT_EQ(FittedComponents.Items[1].Amplitude.Value(), -5.0L);
  // 0.1 has no exact binary form, so it is compared after rounding to Real6; -5, 7 and 2 are exact
  // and need no such step.
  EXPECT_EQ(FittedComponents.Items[1].BetaAmplitude.Value(), Real6::Store(0.1).Value());
  EXPECT_EQ(FittedComponents.Items[2].AlphaAmplitude.Value(), 7.0L);
  EXPECT_EQ(FittedComponents.Items[2].BetaAmplitude.Value(), 2.0L);
  EXPECT_LT(FittedComponents.Spectrum(Real6::Store(1.54L)).Value(), 0.0L) << "a negative line";
}

// The profiles taken by StartVector give the residuals of the spectrum
// itself, bit for bit.
TEST_F(FitTest, TheObjectiveSumsTheSquaredResidualsAtTheMeasuredPoints) {
  Measure();
  SpectrumFit fit;
  // Comes after Measure, because the profiles are taken at the points measured by then.
  fit.StartVector();
  simplex::ParamVector p;
  p[1] = 990.5;
  p[2] = 201.25;
  p[3] = 1003.0;
  p[4] = -3.0;
  const double value = fit.Objective(p);
  double sum = 0.0;
  for (int k = 1; k <= MeasuredPoints.Count; ++k) {
    // Relies on Objective having just written p into FittedComponents. Each partial sum is rounded
    // to double, as the exact comparison below needs the same rounding at each step.
    const long double d = MeasuredPoints.Y[k] - FittedComponents.Spectrum(MeasuredPoints.X[k]);
    sum = static_cast<double>(d * d + sum);
  }
  EXPECT_EQ(value, sum);
}

TEST_F(FitTest, TheCountKeepsItsLow16BitsSigned) {
  SpectrumFit fit;
  // 40000 - 65536 = -25536, and 65543 wraps to 7; 32768 is the first count to turn negative.
  for (const auto& [count, expected] : {std::pair{40000, -25536}, {32768, -32768}, {65536 + 7, 7}, {123, 123}}) {
    fit.EvalCount = count;
    fit.Finish();
    EXPECT_EQ(IterationCount, expected) << count;
  }
}

// The amplitudes enter the residuals linearly, so the least-squares solution
// over the same points is an independent check of where the fit ends.
TEST_F(FitTest, TheFitConvergesToTheLeastSquaresAmplitudes) {
  Measure();
  ASSERT_EQ(MeasuredPoints.Count, 20);
  FitAmplitudes();
  EXPECT_EQ(AmplitudeFit.EndedBy(), simplex::RunEnd::kStopTest);
  // Equal only while the count stays within 32767, since Finish keeps 16 signed bits.
  EXPECT_EQ(IterationCount, AmplitudeFit.EvalCount);

  // Normal equations A^T A a = A^T y over the four line profiles.
  long double ata[4][5] = {};
  for (int k = 1; k <= MeasuredPoints.Count; ++k) {
    const long double x = MeasuredPoints.X[k];
    long double basis[4];
    for (int i = 1; i <= 2; ++i) {
      const LineComponent& c = FittedComponents.Items[i];
      // Component 1 fills columns 0 and 1, component 2 columns 2 and 3, matching Amplitudes().
      basis[2 * i - 2] = LineProfileDouble(static_cast<double>(x - c.AlphaWavelength));
      basis[2 * i - 1] = LineProfileDouble(static_cast<double>(x - c.BetaWavelength));
    }
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) ata[r][c] += basis[r] * basis[c];
      // Column 4 holds the right-hand side, so the elimination carries it along.
      ata[r][4] += basis[r] * MeasuredPoints.Y[k];
    }
  }
  for (int p = 0; p < 4; ++p) {  // Gauss-Jordan; the matrix is positive definite
    for (int r = 0; r < 4; ++r) {
      if (r == p) continue;
      // Rows above and below the pivot are both cleared, but the pivot row is not scaled, hence
      // the division by the diagonal when the solution is read.
      const long double f = ata[r][p] / ata[p][p];
      for (int c = p; c < 5; ++c) ata[r][c] -= f * ata[p][c];
    }
  }
  const auto fitted = Amplitudes();
  for (int j = 0; j < 4; ++j) {
    const double exact = static_cast<double>(ata[j][4] / ata[j][j]);
    // The fit ends by its stop test near the minimum, not exactly on it, so a tolerance replaces
    // the bitwise comparison.
    EXPECT_NEAR(static_cast<double>(fitted[j]), exact, 0.05) << "amplitude " << j;
  }
}

}  // namespace
}  // namespace lamspec
