// The distribution functions against closed forms and exact sums, evaluated
// here in extended precision. They hold on every platform, and reach the
// parameters (shapes up to 1e6, the middle of large shapes, the far tails)
// where GSL's own values are not accurate to 1e-10.
#include "model/special.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "model/tests/special_check.h"

namespace lamspec {
namespace {

using testing_support::Close;

constexpr long double kPi = std::numbers::pi_v<long double>;

// Q(n, x) for a whole n is the probability of fewer than n events of a
// Poisson count of mean x: e^−x Σ_{k<n} x^k / k!, a sum of positive terms,
// taken from k = n − 1 down (the first from logarithms) until, past the
// mode, the geometric bound of what is left is negligible.
long double PoissonBelow(int n, long double x) {
  long double term = std::exp((n - 1) * std::log(x) - x - std::lgamma(static_cast<long double>(n)));
  long double sum = 0;
  for (int k = n - 1; k >= 0; --k) {
    sum += term;
    if (k < x && term * k < sum * 1e-20L * (x - k)) break;
    term *= k / x;
  }
  return sum;
}

TEST(SpecialGamma, WholeShapesArePoissonCounts) {
  for (int n : {1, 2, 5, 10, 30, 200}) {
    for (double x : {1e-3, 0.5, 1.0, 2.0, 10.0, 30.0, 100.0, 250.0, 700.0}) {
      EXPECT_TRUE(Close(RegularizedGammaQ(n, x), PoissonBelow(n, x))) << "Q(" << n << ", " << x << ")";
    }
  }
  // The upper tail keeps its digits far out: Q(10, 100) ≈ 1.1e-31.
  EXPECT_TRUE(Close(RegularizedGammaQ(10, 100), PoissonBelow(10, 100)));
  EXPECT_LT(RegularizedGammaQ(10, 100), 1.2e-31);
  // The middle of large shapes, around x = n (a χ² near its degrees of
  // freedom), where P = 1 − Q keeps its digits.
  for (int n : {1000, 100000, 1000000}) {
    for (double k : {-3.0, -1.0, -0.5, 0.0, 0.5, 1.0, 3.0}) {
      const double x = n + k * std::sqrt(n);
      const long double q = PoissonBelow(n, x);
      EXPECT_TRUE(Close(RegularizedGammaQ(n, x), q)) << "Q(" << n << ", " << x << ")";
      EXPECT_TRUE(Close(RegularizedGammaP(n, x), 1 - q)) << "P(" << n << ", " << x << ")";
      EXPECT_TRUE(Close(ChiSquareProbability(2 * x, 2 * n), q)) << "χ² " << 2 * x << ", dof " << 2 * n;
    }
  }
  // P(1, x) = 1 − e^−x, small near 0; a χ² of two degrees of freedom has
  // the upper tail e^(−χ²/2).
  for (double x : {1e-12, 1e-3, 0.5, 3.0, 40.0}) {
    EXPECT_TRUE(Close(RegularizedGammaP(1, x), -std::expm1(-static_cast<long double>(x)))) << x;
    EXPECT_TRUE(Close(ChiSquareProbability(x, 2), std::exp(-static_cast<long double>(x) / 2))) << x;
  }
}

TEST(SpecialGamma, HalfShapeIsTheErrorFunction) {
  // P(½, x) = erf √x and Q(½, x) = erfc √x: a χ² of one degree of freedom.
  for (double x : {1e-10, 0.01, 0.5, 1.5, 2.0, 10.0, 100.0, 700.0}) {
    const long double root = std::sqrt(static_cast<long double>(x));
    EXPECT_TRUE(Close(RegularizedGammaP(0.5, x), std::erf(root))) << x;
    EXPECT_TRUE(Close(RegularizedGammaQ(0.5, x), std::erfc(root))) << x;
  }
}

TEST(SpecialBeta, ClosedForms) {
  const double xs[] = {1e-9, 1e-6, 0.1, 0.5, 0.9, 0.999, 1 - 1e-6, 1 - 1e-9};
  for (double a : {0.5, 3.0, 25.0, 1e3, 1e5, 1e6}) {
    for (double x : xs) {
      const long double lx = x;
      // I_x(a, 1) = x^a and I_x(1, b) = 1 − (1 − x)^b.
      EXPECT_TRUE(Close(RegularizedBetaI(a, 1, x), std::pow(lx, a))) << "I_" << x << "(" << a << ", 1)";
      EXPECT_TRUE(Close(RegularizedBetaI(1, a, x), -std::expm1(a * std::log1p(-lx))))
          << "I_" << x << "(1, " << a << ")";
    }
    // The middle of a symmetric distribution.
    EXPECT_TRUE(Close(RegularizedBetaI(a, a, 0.5), 0.5L)) << a;
  }
  EXPECT_TRUE(Close(RegularizedBetaI(123456.5, 123456.5, 0.5), 0.5L));
  // The arcsine distribution: I_x(½, ½) = (2 / π) asin √x.
  for (double x : xs) {
    EXPECT_TRUE(Close(RegularizedBetaI(0.5, 0.5, x), 2 / kPi * std::asin(std::sqrt(static_cast<long double>(x))))) << x;
  }
}

// The probabilities a quantile table is taken at: p and 1 − p.
constexpr double kTails[] = {1e-12, 1e-9, 1e-6, 1e-3, 0.025, 0.1, 0.3, 0.49, 0.5 - 0x1p-30};

TEST(SpecialStudentT, OneAndTwoDegreesOfFreedom) {
  for (double t : {0.0, 1e-8, 0.3, 1.0, 2.0, 12.7, 1e3, 1e8, 1e150}) {
    const long double lt = t;
    // One degree of freedom (Cauchy): P(T > t) = ½ − atan(t) / π = atan(1 / t) / π.
    EXPECT_TRUE(Close(StudentTUpper(t, 1), std::atan(1 / lt) / kPi)) << t;
    EXPECT_TRUE(Close(StudentTUpper(-t, 1), 0.5L + std::atan(lt) / kPi)) << -t;
    // Two: P(T > t) = ½ (1 − t / s) = 1 / (s (s + t)), s = √(2 + t²).
    const long double s = std::sqrt(2 + lt * lt);
    EXPECT_TRUE(Close(StudentTUpper(t, 2), 1 / (s * (s + lt)))) << t;
  }
  // The Cauchy quantile tan(π(p − ½)), written as −cot(π p) so that the
  // tails keep their digits, and for two degrees of freedom
  // (2p − 1) / √(2p (1 − p)); q is the tail below.
  const auto cauchy = [](long double q) { return -1 / std::tan(kPi * q); };
  const auto two = [](long double q) { return (2 * q - 1) / std::sqrt(2 * q * (1 - q)); };
  for (double p : kTails) {
    EXPECT_TRUE(Close(StudentTQuantile(p, 1), cauchy(p))) << p;
    EXPECT_TRUE(Close(StudentTQuantile(p, 2), two(p))) << p;
    // The upper quantiles: 1 − (1 − p) is exact.
    const double upper = 1 - p;
    EXPECT_TRUE(Close(StudentTQuantile(upper, 1), -cauchy(1 - upper))) << upper;
    EXPECT_TRUE(Close(StudentTQuantile(upper, 2), -two(1 - upper))) << upper;
  }
}

// P(T > t) for an even number ν of degrees of freedom, t > 0. With
// sin θ = t / √(ν + t²) and u = cos²θ = ν / (ν + t²), P(|T| ≤ t) =
// sin θ Σ_{k<ν/2} c_k u^k, c_k = (2k − 1)!! / (2k)!!; the whole series sums
// to 1 / sin θ, so P(T > t) = ½ sin θ Σ_{k≥ν/2} c_k u^k, a sum of positive
// terms taken until the geometric bound of what is left is negligible.
long double EvenDegreesUpper(long double t, int nu) {
  const long double u = nu / (nu + t * t);
  long double c = 1;
  for (int k = 0; k < nu / 2; ++k) c *= (2 * k + 1) / (2 * k + 2.0L);
  long double term = c * std::exp(-(nu / 2) * std::log1p(t * t / nu));
  long double sum = 0;
  for (long k = nu / 2; term > sum * 1e-18L * (1 - u); ++k) {
    sum += term;
    term *= u * (2 * k + 1) / (2 * k + 2.0L);
  }
  return 0.5L * t / std::sqrt(nu + t * t) * sum;
}

TEST(SpecialStudentT, EvenDegreesOfFreedomAsFiniteSeries) {
  for (int nu : {4, 30, 1000, 20000, 1000000}) {
    for (double t : {2.5, 5.0, 7.0, 40.0}) {
      EXPECT_TRUE(Close(StudentTUpper(t, nu), EvenDegreesUpper(t, nu))) << "t = " << t << ", dof " << nu;
    }
  }
}

TEST(SpecialQuantiles, NearTheMiddleFromTheDensityAtZero) {
  // F(½ ± d) − ½ = ±f(0) t (1 − O(t²)): t = d / f(0) to some 1e-24 for
  // d = 2⁻⁴⁰, f(0) = Γ((ν + 1) / 2) / (√(νπ) Γ(ν / 2)), 1 / √(2π) for the
  // normal.
  const double d = 0x1p-40;
  for (double nu : {1.0, 2.5, 7.0, 30.0, 1e3, 1e6}) {
    const long double density = std::exp(std::lgamma((nu + 1) / 2.0L) - std::lgamma(nu / 2.0L)) / std::sqrt(nu * kPi);
    EXPECT_TRUE(Close(StudentTQuantile(0.5 + d, nu), d / density)) << nu;
    EXPECT_TRUE(Close(StudentTQuantile(0.5 - d, nu), -d / density)) << nu;
  }
  const long double root_2pi = std::sqrt(2 * kPi);
  EXPECT_TRUE(Close(NormalQuantile(0.5 + d), d * root_2pi));
  EXPECT_TRUE(Close(NormalQuantile(0.5 - d), -d * root_2pi));
}

TEST(SpecialQuantiles, InvertTheUpperTails) {
  // The tail at the quantile is the probability asked for, to the
  // quantile's accuracy times the tail's elasticity (below 100 here).
  for (double nu : {1.0, 1.5, 3.0, 7.3, 29.5, 31.0, 100.0, 1e4, 1e6}) {
    for (double p : kTails) {
      if (p > 0.2) continue;
      EXPECT_TRUE(Close(StudentTUpper(-StudentTQuantile(p, nu), nu), p, 1e-12)) << p << ", dof " << nu;
      const double upper = 1 - p;
      EXPECT_TRUE(Close(StudentTUpper(StudentTQuantile(upper, nu), nu), 1 - upper, 1e-12)) << upper << ", dof " << nu;
      EXPECT_EQ(StudentTQuantile(upper, nu), -StudentTQuantile(1 - upper, nu));
    }
  }
  for (double p : {1e-300, 1e-100, 1e-12, 1e-3, 0.025, 0.2}) {
    EXPECT_TRUE(Close(NormalUpper(-NormalQuantile(p)), p, 1e-12)) << p;
  }
  EXPECT_TRUE(Close(NormalQuantile(0.975), 1.959963984540054L, 1e-15));
}

TEST(SpecialDomain, EndsAndLimits) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(RegularizedGammaP(3, 0), 0);
  EXPECT_EQ(RegularizedGammaQ(3, 0), 1);
  EXPECT_EQ(RegularizedGammaP(3, kInf), 1);
  EXPECT_EQ(RegularizedGammaQ(3, kInf), 0);
  EXPECT_EQ(ChiSquareProbability(0, 4), 1);
  EXPECT_EQ(RegularizedBetaI(2, 3, 0), 0);
  EXPECT_EQ(RegularizedBetaI(2, 3, 1), 1);
  EXPECT_EQ(StudentTUpper(0, 5), 0.5);
  EXPECT_EQ(StudentTUpper(kInf, 5), 0);
  EXPECT_EQ(StudentTUpper(-kInf, 5), 1);
  EXPECT_EQ(StudentTQuantile(0, 5), -kInf);
  EXPECT_EQ(StudentTQuantile(1, 5), kInf);
  EXPECT_EQ(StudentTQuantile(0.5, 5), 0);
  EXPECT_EQ(NormalUpper(0), 0.5);
  EXPECT_EQ(NormalQuantile(0), -kInf);
  EXPECT_EQ(NormalQuantile(1), kInf);
  EXPECT_EQ(NormalQuantile(0.5), 0);
  // Infinitely many degrees of freedom: the normal distribution.
  EXPECT_EQ(StudentTUpper(1.5, kInf), NormalUpper(1.5));
  EXPECT_EQ(StudentTQuantile(0.975, kInf), NormalQuantile(0.975));
}

TEST(SpecialDomain, OutsideIsNaN) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  for (double bad : {0.0, -1.0, kInf, kNaN}) {
    EXPECT_TRUE(std::isnan(RegularizedGammaP(bad, 1))) << bad;
    EXPECT_TRUE(std::isnan(RegularizedGammaQ(bad, 1))) << bad;
    EXPECT_TRUE(std::isnan(ChiSquareProbability(1, bad))) << bad;
    EXPECT_TRUE(std::isnan(RegularizedBetaI(bad, 1, 0.5))) << bad;
    EXPECT_TRUE(std::isnan(RegularizedBetaI(1, bad, 0.5))) << bad;
  }
  for (double bad : {0.0, -1.0, kNaN}) {
    EXPECT_TRUE(std::isnan(StudentTUpper(1, bad))) << bad;
    EXPECT_TRUE(std::isnan(StudentTQuantile(0.3, bad))) << bad;
  }
  for (double bad : {-1e-300, -1.0, kNaN}) {
    EXPECT_TRUE(std::isnan(RegularizedGammaP(1, bad))) << bad;
    EXPECT_TRUE(std::isnan(RegularizedGammaQ(1, bad))) << bad;
    EXPECT_TRUE(std::isnan(ChiSquareProbability(bad, 1))) << bad;
  }
  for (double bad : {-0.1, 1.5, kNaN}) {
    EXPECT_TRUE(std::isnan(RegularizedBetaI(1, 1, bad))) << bad;
    EXPECT_TRUE(std::isnan(StudentTQuantile(bad, 3))) << bad;
    EXPECT_TRUE(std::isnan(NormalQuantile(bad))) << bad;
  }
  EXPECT_TRUE(std::isnan(StudentTUpper(kNaN, 3)));
  EXPECT_TRUE(std::isnan(NormalUpper(kNaN)));
}

}  // namespace
}  // namespace lamspec
