// The spectrum model: the element line table, line components, component
// lists, the Lorentzian line profile and the spectrum they sum to.
//
// Every quantity is a 6-byte real. Formulas run in extended precision and are
// rounded to Real6 where a value is stored; the two exceptions are inside the
// line profile (its denominator and quotient are doubles) and the running sum
// of a spectrum (a double).
#pragma once

#include <cstdint>

#include "lamspec/grid.h"
#include "runtime/real6.h"
#include "runtime/shortstr.h"
#include "runtime/textfile.h"

namespace lamspec {

using rt::Real6;
using rt::ShortStr;

// Full width at half maximum of every line, in Å.
extern const Real6 LineWidth;
// 1 / (LineWidth / 2)^2, set once at start-up: exactly 1600 per Å².
extern Real6 ProfileConstant;
// Sets ProfileConstant: 1 / (LineWidth / 2)^2.
void ComputeProfileConstant();

// One element's two characteristic lines.
struct ElementRow {
  ShortStr Symbol;
  Real6 AlphaWavelength;
  Real6 BetaWavelength;
  Real6 BetaRatio;
};

inline constexpr int kElementTableCapacity = 10;
extern ElementRow ElementTable[kElementTableCapacity + 1];  // rows 1..10
extern std::int16_t ElementCount;
// Fills rows 1..5 (Cu, Ni, Fe, Zn, Co) and sets ElementCount to 5.
void FillElementTable();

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

// A component's value: each line's amplitude times its profile, in extended
// precision, K-alpha first; their sum rounded to a 6-byte real, held as a
// double.
inline double ComponentValue(const LineAmplitudes& a, const LineProfiles& p) {
  const long double alpha = static_cast<long double>(a.Alpha) * p.Alpha;
  const long double beta = static_cast<long double>(a.Beta) * p.Beta;
  return Real6::Rounded(alpha + beta);
}

// One line's profiles over the synthesis grid, Points[i] at grid index i.
struct CurveProfiles {
  LineProfiles Points[StepCount + 1];
};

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

  // Keeps the first two characters of the symbol and looks them up in the
  // table, ignoring the case of a..z. An unknown symbol leaves every other
  // field as it was (zero in a fresh slot).
  void Init(const ShortStr& symbol, Real6 amplitude);
  void SetAlphaAmplitude(Real6 a) {
    AlphaAmplitude = a;
    Amplitude = a;
  }
  void SetBetaAmplitude(Real6 a) { BetaAmplitude = a; }
  Real6 GetAlphaWavelength() const { return AlphaWavelength; }
  Real6 GetBetaWavelength() const { return BetaWavelength; }

  // The profiles of both lines at wavelength x.
  LineProfiles ProfilesAt(Real6 x) const;

  // The value of each line at wavelength x, in extended precision, computed
  // or from the lines' profiles there.
  long double AlphaLineValue(Real6 x) const;
  long double BetaLineValue(Real6 x) const;
  long double AlphaLineValue(const LineProfiles& p) const { return static_cast<long double>(AlphaAmplitude) * p.Alpha; }
  long double BetaLineValue(const LineProfiles& p) const { return static_cast<long double>(BetaAmplitude) * p.Beta; }
  LineAmplitudes Amplitudes() const { return {AlphaAmplitude.ToDouble(), BetaAmplitude.ToDouble()}; }
  // Both lines together.
  Real6 Value(Real6 x) const { return Real6::Store(ComponentValue(Amplitudes(), ProfilesAt(x))); }

  // Draws the K-alpha curve, then the K-beta curve, in the given colour,
  // from the lines' profiles over the grid.
  void Plot(std::int16_t colour, const CurveProfiles& grid) const;
  // Writes both line values as two fields of a spectrum file row.
  void WriteValues(const LineProfiles& p, rt::TextFile& file) const;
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

// An ordered list of at most ten components; items 1..Count are in use.
struct ComponentList {
  LineComponent Items[kListCapacity + 1];  // Items[1..10]; Items[0] is never used
  std::int16_t Count = 0;

  void Init();
  // Constructs a component in the next slot. A full list ignores the call.
  void Add(const ShortStr& symbol, Real6 amplitude);
  // The profiles of items 1..Count at x, and their amplitudes.
  void ProfilesAt(Real6 x, ListProfiles& out) const;
  void AmplitudesInto(ListAmplitudes& out) const;
  // The sum of the components' values at x.
  Real6 Spectrum(Real6 x) const;
  // The same from the items' amplitudes and their profiles at a wavelength,
  // rounded to a 6-byte real and held as a double. The sum runs in a double,
  // in list order.
  double SpectrumFrom(const ListAmplitudes& a, const ListProfiles& p) const {
    double sum = 0.0;
    for (int i = 1; i <= Count; ++i) {
      sum = static_cast<double>(static_cast<long double>(ComponentValue(a.Items[i], p.Items[i])) + sum);
    }
    return Real6::Rounded(sum);
  }
  // Sets every item's amplitudes to the reference spectrum at its two
  // wavelengths. The reference is a copy, so a list can be its own reference.
  void EstimateFrom(ComponentList reference);
  // Item i's curves from curves[i].
  void Plot(std::int16_t colour, const CurveProfiles (&curves)[kListCapacity + 1]) const;
  void WriteValues(const ListProfiles& p, rt::TextFile& file) const;
};

// The lists the run works on: the synthetic spectrum and the fitted one.
extern ComponentList TrueComponents;
extern ComponentList FittedComponents;

// Adds an element to both lists: to the true spectrum with the given
// amplitude, to the fitted one with amplitude 10.
void AddElement(const ShortStr& symbol, Real6 amplitude);

// The model of a run: the profile constant, the table, and both lists
// holding Cu and then Ni, each at amplitude 1000 in the true spectrum.
void StartModel();

// The Lorentzian profile 1 / (1 + K·d²) at distance d from the line centre.
Real6 LineProfile(Real6 d);
// The profile for a double distance: d rounded to Real6, the result widened.
double LineProfileDouble(double d);

}  // namespace lamspec
