#include "lamspec/runfigure.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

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

// Amplitudes are named only for a simulated run, since in data mode the setup's elements carry
// none. Cu and Ni fitted to 20 points of a.csv give "Cu, Ni fitted to a.csv (20 points)".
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

// A fitted line's position on the points' axis: its line model's, else
// its wavelength in Å.
long double PositionOf(const LineComponent& item, Line line) {
  if (item.Lines != nullptr) return item.Lines->PositionOf(item.Slot, line);
  return WavelengthOf(item, line);
}

// Whether a component has the line (an unknown symbol has none), and
// whether it has any.
bool HasLine(const LineComponent& item, Line line) {
  if (item.Lines != nullptr) return item.Lines->Of(item.Slot, line).Count > 0;
  return WavelengthOf(item, line) != 0.0L;
}
bool HasLines(const LineComponent& item) { return HasLine(item, Line::kAlpha) || HasLine(item, Line::kBeta); }

}  // namespace

fig::FigureData FigureOfRun(const Run& run, const Setup& setup) {
  fig::FigureData data;
  const MeasuredPointSet& points = run.MeasuredPoints;
  const ComponentList& fitted = run.FittedComponents;
  const bool fitted_background = run.FittedBackground.Terms > 0 && fitted.Extra != nullptr;
  // A fitted background is known over the points' range, where it was
  // fitted: it and the spectrum it is part of are drawn there alone, not
  // carried far beyond it.
  const auto fitted_at = [&](double x, double value) {
    const bool known = !fitted_background || (x >= run.FittedBackground.Low && x <= run.FittedBackground.High);
    return known ? value : std::numeric_limits<double>::quiet_NaN();
  };
  data.energy_axis = setup.DataMode() && setup.Model.Lines.Axis == Unit::kKeV;
  data.width_mm = setup.FigureWidth;
  data.height_mm = setup.FigureHeight;

  if (!setup.DataMode()) {
    // The synthesis grid and everything on it, as the result files hold it.
    const SpectrumSynthesis truth(run.TrueComponents);
    const SpectrumSynthesis fit(fitted);
    const bool true_background = run.TrueBackground.Terms > 0 && run.TrueComponents.Extra != nullptr;
    data.true_components.resize(static_cast<std::size_t>(run.TrueComponents.Count));
    for (int c = 1; c <= run.TrueComponents.Count; ++c) {
      fig::ComponentCurves& t = data.true_components[static_cast<std::size_t>(c - 1)];
      t.symbol = std::string(run.TrueComponents.Items[c].Symbol.View());
      t.amplitude = run.TrueComponents.Items[c].AlphaAmplitude.ToDouble();
    }
    for (std::int16_t i = 0; i <= StepCount; ++i) {
      const GridPoint point = truth.At(i);
      data.grid.push_back(point.X);
      data.true_spectrum.push_back(point.Spectrum);
      data.fitted_spectrum.push_back(fitted_at(point.X, fit.At(i).Spectrum));
      // The backgrounds as the spectra add them.
      if (true_background) data.true_background.push_back(run.TrueComponents.BackgroundValue(point.X));
      if (fitted_background) data.fitted_background.push_back(fitted_at(point.X, fitted.BackgroundValue(point.X)));
      for (int c = 1; c <= run.TrueComponents.Count; ++c) {
        fig::ComponentCurves& t = data.true_components[static_cast<std::size_t>(c - 1)];
        t.alpha.push_back(static_cast<double>(point.Values.Items[c].Alpha));
        t.beta.push_back(static_cast<double>(point.Values.Items[c].Beta));
      }
    }
  } else if (points.Count > 0) {
    // A grid over the points and the lines on the points' axis, with a
    // margin of two line widths; each fitted component's lines, the fitted
    // background and their sum on it.
    long double low = points.X(1), high = points.X(1);
    for (int k = 1; k <= points.Count; ++k) {
      low = std::min<long double>(low, points.X(k));
      high = std::max<long double>(high, points.X(k));
    }
    for (int c = 1; c <= fitted.Count; ++c) {
      for (const Line line : {Line::kAlpha, Line::kBeta}) {
        if (!HasLine(fitted.Items[c], line)) continue;
        const long double w = PositionOf(fitted.Items[c], line);
        low = std::min(low, w);
        high = std::max(high, w);
      }
    }
    const long double width = fitted.Lines != nullptr ? static_cast<long double>(run.FittedLines.Width.Width)
                                                      : static_cast<long double>(LineWidth);
    const long double margin = 2.0L * width;
    low = std::max(low - margin, 0.0L);
    high += margin;
    std::vector<int> drawn;  // the components with lines
    for (int c = 1; c <= fitted.Count; ++c) {
      if (!HasLines(fitted.Items[c])) continue;
      drawn.push_back(c);
      data.fitted_components.push_back(
          {std::string(fitted.Items[c].Symbol.View()), fitted.Items[c].AlphaAmplitude.ToDouble(), {}, {}});
    }
    for (int i = 0; i <= StepCount; ++i) {
      const Real6 x = Real6::Store(low + (high - low) * i / StepCount);
      data.grid.push_back(x.ToDouble());
      data.fitted_spectrum.push_back(fitted_at(x.ToDouble(), fitted.Spectrum(x).ToDouble()));
      if (fitted_background)
        data.fitted_background.push_back(fitted_at(x.ToDouble(), fitted.BackgroundValue(x.ToDouble())));
      for (std::size_t d = 0; d < drawn.size(); ++d) {
        const LineComponent& item = fitted.Items[drawn[d]];
        data.fitted_components[d].alpha.push_back(static_cast<double>(item.AlphaLineValue(x)));
        data.fitted_components[d].beta.push_back(static_cast<double>(item.BetaLineValue(x)));
      }
    }
  }

  // A fit of one's own points: each point's standard deviation under the
  // fit's analysis, its error bar, and the residuals over it.
  std::vector<double> deviation;
  bool deviations = false;
  if (setup.DataMode() && points.Count > 0) {
    deviation.resize(static_cast<std::size_t>(points.Count) + 1);
    deviations = PointDeviations(run, deviation.data());
  }
  data.normalised_residuals = deviations;
  for (int k = 1; k <= points.Count; ++k) {
    fig::MeasuredPoint p{points.X(k).ToDouble(), points.Y(k).ToDouble(), std::nullopt};
    long double residual = static_cast<long double>(points.Y(k)) - fitted.Spectrum(points.X(k));
    if (deviations) {
      const double sigma = deviation[static_cast<std::size_t>(k)];
      p.deviation = sigma;
      residual = sigma > 0 ? residual / sigma : std::numeric_limits<long double>::quiet_NaN();
    }
    data.measured.push_back(p);
    data.residuals.push_back(static_cast<double>(residual));
  }

  const Uncertainty& u = run.Errors;
  for (int c = 1; c <= fitted.Count; ++c) {
    const LineComponent& item = fitted.Items[c];
    for (const Line line : {Line::kAlpha, Line::kBeta}) {
      fig::FittedLine f;
      f.symbol = std::string(item.Symbol.View());
      f.line = line == Line::kAlpha ? fig::Line::kAlpha : fig::Line::kBeta;
      f.position = static_cast<double>(PositionOf(item, line));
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
  // A failure, or a page made larger than asked: one line either way.
  const bool made = fig::WriteFigure(FigureOfRun(run, setup), std::string(setup.Figure), note);
  if (!note.empty()) rt::console::WriteErrorLine("lamspec: " + note);
  return made;
}

}  // namespace lamspec
