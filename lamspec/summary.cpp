#include "lamspec/summary.h"

#include <cstdio>

#include "lamspec/resultfiles.h"
#include "model/lines.h"
#include "model/stops.h"
#include "runtime/json.h"

namespace lamspec {

namespace {

double Double(Real6 value) { return value.ToDouble(); }

// Why there are no standard errors, as the summary says it; empty when
// there are.
std::string UncertaintyReason(const Uncertainty& u, const ComponentList& fitted) {
  char text[256];
  switch (u.State) {
    case Uncertainty::Status::kKnown:
      return {};
    case Uncertainty::Status::kTooFewPoints:
      std::snprintf(text, sizeof text, "fewer measured points (%d) than fitted amplitudes (%d)", u.Points, u.Lines);
      break;
    case Uncertainty::Status::kNoDegreesOfFreedom:
      std::snprintf(text, sizeof text,
                    "as many measured points as fitted amplitudes (%d): no degrees of freedom left for the errors",
                    u.Lines);
      break;
    case Uncertainty::Status::kSingular: {
      const LineComponent& c = fitted.Items[ComponentOfLine(u.SingularLine)];
      const std::string_view symbol = c.Symbol.View();
      const std::string_view line = LineName(LineOf(u.SingularLine));
      std::snprintf(text, sizeof text,
                    "singular normal matrix: at the measured points the %.*s %.*s line cannot be told apart from "
                    "the lines before it",
                    static_cast<int>(symbol.size()), symbol.data(), static_cast<int>(line.size()), line.data());
      break;
    }
  }
  return text;
}

}  // namespace

std::string SummaryJson(const Run& run, const Setup& setup) {
  const ComponentList& fitted = run.FittedComponents;
  const int points = run.MeasuredPoints.Count;
  const int parameters = LinesOf(fitted.Count);
  const int freedom = points - parameters;
  const Uncertainty& u = run.Errors;
  const bool known = u.State == Uncertainty::Status::kKnown;

  rt::JsonWriter json;
  options::BeginSummary(json);

  const bool simulated = !setup.DataMode();
  json.Key("setup").BeginObject();
  if (!simulated) {
    json.Key("data").String(setup.DataFile == "-" ? std::string_view("standard input") : setup.DataFile);
    json.Key("data_points").Integer(points);
  }
  json.Key("elements").BeginArray();
  for (int i = 0; i < setup.Model.ElementCount; ++i) {
    const ElementSetting& e = setup.Model.Elements[i];
    json.BeginObject(true).Key("symbol").String(e.Symbol.View());
    if (simulated) json.Key("amplitude").Number(Double(e.Amplitude));
    json.EndObject();
  }
  json.EndArray();
  if (simulated) {
    json.Key("seed").Integer(setup.Model.Seed);
    json.Key("replica").Integer(setup.Model.Replica);
  }
  json.EndObject();

  json.Key("fit").BeginObject();
  json.Key("evaluations").Integer(run.Fit.Evaluations);
  json.Key("iterations").Integer(run.Fit.Iterations);
  json.Key("stop").String(StopName(run.Fit.Stop));
  json.Key("objective").Number(run.Fit.Objective);
  json.Key("points").Integer(points);
  json.Key("parameters").Integer(parameters);
  json.Key("degrees_of_freedom").Integer(freedom);
  json.Key("reduced_chi2");
  if (freedom > 0) {
    json.Number(static_cast<double>(static_cast<long double>(run.Fit.Objective) / freedom));
  } else {
    json.Null();
  }
  json.EndObject();

  json.Key("relative_error_percent");
  simulated ? json.Number(Double(run.RelativeError)) : json.Null();

  json.Key("lines").BeginArray();
  for (int i = 1; i <= fitted.Count; ++i) {
    for (const Line line : {Line::kAlpha, Line::kBeta}) {
      const int j = LineIndex(i, line);
      const LineComponent& c = fitted.Items[i];
      const LineComponent& t = run.TrueComponents.Items[i];
      const LineComponent& e = run.EstimatedComponents.Items[i];
      const Real6 wavelength = WavelengthOf(c, line);
      const auto amplitude = [line](const LineComponent& x) { return Double(AmplitudeOf(x, line)); };
      json.BeginObject();
      json.Key("symbol").String(c.Symbol.View());
      json.Key("line").String(LineName(line));
      json.Key("wavelength_A").Number(Double(wavelength));
      json.Key("energy_keV").Number(static_cast<double>(kHcKeVAngstrom / static_cast<long double>(wavelength)));
      json.Key("true_amplitude");
      simulated ? json.Number(amplitude(t)) : json.Null();
      json.Key("start_amplitude").Number(amplitude(e));
      json.Key("fitted_amplitude").Number(amplitude(c));
      json.Key("standard_error");
      known ? json.Number(u.StandardError[j]) : json.Null();
      json.Key("least_squares_amplitude");
      known ? json.Number(u.LeastSquares[j]) : json.Null();
      json.Key("deviation_in_standard_errors");
      if (known && u.StandardError[j] > 0.0) {
        json.Number(
            static_cast<double>((static_cast<long double>(amplitude(c)) - u.LeastSquares[j]) / u.StandardError[j]));
      } else {
        json.Null();
      }
      json.EndObject();
    }
  }
  json.EndArray();

  json.Key("correlation");
  if (known) {
    json.BeginArray();
    for (int r = 0; r < u.Lines; ++r) {
      json.BeginArray(true);
      for (int c = 0; c < u.Lines; ++c) json.Number(u.Correlation[r][c]);
      json.EndArray();
    }
    json.EndArray();
  } else {
    json.Null();
  }
  json.Key("uncertainty");
  known ? json.Null() : json.String(UncertaintyReason(u, fitted));

  json.Key("files").BeginArray(true);
  for (int i = 0; i < ResultFiles::kCount; ++i) {
    if ((ResultFilesOf(setup) & (1u << i)) != 0) json.String(ResultFiles::kNames[i]);
  }
  json.EndArray();
  json.EndObject();
  return json.Text();
}

}  // namespace lamspec
