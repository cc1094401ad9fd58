/*
 * Turns a finished run into one JSON text and supplies the line names and warnings told with it.
 * SummaryJson sends the keys through a single JsonWriter, so the order of the calls is the order
 * in the text, and each key needs exactly one value after it, null included. The state in
 * run.Errors decides throughout whether a figure that rests on the errors is a number or null;
 * when it is not known, UncertaintyReason tells why and WarningsOf gives nothing. WriteFree fills
 * in the fitted width, shift and gain inside the "fit" object.
 */
#include "report/summary.h"

#include <cmath>
#include <cstddef>
#include <cstdio>

#include "model/lines.h"
#include "model/stops.h"
#include "runtime/json.h"

namespace lamspec {

namespace {

double Double(Real6 value) { return value.ToDouble(); }

// Why there are no standard errors, as the summary says it; empty when
// there are.
std::string UncertaintyReason(const Uncertainty& u, const ComponentList& fitted) {
  // Each case returns or fills this buffer, which has no initial value, so a new status needs a
  // case of its own. snprintf cuts a text beyond 511 characters, which a long list of lines can
  // reach.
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

// The value is computed by the caller even when it is dropped for null, so an expression that may
// divide by zero or index out of range needs a branch of its own instead of this call.
void NumberOrNull(rt::JsonWriter& json, bool known, double value) { known ? json.Number(value) : json.Null(); }

// The first n rows and columns of a correlation matrix, one row a line;
// null where the correlations are not known.
template <std::size_t N>
void CorrelationOrNull(rt::JsonWriter& json, bool known, int n, const double (&matrix)[N][N]) {
  // N is the matrix's fixed capacity, taken from the argument, and n the part in use; n must not
  // exceed N.
  if (!known) {
    json.Null();
    return;
  }
  json.BeginArray();
  for (int r = 0; r < n; ++r) {
    json.BeginArray(true);
    for (int c = 0; c < n; ++c) json.Number(matrix[r][c]);
    json.EndArray();
  }
  json.EndArray();
}

// The free parameters with their standard errors, the width at the points'
// middle (from the detector law's coefficients where they are free), and
// their correlations.
void WriteFree(rt::JsonWriter& json, const Run& run, bool known) {
  const FreeFit& free = run.Free;
  const Uncertainty& u = run.Errors;
  const LineModel& lines = run.FittedLines;
  json.BeginObject();
  // The fitted value is written in any case; only its error turns to null when the errors are not
  // known.
  const auto entry = [&](const char* key, double value, bool error_known, double error) {
    json.Key(key).BeginObject(true);
    json.Key("value").Number(value);
    json.Key("standard_error");
    NumberOrNull(json, known && error_known, error);
    json.EndObject();
  };
  // Places of the width law's two coefficients, -1 until met. They are held back until the loop
  // ends because the width needs both of them and their correlation, whichever comes first.
  int a = -1, b = -1;
  for (int j = 0; j < free.Count; ++j) {
    switch (free.Parameters[j]) {
      case FreeParameter::kWidth:
        entry("width_fwhm", free.Value[j], true, u.FreeError[j]);
        break;
      case FreeParameter::kWidthA:
        a = j;
        break;
      case FreeParameter::kWidthB:
        b = j;
        break;
      case FreeParameter::kShift:
        entry("shift", free.Value[j], true, u.FreeError[j]);
        break;
      case FreeParameter::kGain:
        entry("gain", free.Value[j], true, u.FreeError[j]);
        break;
    }
  }
  if (a >= 0 && b >= 0) {
    // FWHM = √(A + B·m) at the middle m: its variance by the propagation
    // of A's and B's.
    const long double m = lines.Place.Middle;
    const long double w = lines.Width.At(m);
    // The derivatives of √(A + B·m) by A and by B; w must not be zero. With A = 1, B = 1 and m =
    // 3, w is 2, da 0.25 and db 0.75. Errors of 0.4 on both and a correlation of -0.5 give a
    // variance of 0.01 + 0.09 - 0.03 = 0.07, an error of about 0.26; without the correlation term
    // it would be 0.32.
    const long double da = 1.0L / (2.0L * w), db = m / (2.0L * w);
    const long double sa = u.FreeError[a], sb = u.FreeError[b], rho = u.FreeCorrelation[a][b];
    const long double var = da * da * sa * sa + db * db * sb * sb + 2.0L * da * db * rho * sa * sb;
    entry("width_fwhm", static_cast<double>(w), true, static_cast<double>(std::sqrt(var)));
    entry("width_law_a", free.Value[a], true, u.FreeError[a]);
    entry("width_law_b", free.Value[b], true, u.FreeError[b]);
  }
  json.Key("evaluations").Integer(free.Evaluations);
  // Rows and columns follow free.Parameters, not the entries above. With A, B and shift free in
  // that order, the entries run shift, width_fwhm, width_law_a, width_law_b, while the matrix runs
  // A, B, shift: the derived width has no row.
  json.Key("correlation");
  CorrelationOrNull(json, known, free.Count, u.FreeCorrelation);
  json.EndObject();
}

}  // namespace

// Here j counts lines, not components: it is split into the component it belongs to and which of
// its two lines it is.
std::string LineNameOf(const ComponentList& fitted, int j) {
  return std::string(fitted.Items[ComponentOfLine(j)].Symbol.View()) + " " + std::string(LineName(LineOf(j)));
}

std::string DependentLineNames(const Uncertainty& u, const ComponentList& fitted) {
  std::string names;
  for (int d = 0; d < u.DependentCount; ++d) {
    // Three lines read "Cu K-beta, Ni K-alpha and Ni K-beta"; no dependent lines give an empty
    // string.
    if (d > 0) names += d + 1 == u.DependentCount ? " and " : ", ";
    names += LineNameOf(fitted, u.DependentLines[d]);
  }
  return names;
}

std::vector<FitWarning> WarningsOf(const Run& run) {
  std::vector<FitWarning> warnings;
  const Uncertainty& u = run.Errors;
  // Without known errors the figures below are not consulted, so an empty list does not by itself
  // mean that the model fits.
  if (u.State != Uncertainty::Status::kKnown) return warnings;
  // Both signs count and the warning keeps the sign: -4.5 is reported as -4.5 against a threshold
  // of 4, while exactly 4 passes.
  if (std::fabs(u.MeanResidualTimesRootN) > kMeanResidualLimit)
    warnings.push_back({"mean_residual", u.MeanResidualTimesRootN, kMeanResidualLimit});
  // A low probability speaks against the model only where the variances are known beforehand; with
  // estimated ones no warning is raised, though the summary still gives the figure.
  if (u.VariancesKnown && u.Chi2Probability < kChi2ProbabilityLimit)
    warnings.push_back({"chi2", u.Chi2Probability, kChi2ProbabilityLimit});
  return warnings;
}

std::string SummaryJson(const Run& run, const Setup& setup, const std::vector<std::string>& column_names,
                        const std::vector<std::string_view>* files) {
  const ComponentList& fitted = run.FittedComponents;
  const int points = run.MeasuredPoints.Count;
  // The amplitudes (one a component with tied K-beta lines), the
  // background's terms and the free parameters.
  const int parameters =
      (run.TiedBeta ? fitted.Count : LinesOf(fitted.Count)) + run.FittedBackground.Terms + run.Free.Count;
  // 40 points and 6 parameters leave 34. With few points this can be zero or negative, and it is
  // written as it is.
  const int freedom = points - parameters;
  const Uncertainty& u = run.Errors;
  const bool known = u.State == Uncertainty::Status::kKnown;
  const Analysis& analysis = run.Assumptions;

  rt::JsonWriter json;
  // Leaves the outermost object open; the last EndObject of this function closes it.
  options::BeginSummary(json);
  json.Key("format_version").Integer(kSummaryFormatVersion);

  // For measured data some keys of a simulated run are left out altogether (seed, replica,
  // true_background), while relative_error_percent and true_amplitude stay and hold null. A reader
  // has to expect both.
  const bool simulated = !setup.DataMode();
  json.Key("setup").BeginObject();
  if (!simulated) {
    json.Key("data").String(setup.DataFile == "-" ? std::string_view("standard input") : setup.DataFile);
    json.Key("data_points").Integer(points);
    json.Key("data_sigma").Bool(run.MeasuredPoints.HasSigma);
    json.Key("column_names");
    if (column_names.empty()) {
      json.Null();
    } else {
      json.BeginArray(true);
      for (const std::string& name : column_names) json.String(name);
      json.EndArray();
    }
  }
  json.Key("elements").BeginArray();
  // The setup's elements count from 0, the run's components further down from 1.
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
  // A sigma column in the points takes precedence over the noise model chosen in the setup.
  json.Key("noise").String(run.MeasuredPoints.HasSigma ? "sigma column" : NoiseName(analysis.Noise));
  json.Key("weighted").Bool(analysis.Weighted);
  const LineOptions& lines = setup.Model.Lines;
  json.Key("line_data")
      .String(setup.ReferenceLines       ? std::string_view("reference")
              : !setup.LinesFile.empty() ? setup.LinesFile
                                         : std::string_view("builtin"));
  json.Key("kbeta").String(lines.TiedBeta ? "tied" : "free");
  json.Key("shape").String(ShapeName(lines.Form.Form));
  if (lines.Form.Form == Shape::kPseudoVoigt) json.Key("lorentzian_fraction").Number(lines.Form.Eta);
  // The width as the setup gives it; a fitted width is found under "free" in the "fit" object.
  json.Key("width_fwhm").Number(lines.Width.Width);
  json.Key("width_law").String(WidthLawName(lines.Width.Law));
  json.Key("axis").String(lines.Axis == Unit::kKeV ? "keV" : "A");
  json.Key("background_degree");
  // The degree is one less than the number of terms: 3 terms are degree 2, and no terms give null
  // rather than -1.
  lines.BackgroundTerms > 0 ? json.Integer(lines.BackgroundTerms - 1) : json.Null();
  if (simulated) {
    json.Key("true_background").BeginArray(true);
    for (int k = 0; k < lines.TrueBackgroundTerms; ++k) json.Number(lines.TrueBackground[k]);
    json.EndArray();
  }
  json.Key("free").BeginArray(true);
  if (lines.FreeWidth) json.String("width");
  if (lines.FreeShift) json.String("shift");
  if (lines.FreeGain) json.String("gain");
  json.EndArray();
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
    NumberOrNull(json, known && u.Chi2SimulatedKnown, u.Chi2Simulated);
    json.Key("chi2_simulated_noise_per_dof");
    NumberOrNull(json, known && u.Chi2SimulatedKnown, u.Chi2SimulatedPerDof);
  }
  json.Key("converged_to_optimum");
  // After an exact stop this key and the next are null, not true: they tell how near a search came
  // to the optimum.
  if (known && run.Stop != Stop::kExact) {
    json.Bool(u.ConvergedToOptimum);
  } else {
    json.Null();
  }
  json.Key("farthest_from_optimum");
  // A negative FarthestLine means that there is no such line, so it is tested before it serves as
  // an index.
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
  json.Key("free");
  if (run.Free.Count > 0) {
    WriteFree(json, run, known);
  } else {
    json.Null();
  }
  json.EndObject();

  json.Key("background");
  if (run.FittedBackground.Terms > 0) {
    const Background& b = run.FittedBackground;
    json.BeginObject();
    json.Key("degree").Integer(b.Terms - 1);
    json.Key("basis").String("chebyshev");
    json.Key("range").BeginArray(true).Number(b.Low).Number(b.High).EndArray();
    json.Key("coefficients").BeginArray();
    for (int k = 0; k < b.Terms; ++k) {
      json.BeginObject(true);
      json.Key("value").Number(b.C[k]);
      json.Key("standard_error");
      NumberOrNull(json, known, u.BackgroundError[k]);
      json.EndObject();
    }
    json.EndArray();
    json.EndObject();
  } else {
    json.Null();
  }

  json.Key("relative_error_percent");
  simulated ? json.Number(Double(run.RelativeError)) : json.Null();

  json.Key("lines").BeginArray();
  // Both lines of a component are written even with tied K-beta, where the two share one fitted
  // amplitude in the parameter count above.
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
      // E = hc/λ: a wavelength of 1.54 Å gives about 8.05 keV. The wavelength must not be zero.
      json.Key("energy_keV").Number(static_cast<double>(kHcKeVAngstrom / static_cast<long double>(wavelength)));
      json.Key("true_amplitude");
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
        // An amplitude of 100 with an error of 2 and a factor of 1.98 gives 96.04 to 103.96. The
        // lower end is not held at zero, so a weak line can have a negative one.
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
      // Positive when the fit lies above the least-squares optimum: 101 against 100 with an error
      // of 2 is 0.5. A zero error gives null, as the quotient would have no meaning.
      if (known && u.StandardError[j] > 0.0) {
        json.Number(
            static_cast<double>((static_cast<long double>(amplitude(c)) - u.LeastSquares[j]) / u.StandardError[j]));
      } else {
        json.Null();
      }
      // The line's net counts over the axis, and three of their standard
      // errors: the least area the points would tell from none.
      const long double per_amplitude = AreaPerAmplitude(fitted, i, line);
      // The area is the amplitude times a factor taken as exact, so the error of a freed width
      // does not enter the area's error. A factor of 2.5, an amplitude of 100 and an error of 2
      // give an area of 250, an error of 5 and a limit of 15.
      json.Key("area").Number(static_cast<double>(per_amplitude * amplitude(c)));
      json.Key("area_standard_error");
      NumberOrNull(json, known, static_cast<double>(per_amplitude * u.StandardError[j]));
      json.Key("detection_limit");
      NumberOrNull(json, known, static_cast<double>(3.0L * per_amplitude * u.StandardError[j]));
      json.EndObject();
    }
  }
  json.EndArray();

  json.Key("correlation");
  // The size is u.Lines, the number UncertaintyReason reports as fitted amplitudes; it is not
  // taken from the entries of "lines".
  CorrelationOrNull(json, known, u.Lines, u.Correlation);
  json.Key("uncertainty");
  // Either the correlation above or this reason is null, never both.
  known ? json.Null() : json.String(UncertaintyReason(u, fitted));

  json.Key("warnings").BeginArray();
  for (const FitWarning& w : WarningsOf(run)) {
    json.BeginObject(true);
    json.Key("kind").String(w.Kind);
    json.Key("value").Number(w.Value);
    json.Key("threshold").Number(w.Threshold);
    json.EndObject();
  }
  json.EndArray();

  json.Key("files");
  // A null pointer gives null and an empty list gives an empty array. The names are views, so
  // their text must live until this call returns.
  if (files != nullptr) {
    json.BeginArray(true);
    for (const std::string_view name : *files) json.String(name);
    json.EndArray();
  } else {
    json.Null();
  }
  json.EndObject();
  return json.Text();
}

}  // namespace lamspec
