#include "model/run.h"

#include <cmath>

#include "runtime/arith.h"

namespace lamspec {

namespace {
constexpr long double kFittedStartAmplitude = 10.0L;
constexpr long double kBuiltInAmplitude = 1000.0L;  // Cu and Ni in the true spectrum
}  // namespace

ModelSetup BuiltInSetup() {
  ModelSetup setup;
  setup.Elements[0] = {"Cu", Real6::Store(kBuiltInAmplitude)};
  setup.Elements[1] = {"Ni", Real6::Store(kBuiltInAmplitude)};
  setup.ElementCount = 2;
  return setup;
}

ComponentList TrueComponentsOf(const ElementTable& table, const ModelSetup& setup) {
  ComponentList truth;
  truth.Init();
  for (int i = 0; i < setup.ElementCount; ++i) truth.Add(table, setup.Elements[i].Symbol, setup.Elements[i].Amplitude);
  return truth;
}

void AddElement(Run& run, const ShortStr& symbol, Real6 amplitude) {
  run.TrueComponents.Add(run.ElementTable, symbol, amplitude);
  run.FittedComponents.Add(run.ElementTable, symbol, Real6::Store(kFittedStartAmplitude));
}

void StartModel(Run& run, const ModelSetup& setup) {
  run.Assumptions = setup.Assumptions;
  run.ElementTable.Fill();
  run.TrueComponents.Init();
  run.FittedComponents.Init();
  for (int i = 0; i < setup.ElementCount; ++i) AddElement(run, setup.Elements[i].Symbol, setup.Elements[i].Amplitude);
  run.RandomState = JumpAhead(setup.Seed, setup.Replica * DrawsPerRun(setup.ElementCount));
}

void FitAmplitudes(Run& run) {
  SpectrumFit fit(run.FittedComponents, run.MeasuredPoints, run.FitPoints);
  run.Fit = fit.Run();
  run.IterationCount = run.Fit.EvaluationsInSixteenBits();
}

namespace {

FitInputs InputsOf(const Run& run, bool simulated) {
  FitInputs in;
  in.Fitted = &run.FittedComponents;
  in.Points = &run.MeasuredPoints;
  in.Sigma = run.MeasuredPoints.HasSigma ? run.MeasuredPoints.Sigma : nullptr;
  in.Truth = simulated ? &run.TrueComponents : nullptr;
  in.Assumed = run.Assumptions;
  in.Objective = run.Fit.Objective;
  in.TiedBeta = run.TiedBeta;
  in.FittedBackground = run.FittedBackground.Terms > 0 ? &run.FittedBackground : nullptr;
  return in;
}

// The sum of squared residuals at the amplitudes the fitted components
// hold, as the fit's objective forms it.
double ObjectiveAt(const ComponentList& fitted, const MeasuredPointSet& points) {
  double sum = 0.0;
  for (int k = 1; k <= points.Count; ++k) {
    const long double d = static_cast<long double>(points.Y[k]) - fitted.Spectrum(points.X[k]);
    sum = static_cast<double>(d * d + sum);
  }
  return sum;
}

// The fit by the exact optimum: each amplitude rounded once to its storage,
// no evaluation counted; a weighted fit counts its reweighting rounds as
// iterations. Without an optimum (lines the points cannot tell apart) the
// amplitudes stay as the estimate left them.
void SolveExactly(Run& run, bool simulated) {
  const FitInputs in = InputsOf(run, simulated);
  long double lines[kMaxLines] = {};
  long double background[kMaxBackgroundTerms] = {};
  int rounds = 0;
  bool settled = true;
  run.Fit = {};
  run.Stop = Stop::kNone;
  run.IterationCount = 0;
  if (ExactAmplitudes(in, lines, background, rounds, settled)) {
    ComponentList& fitted = run.FittedComponents;
    for (int i = 1; i <= fitted.Count; ++i) {
      fitted.Items[i].SetAlphaAmplitude(Real6::Store(lines[LineIndex(i, Line::kAlpha)]));
      fitted.Items[i].SetBetaAmplitude(Real6::Store(lines[LineIndex(i, Line::kBeta)]));
    }
    for (int k = 0; k < run.FittedBackground.Terms; ++k) run.FittedBackground.C[k] = static_cast<double>(background[k]);
    run.Stop = Stop::kExact;
  }
  run.Fit.Iterations = rounds;
  run.Fit.Objective = ObjectiveAt(run.FittedComponents, run.MeasuredPoints);
}

// The fit the setup asks for, then the uncertainty of its amplitudes.
void Fit(Run& run, bool simulated) {
  if (run.Assumptions.FitSolver == Solver::kExact) {
    SolveExactly(run, simulated);
  } else {
    FitAmplitudes(run);
    run.Stop = StopOf(run.Fit.Stop);
  }
  run.Errors = AmplitudeUncertainty(InputsOf(run, simulated));
}

}  // namespace

void SimulateAndFit(Run& run) {
  run.FittedComponents.EstimateFrom(run.TrueComponents);
  run.EstimatedComponents = run.FittedComponents;
  run.MeasuredPoints.Count = 0;
  run.FirstState = run.RandomState;
  for (int i = 1; i <= run.FittedComponents.Count; ++i) {
    MeasureAroundLine(run.TrueComponents, run.FittedComponents.Items[i].GetAlphaWavelength(), run.MeasuredPoints,
                      run.RandomState);
  }
  Fit(run, true);
  run.RelativeError = RelativeAmplitudeError(run);
}

void StartDataModel(Run& run, const ModelSetup& setup) {
  run.Assumptions = setup.Assumptions;
  run.ElementTable.Fill();
  run.TrueComponents.Init();
  run.FittedComponents.Init();
  for (int i = 0; i < setup.ElementCount; ++i)
    run.FittedComponents.Add(run.ElementTable, setup.Elements[i].Symbol, Real6::Store(kFittedStartAmplitude));
}

namespace {
// The intensity of the point nearest to the wavelength.
Real6 NearestIntensity(const MeasuredPointSet& points, Real6 wavelength) {
  int nearest = 1;
  long double best = std::fabs(static_cast<long double>(points.X[1]) - wavelength);
  for (int k = 2; k <= points.Count; ++k) {
    const long double distance = std::fabs(static_cast<long double>(points.X[k]) - wavelength);
    if (distance < best) {
      best = distance;
      nearest = k;
    }
  }
  return points.Y[nearest];
}
}  // namespace

void EstimateFromPoints(ComponentList& fitted, const MeasuredPointSet& points) {
  if (points.Count < 1) return;
  for (int i = 1; i <= fitted.Count; ++i) {
    LineComponent& item = fitted.Items[i];
    item.SetAlphaAmplitude(NearestIntensity(points, item.GetAlphaWavelength()));
    item.SetBetaAmplitude(NearestIntensity(points, item.GetBetaWavelength()));
  }
}

void FitMeasuredPoints(Run& run) {
  EstimateFromPoints(run.FittedComponents, run.MeasuredPoints);
  run.EstimatedComponents = run.FittedComponents;
  Fit(run, false);
}

Real6 RelativeAmplitudeError(const Run& run) {
  Real6 s1;
  Real6 s2;
  for (int i = 1; i <= run.TrueComponents.Count; ++i) {
    const long double a = run.TrueComponents.Items[i].Amplitude;
    const long double b = run.FittedComponents.Items[i].Amplitude;
    const long double d = a - b;
    s1 = Real6::Store(s1 + d * d);
    s2 = Real6::Store(s2 + a * a);
  }
  constexpr long double kPerCent = 100.0L;
  return Real6::Store(rt::Divide(rt::SquareRoot(s1), rt::SquareRoot(s2)) * kPerCent);
}

}  // namespace lamspec
