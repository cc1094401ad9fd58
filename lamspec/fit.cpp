#include "lamspec/fit.h"

#include "lamspec/measure.h"
#include "lamspec/model.h"

namespace lamspec {

constinit std::int16_t IterationCount = 40;
constinit SpectrumFit AmplitudeFit;

namespace {
constexpr float kStartStep = 8.0f;

// A measured point as the fit sees it: the profiles of FittedComponents'
// lines there and the measured intensity, widened. The fit changes only
// amplitudes, so every evaluation finds the same ones.
struct FitPoint {
  ListProfiles Profiles;
  double Intensity;
};
// FitPoints[k] for measured point k, taken by StartVector.
FitPoint FitPoints[MaxMeasuredPoints + 1];
}  // namespace

void SpectrumFit::StartVector() {
  ParamCount = static_cast<std::int16_t>(2 * FittedComponents.Count);
  for (int i = 1; i <= FittedComponents.Count; ++i) {
    TrialPoint[2 * i - 1] = static_cast<double>(FittedComponents.Items[i].AlphaAmplitude.Value());
    TrialPoint[2 * i] = static_cast<double>(FittedComponents.Items[i].BetaAmplitude.Value());
  }
  InitialStep = kStartStep;
  for (int k = 1; k <= MeasuredPoints.Count; ++k) {
    FittedComponents.ProfilesAt(MeasuredPoints.X[k], FitPoints[k].Profiles);
    FitPoints[k].Intensity = MeasuredPoints.Y[k].ToDouble();
  }
}

double SpectrumFit::Objective(simplex::ParamVector point) {
  ListAmplitudes amplitudes;  // as stored, widened once for all the points
  for (int i = 1; i <= FittedComponents.Count; ++i) {
    LineComponent& item = FittedComponents.Items[i];
    item.SetAlphaAmplitude(Real6::Store(point[2 * i - 1]));
    item.SetBetaAmplitude(Real6::Store(point[2 * i]));
    amplitudes.Items[i] = item.Amplitudes();
  }
  double sum = 0.0;
  for (int k = 1; k <= MeasuredPoints.Count; ++k) {
    const FitPoint& p = FitPoints[k];
    const long double d = static_cast<long double>(p.Intensity) - FittedComponents.SpectrumFrom(amplitudes, p.Profiles);
    sum = static_cast<double>(d * d + sum);
  }
  return sum;
}

void SpectrumFit::Finish() {
  IterationCount = static_cast<std::int16_t>(static_cast<std::uint16_t>(EvalCount));
}

void FitAmplitudes() {
  AmplitudeFit.Init();
  AmplitudeFit.Run();
}

}  // namespace lamspec
