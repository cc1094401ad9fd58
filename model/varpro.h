// A fit of non-linear parameters beside the amplitudes: the lines' common
// width (or the detector law's two coefficients), a common shift of their
// positions and a gain of the axis about the points' middle. The downhill
// simplex searches these few; for each trial the amplitudes and the
// background, which enter the model linearly, are solved exactly, weighted
// where the fit is (variable projection). Their standard errors come from
// the Jacobian of the whole model at the optimum (uncertainty.h).
#pragma once

#include <cstdint>

#include "model/line_model.h"
#include "model/uncertainty.h"

namespace lamspec {

struct Run;  // run.h

enum class FreeParameter { kWidth, kWidthA, kWidthB, kShift, kGain };

// The free parameters of a fit, in their order, and where the search
// ended.
struct FreeFit {
  int Count = 0;
  FreeParameter Parameters[kMaxFree] = {};
  double Start[kMaxFree] = {};
  double Value[kMaxFree] = {};
  std::int32_t Evaluations = 0;
  std::int64_t Iterations = 0;
  // The weighted sum of squared residuals at the optimum.
  double Objective = 0.0;
};

// The free parameters the run's setup asks for, at their start values.
FreeFit FreeParametersOf(const Run& run, bool width, bool shift, bool gain);

// Searches the free parameters, leaving them at their optimum in the run's
// fitted line model.
void FitFreeParameters(Run& run, const FitInputs& in, FreeFit& free);

// The derivatives of the fitted spectrum with respect to the free
// parameters at point k (FitInputs::FreeDerivatives), `context` the
// FreeDerivatives below: central differences, each parameter moved up and
// down by a step of 10⁻⁵ of its scale, the moved line models made once for
// every point.
class FreeDerivatives {
 public:
  FreeDerivatives(const Run& run, const FreeFit& free);
  static void At(const void* context, int k, long double* d);

 private:
  const Run& run_;
  int count_ = 0;
  double step_[kMaxFree] = {};
  LineModel up_[kMaxFree], down_[kMaxFree];
};

}  // namespace lamspec
