#include "model/special.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace lamspec {

namespace {

using Real = long double;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A series or continued fraction has converged when its next term or factor
// changes the value by less than this share.
constexpr Real kConvergence = 4 * LDBL_EPSILON;
// Terms of a series or continued fraction before it counts as not converging.
// Near the middle of a distribution the number needed grows as the square
// root of the shape parameter: some 10⁴ at 10⁶.
constexpr int kMaxTerms = 1000000;
// Lentz's stand-in for a denominator of zero in a continued fraction.
constexpr Real kTiny = 1e-4900L;

constexpr Real kLn2Pi = 1.8378770664093454835606594728112352797L;
constexpr Real kSqrt2 = 1.4142135623730950488016887242096980786L;
constexpr Real kSqrt2Pi = 2.5066282746310005024157652848110452530L;

// ln Γ(a) is Stirling's series from here on, and is reached from below by
// Γ(a) = Γ(a + n) / (a (a + 1) … (a + n − 1)).
constexpr Real kStirlingFrom = 20;

// ln Γ(a) − ((a − ½) ln a − a + ½ ln 2π), a ≥ kStirlingFrom: Stirling's
// series to the term in a⁻¹⁵, whose successor is below 1e-21 there.
Real StirlingRemainder(Real a) {
  const Real r = 1 / (a * a);
  return (1.0L / 12 +
          r * (-1.0L / 360 +
               r * (1.0L / 1260 +
                    r * (-1.0L / 1680 +
                         r * (1.0L / 1188 + r * (-691.0L / 360360 + r * (1.0L / 156 + r * (-3617.0L / 122400)))))))) /
         a;
}

// ln Γ(a), a > 0. (The C library's lgamma also sets the program-wide
// signgam, which replicas evaluated on threads must not share.)
Real LogGamma(Real a) {
  Real shifted = 1;
  while (a < kStirlingFrom) {
    shifted *= a;
    a += 1;
  }
  return (a - 0.5L) * std::log(a) - a + 0.5L * kLn2Pi + StirlingRemainder(a) - std::log(shifted);
}

// ln(x / m), given u = (x − m) / m: near 1 as log1p(u), which keeps the
// small difference; elsewhere from the ratio itself, which keeps an x far
// below m.
Real LogRatio(Real x, Real m, Real u) { return std::fabs(u) < 0.5L ? std::log1p(u) : std::log(x / m); }

// ln(x^a e^−x / Γ(a)), the factor common to both tails of the gamma
// distribution. For large a it is written about x = a as
// a (ln(x / a) − (x − a) / a) + ½ ln(a / 2π) − Stirling's remainder, in
// which nothing of the size of a ln x cancels.
Real LogGammaFactor(Real a, Real x) {
  if (a < kStirlingFrom) return a * std::log(x) - x - LogGamma(a);
  const Real u = (x - a) / a;
  return a * (LogRatio(x, a, u) - u) + 0.5L * (std::log(a) - kLn2Pi) - StirlingRemainder(a);
}

// ln(x^a y^b / B(a, b)), y = 1 − x given separately so that neither loses
// its digits near 1. For a large parameter the logarithms are taken about
// the mean x₀ = a / (a + b) (y₀ = b / (a + b)), where with d = x − x₀ the
// terms a (ln(x / x₀) − d / x₀) and b (ln(y / y₀) + d / y₀) are each
// small near the mean, and ln Γ of the large parameters is Stirling's.
Real LogBetaFactor(Real a, Real b, Real x, Real y) {
  if (a < kStirlingFrom && b < kStirlingFrom) {
    const Real ln_x = x <= y ? std::log(x) : std::log1p(-y);
    const Real ln_y = y <= x ? std::log(y) : std::log1p(-x);
    return a * ln_x + b * ln_y + LogGamma(a + b) - LogGamma(a) - LogGamma(b);
  }
  const Real x0 = a / (a + b);
  const Real y0 = b / (a + b);
  const Real d = x <= y ? x - x0 : y0 - y;
  const Real u = d / x0;
  const Real v = -d / y0;
  const Real about_mean = a * (LogRatio(x, x0, u) - u) + b * (LogRatio(y, y0, v) - v);
  if (a >= kStirlingFrom && b >= kStirlingFrom) {
    return about_mean + 0.5L * (std::log(a * b / (a + b)) - kLn2Pi) + StirlingRemainder(a + b) - StirlingRemainder(a) -
           StirlingRemainder(b);
  }
  const Real small = std::min(a, b);
  const Real large = std::max(a, b);
  return about_mean + small * std::log(small) - small - LogGamma(small) - 0.5L * std::log1p(small / large) +
         StirlingRemainder(a + b) - StirlingRemainder(large);
}

// The lower and upper tails of a distribution, each computed directly where
// it is the smaller, and the other as its complement.
struct Tails {
  Real lower;
  Real upper;
};

// Σₙ xⁿ / ((a + 1) … (a + n)) = P(a, x) a Γ(a) / (x^a e^−x), for x < a + 1,
// where the terms fall from the first; stopped when the rest, bounded by a
// geometric series, is below the convergence share. NaN if it is not.
Real GammaSeries(Real a, Real x) {
  Real term = 1;
  Real sum = 1;
  for (int n = 1; n <= kMaxTerms; ++n) {
    term *= x / (a + n);
    sum += term;
    if (term * x < sum * kConvergence * (a + n + 1 - x)) return sum;
  }
  return static_cast<Real>(kNaN);
}

// One term of a continued fraction by Lentz's method, with partial numerator
// an and denominator bn: its C and D carried on (each kept off 0), and the
// factor the value is multiplied by.
Real LentzStep(Real an, Real bn, Real& c, Real& d) {
  d = an * d + bn;
  if (std::fabs(d) < kTiny) d = kTiny;
  c = bn + an / c;
  if (std::fabs(c) < kTiny) c = kTiny;
  d = 1 / d;
  return d * c;
}

// The continued fraction Q(a, x) Γ(a) / (x^a e^−x) =
// 1 / (x + 1 − a − 1 (1 − a) / (x + 3 − a − 2 (2 − a) / (x + 5 − a − …))),
// for x ≥ a + 1, by Lentz's method. NaN if it does not converge.
Real GammaFraction(Real a, Real x) {
  Real b = x + 1 - a;
  Real c = 1 / kTiny;
  Real d = 1 / b;
  Real h = d;
  for (int i = 1; i <= kMaxTerms; ++i) {
    const Real an = -i * (i - a);
    b += 2;
    const Real step = LentzStep(an, b, c, d);
    h *= step;
    if (std::fabs(step - 1) < kConvergence) return h;
  }
  return static_cast<Real>(kNaN);
}

// P(a, x) and Q(a, x): the series below x = a + 1, where P is the smaller,
// the continued fraction above, where Q is.
Tails IncompleteGamma(Real a, Real x) {
  if (x == 0) return {0, 1};
  if (std::isinf(x)) return {1, 0};
  const Real factor = std::exp(LogGammaFactor(a, x));
  if (x < a + 1) {
    const Real p = factor * GammaSeries(a, x) / a;
    return {p, 1 - p};
  }
  const Real q = factor * GammaFraction(a, x);
  return {1 - q, q};
}

// The continued fraction I_x(a, b) a B(a, b) / (x^a y^b) =
// 1 / (1 + d₁ / (1 + d₂ / (1 + …))), d₂ₘ₊₁ = −(a + m)(a + b + m) x / ((a + 2m)(a + 2m + 1)),
// d₂ₘ = m (b − m) x / ((a + 2m − 1)(a + 2m)), by Lentz's method; it
// converges quickly for x < (a + 1) / (a + b + 2). NaN if it does not.
Real BetaFraction(Real a, Real b, Real x) {
  Real c = 1;
  Real d = 1 - (a + b) * x / (a + 1);
  if (std::fabs(d) < kTiny) d = kTiny;
  d = 1 / d;
  Real h = d;
  for (int m = 1; m <= kMaxTerms; ++m) {
    const Real twice = 2 * m;
    h *= LentzStep(m * (b - m) * x / ((a + twice - 1) * (a + twice)), 1, c, d);
    const Real step = LentzStep(-(a + m) * (a + b + m) * x / ((a + twice) * (a + twice + 1)), 1, c, d);
    h *= step;
    if (std::fabs(step - 1) < kConvergence) return h;
  }
  return static_cast<Real>(kNaN);
}

// I_x(a, b) and 1 − I_x(a, b), y = 1 − x, and the factor x^a y^b / B(a, b)
// (x times the beta density). The fraction is summed for the tail it
// converges for; the other comes from I_x(a, b) = 1 − I_y(b, a).
struct BetaParts {
  Tails tails;
  Real factor;
};

BetaParts IncompleteBeta(Real a, Real b, Real x, Real y) {
  if (x <= 0) return {{0, 1}, 0};
  if (y <= 0) return {{1, 0}, 0};
  const Real factor = std::exp(LogBetaFactor(a, b, x, y));
  if (x * (a + b + 2) < a + 1) {
    const Real lower = factor * BetaFraction(a, b, x) / a;
    return {{lower, 1 - lower}, factor};
  }
  const Real upper = factor * BetaFraction(b, a, y) / b;
  return {{1 - upper, upper}, factor};
}

// Student's t with ν degrees of freedom at t ≥ 0: P(|T| > t) = I_x(ν/2, ½)
// with x = ν / (ν + t²), and t f(t) (f the density) as the factor; t² is
// taken in extended precision, where it cannot overflow.
BetaParts StudentParts(Real t, Real nu) {
  const Real t2 = t * t;
  return IncompleteBeta(nu / 2, 0.5L, nu / (nu + t2), t2 / (nu + t2));
}

// A distribution's value F at t > 0 and t F′(t), its derivative in ln t.
struct ValueAndSlope {
  Real value;
  Real slope;
};

// Bounds of ln t for the quantiles: t² stays inside the extended range.
constexpr Real kLogRange = 5000;
// A Newton step in ln t this small leaves an error of its square.
constexpr Real kLogStep = 1e-12L;
constexpr int kMaxSteps = 200;

// The t > 0 with F(t) = target, from the start t, F increasing or
// decreasing. Newton's steps on ln F(t) − ln target in ln t: in both tails
// of the normal and Student distributions ln F is close to linear or
// concave there, so the steps converge from any start; a step that leaves
// the bracket known to hold the root, or cannot be made (F underflows), is
// replaced by bisecting the bracket. A root beyond the bounds gives the
// bound, which is infinite in double.
template <typename Distribution>
Real SolveInLog(Distribution distribution, Real target, Real t, bool increasing) {
  Real lo = -kLogRange;
  Real hi = kLogRange;
  Real s = std::log(t);
  s = std::isnan(s) ? 0 : std::clamp(s, lo, hi);
  for (int i = 0; i < kMaxSteps; ++i) {
    const ValueAndSlope f = distribution(std::exp(s));
    if (std::isnan(f.value)) return f.value;
    const Real g = std::log(f.value / target);
    const Real step = -g * f.value / f.slope;
    if (std::fabs(step) <= kLogStep) return std::exp(s + step);
    if ((g > 0) == increasing) {
      hi = s;
    } else {
      lo = s;
    }
    if (hi - lo <= kLogStep) break;
    s += step;
    if (!(s > lo && s < hi)) s = 0.5L * (lo + hi);
  }
  return std::exp(s);
}

// The part of a distribution's probability taken for a quantile: from a
// tail probability q of kCentral up, the probability between the middle and
// t (½ − q, exact there), which keeps the relative precision of a t near 0.
constexpr Real kCentral = 0.25L;

// The z ≥ 0 with P(Z > z) = q, 0 < q ≤ ½. The start is Abramowitz and
// Stegun's rational approximation 26.2.23 (error below 4.5e-4) in the tail,
// and z = (½ − q) √(2π), which is below the root, in the middle.
Real NormalUpperQuantile(Real q) {
  if (q >= 0.5L) return 0;
  if (q >= kCentral) {
    const Real d = 0.5L - q;
    const auto within = [](Real z) {
      return ValueAndSlope{0.5L * std::erf(z / kSqrt2), z * std::exp(-0.5L * z * z) / kSqrt2Pi};
    };
    return SolveInLog(within, d, d * kSqrt2Pi, true);
  }
  const Real w = std::sqrt(-2 * std::log(q));
  const Real start =
      w - (2.515517L + w * (0.802853L + w * 0.010328L)) / (1 + w * (1.432788L + w * (0.189269L + w * 0.001308L)));
  const auto above = [](Real z) {
    return ValueAndSlope{0.5L * std::erfc(z / kSqrt2), -z * std::exp(-0.5L * z * z) / kSqrt2Pi};
  };
  return SolveInLog(above, q, start, false);
}

// The t ≥ 0 with P(T > t) = q, 0 < q < ½, ν degrees of freedom. The start:
// where ν ≥ z² (z the normal quantile), the Cornish–Fisher expansion of t
// in z to the term in ν⁻⁴ (Abramowitz and Stegun 26.7.5); in the heavier
// tail beyond, the leading term of the tail, q ≈ x^(ν/2) / (ν B(ν/2, ½)),
// x = ν / (ν + t²).
Real StudentUpperQuantile(Real q, Real nu) {
  const Real z = NormalUpperQuantile(q);
  const Real z2 = z * z;
  Real start = z;
  if (nu >= z2) {
    const Real g1 = (z2 + 1) / 4;
    const Real g2 = ((5 * z2 + 16) * z2 + 3) / 96;
    const Real g3 = (((3 * z2 + 19) * z2 + 17) * z2 - 15) / 384;
    const Real g4 = ((((79 * z2 + 776) * z2 + 1482) * z2 - 1920) * z2 - 945) / 92160;
    start = z * (1 + (g1 + (g2 + (g3 + g4 / nu) / nu) / nu) / nu);
  } else {
    const Real ln_beta = LogGamma(nu / 2) + LogGamma(0.5L) - LogGamma((nu + 1) / 2);
    const Real x = std::exp((std::log(nu * q) + ln_beta) * 2 / nu);
    if (x > 0 && x < 1) start = std::sqrt(nu * (1 - x) / x);
  }
  if (q >= kCentral) {
    const auto within = [nu](Real t) {
      const BetaParts b = StudentParts(t, nu);
      return ValueAndSlope{0.5L * b.tails.upper, b.factor};
    };
    return SolveInLog(within, 0.5L - q, start, true);
  }
  const auto above = [nu](Real t) {
    const BetaParts b = StudentParts(t, nu);
    return ValueAndSlope{0.5L * b.tails.lower, -b.factor};
  };
  return SolveInLog(above, q, start, false);
}

bool IsShape(double a) { return a > 0 && a < kInfinity; }

bool IsProbability(double p) { return p >= 0 && p <= 1; }

}  // namespace

double RegularizedGammaP(double a, double x) {
  if (!IsShape(a) || !(x >= 0)) return kNaN;
  return static_cast<double>(IncompleteGamma(a, x).lower);
}

double RegularizedGammaQ(double a, double x) {
  if (!IsShape(a) || !(x >= 0)) return kNaN;
  return static_cast<double>(IncompleteGamma(a, x).upper);
}

double ChiSquareProbability(double chi2, double dof) {
  if (!IsShape(dof) || !(chi2 >= 0)) return kNaN;
  return static_cast<double>(IncompleteGamma(static_cast<Real>(dof) / 2, static_cast<Real>(chi2) / 2).upper);
}

double RegularizedBetaI(double a, double b, double x) {
  if (!IsShape(a) || !IsShape(b) || !IsProbability(x)) return kNaN;
  return static_cast<double>(IncompleteBeta(a, b, x, 1 - static_cast<Real>(x)).tails.lower);
}

double NormalUpper(double z) { return static_cast<double>(0.5L * std::erfc(z / kSqrt2)); }

double NormalQuantile(double p) {
  if (!IsProbability(p)) return kNaN;
  if (p == 0) return -kInfinity;
  if (p == 1) return kInfinity;
  // 1 − p is exact for p ≥ ½.
  const Real z = NormalUpperQuantile(p < 0.5 ? p : 1 - p);
  return static_cast<double>(p < 0.5 ? -z : z);
}

double StudentTUpper(double t, double dof) {
  if (std::isnan(t) || !(dof > 0)) return kNaN;
  if (std::isinf(dof)) return NormalUpper(t);
  if (std::isinf(t)) return t > 0 ? 0 : 1;
  const Tails tails = StudentParts(std::fabs(static_cast<Real>(t)), dof).tails;
  return static_cast<double>(t >= 0 ? 0.5L * tails.lower : 0.5L + 0.5L * tails.upper);
}

double StudentTQuantile(double p, double dof) {
  if (!IsProbability(p) || !(dof > 0)) return kNaN;
  if (std::isinf(dof)) return NormalQuantile(p);
  if (p == 0) return -kInfinity;
  if (p == 1) return kInfinity;
  if (p == 0.5) return 0;
  const Real t = StudentUpperQuantile(p < 0.5 ? p : 1 - p, dof);
  return static_cast<double>(p < 0.5 ? -t : t);
}

}  // namespace lamspec
