// Line shapes beyond the built-in Lorentzian of 0.05 Å: a Lorentzian, a
// Gaussian or a pseudo-Voigt of any full width at half maximum (FWHM), of
// unit height at the centre, the width constant or following the
// energy-dispersive detector's law FWHM² = a + b·E; and where a run's lines
// lie, when their positions are moved by a common shift and the axis is
// scaled about the points' middle (a calibration's offset and gain).
//
// These are evaluated in extended precision and held as doubles; the
// built-in Lorentzian of the legacy run keeps its own arithmetic (model.h).
#pragma once

#include <string_view>

#include "model/line_table.h"

namespace lamspec {

enum class Shape { kLorentzian, kGaussian, kPseudoVoigt };
enum class WidthLaw { kConstant, kDetector };

constexpr std::string_view ShapeName(Shape s) {
  return s == Shape::kGaussian ? "gaussian" : s == Shape::kPseudoVoigt ? "pseudo-voigt" : "lorentzian";
}
constexpr std::string_view WidthLawName(WidthLaw w) { return w == WidthLaw::kDetector ? "detector" : "constant"; }

struct ShapeSpec {
  Shape Form = Shape::kLorentzian;
  double Eta = 0.5;  // the pseudo-Voigt's Lorentzian fraction, 0 to 1
  friend constexpr bool operator==(const ShapeSpec&, const ShapeSpec&) = default;
};

// A Gaussian is taken as 0 beyond this many widths (FWHM) from its centre,
// where it is exp(−100 ln 2) ≈ 10⁻³⁰ of its height: below the resolution of
// any sum it enters, and most points of a wide spectrum lie there.
inline constexpr long double kGaussianReach = 5.0L;

// The profile of unit height at distance d from its centre, of full width
// at half maximum `fwhm` > 0: 1/(1 + 4d²/w²), exp(−4 ln 2 · d²/w²) (0
// beyond kGaussianReach widths), or η·L + (1 − η)·G.
long double UnitProfile(const ShapeSpec& shape, long double d, long double fwhm);
// Its integral over the whole axis.
long double ProfileArea(const ShapeSpec& shape, long double fwhm);

// The energy-dispersive detector's slope of FWHM² against the energy, in
// keV: 2.355² times silicon's Fano factor (0.114) and energy per electron-hole
// pair (3.64 eV).
inline constexpr double kDetectorWidthSlope = 2.355 * 2.355 * 0.114 * 0.00364;

// The width of a run's lines: constant, or by the detector's law with its
// two coefficients (in the axis unit: keV² and keV), FWHM² = A + B·E; Width
// is the FWHM at the points' middle either way.
struct WidthSpec {
  WidthLaw Law = WidthLaw::kConstant;
  double Width = 0.05;
  double A = 0.0, B = 0.0;
  long double At(long double position) const;
  friend constexpr bool operator==(const WidthSpec&, const WidthSpec&) = default;
};

// Where a tabulated position lies on the points' axis: moved by Shift, then
// the axis scaled by Gain about Middle.
struct Placement {
  double Shift = 0.0;
  double Gain = 1.0;
  double Middle = 0.0;
  long double Of(long double position) const { return Middle + Gain * (position + Shift - Middle); }
};

// A position of one unit in the other: hc / x.
long double ConvertPosition(long double x, Unit from, Unit to);

}  // namespace lamspec
