#include "lamspec/fit.h"

#include "lamspec/measure.h"
#include "lamspec/model.h"

namespace lamspec {

constinit std::int16_t IterationCount = 40;
constinit SpectrumFit AmplitudeFit;

namespace {
constexpr float kStartStep = 8.0f;

// The measured points as the fit sees them, taken by StartVector: at
// point k, the profiles of each fitted component's lines, Profiles[i] for
// component i (the fit changes only amplitudes, so every evaluation finds
// the same ones), and the measured intensity widened. A point's values lie
// together and the set starts on a memory page, so that the twenty points
// of a run fill just that page.
struct FitPoint {
  double Intensity;
  LineProfiles Profiles[kListCapacity + 1];
};
struct FitPointSet {
  FitPoint Points[MaxMeasuredPoints + 1];
};
alignas(4096) FitPointSet FitPoints;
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
    FitPoint& point = FitPoints.Points[k];
    for (int i = 1; i <= FittedComponents.Count; ++i) point.Profiles[i] = at_point.Items[i];
    point.Intensity = MeasuredPoints.Y[k].ToDouble();
  }
}

// Point by point: the fitted spectrum there, its components in list order,
// and its squared residual added to the sum, the points in order.
double SpectrumFit::Objective(simplex::ParamVector point) {
  ListAmplitudes amplitudes;  // as stored, widened once for all the points
  const int components = FittedComponents.Count;
  for (int i = 1; i <= components; ++i) {
    LineComponent& item = FittedComponents.Items[i];
    item.SetAlphaAmplitude(Real6::Store(point[2 * i - 1]));
    item.SetBetaAmplitude(Real6::Store(point[2 * i]));
    amplitudes.Items[i] = item.Amplitudes();
  }
  const int count = MeasuredPoints.Count;
  double sum = 0.0;
  for (int k = 1; k <= count; ++k) {
    const FitPoint& p = FitPoints.Points[k];
    double spectrum = 0.0;
    for (int i = 1; i <= components; ++i)
      spectrum = AddToSpectrum(spectrum, ComponentValue(amplitudes.Items[i], p.Profiles[i]));
    const long double d = static_cast<long double>(p.Intensity) - Real6::Rounded(spectrum);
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
