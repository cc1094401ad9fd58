// The simulated measurement: ten noisy points around a line, taken from the
// true spectrum with a noise term that grows with the square root of the
// intensity. The generator is never seeded, so every run measures the same
// points.
#pragma once

#include <cstdint>

#include "runtime/real6.h"

namespace lamspec {

inline constexpr int MaxMeasuredPoints = 4000;

struct MeasuredPointSet {
  std::int16_t Count = 0;
  rt::Real6 X[MaxMeasuredPoints + 1];  // wavelengths, X[1..Count]
  rt::Real6 Y[MaxMeasuredPoints + 1];  // measured intensities, Y[1..Count]
};

extern MeasuredPointSet MeasuredPoints;
extern std::uint32_t RandomState;

// A uniform draw 0 <= r < 1 from the linear congruential generator.
long double RandomUniform();

// Appends ten points at distances ±h … ±5h (h = LineWidth / √11) around the
// wavelength, drawing each and writing it to model2.dat. A full point set
// takes no further points: they are neither stored, drawn nor written.
void MeasureAroundLine(rt::Real6 wavelength);

}  // namespace lamspec
