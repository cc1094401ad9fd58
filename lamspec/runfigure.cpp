#include "lamspec/runfigure.h"

#include <algorithm>
#include <string>

#include "model/grid.h"
#include "model/lines.h"
#include "model/synthesis.h"
#include "runtime/console.h"
#include "runtime/json.h"
#include "tekstr/tekstr.h"

namespace lamspec {

namespace {

// A number as the summary writes it: the shortest form that reads back.
std::string Shown(double value) { return rt::JsonNumber(value); }

// The relative error with three decimals, the caption's digits.
std::string ThreeDecimals(Real6 value) { return std::string(tekstr::strr(value, 0, 3).View()); }

std::string TitleOf(const Setup& setup, int points) {
  std::string title;
  for (int i = 0; i < setup.Model.ElementCount; ++i) {
    const ElementSetting& e = setup.Model.Elements[i];
    if (i > 0) title += ", ";
    title += std::string(e.Symbol.View());
    if (!setup.DataMode()) title += " " + Shown(e.Amplitude.ToDouble());
  }
  if (setup.DataMode()) {
    const std::string file = setup.DataFile == "-" ? "standard input" : std::string(setup.DataFile);
    return title + " fitted to " + file + " (" + std::to_string(points) + " points)";
  }
  return title + " · seed " + std::to_string(setup.Model.Seed) + " · replica " + std::to_string(setup.Model.Replica);
}

}  // namespace

fig::FigureData FigureOfRun(const Run& run, const Setup& setup) {
  fig::FigureData data;
  const MeasuredPointSet& points = run.MeasuredPoints;
  const ComponentList& fitted = run.FittedComponents;

  if (!setup.DataMode()) {
    // The synthesis grid and everything on it, as the result files hold it.
    const SpectrumSynthesis truth(run.TrueComponents);
    const SpectrumSynthesis fit(fitted);
    data.true_components.resize(static_cast<std::size_t>(run.TrueComponents.Count));
    for (int c = 1; c <= run.TrueComponents.Count; ++c) {
      fig::TrueComponent& t = data.true_components[static_cast<std::size_t>(c - 1)];
      t.symbol = std::string(run.TrueComponents.Items[c].Symbol.View());
      t.amplitude = run.TrueComponents.Items[c].AlphaAmplitude.ToDouble();
    }
    for (std::int16_t i = 0; i <= StepCount; ++i) {
      const GridPoint point = truth.At(i);
      data.grid.push_back(point.X);
      data.true_spectrum.push_back(point.Spectrum);
      data.fitted_spectrum.push_back(fit.At(i).Spectrum);
      for (int c = 1; c <= run.TrueComponents.Count; ++c) {
        fig::TrueComponent& t = data.true_components[static_cast<std::size_t>(c - 1)];
        t.alpha.push_back(static_cast<double>(point.Values.Items[c].Alpha));
        t.beta.push_back(static_cast<double>(point.Values.Items[c].Beta));
      }
    }
  } else if (points.Count > 0) {
    // A grid over the points and the lines, with a margin of two line widths.
    long double low = points.X(1), high = points.X(1);
    for (int k = 1; k <= points.Count; ++k) {
      low = std::min<long double>(low, points.X(k));
      high = std::max<long double>(high, points.X(k));
    }
    for (int c = 1; c <= fitted.Count; ++c) {
      for (const long double w : {static_cast<long double>(fitted.Items[c].AlphaWavelength),
                                  static_cast<long double>(fitted.Items[c].BetaWavelength)}) {
        if (w == 0.0L) continue;  // a symbol without lines
        low = std::min(low, w);
        high = std::max(high, w);
      }
    }
    const long double margin = 2.0L * static_cast<long double>(LineWidth);
    low = std::max(low - margin, 0.0L);
    high += margin;
    for (int i = 0; i <= StepCount; ++i) {
      const Real6 x = Real6::Store(low + (high - low) * i / StepCount);
      data.grid.push_back(x.ToDouble());
      data.fitted_spectrum.push_back(fitted.Spectrum(x).ToDouble());
    }
  }

  for (int k = 1; k <= points.Count; ++k) {
    data.measured.push_back({points.X(k).ToDouble(), points.Y(k).ToDouble()});
    data.residuals.push_back(static_cast<double>(static_cast<long double>(points.Y(k)) - fitted.Spectrum(points.X(k))));
  }

  const Uncertainty& u = run.Errors;
  for (int c = 1; c <= fitted.Count; ++c) {
    const LineComponent& item = fitted.Items[c];
    for (const Line line : {Line::kAlpha, Line::kBeta}) {
      fig::FittedLine f;
      f.symbol = std::string(item.Symbol.View());
      f.line = line == Line::kAlpha ? fig::Line::kAlpha : fig::Line::kBeta;
      f.wavelength = WavelengthOf(item, line).ToDouble();
      f.amplitude = AmplitudeOf(item, line).ToDouble();
      if (u.State == Uncertainty::Status::kKnown) f.standard_error = u.StandardError[LineIndex(c, line)];
      data.fitted_lines.push_back(f);
    }
  }

  data.title = TitleOf(setup, points.Count);
  const std::string evaluations = std::to_string(run.Fit.Evaluations) + " evaluations";
  data.result =
      setup.DataMode() ? evaluations : "relative error " + ThreeDecimals(run.RelativeError) + " %, " + evaluations;
  return data;
}

bool WriteRunFigure(const Run& run, const Setup& setup) {
  std::string note;
  if (fig::WriteFigure(FigureOfRun(run, setup), std::string(setup.Figure), note)) return true;
  rt::console::WriteErrorLine("lamspec: " + note);
  return false;
}

}  // namespace lamspec
