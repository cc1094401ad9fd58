// The spectrum model: the element line table, line components, component
// lists, the Lorentzian line profile and the spectrum they sum to.
//
// Every quantity is a 6-byte real. Formulas run in extended precision and are
// rounded to Real6 where a value is stored; the two exceptions are inside the
// line profile (its denominator and quotient are doubles) and the running sum
// of a spectrum (a double).
#pragma once

#include <cstdint>

#include "model/grid.h"
#include "runtime/real6.h"
#include "runtime/shortstr.h"

namespace lamspec {

using rt::Real6;
using rt::ShortStr;

struct LineModel;     // line_model.h
struct Background;    // line_model.h
struct ElementLines;  // line_table.h

// Full width at half maximum of every line, in Å.
inline constexpr Real6 LineWidth = Real6::Store(0.05L);

// 1 / (width / 2)^2, in extended precision, stored as a 6-byte real.
constexpr Real6 ProfileConstantOf(Real6 width) {
  const long double w = static_cast<long double>(width) / 2.0L;
  return Real6::Store(1.0L / (w * w));
}
// The profile constant of every line: exactly 1600 per Å². It depends on the
// line width alone, so it is formed once, when the program is built, and
// every run shares it.
inline constexpr Real6 ProfileConstant = ProfileConstantOf(LineWidth);

// One element's two characteristic lines.
struct ElementRow {
  ShortStr Symbol;
  Real6 AlphaWavelength;
  Real6 BetaWavelength;
  Real6 BetaRatio;
};

inline constexpr int kElementTableCapacity = 10;

// The element line table: rows 1..ElementCount in use, looked up by symbol.
struct ElementTable {
  ElementRow Rows[kElementTableCapacity + 1];  // Rows[1..10]; Rows[0] is never used
  std::int16_t ElementCount = 0;

  // Fills rows 1..5 (Cu, Ni, Fe, Zn, Co) and sets ElementCount to 5.
  void Fill();
  // Fills rows 1..count from the entries of a line table whose lines are
  // single lines in Å (of the line model's types, line_table.h).
  void FillFrom(const ElementLines* entries, int count);
  // The first row whose symbol equals `symbol` once both are in upper case
  // (only a..z are folded), or nullptr.
  const ElementRow* Find(const ShortStr& symbol) const;
};

// The profiles of a component's two lines at one wavelength, each a 6-byte
// real held as a double. A line's value is its amplitude times its profile.
struct LineProfiles {
  double Alpha;
  double Beta;
};

// A component's two amplitudes widened (exactly) to doubles, for evaluations
// at many wavelengths.
struct LineAmplitudes {
  double Alpha;
  double Beta;
};

// A component's two line wavelengths widened (exactly) to doubles.
struct LineCentres {
  double Alpha;
  double Beta;
};

// The values of a component's two lines at one wavelength: each amplitude
// times its profile, in extended precision. The spectrum file takes them as
// they are, the curves rounded to 6-byte reals, the spectrum their sum.
struct LineValues {
  long double Alpha;
  long double Beta;
};

inline LineValues ValuesOf(const LineAmplitudes& a, const LineProfiles& p) {
  return {static_cast<long double>(a.Alpha) * p.Alpha, static_cast<long double>(a.Beta) * p.Beta};
}

// A component's value: the sum of its line values, K-alpha first, rounded to
// a 6-byte real and held as a double.
inline double ComponentValue(const LineValues& v) { return Real6::Rounded(v.Alpha + v.Beta); }
inline double ComponentValue(const LineAmplitudes& a, const LineProfiles& p) { return ComponentValue(ValuesOf(a, p)); }

// The running sum of a spectrum, a double: the next component's value added
// in extended precision.
inline double AddToSpectrum(double sum, double component_value) {
  return static_cast<double>(static_cast<long double>(component_value) + sum);
}

// The profile at a distance that is already a 6-byte real (held as a
// double), with the profile constant k. The denominator and the quotient
// are doubles.
inline double ProfileAtDistance(double d, long double k) {
  double den = static_cast<double>(k * d * d + 1.0L);
  if (den != 0.0) den = static_cast<double>(1.0L / static_cast<long double>(den));
  return Real6::Rounded(den);
}

// The profile of a line centred at `centre`, at wavelength x (both 6-byte
// reals held as doubles), with the profile constant k: the distance is
// formed in extended precision and handed over as a double, which is
// rounded to a 6-byte real. Inline, so that the synthesis' loop holds it.
inline double ProfileAt(double x, double centre, long double k) {
  const long double distance = static_cast<long double>(x) - centre;
  return ProfileAtDistance(Real6::Rounded(static_cast<double>(distance)), k);
}

// One element's K-alpha and K-beta line. Amplitude always equals
// AlphaAmplitude.
struct LineComponent {
  ShortStr Symbol;
  Real6 Amplitude;
  Real6 AlphaWavelength;
  Real6 BetaWavelength;
  Real6 BetaRatio;
  Real6 AlphaAmplitude;
  Real6 BetaAmplitude;
  // Lines beyond the built-in Lorentzian, when the run has them: the model
  // and this component's place in it (nullptr: the built-in line shape at
  // the two wavelengths).
  const LineModel* Lines = nullptr;
  std::int16_t Slot = 0;

  // Keeps the first two characters of the symbol and looks them up in the
  // table, ignoring the case of a..z. An unknown symbol leaves every other
  // field as it was (zero in a fresh slot).
  void Init(const ElementTable& table, const ShortStr& symbol, Real6 amplitude);
  void SetAlphaAmplitude(Real6 a) {
    AlphaAmplitude = a;
    Amplitude = a;
  }
  void SetBetaAmplitude(Real6 a) { BetaAmplitude = a; }
  Real6 GetAlphaWavelength() const { return AlphaWavelength; }
  Real6 GetBetaWavelength() const { return BetaWavelength; }

  // The profiles of both lines at wavelength x (on the model's axis, for a
  // component of a line model).
  LineProfiles ProfilesAt(Real6 x) const;

  // The value of each line at wavelength x, in extended precision.
  long double AlphaLineValue(Real6 x) const;
  long double BetaLineValue(Real6 x) const;
  LineAmplitudes Amplitudes() const { return {AlphaAmplitude.ToDouble(), BetaAmplitude.ToDouble()}; }
  LineCentres Centres() const { return {AlphaWavelength.ToDouble(), BetaWavelength.ToDouble()}; }
  // Both lines together.
  Real6 Value(Real6 x) const { return Real6::Store(ComponentValue(Amplitudes(), ProfilesAt(x))); }
};

inline constexpr int kListCapacity = 10;

// The profiles of every item of a list at one wavelength, Items[i] for item i.
struct ListProfiles {
  LineProfiles Items[kListCapacity + 1];
};

// The amplitudes of every item of a list, Items[i] for item i.
struct ListAmplitudes {
  LineAmplitudes Items[kListCapacity + 1];
};

// The line wavelengths of every item of a list, Items[i] for item i.
struct ListCentres {
  LineCentres Items[kListCapacity + 1];
};

// The line values of every item of a list at one wavelength, Items[i] for
// item i.
struct ListValues {
  LineValues Items[kListCapacity + 1];
};

// An ordered list of at most ten components; items 1..Count are in use.
struct ComponentList {
  LineComponent Items[kListCapacity + 1];  // Items[1..10]; Items[0] is never used
  std::int16_t Count = 0;
  // The items' line model, when they have one, and a background added to
  // their spectrum (nullptr: none).
  const LineModel* Lines = nullptr;
  const Background* Extra = nullptr;

  void Init();
  // Constructs a component in the next slot, its lines from the table. A
  // full list ignores the call.
  void Add(const ElementTable& table, const ShortStr& symbol, Real6 amplitude);
  // The profiles of items 1..Count at x, from their line wavelengths or
  // from those widened once for many wavelengths (x a 6-byte real held as a
  // double).
  void ProfilesAt(Real6 x, ListProfiles& out) const;
  void ProfilesAt(double x, const ListCentres& centres, ListProfiles& out) const;
  void CentresInto(ListCentres& out) const;
  void AmplitudesInto(ListAmplitudes& out) const;
  // The sum of the components' values at x.
  Real6 Spectrum(Real6 x) const;
  // The same from the items' amplitudes and their profiles at a wavelength,
  // or from their line values there, rounded to a 6-byte real and held as a
  // double. The sum runs in a double, in list order.
  // A background, where the list has one, is the last term of the sum, its
  // value at x rounded to a 6-byte real as a component's is.
  double SpectrumFrom(const ListAmplitudes& a, const ListProfiles& p, double x) const {
    double sum = 0.0;
    for (int i = 1; i <= Count; ++i) sum = AddToSpectrum(sum, ComponentValue(a.Items[i], p.Items[i]));
    if (Extra != nullptr) sum = AddToSpectrum(sum, BackgroundValue(x));
    return Real6::Rounded(sum);
  }
  double SpectrumFrom(const ListValues& v, double x) const {
    double sum = 0.0;
    for (int i = 1; i <= Count; ++i) sum = AddToSpectrum(sum, ComponentValue(v.Items[i]));
    if (Extra != nullptr) sum = AddToSpectrum(sum, BackgroundValue(x));
    return Real6::Rounded(sum);
  }
  // The background at x, rounded to a 6-byte real and held as a double.
  double BackgroundValue(double x) const;
  // The line values of items 1..Count from their amplitudes and profiles.
  void ValuesFrom(const ListAmplitudes& a, const ListProfiles& p, ListValues& out) const {
    for (int i = 1; i <= Count; ++i) out.Items[i] = ValuesOf(a.Items[i], p.Items[i]);
  }
  // Sets every item's amplitudes to the reference spectrum at its two
  // wavelengths. The reference is a copy, so a list can be its own reference.
  void EstimateFrom(ComponentList reference);
};

// The Lorentzian profile 1 / (1 + K·d²) at distance d from the line centre.
Real6 LineProfile(Real6 d);
// The profile for a double distance: d rounded to Real6, the result widened.
double LineProfileDouble(double d);

}  // namespace lamspec
