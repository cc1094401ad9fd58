#include "lamspec/plot.h"

#include "graphics/graph.h"
#include "lamspec/grid.h"
#include "lamspec/model.h"
#include "runtime/arith.h"

namespace lamspec {

constinit const rt::Real6 PlotScale = rt::Real6::Store(0.38L);

namespace {
constexpr std::int16_t kMarkerRadius = 2;  // pixels

// Pixel coordinates are 16-bit: the low 16 bits of the 32-bit result.
std::int16_t Coordinate(std::int32_t value) { return static_cast<std::int16_t>(value); }
}  // namespace

std::int16_t ToScreenX(std::int16_t grid_index) {
  const long double fraction = static_cast<long double>(grid_index) / StepCount;
  return Coordinate(rt::RoundToInt32(fraction * graph::GetMaxX()));
}

std::int16_t ToScreenX(rt::Real6 wavelength) {
  const long double fraction = (static_cast<long double>(wavelength) - WavelengthStart) / WavelengthSpan;
  return Coordinate(rt::RoundToInt32(fraction * graph::GetMaxX()));
}

std::int16_t ToScreenY(rt::Real6 intensity) {
  const std::int32_t height = rt::RoundToInt32(static_cast<long double>(intensity) * PlotScale);
  // The subtraction wraps in 32 bits, as the integer arithmetic of the screen does.
  const auto row = static_cast<std::uint32_t>(graph::GetMaxY()) - static_cast<std::uint32_t>(height);
  return Coordinate(static_cast<std::int32_t>(row));
}

void PlotMarker(rt::Real6 wavelength, rt::Real6 intensity, std::int16_t colour) {
  graph::SetColor(colour);
  graph::Circle(ToScreenX(wavelength), ToScreenY(intensity), kMarkerRadius);
}

namespace {
using LineValue = long double (LineComponent::*)(const LineProfiles&) const;

// One line's curve over the grid, starting with a vertical segment up from
// the bottom-left corner.
void DrawCurve(const LineComponent& component, LineValue line, const CurveProfiles& grid) {
  graph::MoveTo(0, graph::GetMaxY());
  for (std::int16_t i = 0; i <= StepCount; ++i) {
    const rt::Real6 v = rt::Real6::Store((component.*line)(grid.Points[i]));
    graph::LineTo(ToScreenX(i), ToScreenY(v));
  }
}
}  // namespace

void LineComponent::Plot(std::int16_t colour, const CurveProfiles& grid) const {
  graph::SetColor(colour);
  DrawCurve(*this, &LineComponent::AlphaLineValue, grid);
  DrawCurve(*this, &LineComponent::BetaLineValue, grid);
}

void ComponentList::Plot(std::int16_t colour, const CurveProfiles (&curves)[kListCapacity + 1]) const {
  for (int i = 1; i <= Count; ++i) Items[i].Plot(colour, curves[i]);
}

}  // namespace lamspec
