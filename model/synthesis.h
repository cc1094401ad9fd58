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

 private:
  const ComponentList& components_;
  rt::Real6 step_;
  ListAmplitudes amplitudes_;
  ListCentres centres_;
  bool energies_ = false;
};

}  // namespace lamspec
