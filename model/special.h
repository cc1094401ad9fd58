// The distribution functions a fit's report needs: the goodness of fit (the
// probability of a χ² at least as large as the one found, for the fit's
// degrees of freedom), and the Student t and normal quantiles that turn a
// standard error into a confidence interval.
//
// Each is evaluated in x87 extended precision and rounded once to double; the
// results are good to 1e-10 relative (or 1e-300 absolute where the value
// underflows) for shape parameters a, b, dof / 2 in [0.5, 1e6], and the
// quantiles for probabilities from 1e-12 to 1 − 1e-12. Small tails keep their
// relative precision: each tail is computed directly, never as one minus the
// other where that would cancel. Beyond shapes of 1e6 the accuracy falls
// slowly: the beta function's continued fraction near x = 1 loses digits in
// proportion to the larger shape, so that Student's t with 1e10 degrees of
// freedom is good to about 1e-10.
//
// Arguments outside a function's domain (a NaN, a shape parameter that is not
// positive and finite, a probability outside [0, 1], a negative χ²) give NaN;
// so does a series or continued fraction that does not converge, which can
// happen only for shape parameters far beyond 1e6.
#pragma once

namespace lamspec {

// The regularised lower incomplete gamma function P(a, x) = γ(a, x) / Γ(a),
// a > 0, x ≥ 0 (x = +∞ gives 1).
double RegularizedGammaP(double a, double x);
// The upper one, Q(a, x) = Γ(a, x) / Γ(a) = 1 − P(a, x), computed directly in
// the upper tail (Q(10, 100) ≈ 1e-30 to full relative precision).
double RegularizedGammaQ(double a, double x);

// The probability that a χ² with `dof` degrees of freedom (dof > 0, not
// necessarily an integer) is at least `chi2` ≥ 0: Q(dof / 2, chi2 / 2).
double ChiSquareProbability(double chi2, double dof);

// The regularised incomplete beta function I_x(a, b), a, b > 0, 0 ≤ x ≤ 1.
double RegularizedBetaI(double a, double b, double x);

// P(T > t) for Student's t with `dof` degrees of freedom (dof > 0, not
// necessarily an integer; dof = +∞ is the standard normal).
double StudentTUpper(double t, double dof);
// The t with P(T ≤ t) = p: −∞ at p = 0, +∞ at p = 1, and −t(1 − p) = t(p).
double StudentTQuantile(double p, double dof);

// P(Z > z) for the standard normal Z.
double NormalUpper(double z);
// The z with P(Z ≤ z) = p: −∞ at p = 0, +∞ at p = 1.
double NormalQuantile(double p);

}  // namespace lamspec
