// The screen plot: how wavelengths and intensities become pixel positions,
// the line curves over the grid, and the small circle that marks a line or a
// measured point.
//
// The screen's full width spans the synthesis grid, 1.0 to 2.2 Å; intensity 0
// lies on the bottom row and one unit of intensity is 0.38 pixels (held as
// a 6-byte real), whatever the screen height.
#pragma once

#include <cmath>
#include <cstdint>

#include "graphics/graph.h"
#include "model/grid.h"
#include "model/model.h"
#include "runtime/real6.h"

namespace lamspec {

// Column of grid index i (0..StepCount).
std::int16_t ToScreenX(std::int16_t grid_index);
// Column of a wavelength in Å.
std::int16_t ToScreenX(rt::Real6 wavelength);
// Row of an intensity, a 6-byte real or its value held as a double (the
// latter below, inline).
std::int16_t ToScreenY(rt::Real6 intensity);

// The rows of intensities that need no range check; inline, for the
// synthesis' loop.
namespace plot_rows {
// Screen pixels per unit of intensity.
inline constexpr rt::Real6 kPlotScale = rt::Real6::Store(0.38L);
inline constexpr double kPlotScaleValue = kPlotScale.ToDouble();  // widened once, exactly

// Values of at most this magnitude have a row that fits, whatever the screen
// height: 2^30 * 0.38 is far inside 32 bits. They round to 6-byte reals
// without overflow, too.
inline constexpr long double kSafeIntensity = 0x1p30L;

// The row of a height above the bottom row. The subtraction wraps in 32
// bits, as the integer arithmetic of the screen does; pixel coordinates are
// the low 16 bits of the result.
inline std::int16_t RowAtHeight(std::int32_t height) {
  const auto row = static_cast<std::uint32_t>(graph::GetMaxY()) - static_cast<std::uint32_t>(height);
  return static_cast<std::int16_t>(static_cast<std::int32_t>(row));
}

// The row of an intensity within ±kSafeIntensity, whose height needs no
// range check: the coprocessor's own conversion rounds it to the nearest
// integer, an exact half to the even one, as RoundToInt32 does.
inline std::int16_t SafeRow(double intensity) {
  return RowAtHeight(static_cast<std::int32_t>(std::lrint(static_cast<long double>(intensity) * kPlotScaleValue)));
}

// The row of an intensity beyond ±kSafeIntensity (or NaN), with the range
// check: out of line.
std::int16_t FarRow(double intensity);
}  // namespace plot_rows

inline std::int16_t ToScreenY(double intensity) {
  if (std::fabs(intensity) <= plot_rows::kSafeIntensity) return plot_rows::SafeRow(intensity);
  return plot_rows::FarRow(intensity);
}

// From now on, a wavelength or an intensity beyond what the screen's
// coordinates hold is drawn at their edge, far off the screen, instead of
// stopping the program with run-time error 207 as the fixed scale always
// has: for a fit of one's own points, which may lie anywhere. A simulated
// run never sets it.
void ClipToScreen(bool clip);

// A circle of radius 2 around (wavelength, intensity) in the given colour.
void PlotMarker(rt::Real6 wavelength, rt::Real6 intensity, std::int16_t colour);

// The column of every grid point, Column[i] at grid index i.
struct GridColumns {
  std::int16_t Column[StepCount + 1] = {};
};

// One line's curve: the row of each grid point, Row[i] at grid index i, of
// the line's value rounded to a 6-byte real. The synthesis fills it in from
// the values it writes to the spectrum file, so that drawing the curve
// computes nothing again. Rows are kept only while every value lies far
// inside what the screen's arithmetic takes; a curve with another value is
// drawn from its values computed anew, and stops the program where the
// drawing meets a row that does not fit.
struct CurveRows {
  std::int16_t Row[StepCount + 1] = {};
  bool Kept = false;
};

// The two curves of a component, a memory page of their own: of a table of
// curves for every possible component, a run touches the pages of the
// components it has.
struct alignas(4096) ComponentCurves {
  CurveRows Alpha;
  CurveRows Beta;
};

// Starts both curves anew, before their grid index 0.
inline void StartCurves(ComponentCurves& curves) { curves.Alpha.Kept = curves.Beta.Kept = true; }

// The binary exponent of kSafeIntensity.
inline constexpr int kSafeIntensityExponent = 30;
static_assert(plot_rows::kSafeIntensity == static_cast<long double>(std::int64_t{1} << kSafeIntensityExponent));

// Takes a line's value at grid index i into its curve. A value that rounds
// to a nonzero magnitude below kSafeIntensity lies below it itself, and has
// its row at once, whether or not the curve is still kept (the rows of a
// curve that is not are never read).
inline void AddCurvePoint(CurveRows& curve, std::int16_t grid_index, long double line_value) {
  double rounded;
  if (rt::Real6::RoundedBelow(line_value, kSafeIntensityExponent, rounded)) [[likely]] {
    curve.Row[grid_index] = plot_rows::SafeRow(rounded);
    return;
  }
  if (!curve.Kept) return;
  if (!(std::fabs(line_value) <= plot_rows::kSafeIntensity)) {  // a NaN too
    curve.Kept = false;
    return;
  }
  curve.Row[grid_index] = plot_rows::SafeRow(rt::Real6::Rounded(line_value));
}

// Takes a component's line values at grid index i into its curves, once
// StartCurves has started them.
inline void AddCurvePoints(ComponentCurves& curves, std::int16_t grid_index, const LineValues& values) {
  AddCurvePoint(curves.Alpha, grid_index, values.Alpha);
  AddCurvePoint(curves.Beta, grid_index, values.Beta);
}

// Draws the component's K-alpha curve, then its K-beta curve, in the given
// colour, from their rows at the grid's columns.
void Plot(const LineComponent& component, std::int16_t colour, const GridColumns& columns,
          const ComponentCurves& curves);
// Item i of the list with curves[i], in list order.
void Plot(const ComponentList& list, std::int16_t colour, const GridColumns& columns,
          const ComponentCurves (&curves)[kListCapacity + 1]);

}  // namespace lamspec
