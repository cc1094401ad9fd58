// The simulated measurement: ten noisy points around a line, taken from the
// true spectrum with a noise term that grows with the square root of the
// intensity. The noise comes from a linear congruential generator whose
// state the run holds: the same state gives the same points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "model/model.h"
#include "runtime/real6.h"

namespace lamspec {

// The points a set holds in place (a simulated run takes ten per element;
// a small file), and the most a file of one's own may hold, in one
// allocation sized from the file.
inline constexpr int MaxMeasuredPoints = 4000;
inline constexpr std::int32_t kMostMeasuredPoints = 1 << 20;

// Measured points 1..Count: X(k) the position (a wavelength in Å, or an
// energy in keV for points of one's own on that axis), Y(k) the measured
// intensity and, where the points carry them, Sigma(k) its standard
// deviation.
class MeasuredPointSet {
 public:
  std::int32_t Count = 0;
  bool HasSigma = false;

  rt::Real6& X(std::int32_t k) { return heap_ ? heap_[Slot(k)] : x_[k]; }
  rt::Real6& Y(std::int32_t k) { return heap_ ? heap_[Slot(k) + 1] : y_[k]; }
  rt::Real6& Sigma(std::int32_t k) { return heap_ ? heap_[Slot(k) + 2] : sigma_[k]; }
  const rt::Real6& X(std::int32_t k) const { return heap_ ? heap_[Slot(k)] : x_[k]; }
  const rt::Real6& Y(std::int32_t k) const { return heap_ ? heap_[Slot(k) + 1] : y_[k]; }
  const rt::Real6& Sigma(std::int32_t k) const { return heap_ ? heap_[Slot(k) + 2] : sigma_[k]; }

  // How many points it may take: MaxMeasuredPoints in place, more once
  // Reserve has made room.
  std::int32_t Capacity() const { return heap_ ? capacity_ : MaxMeasuredPoints; }
  // Room for `points` points (at most kMostMeasuredPoints), the ones held
  // kept; false when the memory cannot be had.
  [[nodiscard]] bool Reserve(std::int32_t points);

 private:
  static std::size_t Slot(std::int32_t k) { return 3 * static_cast<std::size_t>(k); }
  rt::Real6 x_[MaxMeasuredPoints + 1];
  rt::Real6 y_[MaxMeasuredPoints + 1];
  rt::Real6 sigma_[MaxMeasuredPoints + 1];
  // Beyond the room in place: point k's three values at 3k, 3k+1, 3k+2.
  std::unique_ptr<rt::Real6[]> heap_;
  std::int32_t capacity_ = 0;
};

// Inline, so that the points file's reader needs nothing else of the model.
inline bool MeasuredPointSet::Reserve(std::int32_t points) {
  if (points <= Capacity()) return true;
  if (points > kMostMeasuredPoints) return false;
  const std::size_t values = 3 * (static_cast<std::size_t>(points) + 1);
  std::unique_ptr<rt::Real6[]> room(new (std::nothrow) rt::Real6[values]);
  if (!room) return false;
  for (std::int32_t k = 1; k <= Count; ++k) {
    room[Slot(k)] = X(k);
    room[Slot(k) + 1] = Y(k);
    room[Slot(k) + 2] = Sigma(k);
  }
  heap_ = std::move(room);
  capacity_ = points;
  return true;
}

// Draws per measured line: one per point, ten points around each line.
inline constexpr int kPointsPerLine = 10;

// A uniform draw 0 <= r < 1 from the linear congruential generator; the
// state advances by one step.
long double RandomUniform(std::uint32_t& state);

// The generator's state `steps` draws after `state`, found by repeated
// squaring of the step in O(log steps) multiplications. The generator's
// period is 2^32 draws, so only the steps modulo 2^32 count.
std::uint32_t JumpAhead(std::uint32_t state, std::uint64_t steps);

// The measured intensity at a point whose true intensity is y: y plus
// noise within ±√(1.1·y) / 2, from one draw; the noise's scale √(1.1·y) is
// the caller's (NoiseScaleAt), who may keep it for many draws.
long double NoiseScaleAt(rt::Real6 y);
rt::Real6 NoisyIntensity(rt::Real6 y, long double noise_scale, std::uint32_t& random_state);

// Appends ten points at distances ±h … ±5h (h = width / √11, the lines'
// width the built-in one unless given) around the
// wavelength to `points`, each the spectrum of `reference` there plus noise
// (one draw per point). Returns how many were stored: a full point set takes
// no further points. Computes only: drawing and writing them is the
// caller's.
int MeasureAroundLine(const ComponentList& reference, rt::Real6 wavelength, MeasuredPointSet& points,
                      std::uint32_t& random_state, rt::Real6 width = LineWidth);

}  // namespace lamspec
