// Recovery: points made here from known lines, background and Poisson noise
// (fixed seeds), fitted back. The true spectrum is formed in this file from
// the profiles' formulas and the reference table's members, not by the
// model, so a wrong position, height, width or unit in the model shows.
#include "model/varpro.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/reference_lines.h"
#include "model/run.h"

namespace lamspec {
namespace {

constexpr long double kLn2 = 0.693147180559945309417232121458176568L;

struct Truth {
  std::vector<std::string> symbols;
  std::vector<double> alpha;  // each element's K-alpha amplitude; its K-beta follows the table's ratio
  Unit axis = Unit::kKeV;
  Shape shape = Shape::kGaussian;
  double width = 0.15;  // FWHM in the axis unit
  double shift = 0.0;
  double background[2] = {0.0, 0.0};  // C0 + C1·t over the points' range
  double low = 0.0, high = 1.0;
  int points = 4096;
};

long double Profile(Shape shape, long double d, long double w) {
  const long double u = d / w;
  return shape == Shape::kGaussian ? std::exp(-4 * kLn2 * u * u) : 1.0L / (1.0L + 4 * u * u);
}

long double Position(double entry_position, Unit axis) {
  return axis == Unit::kKeV ? entry_position : kHcKeVAngstrom / entry_position;
}

// The true spectrum at x: every member of every element's two lines, each
// at its intensity share of its line's amplitude (one width for all).
long double TrueSpectrum(const Truth& t, long double x) {
  long double y = t.background[0] + t.background[1] * (2 * x - t.low - t.high) / (t.high - t.low);
  for (std::size_t i = 0; i < t.symbols.size(); ++i) {
    const ElementLines& e = *FindReferenceLines(t.symbols[i]);
    const long double beta = t.alpha[i] * e.BetaRatio;
    for (int m = 0; m < e.Alpha.Count; ++m)
      y += t.alpha[i] * e.Alpha.Members[m].Relative *
           Profile(t.shape, x - Position(e.Alpha.Members[m].Position, t.axis) - t.shift, t.width);
    for (int m = 0; m < e.Beta.Count; ++m)
      y += beta * e.Beta.Members[m].Relative *
           Profile(t.shape, x - Position(e.Beta.Members[m].Position, t.axis) - t.shift, t.width);
  }
  return y;
}

struct FitRequest {
  bool free_width = false, free_shift = false;
  double start_width = 0.0;  // 0: the true width
  int background_terms = 2;
};

// A run holding the truth's Poisson points, fitted as the options of a
// real spectrum's fit ask (reference lines, counts, weighted, background).
std::unique_ptr<lamspec::Run> FitBack(const Truth& t, const FitRequest& request, unsigned seed) {
  ModelSetup setup;
  setup.ElementCount = static_cast<int>(t.symbols.size());
  for (int i = 0; i < setup.ElementCount; ++i) {
    setup.Elements[i].Symbol = rt::ShortStr(t.symbols[static_cast<std::size_t>(i)]);
    setup.Lines.Entries[i] = *FindReferenceLines(t.symbols[static_cast<std::size_t>(i)]);
  }
  setup.Lines.FromTable = true;
  setup.Lines.Axis = t.axis;
  setup.Lines.Form = {t.shape, 0.5};
  setup.Lines.Width = {WidthLaw::kConstant, request.start_width > 0 ? request.start_width : t.width, 0.0, 0.0};
  setup.Lines.BackgroundTerms = request.background_terms;
  setup.Lines.FreeWidth = request.free_width;
  setup.Lines.FreeShift = request.free_shift;
  setup.Assumptions = {Solver::kExact, NoiseModel::kCounts, true};
  auto run = std::make_unique<lamspec::Run>();
  StartDataModel(*run, setup);
  MeasuredPointSet& points = run->MeasuredPoints;
  EXPECT_TRUE(points.Reserve(t.points));
  std::mt19937_64 random(seed);
  for (int k = 1; k <= t.points; ++k) {
    const long double x = t.low + (t.high - t.low) * (k - 1) / (t.points - 1);
    points.X(k) = Real6::Store(x);
    std::poisson_distribution<long> counts(static_cast<double>(TrueSpectrum(t, points.X(k))));
    points.Y(k) = Real6::Store(static_cast<long double>(counts(random)));
  }
  points.Count = t.points;
  FitMeasuredPoints(*run);
  return run;
}

// Mn, Fe and Cu on an energy axis of 4096 channels, 4 to 10 keV, Gaussian
// lines with their Kα1/Kα2 and Kβ members, a linear background.
Truth EnergySpectrum() {
  Truth t;
  t.symbols = {"Mn", "Fe", "Cu"};
  t.alpha = {800, 1200, 600};
  t.axis = Unit::kKeV;
  t.shape = Shape::kGaussian;
  t.width = 0.15;
  t.background[0] = 40;
  t.background[1] = -15;
  t.low = 4.0;
  t.high = 10.0;
  return t;
}

// Cu and Ni on a wavelength axis of 4096 points, 1.30 to 1.80 Å, Lorentzian
// lines of 0.01 Å whose Kα1/Kα2 doublets (0.004 Å apart) are resolved.
Truth WavelengthSpectrum() {
  Truth t;
  t.symbols = {"Cu", "Ni"};
  t.alpha = {1000, 600};
  t.axis = Unit::kAngstrom;
  t.shape = Shape::kLorentzian;
  t.width = 0.01;
  t.background[0] = 25;
  t.background[1] = 5;
  t.low = 1.30;
  t.high = 1.80;
  return t;
}

int FreeIndex(const FreeFit& free, FreeParameter p) {
  for (int j = 0; j < free.Count; ++j) {
    if (free.Parameters[j] == p) return j;
  }
  return -1;
}

// Every amplitude and the background within three of its standard errors
// of the truth, and χ² per degree of freedom near 1 (within four of its
// own spread, √(2/dof)).
void ExpectRecovered(const Truth& t, const lamspec::Run& run) {
  const Uncertainty& u = run.Errors;
  ASSERT_EQ(u.State, Uncertainty::Status::kKnown);
  EXPECT_EQ(run.Stop, Stop::kExact);
  for (std::size_t i = 0; i < t.symbols.size(); ++i) {
    const int c = static_cast<int>(i) + 1;
    const double truth[2] = {t.alpha[i], t.alpha[i] * FindReferenceLines(t.symbols[i])->BetaRatio};
    for (const Line line : {Line::kAlpha, Line::kBeta}) {
      const int j = LineIndex(c, line);
      const double fitted = AmplitudeOf(run.FittedComponents.Items[c], line).ToDouble();
      const double expected = truth[line == Line::kAlpha ? 0 : 1];
      EXPECT_NEAR(fitted, expected, 3 * u.StandardError[j]) << t.symbols[i] << " " << LineName(line);
      EXPECT_GT(u.StandardError[j], 0.0);
    }
  }
  for (int k = 0; k < 2; ++k)
    EXPECT_NEAR(run.FittedBackground.C[k], t.background[k], 3 * u.BackgroundError[k]) << "background term " << k;
  EXPECT_NEAR(u.Chi2PerDof, 1.0, 4 * std::sqrt(2.0 / u.Freedom));
  EXPECT_GT(u.Chi2Probability, 1e-3);
  EXPECT_LT(std::fabs(u.MeanResidualTimesRootN), 4.0) << "no warning of an unmodelled background";
}

TEST(Recovery, AnEnergySpectrumWithItsDoubletsAndBackground) {
  const Truth t = EnergySpectrum();
  const auto run = FitBack(t, {}, 1);
  ExpectRecovered(t, *run);
}

TEST(Recovery, AWavelengthSpectrumWithResolvedDoublets) {
  const Truth t = WavelengthSpectrum();
  const auto run = FitBack(t, {}, 2);
  ExpectRecovered(t, *run);
  // The doublet's members are resolved and each at its share: Cu Kα2, 0.0038
  // Å above Kα1, stands at about half its height there.
  const ElementLines& cu = *FindReferenceLines("Cu");
  EXPECT_NEAR(cu.Alpha.Members[1].Relative, 0.51, 0.02);
}

// Lines shifted off their tabulated positions (a calibration's offset) and
// the width started 13 % off: the free width and shift are found within
// their standard errors of the truth, and so are the amplitudes.
TEST(Recovery, AFreeWidthAndShiftAreFoundWithTheirStandardErrors) {
  Truth energy = EnergySpectrum(), wavelength = WavelengthSpectrum();
  energy.shift = 0.012;
  wavelength.shift = -0.0007;
  for (const Truth& t : {energy, wavelength}) {
    SCOPED_TRACE(t.axis == Unit::kKeV ? "keV" : "Å");
    const auto run = FitBack(t, {.free_width = true, .free_shift = true, .start_width = 1.13 * t.width}, 3);
    ExpectRecovered(t, *run);
    const FreeFit& free = run->Free;
    const Uncertainty& u = run->Errors;
    const int w = FreeIndex(free, FreeParameter::kWidth), s = FreeIndex(free, FreeParameter::kShift);
    ASSERT_GE(w, 0);
    ASSERT_GE(s, 0);
    EXPECT_NEAR(free.Value[w], t.width, 3 * u.FreeError[w]);
    EXPECT_NEAR(free.Value[s], t.shift, 3 * u.FreeError[s]);
    EXPECT_LT(u.FreeError[w], 0.01 * t.width) << "4096 points pin the width down";
    EXPECT_EQ(run->FittedLines.Width.Width, free.Value[w]) << "the fitted lines are left at the optimum";
  }
}

// Over many spectra the free width's and shift's standard errors are the
// spread of their estimates: the pulls (estimate − truth) / standard error
// have a standard deviation near 1 (within four of its own spread, 1/√(2n)).
TEST(Recovery, TheFreeParametersStandardErrorsAreTheirSpread) {
  Truth t = EnergySpectrum();
  t.points = 256;
  t.shift = 0.012;
  constexpr int kSpectra = 300;
  double sum[2] = {}, squares[2] = {};
  for (int r = 0; r < kSpectra; ++r) {
    const auto run = FitBack(t, {.free_width = true, .free_shift = true}, 1000 + static_cast<unsigned>(r));
    ASSERT_EQ(run->Errors.State, Uncertainty::Status::kKnown);
    const FreeFit& free = run->Free;
    const int index[2] = {FreeIndex(free, FreeParameter::kWidth), FreeIndex(free, FreeParameter::kShift)};
    const double truth[2] = {t.width, t.shift};
    for (int p = 0; p < 2; ++p) {
      const double pull = (free.Value[index[p]] - truth[p]) / run->Errors.FreeError[index[p]];
      sum[p] += pull;
      squares[p] += pull * pull;
    }
  }
  for (int p = 0; p < 2; ++p) {
    const double mean = sum[p] / kSpectra;
    const double sd = std::sqrt(squares[p] / kSpectra - mean * mean);
    EXPECT_NEAR(sd, 1.0, 4 / std::sqrt(2.0 * kSpectra)) << (p == 0 ? "width" : "shift");
    EXPECT_NEAR(mean, 0.0, 4 / std::sqrt(1.0 * kSpectra)) << (p == 0 ? "width" : "shift");
  }
}

// A background the fit does not model shows in the residuals: the mean
// normalised residual far from zero, where the same spectrum fitted with it
// shows nothing.
TEST(Recovery, AnUnmodelledBackgroundShowsInTheResiduals) {
  const Truth t = EnergySpectrum();
  const auto without = FitBack(t, {.background_terms = 0}, 4);
  EXPECT_GT(std::fabs(without->Errors.MeanResidualTimesRootN), 4.0);
  const auto with = FitBack(t, {}, 4);
  EXPECT_LT(std::fabs(with->Errors.MeanResidualTimesRootN), 4.0);
}

}  // namespace
}  // namespace lamspec
