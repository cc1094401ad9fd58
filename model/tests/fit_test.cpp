#include "model/fit.h"

#include <gtest/gtest.h>

#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "model/measure.h"
#include "model/model.h"
#include "model/run.h"
#include "model/tests/fixtures.h"
#include "runtime/runerror.h"

namespace lamspec {
namespace {

using rt::Real6;
using testing_support::Point;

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

// The components with the amplitudes of the point, as the fit stores them.
ComponentList Holding(ComponentList list, const simplex::ParamVector& p) {
  for (int i = 1; i <= list.Count; ++i) {
    list.Items[i].SetAlphaAmplitude(Real6::Store(p[2 * i - 1]));
    list.Items[i].SetBetaAmplitude(Real6::Store(p[2 * i]));
  }
  return list;
}

TEST_F(FitTest, TheProblemPairsTheAmplitudesInListOrder) {
  SpectrumFit fit(FittedComponents, MeasuredPoints, run_->FitPoints);
  const simplex::Problem problem = fit.Problem();
  ASSERT_EQ(problem.ParamCount, 4);
  EXPECT_EQ(problem.InitialStep, 8.0);
  EXPECT_TRUE(problem.ObjectiveIsPlain);
  simplex::SimplexMinimizer m;
  m.Start(problem);
  EXPECT_EQ(m.Evaluations(), 0);
  const auto start = Amplitudes();
  for (int j = 1; j <= 4; ++j) {
    EXPECT_EQ(m.Vertex(1)[j], static_cast<double>(start[j - 1]));
    EXPECT_EQ(m.Vertex(j + 1)[j], static_cast<double>(start[j - 1] + 8.0L)) << "axis " << j;
  }
  EXPECT_FALSE(SpectrumFit(FittedComponents, MeasuredPoints, run_->FitPoints, false).Problem().ObjectiveIsPlain);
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

// The objective rounds the point's amplitudes as the components would
// store them, negative ones as they come, and sums the squared residuals of
// that spectrum at the measured points, bit for bit; it writes nothing.
TEST_F(FitTest, TheObjectiveSumsTheResidualsOfThePointAsTheComponentsWouldHoldIt) {
  Measure();
  const ComponentList before = FittedComponents;
  SpectrumFit fit(FittedComponents, MeasuredPoints, run_->FitPoints);
  for (const simplex::ParamVector& p : {Point(990.5, 201.25, 1003.0, -3.0), Point(-5.0, 0.1, 7.0, 2.0)}) {
    const ComponentList held = Holding(FittedComponents, p);
    double sum = 0.0;
    for (int k = 1; k <= MeasuredPoints.Count; ++k) {
      const long double d = MeasuredPoints.Y(k) - held.Spectrum(MeasuredPoints.X(k));
      sum = static_cast<double>(d * d + sum);
    }
    EXPECT_EQ(fit.Objective(p), sum);
    const ListAmplitudes a = fit.Amplitudes(p);
    for (int i = 1; i <= 2; ++i) {
      EXPECT_EQ(a.Items[i].Alpha, held.Items[i].AlphaAmplitude.ToDouble());
      EXPECT_EQ(a.Items[i].Beta, held.Items[i].BetaAmplitude.ToDouble());
    }
  }
  EXPECT_LT(Holding(FittedComponents, Point(-5.0, 0.1, 7.0, 2.0)).Spectrum(Real6::Store(1.54L)).Value(), 0.0L)
      << "a negative line";
  for (int i = 1; i <= 2; ++i) {
    EXPECT_EQ(FittedComponents.Items[i].AlphaAmplitude.ToBytes(), before.Items[i].AlphaAmplitude.ToBytes());
    EXPECT_EQ(FittedComponents.Items[i].BetaAmplitude.ToBytes(), before.Items[i].BetaAmplitude.ToBytes());
  }
}

// While the minimiser runs, the components keep the start point; the fit
// stores the last point evaluated into them when the run has ended, and
// its value is the outcome's objective.
TEST_F(FitTest, TheFitStoresTheLastPointEvaluatedOnceAtTheEnd) {
  Measure();
  const ComponentList start = FittedComponents;
  SpectrumFit fit(FittedComponents, MeasuredPoints, run_->FitPoints);
  struct Watch {
    simplex::Problem inner;
    const ComponentList* components;
    const ComponentList* start;
    int calls = 0;
    bool untouched = true;
  } watch{fit.Problem(), &FittedComponents, &start};
  simplex::Problem watched = watch.inner;
  watched.Context = &watch;
  watched.Objective = [](const simplex::ParamVector& p, void* context) {
    auto& w = *static_cast<Watch*>(context);
    ++w.calls;
    for (int i = 1; i <= 2; ++i) {
      w.untouched = w.untouched &&
                    w.components->Items[i].AlphaAmplitude.Bits() == w.start->Items[i].AlphaAmplitude.Bits() &&
                    w.components->Items[i].BetaAmplitude.Bits() == w.start->Items[i].BetaAmplitude.Bits();
    }
    return w.inner.Objective(p, w.inner.Context);
  };
  watched.EvaluationLeavesNoTrace = nullptr;
  simplex::SimplexMinimizer m;
  m.Start(watched);
  m.Run();
  EXPECT_TRUE(watch.untouched);
  EXPECT_EQ(watch.calls, m.Evaluations());

  const FitOutcome outcome = fit.Run();
  EXPECT_EQ(outcome.Evaluations, m.Evaluations());
  EXPECT_EQ(outcome.Iterations, m.Iterations());
  EXPECT_EQ(outcome.Stop, m.EndedBy());
  EXPECT_EQ(outcome.Objective, m.LastValue());
  const simplex::SimplexMinimizer& ran = fit.Minimizer();
  const ComponentList last = Holding(start, ran.LastPoint());
  const ComponentList best = Holding(start, ran.BestPoint());
  bool best_is_last = true;
  for (int i = 1; i <= 2; ++i) {
    EXPECT_EQ(FittedComponents.Items[i].AlphaAmplitude.ToBytes(), last.Items[i].AlphaAmplitude.ToBytes());
    EXPECT_EQ(FittedComponents.Items[i].Amplitude.ToBytes(), last.Items[i].AlphaAmplitude.ToBytes());
    EXPECT_EQ(FittedComponents.Items[i].BetaAmplitude.ToBytes(), last.Items[i].BetaAmplitude.ToBytes());
    best_is_last = best_is_last && best.Items[i].AlphaAmplitude.Bits() == last.Items[i].AlphaAmplitude.Bits() &&
                   best.Items[i].BetaAmplitude.Bits() == last.Items[i].BetaAmplitude.Bits();
  }
  EXPECT_FALSE(best_is_last) << "the built-in fit ends on a point that is not its best";
  EXPECT_EQ(fit.Objective(ran.LastPoint()), outcome.Objective);
}

TEST(FitOutcome, TheCountKeepsItsLow16BitsSigned) {
  for (const auto& [count, expected] :
       {std::pair{40000, -25536}, {32768, -32768}, {65536 + 7, 7}, {123, 123}, {566, 566}}) {
    EXPECT_EQ(FitOutcome{.Evaluations = count}.EvaluationsInSixteenBits(), expected) << count;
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
  simplex::ParamVector p;
  for (int i = 1; i <= 2; ++i) {
    p[2 * i - 1] = FittedComponents.Items[i].AlphaAmplitude.ToDouble();
    p[2 * i] = FittedComponents.Items[i].BetaAmplitude.ToDouble();
  }
  const SpectrumFit again(FittedComponents, MeasuredPoints, run_->FitPoints);
  EXPECT_EQ(again.Objective(p), run_->Fit.Objective);
}

// An amplitude beyond the six-byte range stops the program as storing it
// would: the first one that cannot be stored, in component order, alpha
// then beta, decides the code (205 too large, 207 not a number); a spectrum
// beyond the range stops it with 205.
TEST_F(FitTest, AnAmplitudeOrASpectrumBeyondTheSixByteRangeStopsTheObjective) {
  Measure();
  const SpectrumFit fit(FittedComponents, MeasuredPoints, run_->FitPoints);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double large = 1.7e38;  // a six-byte real: a line, not an amplitude, goes beyond
  const struct {
    const char* name;
    simplex::ParamVector point;
    int code;
  } cases[] = {
      {"too large", Point(1000, 1e39, 1000, 200), 205},
      {"not a number", Point(1000, 200, nan, 200), 207},
      {"not a number, then too large", Point(nan, 1e39, 1000, 200), 207},
      {"too large, then not a number", Point(1000, 200, -1e39, nan), 205},
      {"infinite", Point(1000, 200, 1000, std::numeric_limits<double>::infinity()), 205},
      {"a spectrum too large", Point(large, large, large, large), 205},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(fit.Objective(c.point), testing::ExitedWithCode(c.code), "");
  }
}

// Points whose line values grow past the six-byte range as the simplex
// expands towards them (profiles of 2^120 and more, which no wavelength
// gives): the fit stops at the evaluation that reaches it, with the
// amplitudes of the point it was evaluating, in the general loop and in the
// one for up to four parameters alike.
const SpectrumFit* fit_in_progress = nullptr;
void SayWhereTheFitStopped() {
  std::string amplitudes;
  const simplex::SimplexMinimizer& m = fit_in_progress->Minimizer();
  for (int j = 1; j <= m.ParamCount(); ++j) {
    char text[32];
    std::snprintf(text, sizeof text, " %012" PRIx64, Real6::Store(m.LastPoint()[j]).Bits());
    amplitudes += text;
  }
  std::fprintf(stderr, "stopped at%s\n", amplitudes.c_str());
}

TEST(FitFaults, AFaultInTheMiddleOfTheFitStopsItAtThePointItReached) {
  const struct {
    int elements;
    double profile;  // of each component's K-alpha line at its own point
    std::vector<double> stopped_at;
  } cases[] = {
      {1, 0x1p120, {0x1.04p+7, -0x1.bp+5}},
      {1, 0x1p121, {0x1.08p+6, -0x1.6p+4}},
      {2, 0x1p121, {0x1.049f56b536p+6, -0x1.0ee8ca706cp+5, 0x1.d0aef07d0cp+5, -0x1.3724c2bd08p+4}},
  };
  for (const auto& c : cases) {
    for (const bool shortcuts : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.elements << " elements, profile " << c.profile
                                      << (shortcuts ? ", shortcuts" : ", no shortcuts"));
      std::string expected = "stopped at";
      for (const double a : c.stopped_at) {
        char text[32];
        std::snprintf(text, sizeof text, " %012" PRIx64, Real6::Store(a).Bits());
        expected += text;
      }
      const auto fit_until_it_stops = [&] {
        auto run = std::make_unique<lamspec::Run>();
        ModelSetup setup = BuiltInSetup();
        setup.ElementCount = c.elements;
        StartDataModel(*run, setup);  // amplitudes 10
        MeasuredPointSet& points = run->MeasuredPoints;
        for (int k = 1; k <= c.elements; ++k) {
          points.X(k) = Real6::Store(1.5L);
          points.Y(k) = Real6::Store(1.6e38L);
          points.Count = static_cast<std::int16_t>(k);
        }
        SpectrumFit fit(run->FittedComponents, points, run->FitPoints, shortcuts);
        for (int k = 1; k <= c.elements; ++k) {
          for (int i = 1; i <= c.elements; ++i) run->FitPoints.Points[k].Profiles[i] = {i == k ? c.profile : 0.0, 0.0};
          run->FitPoints.Points[k].Intensity = 1.6e38;
        }
        fit.CheckPoints();
        fit_in_progress = &fit;
        rt::SetRunErrorHook(&SayWhereTheFitStopped);
        fit.Run();
      };
      EXPECT_EXIT(fit_until_it_stops(), testing::ExitedWithCode(205), expected);
    }
  }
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
