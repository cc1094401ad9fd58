/*
 * Fits both line amplitudes of every fitted component to the measured points of a Run, by way of
 * the simplex minimiser that SpectrumFit derives from. StartVector stores each point's line
 * profiles and intensity in FitPoints, and Objective reads them from there, so it needs
 * StartVector to have run first. FitAmplitudes drives the fit and copies its outcome into run.Fit.
 */
#include "lamspec/fit.h"

#include "lamspec/run.h"

namespace lamspec {

namespace {
constexpr float kStartStep = 8.0f;
}  // namespace

void SpectrumFit::StartVector() {
  const ComponentList& fitted = run_->FittedComponents;
  const MeasuredPointSet& measured = run_->MeasuredPoints;
  ParamCount = static_cast<std::int16_t>(2 * fitted.Count);
  for (int i = 1; i <= fitted.Count; ++i) {
    TrialPoint[2 * i - 1] = static_cast<double>(fitted.Items[i].AlphaAmplitude.Value());
    TrialPoint[2 * i] = static_cast<double>(fitted.Items[i].BetaAmplitude.Value());
  }
  InitialStep = kStartStep;
  for (int k = 1; k <= measured.Count; ++k) {
    ListProfiles at_point;
    fitted.ProfilesAt(measured.X[k], at_point);
    FitPoint& point = run_->FitPoints.Points[k];
    for (int i = 1; i <= fitted.Count; ++i) point.Profiles[i] = at_point.Items[i];
    point.Intensity = measured.Y[k].ToDouble();
  }
}

// Point by point: the fitted spectrum there, its components in list order,
// and its squared residual added to the sum, the points in order.
double SpectrumFit::Objective(simplex::ParamVector point) {
  ComponentList& fitted = run_->FittedComponents;
  ListAmplitudes amplitudes;  // as stored, widened once for all the points
  const int components = fitted.Count;
  for (int i = 1; i <= components; ++i) {
    LineComponent& item = fitted.Items[i];
    // Rounding to 6-byte reals comes before the sum, so the result belongs to the stored
    // amplitudes and not to the exact trial point.
    item.SetAlphaAmplitude(Real6::Store(point[2 * i - 1]));
    item.SetBetaAmplitude(Real6::Store(point[2 * i]));
    amplitudes.Items[i] = item.Amplitudes();
  }
  const int count = run_->MeasuredPoints.Count;
  const FitPoint* const points = run_->FitPoints.Points;
  double sum = 0.0;
  for (int k = 1; k <= count; ++k) {
    const FitPoint& p = points[k];
    double spectrum = 0.0;
    for (int i = 1; i <= components; ++i)
      spectrum = AddToSpectrum(spectrum, ComponentValue(amplitudes.Items[i], p.Profiles[i]));
    // The spectrum is rounded to a 6-byte real before the subtraction; the difference and its
    // square stay in extended precision.
    const long double d = static_cast<long double>(p.Intensity) - Real6::Rounded(spectrum);
    sum = static_cast<double>(d * d + sum);
  }
  return sum;
}

// Going through the unsigned type keeps the low 16 bits: 40000 evaluations are stored as -25536.
void SpectrumFit::Finish() { run_->IterationCount = static_cast<std::int16_t>(static_cast<std::uint16_t>(EvalCount)); }

void FitAmplitudes(Run& run) {
  SpectrumFit fit(run);
  fit.Init();
  fit.Run();
  run.Fit = {
      .Evaluations = fit.EvalCount, .Iterations = fit.Iterations(), .Stop = fit.EndedBy(), .Objective = fit.LastValue};
}

}  // namespace lamspec
