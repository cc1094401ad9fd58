/*
 * Builds the model over the points the run already holds, then goes through the refusals from
 * cheap to dear: two compare counts, the last analyses the amplitudes themselves. The first that
 * applies returns its sentence; an empty string lets the fit go on.
 */
#include "report/data_fit.h"

#include "model/lines.h"
#include "model/uncertainty.h"
#include "report/summary.h"

namespace lamspec {

std::string StartDataFit(Run& run, const options::Setup& setup) {
  StartDataModel(run, setup.Model);
  const int points = run.MeasuredPoints.Count;
  const LineOptions& lines = setup.Model.Lines;
  // The components are counted only after StartDataModel has set up the model. 3 components with
  // tied K-beta, 2 background terms and 1 free parameter make 6 parameters: 6 points are refused,
  // 7 pass.
  const int amplitudes = lines.TiedBeta ? run.FittedComponents.Count : LinesOf(run.FittedComponents.Count);
  const int parameters = amplitudes + lines.BackgroundTerms + lines.FreeCount();
  if (run.Assumptions.FitSolver == Solver::kSimplex && points > MaxMeasuredPoints) {
    return std::to_string(points) + " measured points: the simplex fits at most " + std::to_string(MaxMeasuredPoints) +
           " (--solver exact takes up to " + std::to_string(kMostMeasuredPoints) + ")";
  }
  if (points < parameters + 1) {
    return std::to_string(points) + " measured point" + (points == 1 ? "" : "s") + " for " +
           std::to_string(parameters) + (parameters == amplitudes ? " fitted amplitudes" : " fitted parameters") +
           ": a fit needs at least " + std::to_string(parameters + 1) + " (one degree of freedom)";
  }
  if (run.Assumptions.FitSolver == Solver::kExact) {
    PlaceOnPoints(run);
    FitInputs in;
    in.Fitted = &run.FittedComponents;
    in.Points = &run.MeasuredPoints;
    in.TiedBeta = run.TiedBeta;
    in.FittedBackground = run.FittedBackground.Terms > 0 ? &run.FittedBackground : nullptr;
    const Uncertainty u = AmplitudeUncertainty(in);
    // Only the singular state refuses here; any other state lets the exact solver go on.
    if (u.State == Uncertainty::Status::kSingular) {
      return "the points cannot tell apart the amplitudes of " + DependentLineNames(u, run.FittedComponents) +
             " from the lines before: the exact solver needs them apart (the simplex gives amplitudes, without "
             "standard errors)";
    }
  }
  return {};
}

}  // namespace lamspec
