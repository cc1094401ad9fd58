#include "lamspec/plot.h"

#include <cmath>

#include "graphics/graph.h"
#include "model/grid.h"
#include "model/model.h"
#include "runtime/arith.h"

namespace lamspec {

namespace {
using plot_rows::kPlotScaleValue;
constexpr std::int16_t kMarkerRadius = 2;  // pixels

// Pixel coordinates are 16-bit: the low 16 bits of the 32-bit result.
std::int16_t Coordinate(std::int32_t value) { return static_cast<std::int16_t>(value); }

// Whether what the fixed scale cannot show is clipped (ClipToScreen).
bool g_clipping = false;

// With clipping, a pixel offset beyond 16 bits is taken to the nearest one
// within them, far off the screen, so that it rounds without a fault and
// draws as a line that leaves the screen; NaN is taken as 0. Without it
// the value is left to the 32-bit rounding and its range check, as always.
long double Clipped(long double pixels) {
  if (!g_clipping) return pixels;
  constexpr long double kFar = 32767.0L;
  if (!(pixels == pixels)) return 0.0L;
  return std::fmax(-kFar, std::fmin(kFar, pixels));
}
}  // namespace

void ClipToScreen(bool clip) { g_clipping = clip; }

std::int16_t ToScreenX(std::int16_t grid_index) {
  // At most 32767 / 1000 * 32767 in magnitude, far inside 32 bits: no range
  // to check, and the coprocessor's own conversion rounds to the nearest
  // integer, an exact half to the even one, as RoundToInt32 does.
  const long double fraction = static_cast<long double>(grid_index) / StepCount;
  return Coordinate(static_cast<std::int32_t>(std::lrint(fraction * graph::GetMaxX())));
}

std::int16_t ToScreenX(rt::Real6 wavelength) {
  const long double fraction = (static_cast<long double>(wavelength) - WavelengthStart) / WavelengthSpan;
  return Coordinate(rt::RoundToInt32(Clipped(fraction * graph::GetMaxX())));
}

std::int16_t ToScreenY(rt::Real6 intensity) { return ToScreenY(intensity.ToDouble()); }

std::int16_t plot_rows::FarRow(double intensity) {
  return RowAtHeight(rt::RoundToInt32(Clipped(static_cast<long double>(intensity) * kPlotScaleValue)));
}

void PlotMarker(rt::Real6 wavelength, rt::Real6 intensity, std::int16_t colour) {
  graph::SetColor(colour);
  graph::Circle(ToScreenX(wavelength), ToScreenY(intensity), kMarkerRadius);
}

namespace {
using LineValue = long double (LineComponent::*)(rt::Real6) const;

// One line's curve over the grid, starting with a vertical segment up from
// the bottom-left corner: from its kept rows, or else from each point's
// value computed and held as a 6-byte real.
void DrawCurve(const LineComponent& component, LineValue line, const GridColumns& columns, const CurveRows& curve) {
  graph::MoveTo(0, graph::GetMaxY());
  if (curve.Kept) {
    graph::PolyLineTo(columns.Column, curve.Row, StepCount + 1);
    return;
  }
  const rt::Real6 step = GridStep();
  for (std::int16_t i = 0; i <= StepCount; ++i) {
    const rt::Real6 v = rt::Real6::Store((component.*line)(rt::Real6::Store(GridWavelength(step, i))));
    graph::LineTo(columns.Column[i], ToScreenY(v));
  }
}
}  // namespace

void Plot(const LineComponent& component, std::int16_t colour, const GridColumns& columns,
          const ComponentCurves& curves) {
  graph::SetColor(colour);
  DrawCurve(component, &LineComponent::AlphaLineValue, columns, curves.Alpha);
  DrawCurve(component, &LineComponent::BetaLineValue, columns, curves.Beta);
}

void Plot(const ComponentList& list, std::int16_t colour, const GridColumns& columns,
          const ComponentCurves (&curves)[kListCapacity + 1]) {
  for (int i = 1; i <= list.Count; ++i) Plot(list.Items[i], colour, columns, curves[i]);
}

}  // namespace lamspec
