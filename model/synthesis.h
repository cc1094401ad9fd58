// The synthetic spectrum of a component list over the wavelength grid,
// point by point: each line's value once, for the spectrum file's row, the
// line curves and the spectrum, which is their sum.
#pragma once

#include <cmath>
#include <cstdint>

#include "model/grid.h"
#include "model/line_model.h"
#include "model/model.h"

namespace lamspec {

// One grid point: its wavelength and the spectrum there (6-byte reals held
// as doubles), and every component's line values in extended precision.
struct GridPoint {
  double X;
  ListValues Values;
  double Spectrum;
};

class SpectrumSynthesis {
 public:
  // The list's amplitudes and wavelengths are widened once for the whole
  // grid; the list must outlive the synthesis and keep its amplitudes.
  explicit SpectrumSynthesis(const ComponentList& components) : components_(components), step_(GridStep()) {
    components.AmplitudesInto(amplitudes_);
    components.CentresInto(centres_);
    energies_ = components.Lines != nullptr && components.Lines->Axis == Unit::kKeV;
    // Every grid wavelength before its rounding, 1 + step·i, is exact both
    // in extended precision, as GridWavelength forms it, and in a double,
    // when the step's 40 significant bits end at 2^-51 or above and the grid
    // ends below 3 (2.2 Å): each sum then has at most 53 significant bits.
    // Adding the step to the previous sum in a double then gives the next
    // sum exactly.
    near_ = step_value_ >= 0x1p-12 && WavelengthStart + static_cast<long double>(step_value_) * StepCount < 3.0L;
    for (int c = 1; c <= components.Count; ++c) {
      const LineCentres& centre = centres_.Items[c];
      near_ = near_ && std::fabs(centre.Alpha) <= kNearLine && std::fabs(centre.Beta) <= kNearLine;
      octave_ = octave_ && InOctave(centre.Alpha) && InOctave(centre.Beta);
      const LineAmplitudes& a = amplitudes_.Items[c];
      plain_ = plain_ && Plain(a.Alpha) && Plain(a.Beta);
    }
    octave_ = octave_ && near_;
    plain_ = plain_ && octave_ && components.Extra == nullptr;
  }

  GridPoint At(std::int16_t i) const {
    GridPoint point;
    point.X = GridWavelength(step_, i);
    // The grid is in wavelengths; lines on an energy axis are evaluated at
    // the grid point's energy.
    const double x = energies_ ? rt::Real6::Rounded(kHcKeVAngstrom / point.X) : point.X;
    ListProfiles profiles;
    components_.ProfilesAt(x, centres_, profiles);
    components_.ValuesFrom(amplitudes_, profiles, point.Values);
    point.Spectrum = components_.SpectrumFrom(point.Values, x);
    return point;
  }

  // each(i, point) for every grid point in turn, point being At(i). The
  // built-in line shape on the wavelength axis, the synthesis of every
  // simulated run, goes through one flat loop when every line lies within
  // kNearLine of 0 (its own, for lines from 1 Å up to 2 Å, the built-in
  // elements'): each line's profile, value and share of the spectrum
  // computed in turn, the same operations on the same values as At, so the
  // same bits and the same first failure (a profile cannot fail, and the
  // component values are rounded in list order either way).
  template <typename Each>
  void ForEach(Each&& each) const {
    if (components_.Lines == nullptr && !energies_) {
      if (plain_) return BuiltIn<true, true>(each);
      if (octave_) return BuiltIn<true, false>(each);
      if (near_) return BuiltIn<false, false>(each);
    }
    for (std::int16_t i = 0; i <= StepCount; ++i) each(i, At(i));
  }

 private:
  // Lines centred within this of 0 have, at every grid wavelength, a
  // distance and a profile that round into the 6-byte range.
  static constexpr double kNearLine = 0x1p20;
  static bool InOctave(double centre) { return centre >= 1.0 && centre < 2.0; }
  // Amplitudes whose line values, component values and spectrum all round
  // into the range (Plain in BuiltIn).
  static bool Plain(double amplitude) { return amplitude == 0.0 || (amplitude >= 0x1p-60 && amplitude <= 0x1p100); }

  // ProfileAt at a grid wavelength x, for a line within kNearLine of 0 and
  // the built-in profile constant. The distance is +0 or at least 2^-40 in
  // magnitude (x is at least 1 and a multiple of 2^-39, the centre either
  // below 1/2 or a multiple of 2^-40), and below 2^21 (x is below 3); the
  // denominator is therefore from 1 to about 2^53, and the profile from about
  // 2^-53 to 1. Both round without a range check, and the denominator is
  // never 0. For a line from 1 Å up to 2 Å (InOctave), the distance needs no
  // rounding at all: x and the centre are multiples of 2^-39 less than 2
  // apart, so that their difference is exact and has at most 40 significant
  // bits, a 6-byte real already.
  template <bool InOctave>
  static double NearProfileAt(double x, double centre, long double k) {
    long double d = static_cast<long double>(x) - centre;
    if constexpr (!InOctave) d = Real6::RoundedInRange(static_cast<double>(d));
    const double den = static_cast<double>(k * d * d + 1.0L);
    return Real6::RoundedInRange(static_cast<double>(1.0L / static_cast<long double>(den)));
  }

  // With Plain amplitudes and no background, every line value is +0 or
  // from 2^-114 (2^-60 times a profile above 2^-54) to 2^100, every
  // component value, the sum of two such values, +0 or from 2^-114 to 2^101,
  // and the spectrum, their sum, +0 or from 2^-114 to below 2^105: all round
  // without a range check.
  template <bool InOctave, bool Plain, typename Each>
  void BuiltIn(Each& each) const {
    static_assert(ProfileConstant.ToDouble() > 0.0 && ProfileConstant.ToDouble() <= 0x1p11);
    const long double k = ProfileConstant;
    const int count = components_.Count;
    const Background* const extra = components_.Extra;
    GridPoint point;
    double unrounded = WavelengthStart;  // 1 + step·i, exact
    for (std::int16_t i = 0; i <= StepCount; ++i, unrounded += step_value_) {
      // From 1 to below 3: within the range.
      const double x = Real6::RoundedInRange(unrounded);
      point.X = x;
      double sum = 0.0;
      for (int c = 1; c <= count; ++c) {
        const LineCentres& centre = centres_.Items[c];
        const LineAmplitudes& a = amplitudes_.Items[c];
        LineValues& v = point.Values.Items[c];
        v.Alpha = static_cast<long double>(a.Alpha) * NearProfileAt<InOctave>(x, centre.Alpha, k);
        v.Beta = static_cast<long double>(a.Beta) * NearProfileAt<InOctave>(x, centre.Beta, k);
        sum = AddToSpectrum(sum, Plain ? Real6::RoundedInRange(v.Alpha + v.Beta) : ComponentValue(v));
      }
      if (extra != nullptr) sum = AddToSpectrum(sum, components_.BackgroundValue(x));
      point.Spectrum = Plain ? Real6::RoundedInRange(sum) : Real6::Rounded(sum);
      each(i, static_cast<const GridPoint&>(point));
    }
  }

  const ComponentList& components_;
  rt::Real6 step_;
  double step_value_ = step_.ToDouble();
  ListAmplitudes amplitudes_;
  ListCentres centres_;
  bool energies_ = false;
  bool near_ = true;    // a grid walked exactly, every line within kNearLine of 0
  bool octave_ = true;  // every line from 1 Å up to 2 Å
  bool plain_ = true;   // and every amplitude Plain, no background
};

}  // namespace lamspec
