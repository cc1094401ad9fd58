// Standard errors and correlations of the fitted amplitudes. The amplitudes
// enter the model linearly: with A the matrix of line profiles at the
// measured points (A[k][j], the profile of line j at point k) and y the
// measured intensities, the least-squares amplitudes are (AᵀA)⁻¹Aᵀy and their
// covariance s²(AᵀA)⁻¹, where s² is the fit's objective over its degrees of
// freedom (points − parameters). Everything runs in extended precision in a
// fixed order, through a Cholesky factorisation of AᵀA; the results are new
// numbers beside the fit's and change none of its outputs.
#pragma once

#include "model/lines.h"
#include "model/measure.h"
#include "model/model.h"

namespace lamspec {

struct Uncertainty {
  // Why there are no standard errors, correlations and least-squares
  // amplitudes; kKnown when there are.
  enum class Status { kKnown, kTooFewPoints, kNoDegreesOfFreedom, kSingular };
  Status State = Status::kTooFewPoints;
  int Lines = 0;   // parameters: K-alpha then K-beta of each component, in list order
  int Points = 0;  // measured points
  // The line whose pivot failed (0-based, in Lines order) when kSingular.
  int SingularLine = -1;
  // Index j in Lines order (0-based), as doubles.
  double LeastSquares[kMaxLines] = {};
  double StandardError[kMaxLines] = {};
  double Correlation[kMaxLines][kMaxLines] = {};
};

// The uncertainty of the amplitudes `fitted` holds, from the measured points
// and the objective (sum of squared residuals) at those amplitudes.
Uncertainty AmplitudeUncertainty(const ComponentList& fitted, const MeasuredPointSet& points, double objective);

}  // namespace lamspec
