#include "lamspec/measure.h"

#include "lamspec/model.h"
#include "lamspec/plot.h"
#include "lamspec/resultfiles.h"
#include "runtime/arith.h"

namespace lamspec {

constinit MeasuredPointSet MeasuredPoints;
constinit std::uint32_t RandomState = 0;

namespace {
constexpr int kHalfCount = 5;  // points on each side of the line
constexpr std::int16_t kMeasuredColour = 9;

// The linear congruential generator: state := state * multiplier + 1,
// modulo 2^32.
constexpr std::uint32_t kRandomMultiplier = 134775813u;
constexpr std::uint32_t kRandomIncrement = 1u;
constexpr long double kTwoTo31 = 2147483648.0L;
constexpr long double kTwoTo32 = 4294967296.0L;
}  // namespace

long double RandomUniform() {
  RandomState = RandomState * kRandomMultiplier + kRandomIncrement;
  // The state read as a signed 32-bit number, shifted into 0 .. 2^32 - 1.
  const long double shifted = static_cast<long double>(static_cast<std::int32_t>(RandomState)) + kTwoTo31;
  return shifted / kTwoTo32;
}

void MeasureAroundLine(rt::Real6 wavelength) {
  // The spacing: the outermost points lie 5h, about 1.5 line widths, away.
  const rt::Real6 h = rt::Real6::Store(static_cast<long double>(LineWidth) / rt::SquareRoot(11.0L));
  for (int j = -kHalfCount; j <= kHalfCount; ++j) {
    if (j == 0) continue;
    if (MeasuredPoints.Count >= MaxMeasuredPoints) return;
    const int k = ++MeasuredPoints.Count;
    const rt::Real6 x = rt::Real6::Store(static_cast<long double>(wavelength) + static_cast<long double>(h) * j);
    MeasuredPoints.X[k] = x;
    const rt::Real6 y = TrueComponents.Spectrum(x);
    const long double r = RandomUniform();
    // The noise lies within ±√(1.1·y) / 2.
    const long double noise_scale = rt::SquareRoot(static_cast<long double>(y) / 10.0L * 11.0L);
    const rt::Real6 m = rt::Real6::Store(static_cast<long double>(y) + noise_scale * (0.5L - r));
    MeasuredPoints.Y[k] = m;
    PlotMarker(x, m, kMeasuredColour);
    WritePointRow(MeasuredFile, x, m);
  }
}

}  // namespace lamspec
