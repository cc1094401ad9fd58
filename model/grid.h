// The wavelength grid of the synthetic spectrum: 1001 points from 1.0 Å in
// steps of 1.2 Å / 1000.
#pragma once

#include <cstdint>

#include "runtime/real6.h"

namespace lamspec {

inline constexpr std::int16_t StepCount = 1000;
inline constexpr long double WavelengthStart = 1.0L;
inline constexpr long double WavelengthSpan = 1.2L;

// The grid step, held as a 6-byte real.
inline rt::Real6 GridStep() { return rt::Real6::Store(WavelengthSpan / StepCount); }

// The wavelength of grid point i, a 6-byte real held as a double.
inline double GridWavelength(rt::Real6 step, std::int16_t i) {
  return rt::Real6::Rounded(static_cast<long double>(step) * i + WavelengthStart);
}

}  // namespace lamspec
