#include "model/measure.h"

#include "runtime/arith.h"

namespace lamspec {

namespace {
constexpr int kHalfCount = kPointsPerLine / 2;  // points on each side of the line

// The linear congruential generator: the next state is state * multiplier + 1,
// modulo 2^32.
constexpr std::uint32_t kRandomMultiplier = 134775813u;
constexpr std::uint32_t kRandomIncrement = 1u;
constexpr long double kTwoTo31 = 2147483648.0L;
constexpr long double kTwoTo32 = 4294967296.0L;
}  // namespace

long double RandomUniform(std::uint32_t& state) {
  state = state * kRandomMultiplier + kRandomIncrement;
  // The state read as a signed 32-bit number, shifted into 0 .. 2^32 - 1.
  const long double shifted = static_cast<long double>(static_cast<std::int32_t>(state)) + kTwoTo31;
  return shifted / kTwoTo32;
}

std::uint32_t JumpAhead(std::uint32_t state, std::uint64_t steps) {
  // s -> a·s + c applied 2^k times is s -> A·s + C with A = a^(2^k) and
  // C = c·(1 + a + … + a^(2^k − 1)); each bit of `steps` applies one of them.
  std::uint32_t a = kRandomMultiplier;
  std::uint32_t c = kRandomIncrement;
  for (; steps != 0; steps >>= 1) {
    if ((steps & 1u) != 0) state = state * a + c;
    c = c * (a + 1u);
    a = a * a;
  }
  return state;
}

long double NoiseScaleAt(rt::Real6 y) { return rt::SquareRoot(static_cast<long double>(y) / 10.0L * 11.0L); }

rt::Real6 NoisyIntensity(rt::Real6 y, long double noise_scale, std::uint32_t& random_state) {
  const long double r = RandomUniform(random_state);
  return rt::Real6::Store(static_cast<long double>(y) + noise_scale * (0.5L - r));
}

int MeasureAroundLine(const ComponentList& reference, rt::Real6 wavelength, MeasuredPointSet& points,
                      std::uint32_t& random_state, rt::Real6 width) {
  // The spacing: the outermost points lie 5h, about 1.5 line widths, away.
  const rt::Real6 h = rt::Real6::Store(static_cast<long double>(width) / rt::SquareRoot(11.0L));
  int stored = 0;
  for (int j = -kHalfCount; j <= kHalfCount; ++j) {
    if (j == 0) continue;
    if (points.Count >= points.Capacity()) break;
    const int k = ++points.Count;
    const rt::Real6 x = rt::Real6::Store(static_cast<long double>(wavelength) + static_cast<long double>(h) * j);
    points.X(k) = x;
    const rt::Real6 y = reference.Spectrum(x);
    points.Y(k) = NoisyIntensity(y, NoiseScaleAt(y), random_state);
    ++stored;
  }
  return stored;
}

}  // namespace lamspec
