/*
 * Turns a finished run into the text of one JSON object, and names fitted lines in words.
 * SummaryJson writes through a single rt::JsonWriter, so the order of the calls is the order of
 * the keys, and a key must be followed by its value or by null. Two flags steer it: whether the
 * spectrum was simulated decides if several keys appear at all, and whether the standard errors
 * are known decides between numbers and null. When they are not known, UncertaintyReason puts the
 * cause in words, naming dependent lines through DependentLineNames and LineNameOf. The text is
 * returned, not written to a file.
 */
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
  char text[512];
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
    // The names come from u.DependentLines and the verb follows their count: one line "is",
    // several "are each" a combination of the lines before. snprintf cuts a text longer than the
    // buffer instead of overrunning it.
    case Uncertainty::Status::kSingular: {
      const std::string lines = DependentLineNames(u, fitted);
      std::snprintf(text, sizeof text,
                    "at the measured points the amplitudes cannot be told apart: %s %s a combination of the lines "
                    "before",
                    lines.c_str(), u.DependentCount > 1 ? "are each" : "is");
      break;
    }
  }
  return text;
}

// The value is read by the caller even when it is not known; it is then dropped and null written
// in its place.
void NumberOrNull(rt::JsonWriter& json, bool known, double value) { known ? json.Number(value) : json.Null(); }

}  // namespace

// j is a line index as LineIndex makes it, not a component number: ComponentOfLine and LineOf
// split it into the component and its alpha or beta line.
std::string LineNameOf(const ComponentList& fitted, int j) {
  return std::string(fitted.Items[ComponentOfLine(j)].Symbol.View()) + " " + std::string(LineName(LineOf(j)));
}

std::string DependentLineNames(const Uncertainty& u, const ComponentList& fitted) {
  std::string names;
  for (int d = 0; d < u.DependentCount; ++d) {
    // The last name is joined with "and", those before it with commas: three names give "A, B and
    // C", two give "A and B". With no dependent lines the result is empty.
    if (d > 0) names += d + 1 == u.DependentCount ? " and " : ", ";
    names += LineNameOf(fitted, u.DependentLines[d]);
  }
  return names;
}

std::string SummaryJson(const Run& run, const Setup& setup) {
  const ComponentList& fitted = run.FittedComponents;
  const int points = run.MeasuredPoints.Count;
  const int parameters = LinesOf(fitted.Count);
  // Zero or negative when the points are too few, and written as it is: 20 points and 4 amplitudes
  // give 16, 3 points and 4 amplitudes give -1.
  const int freedom = points - parameters;
  const Uncertainty& u = run.Errors;
  // The gate for what is derived from the standard errors: unless the state is kKnown, those
  // values become null and "uncertainty" carries the reason.
  const bool known = u.State == Uncertainty::Status::kKnown;
  const Analysis& analysis = run.Assumptions;

  rt::JsonWriter json;
  // BeginSummary leaves the outermost object open; the last EndObject before the text is returned
  // closes it.
  options::BeginSummary(json);
  json.Key("format_version").Integer(kSummaryFormatVersion);

  const bool simulated = !setup.DataMode();
  json.Key("setup").BeginObject();
  if (!simulated) {
    json.Key("data").String(setup.DataFile == "-" ? std::string_view("standard input") : setup.DataFile);
    json.Key("data_points").Integer(points);
    json.Key("data_sigma").Bool(run.MeasuredPoints.HasSigma);
  }
  // The elements as the setup gives them, counted from 0, whereas the fitted components further
  // down count from 1. Amplitudes are listed only for a simulated spectrum.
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
  json.Key("solver").String(SolverName(analysis.FitSolver));
  // A sigma column read with the points takes precedence over the noise model named in the run's
  // assumptions.
  json.Key("noise").String(run.MeasuredPoints.HasSigma ? "sigma column" : NoiseName(analysis.Noise));
  json.Key("weighted").Bool(analysis.Weighted);
  json.EndObject();

  json.Key("fit").BeginObject();
  json.Key("evaluations").Integer(run.Fit.Evaluations);
  json.Key("iterations").Integer(run.Fit.Iterations);
  json.Key("stop").String(StopName(run.Stop));
  json.Key("objective").Number(run.Fit.Objective);
  json.Key("points").Integer(points);
  json.Key("parameters").Integer(parameters);
  json.Key("degrees_of_freedom").Integer(freedom);
  json.Key("residual_variance");
  NumberOrNull(json, known, u.ResidualVariance);
  json.Key("scale");
  NumberOrNull(json, known, u.Scale);
  json.Key("variances").String(u.VariancesKnown ? "known" : "estimated");
  json.Key("chi2");
  NumberOrNull(json, known, u.Chi2);
  json.Key("chi2_per_dof");
  NumberOrNull(json, known, u.Chi2PerDof);
  json.Key("chi2_probability");
  NumberOrNull(json, known, u.Chi2Probability);
  json.Key("chi2_variances").String(run.MeasuredPoints.HasSigma ? "sigma column" : "counts");
  if (simulated) {
    json.Key("chi2_simulated_noise");
    // Needs both flags: the standard errors may be known while the χ² for the simulated noise is
    // not.
    NumberOrNull(json, known && u.Chi2SimulatedKnown, u.Chi2Simulated);
    json.Key("chi2_simulated_noise_per_dof");
    NumberOrNull(json, known && u.Chi2SimulatedKnown, u.Chi2SimulatedPerDof);
  }
  json.Key("converged_to_optimum");
  // After an exact stop the comparison with the optimum is null, not true, even though the errors
  // may be known.
  if (known && run.Stop != Stop::kExact) {
    json.Bool(u.ConvergedToOptimum);
  } else {
    json.Null();
  }
  json.Key("farthest_from_optimum");
  // A negative FarthestLine means there is no such line, so it must be ruled out before it is used
  // as an index into the components.
  if (known && run.Stop != Stop::kExact && u.FarthestLine >= 0) {
    json.BeginObject(true);
    json.Key("symbol").String(fitted.Items[ComponentOfLine(u.FarthestLine)].Symbol.View());
    json.Key("line").String(LineName(LineOf(u.FarthestLine)));
    json.Key("distance_in_standard_errors").Number(u.FarthestDistance);
    json.EndObject();
  } else {
    json.Null();
  }
  json.Key("interval_factor_95");
  NumberOrNull(json, known, u.Quantile95);
  json.EndObject();

  json.Key("relative_error_percent");
  simulated ? json.Number(Double(run.RelativeError)) : json.Null();

  json.Key("lines").BeginArray();
  // The same i indexes the fitted, true and estimated lists, so the three must hold their
  // components in the same order. Each component gives two entries, alpha then beta.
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
      // Photon energy from the wavelength, E = hc/λ, divided in long double and rounded once: 1.54
      // Å gives about 8.05 keV.
      json.Key("energy_keV").Number(static_cast<double>(kHcKeVAngstrom / static_cast<long double>(wavelength)));
      json.Key("true_amplitude");
      // With measured points this key stays, holding null, while expected_standard_error below is
      // left out altogether; a reader of the summary has to allow for both.
      simulated ? json.Number(amplitude(t)) : json.Null();
      json.Key("start_amplitude").Number(amplitude(e));
      json.Key("fitted_amplitude").Number(amplitude(c));
      json.Key("standard_error");
      NumberOrNull(json, known, u.StandardError[j]);
      json.Key("standard_error_pooled");
      NumberOrNull(json, known, u.StandardErrorPooled[j]);
      if (simulated) {
        json.Key("expected_standard_error");
        NumberOrNull(json, known && u.ExpectedKnown, u.ExpectedStandardError[j]);
      }
      json.Key("interval_95");
      if (known) {
        // The interval is centred on the fitted amplitude, not on the least-squares one. With a
        // factor of 2.12, a standard error of 5 and a fitted amplitude of 1000, half is 10.6 and
        // the interval runs from 989.4 to 1010.6.
        const long double half = static_cast<long double>(u.Quantile95) * u.StandardError[j];
        json.BeginArray(true);
        json.Number(static_cast<double>(amplitude(c) - half)).Number(static_cast<double>(amplitude(c) + half));
        json.EndArray();
      } else {
        json.Null();
      }
      json.Key("least_squares_amplitude");
      NumberOrNull(json, known, u.LeastSquares[j]);
      json.Key("deviation_in_standard_errors");
      // A standard error of zero would make the division meaningless, so the distance is null
      // then. Otherwise it is signed: fitted 1000 against least squares 998 with a standard error
      // of 4 gives 0.5.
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
    // A full square matrix, one row per line, with rows and columns in line index order.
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
  // The reverse of the other keys: null when the errors are known, a sentence when they are not.
  known ? json.Null() : json.String(UncertaintyReason(u, fitted));

  json.Key("files").BeginArray(true);
  for (int i = 0; i < ResultFiles::kCount; ++i) {
    // Bit i of the mask stands for name i, so the bits and kNames must keep the same order. Names
    // are given without the output folder, and the figure is not among them.
    if ((ResultFilesOf(setup) & (1u << i)) != 0) json.String(ResultFiles::kNames[i]);
  }
  json.EndArray();
  json.EndObject();
  return json.Text();
}

}  // namespace lamspec
