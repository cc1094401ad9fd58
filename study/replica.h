// One replica of a study as a row of numbers: the noise draw's replica
// number and generator state, how the fit went, the relative error, whether
// the fit reached the least-squares optimum, and every line's fitted
// amplitude, standard error (of the chosen noise model), least-squares
// amplitude and pooled standard error. A replica is computed
// exactly as `lamspec --replica K` computes its run: the same evaluations,
// amplitudes and errors, bit for bit.
#pragma once

#include <cstdint>

#include "model/lines.h"
#include "model/run.h"
#include "model/stops.h"

namespace study {

using lamspec::kMaxLines;

struct ReplicaRow {
  std::uint32_t Replica = 0;
  std::uint32_t FirstState = 0;  // the generator's state before the replica's first draw
  std::int32_t Evaluations = 0;
  lamspec::Stop Stop = lamspec::Stop::kNone;
  double Objective = 0.0;
  double RelativeError = 0.0;  // per cent
  // Lines in order: K-alpha then K-beta of each element of the setup.
  int Lines = 0;
  double Amplitude[kMaxLines] = {};
  // The standard errors and the optimum, when the measured points give
  // them (they do whenever the lines can be told apart at the points).
  bool ErrorsKnown = false;
  bool ConvergedToOptimum = false;
  double StandardError[kMaxLines] = {};
  double LeastSquares[kMaxLines] = {};
  double StandardErrorPooled[kMaxLines] = {};
  friend bool operator==(const ReplicaRow&, const ReplicaRow&) = default;
};

// Replica `replica` of the setup's elements and seed, computed in `run`
// (which may hold any earlier replica: everything is started anew). With
// `shared`, what every replica of the setup has in common is kept there by
// the first replica and taken from there by the others (the same bits); it
// belongs to this one setup.
ReplicaRow RunReplica(lamspec::Run& run, const lamspec::ModelSetup& setup, std::uint32_t replica,
                      lamspec::ReplicaPoints* shared = nullptr);

}  // namespace study
