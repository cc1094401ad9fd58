// The simulated measurement: ten noisy points around a line, taken from the
// true spectrum with a noise term that grows with the square root of the
// intensity. The noise comes from a linear congruential generator whose
// state the run holds: the same state gives the same points.
#pragma once

#include <cstdint>

#include "model/model.h"
#include "runtime/real6.h"

namespace lamspec {

inline constexpr int MaxMeasuredPoints = 4000;

struct MeasuredPointSet {
  std::int16_t Count = 0;
  rt::Real6 X[MaxMeasuredPoints + 1];  // wavelengths, X[1..Count]
  rt::Real6 Y[MaxMeasuredPoints + 1];  // measured intensities, Y[1..Count]
  // Points of one's own may carry their intensities' standard deviations:
  // Sigma[1..Count] when HasSigma.
  bool HasSigma = false;
  rt::Real6 Sigma[MaxMeasuredPoints + 1];
};

// Draws per measured line: one per point, ten points around each line.
inline constexpr int kPointsPerLine = 10;

// A uniform draw 0 <= r < 1 from the linear congruential generator; the
// state advances by one step.
long double RandomUniform(std::uint32_t& state);

// The generator's state `steps` draws after `state`, found by repeated
// squaring of the step in O(log steps) multiplications. The generator's
// period is 2^32 draws, so only the steps modulo 2^32 count.
std::uint32_t JumpAhead(std::uint32_t state, std::uint64_t steps);

// Appends ten points at distances ±h … ±5h (h = LineWidth / √11) around the
// wavelength to `points`, each the spectrum of `reference` there plus noise
// (one draw per point). Returns how many were stored: a full point set takes
// no further points. Computes only: drawing and writing them is the
// caller's.
int MeasureAroundLine(const ComponentList& reference, rt::Real6 wavelength, MeasuredPointSet& points,
                      std::uint32_t& random_state);

}  // namespace lamspec
