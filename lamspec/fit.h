// The amplitude fit: the downhill simplex over the two amplitudes of every
// fitted component, minimising the squared residuals of the fitted spectrum
// at the measured points.
#pragma once

#include <cstdint>

#include "simplex/simplex.h"

namespace lamspec {

// The number of objective evaluations of the fit (its low 16 bits, read as a
// signed number), shown in the caption; 40 until the fit reports its count.
extern std::int16_t IterationCount;

// Parameters 2i-1 and 2i are the K-alpha and K-beta amplitudes of fitted
// component i.
class SpectrumFit : public simplex::SimplexMinimizer {
 public:
  // The amplitudes FittedComponents holds, with a step of 8 along each axis.
  // Also takes the profiles of the fitted lines at the measured points: the
  // fit changes only amplitudes, so every evaluation finds the same ones.
  void StartVector() override;
  // Writes the point into FittedComponents (as 6-byte reals) and sums the
  // squared residuals over MeasuredPoints, with the profiles StartVector took.
  double Objective(simplex::ParamVector point) override;
  // IterationCount := the low 16 bits of EvalCount. The best point is not
  // copied back: the components keep the last point evaluated.
  void Finish() override;
};

extern SpectrumFit AmplitudeFit;

// Fits the amplitudes of FittedComponents to MeasuredPoints. Afterwards the
// components hold the last point the minimiser evaluated and IterationCount
// the number of evaluations (its low 16 bits).
void FitAmplitudes();

}  // namespace lamspec
