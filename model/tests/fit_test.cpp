#include "model/fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "model/measure.h"
#include "model/model.h"
#include "model/run.h"
#include "model/tests/fixtures.h"

namespace lamspec {
namespace {

using rt::Real6;

class FitTest : public testing::Test {
 protected:
  void SetUp() override { FittedComponents.EstimateFrom(TrueComponents); }

  // The twenty points of a run.
  void Measure() {
    for (int i = 1; i <= FittedComponents.Count; ++i) {
      MeasureAroundLine(TrueComponents, FittedComponents.Items[i].GetAlphaWavelength(), MeasuredPoints,
                        run_->RandomState);
    }
  }

  std::unique_ptr<lamspec::Run> run_ = testing_support::BuiltInRun();
  ComponentList& TrueComponents = run_->TrueComponents;
  ComponentList& FittedComponents = run_->FittedComponents;
  MeasuredPointSet& MeasuredPoints = run_->MeasuredPoints;

  std::array<long double, 4> Amplitudes() const {
    return {FittedComponents.Items[1].AlphaAmplitude, FittedComponents.Items[1].BetaAmplitude,
            FittedComponents.Items[2].AlphaAmplitude, FittedComponents.Items[2].BetaAmplitude};
  }
};

TEST_F(FitTest, StartVectorPairsTheAmplitudesInListOrder) {
  SpectrumFit fit(*run_);
  fit.Init();
  fit.BuildSimplex();
  ASSERT_EQ(fit.ParamCount, 4);
  EXPECT_EQ(fit.InitialStep, 8.0);
  EXPECT_EQ(fit.EvalCount, 0);
  const auto start = Amplitudes();
  for (int j = 1; j <= 4; ++j) {
    EXPECT_EQ(fit.Vertices[1][j], static_cast<double>(start[j - 1]));
    EXPECT_EQ(fit.Vertices[j + 1][j], static_cast<double>(start[j - 1] + 8.0L)) << "axis " << j;
  }
}

TEST_F(FitTest, WithoutMeasuredPointsEveryAmplitudeRisesByFour) {
  const auto start = Amplitudes();
  FitAmplitudes(*run_);
  EXPECT_EQ(run_->IterationCount, 7);
  EXPECT_EQ(run_->Fit.Evaluations, 7);
  EXPECT_EQ(run_->Fit.Objective, 0.0);
  const auto end = Amplitudes();
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(end[j], Real6::Store(static_cast<double>(start[j]) + 4.0).Value()) << j;
  }
  EXPECT_EQ(FittedComponents.Items[2].Amplitude.ToBytes(), FittedComponents.Items[2].AlphaAmplitude.ToBytes());
}

TEST_F(FitTest, TheObjectiveWritesThePointIntoTheModelAsIs) {
  SpectrumFit fit(*run_);
  simplex::ParamVector p;
  p[1] = -5.0;
  p[2] = 0.1;
  p[3] = 7.0;
  p[4] = 2.0;
  EXPECT_EQ(fit.Objective(p), 0.0) << "no measured points";
  EXPECT_EQ(FittedComponents.Items[1].Amplitude.Value(), -5.0L);
  EXPECT_EQ(FittedComponents.Items[1].BetaAmplitude.Value(), Real6::Store(0.1).Value());
  EXPECT_EQ(FittedComponents.Items[2].AlphaAmplitude.Value(), 7.0L);
  EXPECT_EQ(FittedComponents.Items[2].BetaAmplitude.Value(), 2.0L);
  EXPECT_LT(FittedComponents.Spectrum(Real6::Store(1.54L)).Value(), 0.0L) << "a negative line";
}

// The profiles taken by StartVector give the residuals of the spectrum
// itself, bit for bit.
TEST_F(FitTest, TheObjectiveSumsTheSquaredResidualsAtTheMeasuredPoints) {
  Measure();
  SpectrumFit fit(*run_);
  fit.StartVector();
  simplex::ParamVector p;
  p[1] = 990.5;
  p[2] = 201.25;
  p[3] = 1003.0;
  p[4] = -3.0;
  const double value = fit.Objective(p);
  double sum = 0.0;
  for (int k = 1; k <= MeasuredPoints.Count; ++k) {
    const long double d = MeasuredPoints.Y[k] - FittedComponents.Spectrum(MeasuredPoints.X[k]);
    sum = static_cast<double>(d * d + sum);
  }
  EXPECT_EQ(value, sum);
}

TEST_F(FitTest, TheCountKeepsItsLow16BitsSigned) {
  SpectrumFit fit(*run_);
  for (const auto& [count, expected] : {std::pair{40000, -25536}, {32768, -32768}, {65536 + 7, 7}, {123, 123}}) {
    fit.EvalCount = count;
    fit.Finish();
    EXPECT_EQ(run_->IterationCount, expected) << count;
  }
}

// The fit of the built-in run: where it ends, and that the summary's
// objective is the value at the point the components keep.
TEST_F(FitTest, TheBuiltInFitEndsByTheStopTestAtTheLastPointEvaluated) {
  Measure();
  ASSERT_EQ(MeasuredPoints.Count, 20);
  FitAmplitudes(*run_);
  EXPECT_EQ(run_->Fit.Stop, simplex::RunEnd::kStopTest);
  EXPECT_EQ(run_->Fit.Evaluations, 566);
  EXPECT_EQ(run_->IterationCount, 566);
  SpectrumFit again(*run_);
  again.StartVector();
  simplex::ParamVector p;
  for (int i = 1; i <= 2; ++i) {
    p[2 * i - 1] = FittedComponents.Items[i].AlphaAmplitude.ToDouble();
    p[2 * i] = FittedComponents.Items[i].BetaAmplitude.ToDouble();
  }
  EXPECT_EQ(again.Objective(p), run_->Fit.Objective);
}

// Two runs side by side, in two threads, give what each gives alone.
TEST(FitRuns, RunsInThreadsAreIndependent) {
  const auto alone = [](std::uint32_t seed) {
    ModelSetup setup = BuiltInSetup();
    setup.Seed = seed;
    auto run = testing_support::BuiltInRun(setup);
    SimulateAndFit(*run);
    return std::pair{run->Fit.Evaluations, run->RelativeError.ToBytes()};
  };
  const auto first = alone(0);
  const auto second = alone(12345);
  std::pair<std::int32_t, Real6::Bytes> in_threads[2];
  std::thread a([&] { in_threads[0] = alone(0); });
  std::thread b([&] { in_threads[1] = alone(12345); });
  a.join();
  b.join();
  EXPECT_EQ(in_threads[0], first);
  EXPECT_EQ(in_threads[1], second);
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace lamspec
