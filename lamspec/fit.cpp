#include "lamspec/fit.h"

#include "lamspec/measure.h"
#include "lamspec/model.h"

namespace lamspec {

constinit std::int16_t IterationCount = 40;
constinit SpectrumFit AmplitudeFit;

namespace {
constexpr float kStartStep = 8.0f;

// The measured points as the fit sees them, taken by StartVector: the
// profiles of each fitted component's lines at every point,
// Profiles[i][k] for component i at point k (the fit changes only
// amplitudes, so every evaluation finds the same ones), and the measured
// intensities widened, Intensity[k]. Spectrum[k] holds the fitted
// spectrum's running sum at point k during an evaluation.
struct FitPointSet {
  LineProfiles Profiles[kListCapacity + 1][MaxMeasuredPoints + 1];
  double Intensity[MaxMeasuredPoints + 1];
  double Spectrum[MaxMeasuredPoints + 1];
};
FitPointSet FitPoints;
}  // namespace

void SpectrumFit::StartVector() {
  ParamCount = static_cast<std::int16_t>(2 * FittedComponents.Count);
  for (int i = 1; i <= FittedComponents.Count; ++i) {
    TrialPoint[2 * i - 1] = static_cast<double>(FittedComponents.Items[i].AlphaAmplitude.Value());
    TrialPoint[2 * i] = static_cast<double>(FittedComponents.Items[i].BetaAmplitude.Value());
  }
  InitialStep = kStartStep;
  for (int k = 1; k <= MeasuredPoints.Count; ++k) {
    ListProfiles at_point;
    FittedComponents.ProfilesAt(MeasuredPoints.X[k], at_point);
    for (int i = 1; i <= FittedComponents.Count; ++i) FitPoints.Profiles[i][k] = at_point.Items[i];
    FitPoints.Intensity[k] = MeasuredPoints.Y[k].ToDouble();
  }
}

// The spectrum at every point is summed component by component, each
// component's values at all the points at once: each point's sum still takes
// the components in list order, as the spectrum defines it, without a loop
// over the components for every point.
double SpectrumFit::Objective(simplex::ParamVector point) {
  ListAmplitudes amplitudes;  // as stored, widened once for all the points
  for (int i = 1; i <= FittedComponents.Count; ++i) {
    LineComponent& item = FittedComponents.Items[i];
    item.SetAlphaAmplitude(Real6::Store(point[2 * i - 1]));
    item.SetBetaAmplitude(Real6::Store(point[2 * i]));
    amplitudes.Items[i] = item.Amplitudes();
  }
  const int count = MeasuredPoints.Count;
  double* const spectrum = FitPoints.Spectrum;
  for (int k = 1; k <= count; ++k) spectrum[k] = 0.0;
  for (int i = 1; i <= FittedComponents.Count; ++i) {
    const LineAmplitudes a = amplitudes.Items[i];
    const LineProfiles* const profiles = FitPoints.Profiles[i];
    for (int k = 1; k <= count; ++k) spectrum[k] = AddToSpectrum(spectrum[k], ComponentValue(a, profiles[k]));
  }
  double sum = 0.0;
  for (int k = 1; k <= count; ++k) {
    const long double d = static_cast<long double>(FitPoints.Intensity[k]) - Real6::Rounded(spectrum[k]);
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
