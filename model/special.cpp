#include "model/special.h"

#include <cmath>

namespace lamspec {

namespace {
long double GammaSeries(long double a, long double x) {
  long double sum = 1.0L / a, term = sum;
  for (int n = 1; n < 100000; ++n) {
    term *= x / (a + n);
    sum += term;
    if (std::fabs(term) < std::fabs(sum) * 1e-19L) break;
  }
  return sum * std::exp(-x + a * std::log(x) - std::lgamma(a));
}
long double GammaFraction(long double a, long double x) {
  const long double tiny = 1e-4000L;
  long double b = x + 1.0L - a, c = 1.0L / tiny, d = 1.0L / b, h = d;
  for (int i = 1; i < 100000; ++i) {
    const long double an = -i * (i - a);
    b += 2.0L;
    d = an * d + b;
    if (std::fabs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1.0L / d;
    const long double del = d * c;
    h *= del;
    if (std::fabs(del - 1.0L) < 1e-19L) break;
  }
  return std::exp(-x + a * std::log(x) - std::lgamma(a)) * h;
}
long double BetaFraction(long double a, long double b, long double x) {
  const long double tiny = 1e-4000L;
  long double c = 1.0L, d = 1.0L - (a + b) * x / (a + 1.0L);
  if (std::fabs(d) < tiny) d = tiny;
  d = 1.0L / d;
  long double h = d;
  for (int m = 1; m < 100000; ++m) {
    const long double m2 = 2.0L * m;
    long double aa = m * (b - m) * x / ((a - 1.0L + m2) * (a + m2));
    d = 1.0L + aa * d;
    if (std::fabs(d) < tiny) d = tiny;
    c = 1.0L + aa / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1.0L / d;
    h *= d * c;
    aa = -(a + m) * (a + b + m) * x / ((a + m2) * (a + 1.0L + m2));
    d = 1.0L + aa * d;
    if (std::fabs(d) < tiny) d = tiny;
    c = 1.0L + aa / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1.0L / d;
    const long double del = d * c;
    h *= del;
    if (std::fabs(del - 1.0L) < 1e-19L) break;
  }
  return h;
}
}  // namespace

double RegularizedGammaP(double a, double x) {
  if (!(a > 0) || !(x >= 0)) return NAN;
  if (x == 0) return 0;
  return x < a + 1 ? static_cast<double>(GammaSeries(a, x)) : static_cast<double>(1.0L - GammaFraction(a, x));
}
double RegularizedGammaQ(double a, double x) {
  if (!(a > 0) || !(x >= 0)) return NAN;
  if (x == 0) return 1;
  return x < a + 1 ? static_cast<double>(1.0L - GammaSeries(a, x)) : static_cast<double>(GammaFraction(a, x));
}
double ChiSquareProbability(double chi2, double dof) { return RegularizedGammaQ(dof / 2, chi2 / 2); }
double RegularizedBetaI(double a, double b, double x) {
  if (!(x >= 0 && x <= 1)) return NAN;
  if (x == 0 || x == 1) return x;
  const long double front =
      std::exp(std::lgamma(static_cast<long double>(a) + b) - std::lgamma(static_cast<long double>(a)) -
               std::lgamma(static_cast<long double>(b)) + a * std::log(static_cast<long double>(x)) +
               b * std::log1p(-static_cast<long double>(x)));
  if (x < (a + 1) / (a + b + 2)) return static_cast<double>(front * BetaFraction(a, b, x) / a);
  return static_cast<double>(1.0L - front * BetaFraction(b, a, 1 - x) / b);
}
double StudentTUpper(double t, double dof) {
  const double x = dof / (dof + t * t);
  const double tail = 0.5 * RegularizedBetaI(dof / 2, 0.5, x);
  return t >= 0 ? tail : 1 - tail;
}
double StudentTQuantile(double p, double dof) {
  double lo = -1e6, hi = 1e6;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    (1 - StudentTUpper(mid, dof) < p ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}
double NormalUpper(double z) {
  return static_cast<double>(0.5L * std::erfc(static_cast<long double>(z) / std::sqrt(2.0L)));
}
double NormalQuantile(double p) {
  double lo = -40, hi = 40;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    (1 - NormalUpper(mid) < p ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

}  // namespace lamspec
