#include "lamspec/measure.h"

#include "lamspec/model.h"
#include "lamspec/plot.h"
#include "lamspec/resultfiles.h"
#include "runtime/arith.h"

namespace lamspec {

MeasuredPointSet MeasuredPoints;
std::uint32_t RandomState = 0;

namespace {
constexpr int kHalfCount = 5;
constexpr std::int16_t kMeasuredColour = 9;
}  // namespace

long double RandomUniform() {
  RandomState = RandomState * 134775813u + 1u;
  // The state read as a signed 32-bit number, shifted into 0 .. 2^32 - 1.
  const long double shifted = static_cast<long double>(static_cast<std::int32_t>(RandomState)) + 2147483648.0L;
  return shifted / 4294967296.0L;
}

void MeasureAroundLine(rt::Real6 wavelength) {
  const rt::Real6 h = rt::Real6::Store(static_cast<long double>(LineWidth) / rt::SquareRoot(11.0L));
  for (int j = -kHalfCount; j <= kHalfCount; ++j) {
    if (j == 0) continue;
    if (MeasuredPoints.Count >= MaxMeasuredPoints) return;
    const int k = ++MeasuredPoints.Count;
    const rt::Real6 x = rt::Real6::Store(static_cast<long double>(wavelength) + static_cast<long double>(h) * j);
    MeasuredPoints.X[k] = x;
    const rt::Real6 y = TrueComponents.Spectrum(x);
    const long double r = RandomUniform();
    const long double noise_scale = rt::SquareRoot(static_cast<long double>(y) / 10.0L * 11.0L);
    const rt::Real6 m = rt::Real6::Store(static_cast<long double>(y) + noise_scale * (0.5L - r));
    MeasuredPoints.Y[k] = m;
    PlotMarker(x, m, kMeasuredColour);
    WritePointRow(MeasuredFile, x, m);
  }
}

}  // namespace lamspec
