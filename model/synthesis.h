// The synthetic spectrum of a component list over the wavelength grid,
// point by point: each line's value once, for the spectrum file's row, the
// line curves and the spectrum, which is their sum.
#pragma once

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
  // simulated run, goes through one loop made for the list's count, each
  // line's profile, value and share of the spectrum computed in turn: the
  // same operations on the same values as At, so the same bits, and the
  // same first failure (a profile cannot fail, and the component values
  // are rounded in list order either way).
  template <typename Each>
  void ForEach(Each&& each) const {
    if (components_.Lines == nullptr && !energies_) {
      switch (components_.Count) {
        case 1:
          return BuiltIn<1>(each);
        case 2:
          return BuiltIn<2>(each);
        case 3:
          return BuiltIn<3>(each);
        case 4:
          return BuiltIn<4>(each);
        case 5:
          return BuiltIn<5>(each);
        case 6:
          return BuiltIn<6>(each);
        case 7:
          return BuiltIn<7>(each);
        case 8:
          return BuiltIn<8>(each);
        case 9:
          return BuiltIn<9>(each);
        case 10:
          return BuiltIn<10>(each);
        default:
          break;
      }
    }
    for (std::int16_t i = 0; i <= StepCount; ++i) each(i, At(i));
  }

 private:
  template <int Count, typename Each>
  void BuiltIn(Each& each) const {
    static_assert(Count >= 1 && Count <= kListCapacity);
    const long double k = ProfileConstant;
    GridPoint point;
    for (std::int16_t i = 0; i <= StepCount; ++i) {
      const double x = GridWavelength(step_, i);
      point.X = x;
      double sum = 0.0;
      for (int c = 1; c <= Count; ++c) {
        const LineCentres& centre = centres_.Items[c];
        const LineValues v =
            ValuesOf(amplitudes_.Items[c], {ProfileAt(x, centre.Alpha, k), ProfileAt(x, centre.Beta, k)});
        point.Values.Items[c] = v;
        sum = AddToSpectrum(sum, ComponentValue(v));
      }
      if (components_.Extra != nullptr) sum = AddToSpectrum(sum, components_.BackgroundValue(x));
      point.Spectrum = rt::Real6::Rounded(sum);
      each(i, static_cast<const GridPoint&>(point));
    }
  }

  const ComponentList& components_;
  rt::Real6 step_;
  ListAmplitudes amplitudes_;
  ListCentres centres_;
  bool energies_ = false;
};

}  // namespace lamspec
