#include "lamspec/fit.h"

#include "lamspec/measure.h"
#include "lamspec/model.h"

namespace lamspec {

constinit std::int16_t IterationCount = 40;
constinit SpectrumFit AmplitudeFit;

namespace {
constexpr float kStartStep = 8.0f;

// The profiles of FittedComponents' lines at each measured point,
// MeasuredProfiles[k] at point k.
ListProfiles MeasuredProfiles[MaxMeasuredPoints + 1];
}  // namespace

void SpectrumFit::StartVector() {
  ParamCount = static_cast<std::int16_t>(2 * FittedComponents.Count);
  for (int i = 1; i <= FittedComponents.Count; ++i) {
    TrialPoint[2 * i - 1] = static_cast<double>(FittedComponents.Items[i].AlphaAmplitude.Value());
    TrialPoint[2 * i] = static_cast<double>(FittedComponents.Items[i].BetaAmplitude.Value());
  }
  InitialStep = kStartStep;
  for (int k = 1; k <= MeasuredPoints.Count; ++k) FittedComponents.ProfilesAt(MeasuredPoints.X[k], MeasuredProfiles[k]);
}

double SpectrumFit::Objective(simplex::ParamVector point) {
  for (int i = 1; i <= FittedComponents.Count; ++i) {
    FittedComponents.Items[i].SetAlphaAmplitude(Real6::Store(point[2 * i - 1]));
    FittedComponents.Items[i].SetBetaAmplitude(Real6::Store(point[2 * i]));
  }
  ListAmplitudes amplitudes;  // widened once for all the points
  FittedComponents.AmplitudesInto(amplitudes);
  double sum = 0.0;
  for (int k = 1; k <= MeasuredPoints.Count; ++k) {
    const long double d = static_cast<long double>(MeasuredPoints.Y[k]) -
                          static_cast<long double>(FittedComponents.SpectrumFrom(amplitudes, MeasuredProfiles[k]));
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
