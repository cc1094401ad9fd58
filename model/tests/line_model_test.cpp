#include "model/line_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "model/run.h"
#include "model/uncertainty.h"

namespace lamspec {
namespace {

constexpr long double kPi = 3.141592653589793238462643383279502884L;

// The integral of f over [−r, r] by Simpson's rule on n (even) steps.
template <class F>
long double Simpson(F f, long double r, int n) {
  const long double h = 2.0L * r / n;
  long double sum = f(-r) + f(r);
  for (int i = 1; i < n; ++i) sum += (i % 2 == 1 ? 4.0L : 2.0L) * f(-r + i * h);
  return sum * h / 3.0L;
}

struct ShapeCase {
  const char* name;
  ShapeSpec shape;
  long double lorentzian_share;  // the Lorentzian's part of the area, whose tails reach far
};

// Each shape at any width: height 1 at the centre, one half at ±FWHM/2,
// symmetric, and the area the program reports is the profile's integral
// (the Lorentzian's tails beyond the range added in closed form).
TEST(Profile, EachShapeHasUnitHeightItsWidthAndItsArea) {
  const ShapeCase cases[] = {
      {"lorentzian", {Shape::kLorentzian, 0.5}, 1.0L},
      {"gaussian", {Shape::kGaussian, 0.5}, 0.0L},
      {"pseudo-voigt:0.3", {Shape::kPseudoVoigt, 0.3}, 0.3L},
      {"pseudo-voigt:1", {Shape::kPseudoVoigt, 1.0}, 1.0L},
  };
  for (const ShapeCase& c : cases) {
    for (const long double w : {0.05L, 0.15L, 2.0L}) {
      SCOPED_TRACE(std::string(c.name) + " of width " + std::to_string(static_cast<double>(w)));
      EXPECT_EQ(UnitProfile(c.shape, 0.0L, w), 1.0L);
      EXPECT_NEAR(static_cast<double>(UnitProfile(c.shape, w / 2, w)), 0.5, 1e-15);
      EXPECT_NEAR(static_cast<double>(UnitProfile(c.shape, -w / 2, w)), 0.5, 1e-15);
      EXPECT_EQ(UnitProfile(c.shape, -0.3L * w, w), UnitProfile(c.shape, 0.3L * w, w));
      const long double r = 200.0L * w;
      const long double inside = Simpson([&](long double d) { return UnitProfile(c.shape, d, w); }, r, 400000);
      // ∫ beyond ±r of 1/(1 + 4d²/w²) = w·(π/2 − atan(2r/w)).
      const long double tails = c.lorentzian_share * w * (kPi / 2 - std::atan(2 * r / w));
      EXPECT_NEAR(static_cast<double>((inside + tails) / ProfileArea(c.shape, w)), 1.0, 1e-12);
    }
  }
  // The closed forms themselves: π·w/2 and w·√(π / (4 ln 2)).
  EXPECT_NEAR(static_cast<double>(ProfileArea({Shape::kLorentzian, 0.5}, 0.05L)), 0.0785398163397448, 1e-16);
  EXPECT_NEAR(static_cast<double>(ProfileArea({Shape::kGaussian, 0.5}, 1.0L)), 1.0644670194312262, 1e-15);
}

TEST(Profile, TheDetectorLawAndTheUnits) {
  WidthSpec detector{WidthLaw::kDetector, 0.15, 0.01, 0.002};
  EXPECT_NEAR(static_cast<double>(detector.At(6.0L)), std::sqrt(0.01 + 0.002 * 6.0), 1e-16);
  EXPECT_EQ(WidthSpec{}.At(123.0L), static_cast<long double>(0.05));
  // A law whose square would turn negative gives no width, not a NaN.
  EXPECT_EQ((WidthSpec{WidthLaw::kDetector, 0.1, -1.0, 0.01}.At(2.0L)), 0.0L);
  // hc = 12.398 keV·Å both ways, and a position stays in its own unit.
  EXPECT_NEAR(static_cast<double>(ConvertPosition(1.5406L, Unit::kAngstrom, Unit::kKeV)), 8.04778, 1e-5);
  EXPECT_NEAR(static_cast<double>(
                  ConvertPosition(ConvertPosition(6.4L, Unit::kKeV, Unit::kAngstrom), Unit::kAngstrom, Unit::kKeV)),
              6.4, 1e-15);
  EXPECT_EQ(ConvertPosition(1.5L, Unit::kKeV, Unit::kKeV), 1.5L);
  // A shift moves every position, the gain scales the axis about the middle.
  const Placement place{0.01, 1.002, 6.0};
  EXPECT_NEAR(static_cast<double>(place.Of(6.0L)), 6.0 + 1.002 * 0.01, 1e-15);
  EXPECT_NEAR(static_cast<double>(place.Of(8.0L)), 6.0 + 1.002 * 2.01, 1e-15);
}

// A multiplet of two members whose widths differ (the detector's law): the
// strongest member at unit height, each member's area its intensity share,
// the line's area what AreaPerAmplitude says.
TEST(LineModel, AMultipletKeepsItsMembersAreasWhateverTheWidthLaw) {
  LineModel model;
  model.Axis = Unit::kKeV;
  model.Form = {Shape::kGaussian, 0.5};
  model.Width = {WidthLaw::kDetector, 0.15, 0.01, 0.0025};
  model.Place = {0.0, 1.0, 7.0};
  LineSet& alpha = model.Lines[1].Alpha;
  alpha.Count = 2;
  alpha.Members[0] = {6.40, 1.0};
  alpha.Members[1] = {6.39, 0.51};
  model.Lines[1].Beta.Count = 1;
  model.Lines[1].Beta.Members[0] = {7.06, 1.0};
  const long double w0 = model.Width.At(6.40L), w1 = model.Width.At(6.39L);
  // At the strongest member's centre: its unit height, plus the other
  // member's tail there.
  const long double other = 0.51L * (w0 / w1) * UnitProfile(model.Form, 0.01L, w1);
  EXPECT_NEAR(static_cast<double>(model.ProfileAt(1, Line::kAlpha, 6.40L)), static_cast<double>(1.0L + other), 1e-15);
  const long double area =
      Simpson([&](long double d) { return model.ProfileAt(1, Line::kAlpha, 6.4L + d); }, 3.0L, 200000);
  EXPECT_NEAR(static_cast<double>(area / model.AreaPerAmplitude(1, Line::kAlpha)), 1.0, 1e-12);
  EXPECT_NEAR(static_cast<double>(model.AreaPerAmplitude(1, Line::kAlpha)),
              static_cast<double>(1.51L * ProfileArea(model.Form, w0)), 1e-15);
  EXPECT_EQ(model.PositionOf(1, Line::kBeta), static_cast<long double>(7.06));
}

// The background's basis is T_k(t) = cos(k·acos t) over t ∈ [−1, 1], t
// running from the range's low end to its high end.
TEST(Background, IsTheChebyshevBasisOverItsRange) {
  Background b;
  b.Terms = 4;
  b.Low = 1.0;
  b.High = 2.2;
  for (const double x : {1.0, 1.15, 1.6, 2.0, 2.2}) {
    const long double t = (2.0L * x - b.Low - b.High) / (static_cast<long double>(b.High) - b.Low);
    long double basis[kMaxBackgroundTerms];
    b.BasisAt(x, basis);
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(static_cast<double>(basis[k]), static_cast<double>(std::cos(k * std::acos(t))), 1e-15) << k;
  }
  b.C[0] = 10;
  b.C[1] = -2;
  b.C[2] = 0.5;
  b.C[3] = 0.25;
  // 10 − 2t + 0.5(2t² − 1) + 0.25(4t³ − 3t) at t = 1/3.
  const long double t = 1.0L / 3;
  EXPECT_NEAR(static_cast<double>(b.At(1.8L)),
              static_cast<double>(10 - 2 * t + 0.5L * (2 * t * t - 1) + 0.25L * (4 * t * t * t - 3 * t)), 1e-14);
  b.Terms = 1;
  EXPECT_EQ(b.At(1.3L), 10.0L) << "a constant is only its first coefficient";
}

// The exact solver with a background against the normal equations solved
// the plain way (Gauss–Jordan on AᵀA, every column formed here from the
// profiles' own formulas): the same amplitudes and coefficients, and the
// pooled standard errors s·√((AᵀA)⁻¹ᵢᵢ).
TEST(ExactSolver, WithABackgroundMatchesTheNormalEquations) {
  ModelSetup setup;
  setup.ElementCount = 2;
  setup.Elements[0] = {"Cu", Real6::Store(1000.0L)};
  setup.Elements[1] = {"Ni", Real6::Store(600.0L)};
  setup.Assumptions = {Solver::kExact, NoiseModel::kConstant, false};
  setup.Lines.Form = {Shape::kGaussian, 0.5};
  setup.Lines.Width = {WidthLaw::kConstant, 0.03, 0.0, 0.0};
  setup.Lines.BackgroundTerms = 2;
  auto run = std::make_unique<lamspec::Run>();
  StartDataModel(*run, setup);
  const ComponentList& fitted = run->FittedComponents;
  const double centres[4] = {fitted.Items[1].AlphaWavelength.ToDouble(), fitted.Items[1].BetaWavelength.ToDouble(),
                             fitted.Items[2].AlphaWavelength.ToDouble(), fitted.Items[2].BetaWavelength.ToDouble()};
  MeasuredPointSet& points = run->MeasuredPoints;
  std::mt19937 random(11);
  std::normal_distribution<double> noise(0.0, 5.0);
  constexpr int kPoints = 300;
  const double low = 1.3, high = 1.8;
  const auto column = [&](int j, long double x) -> long double {
    if (j < 4) return std::exp(-4 * std::log(2.0L) * std::pow((x - centres[j]) / 0.03L, 2));
    const long double t = (2 * x - low - high) / (high - low);
    return j == 4 ? 1.0L : t;
  };
  const long double truth[6] = {1000, 200, 600, 120, 50, -8};
  for (int k = 1; k <= kPoints; ++k) {
    points.X(k) = Real6::Store(low + (high - low) * (k - 1) / (kPoints - 1));
    long double y = 0;
    for (int j = 0; j < 6; ++j) y += truth[j] * column(j, points.X(k));
    points.Y(k) = Real6::Store(y + noise(random));
  }
  points.Count = kPoints;
  FitMeasuredPoints(*run);
  ASSERT_EQ(run->Stop, Stop::kExact);

  long double a[6][12] = {}, aty[6] = {};
  for (int k = 1; k <= kPoints; ++k) {
    for (int i = 0; i < 6; ++i) {
      for (int j = 0; j < 6; ++j) a[i][j] += column(i, points.X(k)) * column(j, points.X(k));
      aty[i] += column(i, points.X(k)) * points.Y(k);
    }
  }
  for (int i = 0; i < 6; ++i) a[i][6 + i] = 1;
  for (int p = 0; p < 6; ++p) {
    const long double pivot = a[p][p];  // AᵀA is positive definite: no pivoting needed
    for (long double& v : a[p]) v /= pivot;
    for (int i = 0; i < 6; ++i) {
      if (i == p) continue;
      const long double f = a[i][p];
      for (int j = 0; j < 12; ++j) a[i][j] -= f * a[p][j];
    }
  }
  long double x[6] = {}, objective = 0;
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) x[i] += a[i][6 + j] * aty[j];
  }
  for (int k = 1; k <= kPoints; ++k) {
    long double r = points.Y(k);
    for (int j = 0; j < 6; ++j) r -= x[j] * column(j, points.X(k));
    objective += r * r;
  }
  const long double s2 = objective / (kPoints - 6);
  const Uncertainty& u = run->Errors;
  ASSERT_EQ(u.State, Uncertainty::Status::kKnown);
  EXPECT_EQ(u.Parameters, 6);
  EXPECT_EQ(u.Freedom, kPoints - 6);
  for (int j = 0; j < 4; ++j) {
    EXPECT_NEAR(u.LeastSquares[j], static_cast<double>(x[j]), 1e-9 * std::fabs(static_cast<double>(x[j]))) << j;
    EXPECT_NEAR(u.StandardError[j], static_cast<double>(std::sqrt(s2 * a[j][6 + j])), 1e-9) << j;
  }
  for (int k = 0; k < 2; ++k) {
    EXPECT_NEAR(u.BackgroundCoefficient[k], static_cast<double>(x[4 + k]), 1e-9) << k;
    EXPECT_NEAR(u.BackgroundError[k], static_cast<double>(std::sqrt(s2 * a[4 + k][10 + k])), 1e-10) << k;
    EXPECT_NEAR(run->FittedBackground.C[k], static_cast<double>(x[4 + k]), 1e-9) << k;
  }
  // The fit's amplitudes are the optimum, each rounded to a six-byte real.
  EXPECT_EQ(fitted.Items[1].AlphaAmplitude, Real6::Store(x[0]));
  EXPECT_EQ(fitted.Items[2].BetaAmplitude, Real6::Store(x[3]));
}

}  // namespace
}  // namespace lamspec
