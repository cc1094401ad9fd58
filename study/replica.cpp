/*
 * Runs one replica of a setup from start to fit and flattens the outcome into a row of plain
 * values.
 */
#include "study/replica.h"

namespace study {

ReplicaRow RunReplica(lamspec::Run& run, const lamspec::ModelSetup& setup, std::uint32_t replica,
                      lamspec::ReplicaPoints* shared) {
  lamspec::ModelSetup model = setup;
  // Set before StartModel, which learns from the model alone which replica to run; the caller's
  // setup stays unchanged for the next one.
  model.Replica = replica;
  lamspec::StartModel(run, model);
  if (shared != nullptr) {
    lamspec::SimulateAndFit(run, *shared);
  } else {
    lamspec::SimulateAndFit(run);
  }
  const lamspec::ComponentList& fitted = run.FittedComponents;
  const lamspec::Uncertainty& u = run.Errors;

  ReplicaRow row;
  row.Replica = replica;
  row.FirstState = run.FirstState;
  row.Evaluations = run.Fit.Evaluations;
  row.Stop = run.Stop;
  row.Objective = run.Fit.Objective;
  row.RelativeError = run.RelativeError.ToDouble();
  row.Lines = lamspec::LinesOf(fitted.Count);
  for (int j = 0; j < row.Lines; ++j)
    row.Amplitude[j] = AmplitudeOf(fitted.Items[lamspec::ComponentOfLine(j)], lamspec::LineOf(j)).ToDouble();
  row.ErrorsKnown = u.State == lamspec::Uncertainty::Status::kKnown;
  // Without known errors the convergence flag and the three error columns are not assigned here,
  // so check ErrorsKnown before reading them.
  if (row.ErrorsKnown) {
    row.ConvergedToOptimum = u.ConvergedToOptimum;
    for (int j = 0; j < row.Lines; ++j) {
      row.StandardError[j] = u.StandardError[j];
      row.LeastSquares[j] = u.LeastSquares[j];
      row.StandardErrorPooled[j] = u.StandardErrorPooled[j];
    }
  }
  return row;
}

}  // namespace study
