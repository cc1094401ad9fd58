#include "model/varpro.h"

#include <cmath>

#include "model/run.h"
#include "simplex/simplex.h"

namespace lamspec {

namespace {

// A trial no model can have (a width or gain not above 0): worse than any
// fit, and inside the minimiser's search bounds.
constexpr double kNoFit = 1e19;

void Apply(LineModel& lines, const FreeFit& free, const double* values) {
  for (int j = 0; j < free.Count; ++j) {
    switch (free.Parameters[j]) {
      case FreeParameter::kWidth:
        lines.Width.Width = values[j];
        break;
      case FreeParameter::kWidthA:
        lines.Width.A = values[j];
        break;
      case FreeParameter::kWidthB:
        lines.Width.B = values[j];
        break;
      case FreeParameter::kShift:
        lines.Place.Shift = values[j];
        break;
      case FreeParameter::kGain:
        lines.Place.Gain = values[j];
        break;
    }
  }
}

// Every line of the model has a width above 0 where it lies, and the axis
// keeps its direction.
bool Possible(const LineModel& lines, int components) {
  if (!(lines.Place.Gain > 0.0)) return false;
  for (int i = 1; i <= components; ++i) {
    for (const Line line : {Line::kAlpha, Line::kBeta}) {
      const LineSet& set = lines.Of(i, line);
      for (int m = 0; m < set.Count; ++m) {
        if (!(lines.Width.At(lines.Place.Of(set.Members[m].Position)) > 0.0L)) return false;
      }
    }
  }
  return true;
}

// The search runs in scaled coordinates, one unit a tenth of a width (a
// quarter for the shift, a thousandth for the gain), so that one step fits
// every axis.
struct Search {
  Run* run;
  const FitInputs* in;
  const FreeFit* free;
  double scale[kMaxFree];
};

double Values(const Search& s, const simplex::ParamVector& u, int j) { return s.free->Start[j] + s.scale[j] * u[j + 1]; }

double Objective(const simplex::ParamVector& u, void* context) {
  const Search& s = *static_cast<const Search*>(context);
  double values[kMaxFree];
  for (int j = 0; j < s.free->Count; ++j) values[j] = Values(s, u, j);
  Apply(s.run->FittedLines, *s.free, values);
  if (!Possible(s.run->FittedLines, s.run->FittedComponents.Count)) return kNoFit;
  long double lines[kMaxLines];
  long double background[kMaxBackgroundTerms];
  int rounds = 0;
  bool settled = true;
  long double residual_squares = 0.0L;
  if (!ExactAmplitudes(*s.in, lines, background, rounds, settled, &residual_squares)) return kNoFit;
  const double value = static_cast<double>(residual_squares);
  return std::isfinite(value) && value < kNoFit ? value : kNoFit;
}

// The fitted spectrum's lines at x with the model `lines` and the
// components' amplitudes (the background does not move with the free
// parameters).
long double LinesAt(const ComponentList& fitted, const LineModel& lines, long double x) {
  long double sum = 0.0L;
  for (int i = 1; i <= fitted.Count; ++i) {
    const LineComponent& c = fitted.Items[i];
    sum += static_cast<long double>(c.AlphaAmplitude) * lines.ProfileAt(i, Line::kAlpha, x) +
           static_cast<long double>(c.BetaAmplitude) * lines.ProfileAt(i, Line::kBeta, x);
  }
  return sum;
}

}  // namespace

FreeFit FreeParametersOf(const Run& run, bool width, bool shift, bool gain) {
  FreeFit free;
  const LineModel& lines = run.FittedLines;
  if (width) {
    if (lines.Width.Law == WidthLaw::kDetector) {
      free.Parameters[free.Count] = FreeParameter::kWidthA;
      free.Start[free.Count++] = lines.Width.A;
      free.Parameters[free.Count] = FreeParameter::kWidthB;
      free.Start[free.Count++] = lines.Width.B;
    } else {
      free.Parameters[free.Count] = FreeParameter::kWidth;
      free.Start[free.Count++] = lines.Width.Width;
    }
  }
  if (shift) {
    free.Parameters[free.Count] = FreeParameter::kShift;
    free.Start[free.Count++] = 0.0;
  }
  if (gain) {
    free.Parameters[free.Count] = FreeParameter::kGain;
    free.Start[free.Count++] = 1.0;
  }
  for (int j = 0; j < free.Count; ++j) free.Value[j] = free.Start[j];
  return free;
}

void FitFreeParameters(Run& run, const FitInputs& in, FreeFit& free) {
  Search search{&run, &in, &free, {}};
  const double width = run.FittedLines.Width.Width;
  for (int j = 0; j < free.Count; ++j) {
    switch (free.Parameters[j]) {
      case FreeParameter::kWidth:
        search.scale[j] = 0.1 * width;
        break;
      case FreeParameter::kWidthA:
        search.scale[j] = 0.1 * width * width;
        break;
      case FreeParameter::kWidthB:
        search.scale[j] = 0.1 * (free.Start[j] != 0.0 ? std::fabs(free.Start[j]) : kDetectorWidthSlope);
        break;
      case FreeParameter::kShift:
        search.scale[j] = 0.25 * width;
        break;
      case FreeParameter::kGain:
        search.scale[j] = 1e-3;
        break;
    }
  }
  simplex::Problem problem;
  problem.ParamCount = free.Count;
  problem.InitialStep = 1.0;
  problem.Objective = &Objective;
  problem.Context = &search;
  simplex::SimplexMinimizer minimizer;
  minimizer.Start(problem);
  minimizer.Run();
  for (int j = 0; j < free.Count; ++j) free.Value[j] = Values(search, minimizer.BestPoint(), j);
  Apply(run.FittedLines, free, free.Value);
  free.Evaluations = minimizer.Evaluations();
  free.Iterations = minimizer.Iterations();
  free.Objective = minimizer.BestValue();
}

void FreeDerivatives::At(const void* context, int k, long double* d) {
  const FreeDerivatives& self = *static_cast<const FreeDerivatives*>(context);
  const Run& run = *self.run;
  const FreeFit& free = *self.free;
  const long double x = run.MeasuredPoints.X(k);
  for (int j = 0; j < free.Count; ++j) {
    // Central differences, a step of 10⁻⁵ of the parameter's scale.
    const double value = free.Value[j];
    const double width = run.FittedLines.Width.Width;
    const double step = 1e-5 * (free.Parameters[j] == FreeParameter::kGain     ? 1.0
                                : free.Parameters[j] == FreeParameter::kWidthA ? width * width
                                : free.Parameters[j] == FreeParameter::kWidthB ? kDetectorWidthSlope
                                                                               : width);
    double values[kMaxFree];
    for (int i = 0; i < free.Count; ++i) values[i] = free.Value[i];
    LineModel up = run.FittedLines;
    LineModel down = run.FittedLines;
    values[j] = value + step;
    Apply(up, free, values);
    values[j] = value - step;
    Apply(down, free, values);
    d[j] = (LinesAt(run.FittedComponents, up, x) - LinesAt(run.FittedComponents, down, x)) / (2.0L * step);
  }
}

}  // namespace lamspec
