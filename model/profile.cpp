/*
 * Evaluates line shapes of unit height, their areas, the line width at a position and the change
 * between wavelength and energy. Both switches return at once for a pure shape and leave the
 * pseudo-Voigt to the weighted sum after them.
 */
#include "model/profile.h"

#include <cmath>

#include "model/lines.h"

namespace lamspec {

namespace {
constexpr long double kPi = 3.141592653589793238462643383279502884L;
constexpr long double kLn2 = 0.693147180559945309417232121458176568L;

long double Lorentzian(long double d, long double w) {
  // At d = w/2, u is 1 and the profile 1/2, which makes w the full width at half maximum.
  const long double u = 2.0L * d / w;
  return 1.0L / (1.0L + u * u);
}
long double Gaussian(long double d, long double w) {
  const long double u = d / w;
  return std::fabs(u) > kGaussianReach ? 0.0L : std::exp(-4.0L * kLn2 * u * u);
}
}  // namespace

long double UnitProfile(const ShapeSpec& shape, long double d, long double fwhm) {
  switch (shape.Form) {
    case Shape::kLorentzian:
      return Lorentzian(d, fwhm);
    case Shape::kGaussian:
      return Gaussian(d, fwhm);
    case Shape::kPseudoVoigt:
      break;
  }
  const long double eta = shape.Eta;
  return eta * Lorentzian(d, fwhm) + (1.0L - eta) * Gaussian(d, fwhm);
}

long double ProfileArea(const ShapeSpec& shape, long double fwhm) {
  const long double lorentzian = kPi * fwhm / 2.0L;
  const long double gaussian = fwhm * std::sqrt(kPi / (4.0L * kLn2));
  switch (shape.Form) {
    case Shape::kLorentzian:
      return lorentzian;
    case Shape::kGaussian:
      return gaussian;
    case Shape::kPseudoVoigt:
      break;
  }
  return shape.Eta * lorentzian + (1.0L - shape.Eta) * gaussian;
}

long double WidthSpec::At(long double position) const {
  if (Law == WidthLaw::kConstant) return Width;
  const long double square = static_cast<long double>(A) + static_cast<long double>(B) * position;
  // With a negative A the law can fall below zero at low energies; the width is then 0 rather than
  // the root of a negative number.
  return square > 0.0L ? std::sqrt(square) : 0.0L;
}

// The same quotient serves both directions, since hc / (hc / x) = x; x must not be 0 when the
// units differ.
long double ConvertPosition(long double x, Unit from, Unit to) { return from == to ? x : kHcKeVAngstrom / x; }

}  // namespace lamspec
