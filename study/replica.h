// One replica of a study as a row of numbers: the noise draw's replica
// number and generator state, how the fit went, the relative error, and
// every line's fitted amplitude and standard error. A replica is computed
// exactly as `lamspec --replica K` computes its run: the same evaluations,
// amplitudes and errors, bit for bit.
#pragma once

#include <cstdint>

#include "model/run.h"
#include "model/lines.h"
#include "simplex/simplex.h"

namespace study {

using lamspec::kMaxLines;

struct ReplicaRow {
  std::uint32_t Replica = 0;
  std::uint32_t FirstState = 0;  // the generator's state before the replica's first draw
  std::int32_t Evaluations = 0;
  simplex::RunEnd Stop = simplex::RunEnd::kNotRun;
  double Objective = 0.0;
  double RelativeError = 0.0;  // per cent
  // Lines in order: K-alpha then K-beta of each element of the setup.
  int Lines = 0;
  double Amplitude[kMaxLines] = {};
  // The standard errors, when the measured points give them (they do
  // whenever the lines can be told apart at the points).
  bool ErrorsKnown = false;
  double StandardError[kMaxLines] = {};
  friend bool operator==(const ReplicaRow&, const ReplicaRow&) = default;
};

// Replica `replica` of the setup's elements and seed, computed in `run`
// (which may hold any earlier replica: everything is started anew).
ReplicaRow RunReplica(lamspec::Run& run, const lamspec::ModelSetup& setup, std::uint32_t replica);

}  // namespace study
