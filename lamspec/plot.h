// The screen plot: how wavelengths and intensities become pixel positions,
// and the small circle that marks a line or a measured point.
//
// The screen's full width spans the synthesis grid, 1.0 to 2.2 Å; intensity 0
// lies on the bottom row and one unit of intensity is PlotScale pixels,
// whatever the screen height.
#pragma once

#include <cstdint>

#include "runtime/real6.h"

namespace lamspec {

// Screen pixels per unit of intensity.
extern const rt::Real6 PlotScale;

// Column of grid index i (0..StepCount).
std::int16_t ToScreenX(std::int16_t grid_index);
// Column of a wavelength in Å.
std::int16_t ToScreenX(rt::Real6 wavelength);
// Row of an intensity.
std::int16_t ToScreenY(rt::Real6 intensity);

// A circle of radius 2 around (wavelength, intensity) in the given colour.
void PlotMarker(rt::Real6 wavelength, rt::Real6 intensity, std::int16_t colour);

}  // namespace lamspec
