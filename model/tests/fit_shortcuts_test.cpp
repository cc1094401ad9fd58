// The fit's shortcuts against the plain path, bit for bit: the objective for
// cases at the edges of what the shortcut may assume and for many random
// points, and whole fits (the minimiser's own loop, the centroid counted
// without being made, the shortcut objective) for many random setups.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/fit.h"
#include "model/measure.h"
#include "model/run.h"
#include "model/tests/fixtures.h"
#include "simplex/tests/same_state.h"

namespace lamspec {
namespace {

using rt::Real6;
using simplex::testing_support::SameBits;
using simplex::testing_support::SameState;
using testing_support::Point;

// The run as SimulateAndFit leaves it just before the fit.
void Measure(Run& run, const ModelSetup& setup) {
  StartModel(run, setup);
  run.FittedComponents.EstimateFrom(run.TrueComponents);
  run.MeasuredPoints.Count = 0;
  for (int i = 1; i <= run.FittedComponents.Count; ++i) {
    MeasureAroundLine(run.TrueComponents, run.FittedComponents.Items[i].GetAlphaWavelength(), run.MeasuredPoints,
                      run.RandomState);
  }
}
std::unique_ptr<Run> MeasuredRun(const ModelSetup& setup) {
  auto run = std::make_unique<Run>();
  Measure(*run, setup);
  return run;
}

// The objective at the point with the shortcuts, the plain loop, and the
// fit without the shortcuts: the same value. Returns whether the shortcut
// sum took the point.
bool ExpectSameObjective(const SpectrumFit& fit, const SpectrumFit& plain_fit, const simplex::ParamVector& p) {
  const ListAmplitudes amplitudes = fit.Amplitudes(p);
  const double plain = fit.PlainSum(amplitudes);
  const double objective = fit.Objective(p);
  EXPECT_TRUE(SameBits(objective, plain)) << objective << " against " << plain;
  EXPECT_TRUE(SameBits(plain_fit.Objective(p), plain));
  double sum = 0.0;
  const bool taken = fit.ShortcutSum(amplitudes, sum);
  if (taken) {
    EXPECT_TRUE(SameBits(sum, plain)) << sum << " against " << plain;
  }
  return taken;
}

// Point 1 of the built-in measurement, rewritten where given: with the
// amplitudes 1000 and 256, component 1's line value there is 1000 * 0.5 +
// 256 * beta_profile, for the halfway cases within a double's last place of
// 500 + 2^-32, halfway between two six-byte reals. (Round amplitudes make
// halfway cases common: the other points then stay out.)
struct PointCase {
  const char* name;
  double beta_profile;  // of component 1 at point 1
  double intensity;     // at point 1
  int count;            // measured points
  simplex::ParamVector point;
  bool shortcut;  // the shortcut sum takes it
};

TEST(FitShortcuts, ObjectiveAtTheEdgesOfTheShortcut) {
  const double halfway = 0x1p-40;  // 256 * 2^-40 = 2^-32
  const simplex::ParamVector round = Point(1000, 256, 1000, 200);
  const simplex::ParamVector usual = Point(1003.7, 251.3, 998.1, 203.9);
  const PointCase cases[] = {
      {"a line value's double halfway, the extended value below it", halfway - 0x1p-58, 800, 1, round, false},
      {"a line value's double halfway, the extended value above it", halfway + 0x1p-58, 800, 1, round, false},
      {"a line value halfway exactly", halfway, 800, 1, round, false},
      {"a line value a few places off halfway", halfway + 0x1p-52, 800, 1, round, true},
      {"round amplitudes, a halfway case among the points", -1, -1, 20, round, false},
      {"the built-in measurement", -1, -1, 20, usual, true},
      {"an odd number of points", -1, -1, 19, usual, true},
      {"one point", -1, -1, 1, usual, true},
      {"no points", -1, -1, 0, usual, false},
      {"a zero amplitude", -1, -1, 20, Point(1000, 0, 1000, 200), false},
      {"a negative amplitude", -1, -1, 20, Point(1000, 200, -3, 200), false},
      {"an amplitude above 2^120", -1, -1, 20, Point(0x1.8p120, 200, 1000, 200), false},
      {"line values below 2^-100", -1, -1, 20, Point(1e-33, 1e-33, 1e-33, 1e-33), false},
      {"line values 2^21 apart or more", -1, -1, 20, Point(1e9, 1e9, 1e-4, 1e-4), false},
      {"line values up to 2^20 apart", -1, -1, 20, Point(900.3, 180.7, 0.0613, 0.0127), true},
      {"a spectrum 2^10 above the intensities", -1, -1, 20, Point(1e6, 2e5, 1e6, 2e5), false},
      {"a spectrum 2^5 above the intensities", -1, -1, 20, Point(3e4, 6e3, 3e4, 6e3), true},
      {"an intensity 2^12 above the spectrum", -1, 4e6, 20, usual, false},
      {"a profile above 1", 1.5, 800, 20, usual, false},
      {"a profile of 0 (a point far from a line)", 0.0, 800, 20, usual, false},
      {"an intensity that is no six-byte real", -1, 1000 + 0x1p-40, 20, usual, false},
  };
  for (const PointCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = MeasuredRun(BuiltInSetup());
    run->MeasuredPoints.Count = static_cast<std::int16_t>(c.count);
    SpectrumFit fit(run->FittedComponents, run->MeasuredPoints, run->FitPoints);
    SpectrumFit plain(run->FittedComponents, run->MeasuredPoints, run->FitPoints, false);
    FitPoint& first = run->FitPoints.Points[1];
    if (c.beta_profile >= 0) {
      first.Profiles[1] = {0.5, c.beta_profile};
      first.Profiles[2] = {0.3, 0.2};
    }
    if (c.intensity >= 0) first.Intensity = c.intensity;
    fit.CheckPoints();
    plain.CheckPoints();
    EXPECT_EQ(ExpectSameObjective(fit, plain, c.point), c.shortcut);
  }
}

// One point whose line values the shortcut must leave to the plain loop,
// though the bounds of the amplitudes alone would pass: where the plain
// loop's roundings differ from a single one.
TEST(FitShortcuts, ObjectiveWhereASingleRoundingWouldDiffer) {
  // 500 + v2 lies 2^-45 + 2^-57 below 500 + 2^-18 + 2^-32, which is halfway
  // between two six-byte reals: the extended sum drops the 2^-57, the
  // rounding to double then ties to the even halfway point, which rounds
  // up; rounded once, the sum would fall below it and round down. v2 lies 26
  // binary places below 500.
  const long double v2 = 0x1p-18L + 0x1p-32L - 0x1p-45L - 0x1p-57L;
  ASSERT_EQ(Real6::Store(v2).Value(), v2) << "v2 is a six-byte real";
  const double tiny = 0x1p-120;  // positive beta amplitudes that change no line value
  const struct {
    const char* name;
    LineProfiles first, second;
    double intensity;
    simplex::ParamVector point;
  } cases[] = {
      {"a line value 26 places below the other, on a double rounding",
       {0.5, 0x1p-10},
       {1.0, 0x1p-10},
       500,
       Point(1000, tiny, static_cast<double>(v2), tiny)},
      {"line values below the six-byte range",
       {0.25, 0.25},
       {0.25, 0.25},
       0x1p-127,
       Point(0x1p-128, 0x1p-128, 0x1p-128, 0x1p-128)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = MeasuredRun(BuiltInSetup());
    run->MeasuredPoints.Count = 1;
    SpectrumFit fit(run->FittedComponents, run->MeasuredPoints, run->FitPoints);
    SpectrumFit plain(run->FittedComponents, run->MeasuredPoints, run->FitPoints, false);
    run->FitPoints.Points[1].Profiles[1] = c.first;
    run->FitPoints.Points[1].Profiles[2] = c.second;
    run->FitPoints.Points[1].Intensity = c.intensity;
    fit.CheckPoints();
    plain.CheckPoints();
    EXPECT_FALSE(ExpectSameObjective(fit, plain, c.point));
  }
}

// Whether the centroid may be counted without being made: only where no
// amplitude can overflow and the points are as the shortcut assumes.
TEST(FitShortcuts, TheCentroidIsSkippedOnlyWhereItCannotStopTheProgram) {
  auto run = MeasuredRun(BuiltInSetup());
  SpectrumFit fit(run->FittedComponents, run->MeasuredPoints, run->FitPoints);
  EXPECT_TRUE(fit.EvaluationLeavesNoTrace(Point(1000, 200, -1000, 0)));
  EXPECT_TRUE(fit.EvaluationLeavesNoTrace(Point(0x1p120, 200, 1000, 200)));
  EXPECT_FALSE(fit.EvaluationLeavesNoTrace(Point(0x1.0000000001p120, 200, 1000, 200)));
  EXPECT_FALSE(fit.EvaluationLeavesNoTrace(Point(1000, -1e38, 1000, 200)));
  EXPECT_FALSE(fit.EvaluationLeavesNoTrace(Point(1000, 200, std::nan(""), 200)));
  // The problem hands the promise to the minimiser; without the shortcuts
  // it promises nothing.
  const simplex::Problem problem = fit.Problem();
  ASSERT_NE(problem.EvaluationLeavesNoTrace, nullptr);
  EXPECT_TRUE(problem.EvaluationLeavesNoTrace(Point(1000, 200, 1000, 200), problem.Context));
  EXPECT_FALSE(problem.EvaluationLeavesNoTrace(Point(1000, -1e38, 1000, 200), problem.Context));
  SpectrumFit plain(run->FittedComponents, run->MeasuredPoints, run->FitPoints, false);
  EXPECT_FALSE(plain.EvaluationLeavesNoTrace(Point(1000, 200, 1000, 200)));
  EXPECT_EQ(plain.Problem().EvaluationLeavesNoTrace, nullptr);
  run->FitPoints.Points[3].Profiles[2].Beta = 1.25;
  fit.CheckPoints();
  EXPECT_FALSE(fit.EvaluationLeavesNoTrace(Point(1000, 200, 1000, 200)));
}

// Random points around the measurements of random replicas: amplitudes
// from a tenth to ten times the true ones, and now and then 0, negative,
// tiny or huge. Some land on halfway cases, which the plain loop takes.
TEST(FitShortcuts, RandomObjectiveValues) {
  std::mt19937_64 random(2222);
  std::uniform_real_distribution<double> factor(-1.0, 1.0);
  std::uniform_int_distribution<int> odd_one(0, 40);
  int declined = 0;
  int evaluations = 0;
  for (std::uint32_t replica = 0; replica < 50; ++replica) {
    ModelSetup setup = BuiltInSetup();
    setup.Replica = replica;
    auto run = MeasuredRun(setup);
    const SpectrumFit fit(run->FittedComponents, run->MeasuredPoints, run->FitPoints);
    const SpectrumFit plain(run->FittedComponents, run->MeasuredPoints, run->FitPoints, false);
    for (int e = 0; e < 2000; ++e) {
      simplex::ParamVector p;
      for (int j = 1; j <= 4; ++j) {
        const double truth = j % 2 == 1 ? 1000.0 : 200.0;
        p[j] = truth * std::exp2(3.3 * factor(random));
        switch (odd_one(random)) {
          case 0:
            p[j] = 0.0;
            break;
          case 1:
            p[j] = -p[j];
            break;
          case 2:
            p[j] *= 1e-40;
            break;
          case 3:
            p[j] *= 1e33;
            break;
          default:
            break;
        }
      }
      const bool taken = ExpectSameObjective(fit, plain, p);
      declined += taken ? 0 : 1;
      ++evaluations;
    }
    if (HasFailure()) break;
  }
  EXPECT_GT(declined, 0);
  EXPECT_LT(declined, evaluations / 2);
}

// Whole fits of random setups, with and without the shortcuts: the
// outcome, the minimiser's state and the components the fit leaves.
TEST(FitShortcuts, RandomFitsEndAsWithoutShortcuts) {
  std::mt19937_64 random(22222);
  const char* const symbols[] = {"Cu", "Ni", "Fe", "Zn", "Co"};
  std::uniform_int_distribution<int> element(0, 4);
  std::uniform_int_distribution<int> elements(1, 3);
  std::uniform_real_distribution<double> amplitude(1.0, 4.0);
  std::uniform_int_distribution<std::uint32_t> any;
  auto with = std::make_unique<lamspec::Run>();
  auto without = std::make_unique<lamspec::Run>();
  for (int fit_number = 0; fit_number < 400; ++fit_number) {
    SCOPED_TRACE("fit " + std::to_string(fit_number));
    ModelSetup setup;
    setup.ElementCount = fit_number % 4 == 0 ? elements(random) : 2;
    for (int i = 0; i < setup.ElementCount; ++i) {
      setup.Elements[i] = {symbols[element(random)], Real6::Store(std::pow(10.0, amplitude(random)))};
    }
    setup.Seed = any(random);
    setup.Replica = any(random) % 1000;
    Measure(*with, setup);
    Measure(*without, setup);
    SpectrumFit fast(with->FittedComponents, with->MeasuredPoints, with->FitPoints);
    const FitOutcome a = fast.Run();
    SpectrumFit plain(without->FittedComponents, without->MeasuredPoints, without->FitPoints, false);
    const FitOutcome b = plain.Run();
    EXPECT_EQ(a.Evaluations, b.Evaluations);
    EXPECT_EQ(a.Iterations, b.Iterations);
    EXPECT_EQ(a.Stop, b.Stop);
    EXPECT_TRUE(SameBits(a.Objective, b.Objective));
    EXPECT_TRUE(SameState(fast.Minimizer(), plain.Minimizer()));
    for (int i = 1; i <= with->FittedComponents.Count; ++i) {
      EXPECT_EQ(with->FittedComponents.Items[i].AlphaAmplitude.ToBytes(),
                without->FittedComponents.Items[i].AlphaAmplitude.ToBytes());
      EXPECT_EQ(with->FittedComponents.Items[i].BetaAmplitude.ToBytes(),
                without->FittedComponents.Items[i].BetaAmplitude.ToBytes());
    }
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace lamspec
